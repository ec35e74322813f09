/*
 * Turns the object tree under the canvases into a list of pictures and texts to draw, and finds
 * the button under a touch. renderWorld sizes the frame, then collectDraws fits the layouts, takes
 * the objects in the order collectDrawOrder gives and makes draw items of their images, clips and
 * texts for drawItems to paint. buttonAt goes through the same order from its end, so what is
 * drawn on top is touched first. A VideoPlayer builds up one picture of its clip: update moves its
 * clock, frameShown turns the clock into a frame index, and frameAt brings the picture to that
 * index; VideoCue shows its children by the same index. Rectangles stay in canvas units, y
 * upwards, until canvasToPixels maps them to the frame.
 */
#include "engine/ui/ui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "engine/core/world.h"
#include "engine/render/arriving_files.h"
#include "engine/ui/frame_painter.h"
#include "engine/ui/layout.h"

namespace lb {

LB_REGISTER(Canvas, Component) {}

void Canvas::awake() {
  fit();
}
void Canvas::update() {
  fit();
}

// Writes the whole placement of the root again on each update, so a size, turn or scale set on it
// from elsewhere lasts only until the next one.
void Canvas::fit() {
  const Vec2 size = world().canvasSize();
  RectTransform& r = object().rect();
  r.anchorMin = r.anchorMax = r.pivot = {0.5f, 0.5f};
  r.sizeDelta = size;
  r.anchoredPosition = {0, 0, 0};
  r.rotation = 0;
  r.localScale = {1, 1, 1};
}

LB_REGISTER(Image, Component) {
  // overrideTexture is not among the fields: it is set at run time through setOverride.
  b.field("sprite", &Image::sprite)
      .field("color", &Image::color)
      .field("fillMethod", &Image::fillMethod)
      .field("fillOrigin", &Image::fillOrigin)
      .field("fillClockwise", &Image::fillClockwise)
      .field("fillAmount", &Image::fillAmount)
      .field("raycastTarget", &Image::raycastTarget)
      .field("preserveAspect", &Image::preserveAspect)
      .field("uvOffset", &Image::uvOffset)
      .field("uvScale", &Image::uvScale);
}

LB_REGISTER(Text, Component) {
  b.field("text", &Text::text)
      .field("fontSize", &Text::fontSize)
      .field("color", &Text::color)
      .field("align", &Text::align)
      .field("bold", &Text::bold)
      .field("outline", &Text::outline)
      .field("raycastTarget", &Text::raycastTarget);
}

LB_REGISTER(Button, Component) {
  b.field("interactable", &Button::interactable)
      .field("target", &Button::target)
      .field("component", &Button::component)
      .field("op", &Button::op)
      .field("arg", &Button::arg)
      .field("disabledTint", &Button::disabledTint);
}

void Button::click() {
  if (!interactable || op.empty()) return;
  Object* o = target ? target : &object();
  // With no component named this stays null, and the components are asked in order until one
  // accepts the operation.
  const ClassInfo* want = component.empty() ? nullptr : ClassRegistry::get().find(component);
  // Goes by index and reads the size afresh on each pass, since an operation may add components,
  // which would invalidate an iterator.
  for (std::size_t i = 0; i < o->components().size(); ++i) {
    Component* c = o->components()[i].get();
    if (want && !c->classInfo().isA(*want)) continue;
    if (c->callOp(op, arg)) return;
  }
  world().error(object().path() + ": button operation '" + op + "' has no receiver on " +
                o->path());
}

LB_REGISTER(VideoPlayer, Component) {
  b.field("clip", &VideoPlayer::clip)
      .field("frameRate", &VideoPlayer::frameRate)
      .field("loop", &VideoPlayer::loop)
      .field("fallbackSprite", &VideoPlayer::fallbackSprite)
      .field("fitHeight", &VideoPlayer::fitHeight)
      .field("fitWhole", &VideoPlayer::fitWhole);
}

void VideoPlayer::onEnable() {
  playTime_ = 0;
  world().trace("video", {{"path", object().path()}, {"op", "enable"}});
}

// Clearing broken_ along with the picture lets a clip that failed to read be tried again when the
// player is next enabled.
void VideoPlayer::onDisable() {
  world().trace("video", {{"path", object().path()}, {"op", "disable"}});
  forgetPicture();
  broken_ = false;
}

void VideoPlayer::update() {
  playTime_ += world().deltaTime();
}

void collectDrawOrder(World& world, std::vector<Object*>& out) {
  // A heads-up layer met on the way is put aside and drawn after the rest of its panel; inside
  // a layer everything is drawn in its place.
  std::vector<Object*> layers;
  // An object that is switched off takes its whole subtree out of the order. A HudLayer component
  // that is disabled does not set its object aside: it is walked like any other.
  std::function<void(Object&, bool)> walk = [&](Object& o, bool inLayer) {
    if (!o.activeSelf()) return;
    if (!inLayer) {
      if (const auto* hud = o.get<HudLayer>(); hud && hud->enabled()) {
        layers.push_back(&o);
        return;
      }
    }
    out.push_back(&o);
    for (const auto& c : o.children()) walk(*c, inLayer);
  };
  // Roots without a Canvas are passed over with all they hold. The layers are gathered for each
  // panel apart, so a layer covers its own panel but still lies under the panels that come after
  // it.
  for (const auto& r : world.roots()) {
    if (!r->get<Canvas>() || !r->activeSelf()) continue;
    out.push_back(r.get());
    for (const auto& panel : r->children()) {
      layers.clear();
      walk(*panel, false);
      // With inLayer true, a layer inside a layer is drawn in its place and nothing more is added
      // to the list during this loop.
      for (std::size_t i = 0; i < layers.size(); ++i) walk(*layers[i], true);
    }
  }
}

// The smaller of the two ratios keeps the whole canvas in the frame, centred, when the shapes
// differ. The minus turns y over, as pixel rows count downwards: for a 720 x 1280 canvas in a 1440
// x 2560 frame k is 2, the canvas centre goes to (720, 1280) and the top right corner (360, 640)
// to (1440, 0).
Affine canvasToPixels(const World& world, int width, int height) {
  const Vec2 canvas = world.canvasSize();
  const float k = std::min(width / canvas.x, height / canvas.y);
  return Affine::translate(width / 2.0f, height / 2.0f) * Affine::scale(k, -k);
}

// The object's own origin is its pivot, so the centre lies (0.5 - pivot) of the size away from it:
// with size 200 x 100 and pivot (0, 0.5) that is (100, 0), which localToWorld then places on the
// canvas.
Vec2 centreOf(const Object& o) {
  const Vec2 s = o.size();
  const Vec2 pv = o.rect().pivot;
  return o.localToWorld().apply({(0.5f - pv.x) * s.x, (0.5f - pv.y) * s.y});
}

namespace {

// The object's rectangle in its own units (the pivot at the origin).
void localRect(const Object& o, float* x0, float* y0, float* x1, float* y1) {
  // With size 200 x 100 and pivot (0.5, 1) the rectangle runs from (-100, -100) to (100, 0).
  const Vec2 s = o.size();
  const Vec2 pv = o.rect().pivot;
  *x0 = -pv.x * s.x;
  *y0 = -pv.y * s.y;
  *x1 = *x0 + s.x;
  *y1 = *y0 + s.y;
}

// How many frames "<clip>/0000.png", "0001.png" ... a recorded clip has in a row (0: none).
// Clips live in "video" beside the pictures' folder. The count is kept per folder and taken
// again when the folder changes, so a clip written while the game runs is picked up.
int videoFrameCount(World& world, const std::string& clip) {
  namespace fs = std::filesystem;
  // A clip name comes from a template: it must stay inside the video folder.
  if (clip.empty() || clip.find("..") != std::string::npos || clip.front() == '/' ||
      clip.find('\\') != std::string::npos)
    return 0;
  const fs::path dir = world.textures().root().parent_path() / "video" / clip;
  std::error_code ec;
  // The stamp is read before the frames are counted, so a folder that changes during the count is
  // kept under its older stamp and counted again next time.
  const auto stamp = fs::last_write_time(dir, ec);
  // A clip still on its way has the frames it will have; they are drawn once they are here.
  if (const int coming = ArrivingFiles::instance().awaitedIn(dir); coming > 0) return coming;
  // Checked only after the awaited files, because the folder of a clip still on its way need not
  // exist yet.
  if (ec) return 0;
  struct Seen {
    fs::file_time_type stamp;
    int count = 0;
  };
  // Keyed by folder, so players of the same clip share one count and an unchanged folder is not
  // searched on each draw.
  static std::unordered_map<std::string, Seen> seen;
  auto it = seen.find(dir.string());
  if (it != seen.end() && it->second.stamp == stamp) return it->second.count;
  int count = 0;
  char name[16];
  for (;; ++count) {
    std::snprintf(name, sizeof name, "%04d.png", count);
    // The first gap ends the clip: with 0000, 0001 and 0003 present the count is 2.
    if (!fs::is_regular_file(dir / name, ec)) break;
  }
  seen[dir.string()] = {stamp, count};
  return count;
}

// Draws the clip frame in `file` into `picture`: the first frame is taken whole, a later one
// replaces the pixels it holds (opaque ones) and leaves the clear ones as they were.
bool drawClipFrame(const std::filesystem::path& file, bool first, ImageRGBA& picture,
                   std::string* why) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // The comma makes this set the reason and then return false; the returns below work the same
  // way.
  if (ec) return *why = "cannot be read (" + ec.message() + ")", false;
  // Has to come before the buffer is made, as the buffer takes its size from the file.
  if (size > kMaxPictureBytes) return *why = "is larger than a picture may be", false;
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    return *why = "cannot be read", false;
  std::string reason;
  auto frame = decodeImage(bytes, &reason);
  if (!frame) return *why = "is not a readable picture (" + reason + ")", false;
  if (first) {
    picture = std::move(*frame);
    return true;
  }
  // The loop below indexes both pictures by the size of `picture`, so a frame of another size must
  // be turned away first.
  if (frame->width != picture.width || frame->height != picture.height) {
    *why = "is " + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
           ", not the clip's " + std::to_string(picture.width) + "x" +
           std::to_string(picture.height);
    return false;
  }
  for (std::size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
    const uint8_t* p = &frame->pixels[i];
    // Nothing is blended: alpha 127 leaves the old pixel as it was, 128 replaces it and makes it
    // opaque.
    if (p[3] < 128) continue;
    uint8_t* q = &picture.pixels[i];
    q[0] = p[0];
    q[1] = p[1];
    q[2] = p[2];
    q[3] = 255;
  }
  return true;
}

}  // namespace

