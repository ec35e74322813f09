#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstring>
#include <iostream>
#include <optional>
#include <system_error>

#include "engine/render/pixel_ops.h"
#include "engine/render/renderer.h"

namespace lb {

namespace {

// Larger pictures are refused rather than eating the memory of a phone.
constexpr long long kMaxPixels = 4096LL * 4096LL;

std::optional<ImageRGBA> loadPicture(const std::filesystem::path& file, std::string* why) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    *why = std::filesystem::exists(file, ec) ? "not a regular file" : "no such file";
    return std::nullopt;
  }
  SDL_Surface* loaded = IMG_Load(file.c_str());
  if (!loaded) {
    *why = std::string("not a readable picture (") + IMG_GetError() + ")";
    return std::nullopt;
  }
  if (static_cast<long long>(loaded->w) * loaded->h > kMaxPixels) {
    *why = "too large (" + std::to_string(loaded->w) + "x" + std::to_string(loaded->h) + ")";
    SDL_FreeSurface(loaded);
    return std::nullopt;
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (!rgba) {
    *why = std::string("cannot convert its pixels (") + SDL_GetError() + ")";
    return std::nullopt;
  }
  ImageRGBA image;
  image.width = rgba->w;
  image.height = rgba->h;
  image.pixels.resize(static_cast<std::size_t>(rgba->w) * rgba->h * 4);
  SDL_LockSurface(rgba);
  for (int y = 0; y < rgba->h; ++y) {
    std::memcpy(
        image.pixels.data() + static_cast<std::size_t>(y) * rgba->w * 4,
        static_cast<const uint8_t*>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch,
        static_cast<std::size_t>(rgba->w) * 4);
  }
  SDL_UnlockSurface(rgba);
  SDL_FreeSurface(rgba);
  if (image.width <= 0 || image.height <= 0) {
    *why = "it has no pixels";
    return std::nullopt;
  }
  return image;
}

std::shared_ptr<const PreparedImage> prepareShared(const ImageRGBA& image) {
  auto p = std::make_shared<PreparedImage>();
  if (!px::prepare(image, p.get())) return nullptr;
  return p;
}

}  // namespace

TextureStore::TextureStore(std::filesystem::path root)
    : root_(std::move(root)), report_([](const std::string& m) { std::cerr << m << '\n'; }) {}

const Texture* TextureStore::get(const std::string& name) {
  if (auto it = loaded_.find(name); it != loaded_.end()) return it->second.get();
  if (failed_.count(name)) return nullptr;
  std::filesystem::path file = root_ / (name + ".png");
  std::string why;
  std::optional<ImageRGBA> image = loadPicture(file, &why);
  if (!image) {
    failed_[name] = true;
    report_("picture \"" + name + "\" cannot be loaded from " + file.string() + ": " + why);
    return nullptr;
  }
  auto t = std::make_unique<Texture>();
  t->name = name;
  t->image = std::move(*image);
  t->prepared = prepareShared(t->image);
  return loaded_.emplace(name, std::move(t)).first->second.get();
}

const Texture* TextureStore::put(const std::string& name, ImageRGBA image) {
  failed_.erase(name);
  auto& slot = loaded_[name];
  if (!slot) slot = std::make_unique<Texture>();
  slot->name = name;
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
