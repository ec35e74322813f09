/*
 * Finds pictures by name and serves them in two steps: asking for a name reads and checks the file
 * but keeps only its size, and the first draw reads the file again and decodes it into
 * premultiplied texels. Run-time pictures share the same name map but are prepared at once and
 * stay outside the decoded budget. Textures are held by pointer in the map, so their addresses
 * stay fixed and serve as keys for the draw-order list and the record of undecodable pictures.
 * Eviction relies on the pass being started and pictures asked for before they are drawn.
 */
#include <cstring>
#include <fstream>
#include <iostream>
#include <system_error>

#include "engine/net/image_codec.h"
#include "engine/render/arriving_files.h"
#include "engine/render/pixel_ops.h"
#include "engine/render/renderer.h"

namespace lb {

namespace {

// Larger pictures are refused rather than eating the memory of a phone.
constexpr long long kMaxPixels = 4096LL * 4096LL;
// A drawn picture of that size compresses to far less than this.
constexpr std::size_t kMaxPictureFileBytes = 64u << 20;

// Reads a picture file whole; false with the reason when it cannot.
bool readPicture(const std::filesystem::path& file, std::vector<uint8_t>* bytes, std::string* why) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    *why = std::filesystem::exists(file, ec) ? "not a regular file" : "no such file";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *why = "cannot be opened";
    return false;
  }
  bytes->clear();
  char buffer[1 << 16];
  // The last read usually comes up short and fails, yet gcount still tells how much arrived. A
  // file of 150000 bytes comes as 65536, 65536 and 18928, and the next read brings 0 and ends the
  // loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes->insert(bytes->end(), buffer, buffer + in.gcount());
    if (bytes->size() > kMaxPictureFileBytes) {
      *why = "too large (a file of more than " + std::to_string(kMaxPictureFileBytes) + " bytes)";
      return false;
    }
  }
  return true;
}

// Opens the file and reads its header: the size, checked against the limit.
bool openPicture(const std::filesystem::path& file, std::vector<uint8_t>* bytes, int* w, int* h,
                 std::string* why) {
  if (!readPicture(file, bytes, why)) return false;
  const auto size = pngSize(*bytes);
  if (!size) {
    *why = "not a readable picture (not a PNG with a size)";
    return false;
  }
  *w = size->first;
  *h = size->second;
  // Widened before multiplying so that large header sizes cannot overflow an int. 4096x4096 just
  // passes, 4097x4096 is refused.
  if (static_cast<long long>(*w) * *h > kMaxPixels) {
    *why = "too large (" + std::to_string(*w) + "x" + std::to_string(*h) + ")";
    return false;
  }
  return true;
}

std::shared_ptr<const PreparedImage> prepareShared(const ImageRGBA& image) {
  auto p = std::make_shared<PreparedImage>();
  if (!px::prepare(image, p.get())) return nullptr;
  return p;
}

}  // namespace

TextureStore::TextureStore(std::filesystem::path root)
    : root_(std::move(root)), report_([](const std::string& m) { std::cerr << m << '\n'; }) {}

TextureStore::~TextureStore() = default;

const Texture* TextureStore::get(const std::string& name) {
  if (auto it = loaded_.find(name); it != loaded_.end()) {
    it->second->wantedInPass = pass_;
    return it->second.get();
  }
  // A failed name is not tried again, so it costs one disk access and one report until put()
  // clears it.
  if (failed_.count(name)) return nullptr;
  std::filesystem::path file = root_ / (name + ".png");
  std::string why;
  std::vector<uint8_t> bytes;
  int w = 0, h = 0;
  if (!openPicture(file, &bytes, &w, &h, &why)) {
    // A picture still on its way is laid out at its known size and drawn once it is here.
    if (const auto coming = ArrivingFiles::instance().awaited(file)) {
      auto t = std::make_unique<Texture>();
      t->name = name;
      t->image.width = coming->width;
      t->image.height = coming->height;
      t->source = this;
      t->wantedInPass = pass_;
      return loaded_.emplace(name, std::move(t)).first->second.get();
    }
    failed_[name] = true;
    report_("picture \"" + name + "\" cannot be loaded from " + file.string() + ": " + why);
    return nullptr;
  }
  auto t = std::make_unique<Texture>();
  t->name = name;
  t->image.width = w;
  t->image.height = h;
  t->source = this;
  t->wantedInPass = pass_;
  return loaded_.emplace(name, std::move(t)).first->second.get();
}