// The texture is dropped by its name, so this must come before the pointer is cleared. With shown_
// at -1 the next frameAt starts from frame 0. broken_ is left alone; callers that want a new try
// clear it themselves.
void VideoPlayer::forgetPicture() {
  if (texture_) world().textures().drop(texture_->name);
  texture_ = nullptr;
  picture_ = ImageRGBA{};
  shown_ = -1;
}

const Texture* VideoPlayer::frameAt(int index) {
  const int count = videoFrameCount(world(), clip);
  if (count == 0 || index < 0) return nullptr;
  // Past the end the last frame is held: index 40 of a 30-frame clip becomes 29.
  index = std::min(index, count - 1);
  if (clip != shownClip_) {
    forgetPicture();
    broken_ = false;
    shownClip_ = clip;
  }
  // After a failure the picture stays at the last good frame, and is null if there was none, until
  // the player is disabled or given another clip. Returning here also keeps the error from being
  // reported on each draw.
  if (broken_) return shown_ >= 0 ? texture_ : nullptr;
  // Later frames hold only changes and cannot be undone, so going from frame 7 back to 3 draws 0
  // to 3 again. A looping clip does this each time it wraps.
  if (index < shown_) forgetPicture();
  const std::filesystem::path dir = world().textures().root().parent_path() / "video" / clip;
  bool drawn = false;
  // Draws each frame that was passed over, since each one builds on those before it: from 5 to 8
  // this reads 0006, 0007 and 0008.
  while (!broken_ && shown_ < index) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.png", shown_ + 1);
    std::string why;
    // A frame that has not arrived is no failure: broken_ stays false, the picture reached so far
    // is shown, and the next draw takes up from this frame.
    if (ArrivingFiles::instance().awaited(dir / name)) {
      ArrivingFiles::instance().want(dir / name);
      break;
    }
    if (!drawClipFrame(dir / name, shown_ < 0, picture_, &why)) {
      world().error("video " + clip + ": frame " + name + " " + why);
      broken_ = true;
      break;
    }
    ++shown_;
    drawn = true;
  }
  // Not even the first frame could be drawn; collectDraws then turns to the fallback picture.
  if (shown_ < 0) return nullptr;
  // Named inside its clip's folder, and after the player, so two players never share it.
  if (drawn || !texture_)
    texture_ = world().textures().put("../video/" + clip + "/@" + object().path(), picture_);
  return texture_;
}

