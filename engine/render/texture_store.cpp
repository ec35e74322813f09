#include <png.h>

#include <cstring>
#include <iostream>
#include <system_error>

#include "engine/render/pixel_ops.h"
#include "engine/render/renderer.h"

namespace lb {

namespace {

// Larger pictures are refused rather than eating the memory of a phone.
constexpr long long kMaxPixels = 4096LL * 4096LL;

// Frees the reader's state however the reading ends.
struct PngReader {
  png_image image;
  PngReader() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngReader() { png_image_free(&image); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  std::string message() const {
    return image.message[0] ? std::string(image.message) : std::string("unknown reason");
  }
};

// Opens the file and reads its header: the size, checked against the limit.
bool openPicture(const std::filesystem::path& file, PngReader* reader, std::string* why) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    *why = std::filesystem::exists(file, ec) ? "not a regular file" : "no such file";
    return false;
  }
  if (!png_image_begin_read_from_file(&reader->image, file.c_str())) {
    *why = "not a readable picture (" + reader->message() + ")";
    return false;
  }
  const png_uint_32 w = reader->image.width, h = reader->image.height;
  if (w == 0 || h == 0) {
    *why = "it has no pixels";
    return false;
  }
  if (static_cast<long long>(w) * h > kMaxPixels) {
    *why = "too large (" + std::to_string(w) + "x" + std::to_string(h) + ")";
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
  if (failed_.count(name)) return nullptr;
  std::filesystem::path file = root_ / (name + ".png");
  std::string why;
  PngReader reader;
  if (!openPicture(file, &reader, &why)) {
    failed_[name] = true;
    report_("picture \"" + name + "\" cannot be loaded from " + file.string() + ": " + why);
    return nullptr;
  }
  auto t = std::make_unique<Texture>();
  t->name = name;
  t->image.width = static_cast<int>(reader.image.width);
  t->image.height = static_cast<int>(reader.image.height);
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
    forget(t);  // its copy was dropped by changed(): decode it again
  }
  if (undecodable_.count(&t)) return nullptr;

  const std::filesystem::path file = root_ / (t.name + ".png");
  std::string why;
  PngReader reader;
  std::shared_ptr<const PreparedImage> made;
  if (openPicture(file, &reader, &why)) {
    if (static_cast<int>(reader.image.width) != t.image.width ||
        static_cast<int>(reader.image.height) != t.image.height) {
      why = "it changed size since it was first read";
    } else {
      // Decoded straight into the texels and premultiplied there.
      auto img = std::make_shared<PreparedImage>();
      img->width = t.image.width;
      img->height = t.image.height;
      img->texels.resize(static_cast<std::size_t>(img->width) * img->height + 1);
      reader.image.format = PNG_FORMAT_RGBA;
      if (!png_image_finish_read(&reader.image, nullptr, img->texels.data(), 0, nullptr)) {
        why = "not a readable picture (" + reader.message() + ")";
      } else {
        px::prepareInPlace(img.get());
        made = std::move(img);
      }
    }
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
  recent_.erase(it->second);
  recentIndex_.erase(it);
}

const Texture* TextureStore::put(const std::string& name, ImageRGBA image) {
  failed_.erase(name);
  auto& slot = loaded_[name];
  if (!slot) slot = std::make_unique<Texture>();
  forget(*slot);
  undecodable_.erase(slot.get());
  slot->name = name;
  slot->source = nullptr;
  slot->image = std::move(image);
  slot->prepared = prepareShared(slot->image);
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
  if (report) report_ = std::move(report);
}

}  // namespace lb
