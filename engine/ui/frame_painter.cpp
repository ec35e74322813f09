#include "engine/ui/frame_painter.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace lb {

namespace {

bool sameAffine(const Affine& a, const Affine& b) {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

bool sameColor(const Color& a, const Color& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

bool sameImage(const ImageDraw& a, const ImageDraw& b) {
  return a.texture == b.texture && sameAffine(a.toPixels, b.toPixels) && a.x0 == b.x0 &&
         a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && sameColor(a.color, b.color) &&
         a.fill == b.fill && a.fillOrigin == b.fillOrigin && a.clockwise == b.clockwise &&
         a.fillAmount == b.fillAmount && a.uvOffset.x == b.uvOffset.x &&
         a.uvOffset.y == b.uvOffset.y && a.uvScale.x == b.uvScale.x && a.uvScale.y == b.uvScale.y;
}

bool sameText(const TextDraw& a, const TextDraw& b) {
  return a.utf8 == b.utf8 && a.size == b.size && sameColor(a.color, b.color) &&
         a.align == b.align && a.bold == b.bold && sameColor(a.outline, b.outline) &&
         sameAffine(a.toPixels, b.toPixels) && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 &&
         a.y1 == b.y1;
}

uintptr_t keyOf(const DrawItem& item) {
  return reinterpret_cast<uintptr_t>(item.owner) * 4 + static_cast<uintptr_t>(item.slot & 3);
}

}  // namespace

bool DrawItem::sameAs(const DrawItem& o) const {
  if (kind != o.kind || !(box == o.box)) return false;
  if (kind == Kind::Text) return sameText(text, o.text);
  return textureVersion == o.textureVersion && textureWidth == o.textureWidth &&
         textureHeight == o.textureHeight && sameImage(image, o.image);
}

void drawItems(SoftwareRenderer& renderer, const std::vector<DrawItem>& items,
               const PixelBox& box) {
  renderer.setClip(box);
  // Whatever lies under a draw that hides the whole box cannot show: start from the last one.
  std::size_t start = 0;
  bool hidden = false;
  for (std::size_t i = items.size(); i-- > 0;) {
    const DrawItem& item = items[i];
    if (item.kind == DrawItem::Kind::Image && item.box.contains(box) &&
        renderer.covers(item.image, box)) {
      start = i;
      hidden = true;
      break;
    }
  }
  if (!hidden) renderer.clear({0, 0, 0, 1});
  for (std::size_t i = start; i < items.size(); ++i) {
    const DrawItem& item = items[i];
    if (!item.box.overlaps(box)) continue;
    if (item.kind == DrawItem::Kind::Image) {
      renderer.draw(item.image);
    } else {
      renderer.draw(item.text);
    }
  }
  renderer.clearClip();
}

void mergeBoxes(std::vector<PixelBox>& boxes, std::size_t maxBoxes) {
  boxes.erase(
      std::remove_if(boxes.begin(), boxes.end(), [](const PixelBox& b) { return b.empty(); }),
      boxes.end());
  // Many small changes (a whole figure moving) are cheaper as one box than as a long search.
  if (boxes.size() > 48) {
    PixelBox all;
    for (const PixelBox& b : boxes) all = all.united(b);
    boxes.assign(1, all);
    return;
  }
  for (;;) {
    // The pair whose union adds the fewest pixels; overlapping pairs are always merged.
    std::size_t bi = 0, bj = 0;
    long long best = 0;
    bool found = false;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        const long long waste =
            boxes[i].united(boxes[j]).area() - boxes[i].area() - boxes[j].area();
        const bool merge = boxes[i].overlaps(boxes[j]) || boxes.size() > maxBoxes;
        if (merge && (!found || waste < best)) {
          found = true;
          best = waste;
          bi = i;
          bj = j;
        }
      }
    }
    if (!found) return;
    boxes[bi] = boxes[bi].united(boxes[bj]);
    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(bj));
  }
}

const std::vector<PixelBox>& FramePainter::paint(World& world, SoftwareRenderer& renderer) {
  int w, h;
  renderSize(world, &w, &h);
  damage_.clear();
  const bool resized = renderer.frame().width != w || renderer.frame().height != h;
  if (resized) renderer.resize(w, h);
  renderer.clearClip();
  current_.clear();
  collectDraws(world, renderer, current_);
  const PixelBox full{0, 0, std::max(w, 0), std::max(h, 0)};

  if (!valid_ || resized || w != width_ || h != height_) {
    damage_.push_back(full);
  } else {
    // Draws kept in the same order with the same look change nothing. Everything else changes
    // the pixels under it, before and after: those that went, came, changed or moved past
    // another in the order.
    std::unordered_map<uintptr_t, std::size_t> before;
    before.reserve(previous_.size());
    for (std::size_t i = 0; i < previous_.size(); ++i) before.emplace(keyOf(previous_[i]), i);
    std::vector<char> kept(previous_.size(), 0), keptNow(current_.size(), 0);
    std::vector<std::size_t> changedNow;
    long long last = -1;
    for (std::size_t n = 0; n < current_.size(); ++n) {
      const DrawItem& item = current_[n];
      const auto it = before.find(keyOf(item));
      if (it != before.end() && static_cast<long long>(it->second) > last &&
          previous_[it->second].sameAs(item)) {
        kept[it->second] = 1;
        keptNow[n] = 1;
        last = static_cast<long long>(it->second);
      } else {
        changedNow.push_back(n);
      }
    }
    // A change under a kept draw that hides all of it shows neither before nor now (a backdrop
    // scrolling under a panel): the kept draw and what follows it decide those pixels both times.
    const auto hidden = [&](const std::vector<DrawItem>& list, const std::vector<char>& keep,
                            std::size_t from) {
      const PixelBox& box = list[from].box;
      // From the top down: the topmost cover is drawn anyway, so telling whether it is opaque
      // costs no decoding of a picture that may never show.
      for (std::size_t k = list.size(); k-- > from + 1;) {
        const DrawItem& cover = list[k];
        if (keep[k] && cover.kind == DrawItem::Kind::Image && cover.box.contains(box) &&
            renderer.covers(cover.image, box))
          return true;
      }
      return false;
    };
    for (const std::size_t n : changedNow)
      if (!hidden(current_, keptNow, n)) damage_.push_back(current_[n].box);
    for (std::size_t i = 0; i < previous_.size(); ++i)
      if (!kept[i] && !hidden(previous_, kept, i)) damage_.push_back(previous_[i].box);
    mergeBoxes(damage_, kMaxBoxes);
    long long area = 0;
    for (const PixelBox& b : damage_) area += b.area();
    if (area > kFullShare * static_cast<double>(full.area())) damage_.assign(1, full);
  }
  if (full.empty()) damage_.clear();
  for (const PixelBox& b : damage_) drawItems(renderer, current_, b);
  std::swap(previous_, current_);
  valid_ = true;
  width_ = w;
  height_ = h;
  return damage_;
}

}  // namespace lb