int VideoPlayer::frameShown() {
  if (!enabled()) return -1;
  const int count = videoFrameCount(world(), clip);
  if (count == 0) return -1;
  // At 15 frames a second, 2.5 s gives 37.5 and so index 37; a clip of 30 frames shows 7 when it
  // loops and 29 when it does not. A rate that is zero, negative or not finite holds frame 0.
  const double at = std::isfinite(frameRate) && frameRate > 0 ? playTime_ * frameRate : 0;
  // The product is tested before the cast because converting an infinity or a NaN to an integer is
  // undefined.
  const long long index = std::isfinite(at) && at > 0 ? static_cast<long long>(at) : 0;
  return static_cast<int>(loop ? index % count : std::min<long long>(index, count - 1));
}

LB_REGISTER(SceneOverlay, Component) {}

LB_REGISTER(VideoCue, Component) {
  b.field("player", &VideoCue::player).field("from", &VideoCue::from).field("to", &VideoCue::to);
}

void VideoCue::onEnable() {
  apply();
}

void VideoCue::update() {
  apply();
}

// Only the children are switched, not the cue's own object, whose update has to go on watching the
// player.
void VideoCue::apply() {
  const int at = player ? player->frameShown() : -1;
  // Both ends are included: from 10 to 20 shows frames 10 and 20 too. The test for at >= 0 stands
  // apart so that a negative `from` cannot show the children while there is no player or no frame.
  const bool shown = at >= 0 && at >= from && (to < 0 || at <= to);
  for (const auto& child : object().children())
    if (child->activeSelf() != shown) child->setActive(shown);
}