const PreparedImage* TextureStore::decoded(const Texture& t) {
  if (t.source != this) return nullptr;
  if (auto it = recentIndex_.find(&t); it != recentIndex_.end()) {
    if (t.prepared) {
      recent_.splice(recent_.begin(), recent_, it->second);
      return t.prepared.get();
    }
    // Removing the old entry first keeps the texture from being listed, and its bytes counted,
    // twice.
    forget(t);  // its copy was dropped by changed(): decode it again
  }
  if (undecodable_.count(&t)) return nullptr;

  const std::filesystem::path file = root_ / (t.name + ".png");
  std::string why;
  std::vector<uint8_t> fileBytes;
  int w = 0, h = 0;
  std::shared_ptr<const PreparedImage> made;
  if (openPicture(file, &fileBytes, &w, &h, &why)) {
    // Layout already used the size stored by get(), so a file that now has another size is
    // refused.
    if (w != t.image.width || h != t.image.height) {
      why = "it changed size since it was first read";
    } else if (auto decoded = decodeImage(fileBytes, &why, static_cast<std::size_t>(kMaxPixels));
               !decoded) {
      why = "not a readable picture (" + why + ")";
    } else {
      // Copied into the texels and premultiplied there.
      auto img = std::make_shared<PreparedImage>();
      img->width = t.image.width;
      img->height = t.image.height;
      img->texels.resize(static_cast<std::size_t>(img->width) * img->height + 1);
      std::memcpy(img->texels.data(), decoded->pixels.data(), decoded->pixels.size());
      px::prepareInPlace(img.get());
      made = std::move(img);
    }
  }
  // Checked before the failure is recorded: a picture still awaited returns null without being
  // marked undecodable, so a later draw tries again.
  if (!made && ArrivingFiles::instance().awaited(file)) {
    ArrivingFiles::instance().want(file);
    return nullptr;
  }
  if (!made) {
    undecodable_[&t] = true;
    report_("picture \"" + t.name + "\" cannot be loaded from " + file.string() + ": " + why);
    return nullptr;
  }
  t.prepared = std::move(made);
  const std::size_t bytes = t.prepared->texels.size() * sizeof(uint32_t);
  recent_.push_front({&t, bytes});
  recentIndex_[&t] = recent_.begin();
  decodedBytes_ += bytes;
  // Over the budget, the pictures the scene no longer asks for go, the longest undrawn first.
  for (auto it = recent_.end(); decodedBytes_ > kDecodedBudget && it != recent_.begin();) {
    --it;
    const Texture* old = it->texture;
    if (old->wantedInPass == pass_ || old == &t) continue;
    old->prepared.reset();
    decodedBytes_ -= it->bytes;
    recentIndex_.erase(old);
    it = recent_.erase(it);
  }
  return t.prepared.get();
}

void TextureStore::forget(const Texture& t) {
  const auto it = recentIndex_.find(&t);
  if (it == recentIndex_.end()) return;
  decodedBytes_ -= it->second->bytes;
  // The list entry goes first, because its iterator is stored in the index entry.
  recent_.erase(it->second);
  recentIndex_.erase(it);
}

const Texture* TextureStore::put(const std::string& name, ImageRGBA image) {
  failed_.erase(name);
  auto& slot = loaded_[name];
  if (!slot) slot = std::make_unique<Texture>();
  // The slot may have held a picture from a file: its bytes leave the budget and its undecodable
  // mark goes, since the same address now stands for a new picture.
  forget(*slot);
  undecodable_.erase(slot.get());
  slot->name = name;
  slot->source = nullptr;
  slot->image = std::move(image);
  slot->prepared = prepareShared(slot->image);
  // The pointer stays the same, so the version is what tells a painter comparing draws that the
  // picture changed.
  ++slot->version;
  return slot.get();
}

void TextureStore::drop(const std::string& name) {
  const auto it = loaded_.find(name);
  if (it == loaded_.end() || !it->second) return;
  Texture& t = *it->second;
  t.image = ImageRGBA{};
  t.prepared.reset();
  ++t.version;
}

void TextureStore::setErrorReporter(std::function<void(const std::string&)> report) {
  // An empty function is ignored, since calling one would throw at the next report.
  if (report) report_ = std::move(report);
}

}  // namespace lb