// Each side falls back by itself to the display's when no render size is set for it.
void renderSize(const World& world, int* width, int* height) {
  *width = world.renderWidth() > 0 ? world.renderWidth() : world.displayWidth();
  *height = world.renderHeight() > 0 ? world.renderHeight() : world.displayHeight();
}

bool leftOut(const Object& o, DrawScope scope) {
  if (scope == DrawScope::Everything) return false;
  // Having one of these components is enough, enabled or not, so a disabled button is still left
  // out of a drawing of the scene alone.
  for (const Object* up = &o; up; up = up->parent())
    if (up->get<Button>() || up->get<HudLayer>() || up->get<SceneOverlay>()) return true;
  return false;
}

namespace {

// The mean colour of a picture's outer strip along one edge (a twelfth of its size deep), so a
// thin outline at the very edge does not decide it.
Color edgeColour(const ImageRGBA& image, bool row, bool first) {
  // Returning here for an empty picture also keeps the mean below from dividing by zero.
  if (image.width <= 0 || image.height <= 0) return {0, 0, 0, 1};
  // A picture 1280 high gives a strip of 106 rows; one 5 high would give 0, so at least one row is
  // taken.
  const int depth = std::max(1, (row ? image.height : image.width) / 12);
  // `row` picks a strip across the picture, otherwise one down its side; `first` picks the end
  // where the index is 0. For the bottom strip of a 720 x 1280 picture (row, not first) x runs
  // from 0 to 720 and y from 1174 to 1280.
  const int x0 = row || first ? 0 : image.width - depth, x1 = row || !first ? image.width : depth;
  const int y0 = !row || first ? 0 : image.height - depth,
            y1 = !row || !first ? image.height : depth;
  double sum[3] = {0, 0, 0};
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      // Alpha is not looked at, so clear pixels count with whatever colour they hold.
      const uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
      for (int k = 0; k < 3; ++k) sum[k] += p[k];
    }
  const double n = static_cast<double>(x1 - x0) * (y1 - y0);
  const auto c = [&](int k) { return static_cast<float>(sum[k] / n / 255.0); };
  return {c(0), c(1), c(2), 1};
}

}  // namespace

void collectDraws(World& world, SoftwareRenderer& renderer, std::vector<DrawItem>& out,
                  DrawScope scope) {
  // Must come before any object's place or size is read below.
  fitLayouts(world);
  // The pictures asked for below are the ones the scene shows now.
  world.textures().beginPass();
  const int w = renderer.frame().width, h = renderer.frame().height;
  const Affine toPixels = canvasToPixels(world, w, h);
  std::vector<Object*> order;
  collectDrawOrder(world, order);
  const auto addImage = [&](const Object* o, int slot, const ImageDraw& d) {
    DrawItem item;
    item.kind = DrawItem::Kind::Image;
    item.owner = o;
    // The slot tells apart the items of one object: 0 its image, 1 its clip, 2 its text, 3 and 4
    // the bands beside the clip.
    item.slot = slot;
    item.image = d;
    if (d.texture) {
      item.textureVersion = d.texture->version;
      item.textureWidth = d.texture->image.width;
      item.textureHeight = d.texture->image.height;
    }
    // What covers no pixels of the frame makes no item.
    item.box = renderer.bounds(d);
    if (!item.box.empty()) out.push_back(std::move(item));
  };
  for (Object* o : order) {
    if (!o->activeInHierarchy() || leftOut(*o, scope)) continue;
    const Affine m = toPixels * o->localToWorld();
    float x0, y0, x1, y1;
    localRect(*o, &x0, &y0, &x1, &y1);
    if (const auto* img = o->get<Image>(); img && img->enabled()) {
      ImageDraw d;
      const std::string& pic = !img->overrideTexture.empty() ? img->overrideTexture : img->sprite;
      if (!pic.empty()) {
        d.texture = world.textures().get(pic);
        // This skips the object's clip and text as well, but not its children, which have their
        // own places in the order.
        if (!d.texture) continue;  // a missing picture is reported once and not drawn
      }
      d.toPixels = m;
      d.x0 = x0;
      d.y0 = y0;
      d.x1 = x1;
      d.y1 = y1;
      // Shrinks the rectangle about its centre to the picture's shape: a square picture in a 200 x
      // 100 rectangle is drawn 100 wide, 50 in from each side.
      if (img->preserveAspect && d.texture && d.texture->image.width > 0 &&
          d.texture->image.height > 0) {
        const float aspect = static_cast<float>(d.texture->image.width) / d.texture->image.height;
        const float bw = x1 - x0, bh = y1 - y0;
        if (bw / bh > aspect) {
          const float nw = bh * aspect;
          d.x0 = x0 + (bw - nw) / 2;
          d.x1 = d.x0 + nw;
        } else {
          const float nh = bw / aspect;
          d.y0 = y0 + (bh - nh) / 2;
          d.y1 = d.y0 + nh;
        }
      }
      d.color = img->color;
      // The number comes from a field that can hold any int, so it is brought into the enum's
      // range before the cast: 7 becomes 3.
      d.fill = static_cast<FillMethod>(std::clamp(img->fillMethod, 0, 3));
      d.fillOrigin = img->fillOrigin;
      d.clockwise = img->fillClockwise;
      d.fillAmount = std::clamp(img->fillAmount, 0.0f, 1.0f);
      d.uvOffset = {img->uvOffset.x, img->uvOffset.y};
      d.uvScale = {img->uvScale.x, img->uvScale.y};
      if (const auto* btn = o->get<Button>(); btn && !btn->interactable) {
        d.color = {d.color.r * btn->disabledTint.r, d.color.g * btn->disabledTint.g,
                   d.color.b * btn->disabledTint.b, d.color.a * btn->disabledTint.a};
      }
      // A simple image is drawn whole whatever its fillAmount; the other methods show nothing at
      // 0.
      if (d.color.a > 0 && (d.fill == FillMethod::Simple || d.fillAmount > 0)) addImage(o, 0, d);
    }
    if (auto* v = o->get<VideoPlayer>(); v && v->enabled()) {
      const Texture* t = v->frameAt(v->frameShown());
      // Reached when the clip has no frames, when its first one has not arrived, and when that one
      // cannot be read.
      if (!t && !v->fallbackSprite.empty()) t = world.textures().get(v->fallbackSprite);
      if (t) {
        ImageDraw d;
        d.texture = t;
        d.toPixels = m;
        d.x0 = x0;
        d.y0 = y0;
        d.x1 = x1;
        d.y1 = y1;
        const bool sized = t->image.width > 0 && t->image.height > 0;
        const float aspect = sized ? static_cast<float>(t->image.width) / t->image.height : 1;
        if (v->fitWhole && sized && x1 > x0 && y1 > y0) {
          // Bands above and below a clip narrower in shape than the rectangle, or beside one
          // that is wider.
          const bool bandsAcross = (x1 - x0) / (y1 - y0) < aspect;
          // A square clip in a 720 x 1280 rectangle is wider in shape (1 against 0.5625), so it is
          // drawn 720 high and leaves bands of 280 above and below.
          if (bandsAcross) {
            const float h = (x1 - x0) / aspect;
            d.y0 = (y0 + y1 - h) / 2;
            d.y1 = d.y0 + h;
          } else {
            const float w = (y1 - y0) * aspect;
            d.x0 = (x0 + x1 - w) / 2;
            d.x1 = d.x0 + w;
          }
          // The bands have no texture, so they are drawn as flat colour.
          ImageDraw mat;
          mat.toPixels = m;
          mat.x0 = x0;
          mat.y0 = y0;
          mat.x1 = x1;
          mat.y1 = y1;
          // y grows upwards: the picture's first row is the top one.
          ImageDraw low = mat, high = mat;
          // `low` is the band at the smaller coordinate: the bottom one here, which takes the
          // picture's last rows, and the left one in the other case, which takes its first
          // columns.
          if (bandsAcross) {
            low.y1 = d.y0;
            high.y0 = d.y1;
            low.color = edgeColour(t->image, true, false);
            high.color = edgeColour(t->image, true, true);
          } else {
            low.x1 = d.x0;
            high.x0 = d.x1;
            low.color = edgeColour(t->image, false, true);
            high.color = edgeColour(t->image, false, false);
          }
          // The bands go into the list before the clip, so the clip is drawn over them where their
          // edges meet.
          addImage(o, 3, low);
          addImage(o, 4, high);
        } else if (v->fitHeight && sized) {
          // The width may pass the rectangle's: a square clip in a 720 x 1280 rectangle is 1280
          // wide and reaches 280 past each side.
          const float w = (y1 - y0) * aspect;
          d.x0 = (x0 + x1 - w) / 2;
          d.x1 = d.x0 + w;
        }
        addImage(o, 1, d);
      }
    }
    if (const auto* txt = o->get<Text>(); txt && txt->enabled() && !txt->text.empty()) {
      DrawItem item;
      item.kind = DrawItem::Kind::Text;
      item.owner = o;
      item.slot = 2;
      TextDraw& d = item.text;
      d.utf8 = txt->text;
      d.size = txt->fontSize;
      d.color = txt->color;
      d.align = static_cast<TextAlign>(std::clamp(txt->align, 0, 2));
      d.bold = txt->bold;
      d.outline = txt->outline;
      d.toPixels = m;
      d.x0 = x0;
      d.y0 = y0;
      d.x1 = x1;
      d.y1 = y1;
      // Text is the last part of an object, so going on to the next object here skips nothing
      // else.
      if (d.color.a <= 0) continue;
      item.box = renderer.bounds(d);
      if (!item.box.empty()) out.push_back(std::move(item));
    }
  }
}

void renderWorld(World& world, SoftwareRenderer& renderer, DrawScope scope) {
  int w, h;
  renderSize(world, &w, &h);
  // Every pixel is drawn again below, so a frame of the right size is kept rather than cleared.
  if (renderer.frame().width != w || renderer.frame().height != h) renderer.resize(w, h);
  // A clip left on the renderer by an earlier drawing would keep parts of the frame from being
  // drawn.
  renderer.clearClip();
  std::vector<DrawItem> items;
  collectDraws(world, renderer, items, scope);
  drawItems(renderer, items, {0, 0, w, h});
}

namespace {

// Whether a touch at (x, y) lands on the object itself (its own rectangle, if it takes touches).
bool takesTouch(const Object& o, float x, float y) {
  if (o.destroyed()) return false;
  const auto* img = o.get<Image>();
  const auto* txt = o.get<Text>();
  const auto* btn = o.get<Button>();
  // A button without an Image takes touches over its own rectangle. Once it has one, the image's
  // raycastTarget decides, or that of a text on the same object.
  const bool target = (img && img->enabled() && img->raycastTarget) ||
                      (txt && txt->enabled() && txt->raycastTarget) ||
                      (btn && btn->enabled() && !img);
  if (!target) return false;
  float x0, y0, x1, y1;
  localRect(o, &x0, &y0, &x1, &y1);
  // Taking the point back into the object's own units lets a turned or scaled rectangle be tested
  // as a plain one. A point on the edge counts as inside.
  const Vec2 p = o.localToWorld().inverse().apply({x, y});
  return !(p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1);
}

}  // namespace

Button* buttonAt(World& world, float x, float y) {
  // The last drawn is on top.
  std::vector<Object*> order;
  collectDrawOrder(world, order);
  Object* hit = nullptr;
  // The search ends at the topmost object that takes touches, even if no button is found from it,
  // so a plain image lying over a button blocks it.
  for (std::size_t i = order.size(); i-- > 0 && !hit;)
    if (takesTouch(*order[i], x, y)) hit = order[i];
  if (!hit) return nullptr;
  // The touch lands here: the nearest button on this object or above it takes it.
  for (Object* up = hit; up; up = up->parent()) {
    // The nearest enabled button settles it: if it is not interactable the touch is lost rather
    // than passed on to a button further up.
    if (auto* b = up->get<Button>(); b && b->enabled()) return b->interactable ? b : nullptr;
  }
  return nullptr;
}

void registerUiClasses() {
  Canvas::staticClass();
  Image::staticClass();
  Text::staticClass();
  Button::staticClass();
  VideoPlayer::staticClass();
  DesignFit::staticClass();
  HudLayer::staticClass();
  SceneOverlay::staticClass();
  VideoCue::staticClass();
}

}  // namespace lb
