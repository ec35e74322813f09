#include "engine/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <system_error>

#include "engine/net/image_codec.h"
#include "engine/render/pixel_ops.h"
#include "engine/render/text_engine.h"

namespace lb {

namespace {

// One thing to draw, in the form both rasterizers take.
struct Job {
  const PreparedImage* image = nullptr;  // null: flat colour
  // The texture's hold on `image` when it has one: a drawing cache may then keep work done on the
  // picture for as long as the picture lives.
  const std::shared_ptr<const PreparedImage>* owner = nullptr;
  Affine m;                                   // local units -> pixels
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;      // where the picture is spread (local)
  double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;  // the part that is shown, sorted (local)
  Color color;
  bool radial = false;
  int origin = 0;
  bool clockwise = true;
  double amount = 1;
  Vec2 uvOffset;
  Vec2 uvScale{1, 1};
  bool wrap = false;
};

// A function of pixel position: a * px + b * py + c, at pixel centres (px + 0.5, py + 0.5).
struct Linear {
  double a = 0, b = 0, c = 0;
  double at(double x, double y) const { return a * x + b * y + c; }
};

// g(local) = gx * lx + gy * ly + g0 seen as a function of pixel position.
Linear toPixelSpace(const Affine& inv, double gx, double gy, double g0) {
  return {gx * inv.a + gy * inv.b, gx * inv.c + gy * inv.d, gx * inv.tx + gy * inv.ty + g0};
}

// The same line scaled so that its value is the signed distance in pixels.
Linear normalised(Linear l) {
  const double len = std::hypot(l.a, l.b);
  if (len <= 0) return {0, 0, l.c >= 0 ? 1e9 : -1e9};
  return {l.a / len, l.b / len, l.c / len};
}

double coverageOf(double distance) {
  return std::clamp(distance + 0.5, 0.0, 1.0);
}

// Lines break where they would in the text's own units, measured at a font of about its own
// size, so the same text keeps the same lines in a small window and on a large display.
TextEngine::Breaking breakingFor(double size, bool outlined, double localWidth) {
  const int breakPx = static_cast<int>(std::lround(std::clamp<double>(size, 8, 512)));
  const double toBreakPx = breakPx / size;
  const double breakOutline = outlined ? std::max(1.0, breakPx / 16.0) : 0;
  return {breakPx,
          static_cast<int>(std::clamp(std::floor(localWidth * toBreakPx - 2 * breakOutline + 1e-3),
                                      0.0, static_cast<double>(1 << 24)))};
}

// Splits a texel coordinate (texel centres at whole numbers) into a texel and a weight 0..256
// toward the next one. Clamped pictures stop at their edge texels; repeating ones wrap round.
void texelOf(double f, int size, bool wrap, int* texel, int* weight) {
  if (wrap) f -= std::floor(f / size) * size;
  if (!std::isfinite(f)) f = 0;
  f = std::clamp(f, -1.0, size + 1.0);
  const double fl = std::floor(f);
  int i = static_cast<int>(fl);
  int w = static_cast<int>((f - fl) * 256 + 0.5);
  if (w == 256) {
    ++i;
    w = 0;
  }
  if (wrap) {
    if (i >= size) i -= size;
  } else if (i < 0) {
    i = 0;
    w = 0;
  } else if (i >= size - 1) {
    i = size - 1;
    w = 0;
  }
  *texel = i;
  *weight = w;
}

// A texel coordinate in 16.16 fixed point, kept far from overflowing.
int64_t fixed(double v) {
  if (!std::isfinite(v)) return 0;
  return std::llround(std::clamp(v, -1e9, 1e9) * 65536.0);
}

bool finite(const Affine& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.tx) && std::isfinite(m.ty);
}

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A big picture drawn at a height other than its own blends two of its rows for every row of the
// frame, and does so again every frame although the result is the same while the picture keeps its
// height and place up and down (a backdrop that scrolls sideways, a layer that stays). Those
// blended rows are kept: per frame row the picture spans, its whole width blended, and one texel
// more (the one a sample of the last column reads: the first column again for a repeating picture,
// the last one for a clamped picture).
struct BlendedRows {
  std::weak_ptr<const PreparedImage> image;
  const PreparedImage* raw = nullptr;
  double b = 0, c = 0;  // the row mapping: texel row at pixel row y is b * (y + 0.5) + c
  bool wrap = false;
  int rowLo = 0, rowHi = 0;  // the frame rows held
  // (rowHi - rowLo) * (width + 1), left unwritten until a row is filled, so that rows never
  // blended (drawn texel for texel up and down) cost no memory.
  std::unique_ptr<uint32_t[]> texels;
  std::size_t count = 0;
  std::vector<uint8_t> filled;  // per frame row held
  uint64_t used = 0;
  std::size_t bytes() const { return count * sizeof(uint32_t); }
};

// Only draws that blend at least this many texels, across at least half the picture's width, are
// worth keeping (a narrow strip of a wide picture would keep far more than it reads), and all that
// is kept stays within a budget. Room is made only from rows not drawn for a while (the least
// recently drawn first): backdrops drawn every frame keep theirs and a newcomer waits, rather
// than each pushing another out every frame.
constexpr long long kBlendedRowsMinTexels = 16384;
constexpr std::size_t kBlendedRowsBudget = 24u << 20;
constexpr std::size_t kBlendedRowsMaxEntries = 64;
constexpr uint64_t kBlendedRowsIdleDraws = 1024;

}  // namespace

struct SoftwareRenderer::Impl {
  ImageRGBA fb;
  std::function<void(const std::string&)> report = [](const std::string& m) {
    std::cerr << m << '\n';
  };
  TextEngine text{[this](const std::string& m) { report(m); }};
  // Scratch rows, kept between draws so that drawing allocates nothing.
  std::vector<int32_t> idx;
  std::vector<px::Weight> weights;
  // Blending onto an opaque pixel leaves it opaque, so a frame cleared opaque stays so; the row
  // kernels then skip checking.
  bool opaqueFrame = false;
  std::vector<uint16_t> cover;
  std::vector<uint32_t> texRow;
  std::vector<BlendedRows> blendedRows;
  std::size_t blendedRowsBytes = 0;
  // Pictures and row mappings drawn once and not kept yet: a figure moving up and down changes its
  // mapping every frame and would only push the backdrops out, so rows are kept from a mapping's
  // second draw on.
  struct Sighting {
    const PreparedImage* image = nullptr;
    double b = 0, c = 0;
    bool wrap = false;
  };
  std::vector<Sighting> seenOnce;
  std::size_t nextSighting = 0;
  uint64_t drawCount = 0;
  PixelBox clip;  // always inside the frame
  bool reference = false;

  PixelBox frameBox() const { return {0, 0, fb.width, fb.height}; }
  const PreparedImage* prepared(const Texture& t);
  // The job for a picture draw; false when it shows nothing. Without `pixels` a picture loaded
  // from a file is not decoded: the job's image stays null, which is enough for its geometry.
  bool makeJob(const ImageDraw& d, Job* j, bool pixels = true);
  PixelBox bounds(const Job& j) const;
  bool covers(const Job& j, const PixelBox& box) const;
  template <class F>
  void forEachRun(const TextDraw& t, F&& f);
  void draw(const Job& j);
  void drawAxisAligned(const Job& j);
  void drawGeneral(const Job& j);
  void drawText(const TextDraw& t);
  // The kept blended rows of a picture drawn with this row mapping over frame rows [y0, y1), made
  // (empty) when there are none; null when the draw is not worth keeping.
  BlendedRows* blendedRowsFor(const Job& j, const Linear& ty, int y0, int y1);
  // Texel coordinates of a local point: column across the picture and row from its top, with
  // texel centres at whole numbers.
  Linear texelX(const Job& j, const Affine& inv) const;
  Linear texelY(const Job& j, const Affine& inv) const;
};

const PreparedImage* SoftwareRenderer::Impl::prepared(const Texture& t) {
  if (t.source) return t.source->decoded(t);
  const auto& p = t.prepared;
  if (p && p->width == t.image.width && p->height == t.image.height) return p.get();
  auto made = std::make_shared<PreparedImage>();
  if (!px::prepare(t.image, made.get())) return nullptr;
  t.prepared = std::move(made);
  return t.prepared.get();
}

Linear SoftwareRenderer::Impl::texelX(const Job& j, const Affine& inv) const {
  // u = (lx - x0) / (x1 - x0) across the rectangle, then the repeat: u * scale + offset.
  const double w = j.image->width;
  const double k = j.uvScale.x / (j.x1 - j.x0);
  return toPixelSpace(inv, w * k, 0, w * (j.uvOffset.x - j.x0 * k) - 0.5);
}

Linear SoftwareRenderer::Impl::texelY(const Job& j, const Affine& inv) const {
  // From the bottom: t = (ly - y0) / (y1 - y0) * scale + offset; rows count from the top.
  const double h = j.image->height;
  const double k = j.uvScale.y / (j.y1 - j.y0);
  return toPixelSpace(inv, 0, -h * k, h - 0.5 - h * (j.uvOffset.y - j.y0 * k));
}

namespace {

bool drawable(const Job& j) {
  return finite(j.m) && j.x1 != j.x0 && j.y1 != j.y0 && j.cx1 > j.cx0 && j.cy1 > j.cy0;
}

bool axisAligned(const Affine& m) {
  const double scale = std::abs(m.a) + std::abs(m.d) + std::abs(m.b) + std::abs(m.c);
  return std::abs(m.b) <= 1e-6 * scale && std::abs(m.c) <= 1e-6 * scale && m.a != 0 && m.d != 0;
}

// How much of pixel column (or row) `i` the span [lo, hi] covers, in 1/256 rounded: what the
// straight path blends it with.
int coverage256(int i, double lo, double hi) {
  const double c = std::clamp(std::min(i + 1.0, hi) - std::max<double>(i, lo), 0.0, 1.0);
  return static_cast<int>(std::lround(c * 256));
}

// The pixel edges of an axis-aligned job's shown part, as the straight path spreads it.
void straightEdges(const Job& j, double* px0, double* py0, double* px1, double* py1) {
  const Affine& m = j.m;
  *px0 = m.a * j.cx0 + m.tx, *px1 = m.a * j.cx1 + m.tx;
  *py0 = m.d * j.cy0 + m.ty, *py1 = m.d * j.cy1 + m.ty;
  if (*px0 > *px1) std::swap(*px0, *px1);
  if (*py0 > *py1) std::swap(*py0, *py1);
}

}  // namespace

PixelBox PixelBox::united(const PixelBox& o) const {
  if (empty()) return o;
  if (o.empty()) return *this;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

PixelBox PixelBox::intersected(const PixelBox& o) const {
  const PixelBox r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  return r.empty() ? PixelBox{} : r;
}

PixelBox SoftwareRenderer::Impl::bounds(const Job& j) const {
  if (fb.width <= 0 || fb.height <= 0 || !drawable(j)) return {};
  const Affine& m = j.m;
  double bx0 = 1e30, by0 = 1e30, bx1 = -1e30, by1 = -1e30;
  for (const auto& [lx, ly] : {std::pair{j.cx0, j.cy0}, std::pair{j.cx1, j.cy0},
                               std::pair{j.cx0, j.cy1}, std::pair{j.cx1, j.cy1}}) {
    const double x = m.a * lx + m.c * ly + m.tx, y = m.b * lx + m.d * ly + m.ty;
    bx0 = std::min(bx0, x);
    bx1 = std::max(bx1, x);
    by0 = std::min(by0, y);
    by1 = std::max(by1, y);
  }
  if (axisAligned(m)) {
    double px0, py0, px1, py1;
    straightEdges(j, &px0, &py0, &px1, &py1);
    bx0 = std::min(bx0, px0);
    bx1 = std::max(bx1, px1);
    by0 = std::min(by0, py0);
    by1 = std::max(by1, py1);
  }
  // A pixel of margin on every side: the box only has to hold the draw, never to be tight.
  const auto lo = [](double v, int size) {
    return static_cast<int>(std::clamp(std::floor(v) - 1, 0.0, static_cast<double>(size)));
  };
  const auto hi = [](double v, int size) {
    return static_cast<int>(std::clamp(std::ceil(v) + 1, 0.0, static_cast<double>(size)));
  };
  const PixelBox b{lo(bx0, fb.width), lo(by0, fb.height), hi(bx1, fb.width), hi(by1, fb.height)};
  return b.empty() ? PixelBox{} : b;
}

bool SoftwareRenderer::Impl::covers(const Job& j, const PixelBox& box) const {
  if (box.empty() || !drawable(j) || j.radial || !axisAligned(j.m)) return false;
  if (j.image && !j.image->opaque) return false;
  if (px::factorsFor(j.color.r, j.color.g, j.color.b, j.color.a, 1).c[3] != 256) return false;
  double px0, py0, px1, py1;
  straightEdges(j, &px0, &py0, &px1, &py1);
  // The pixels at the box's edges are judged as drawAxisAligned draws them: by their coverage in
  // 1/256, rounded. An edge a float's rounding away from a pixel edge (a stretched picture in a
  // frame that is not the design's size) still covers the whole pixel.
  return coverage256(box.x0, px0, px1) == 256 && coverage256(box.x1 - 1, px0, px1) == 256 &&
         coverage256(box.y0, py0, py1) == 256 && coverage256(box.y1 - 1, py0, py1) == 256;
}

void SoftwareRenderer::Impl::draw(const Job& j) {
  if (fb.width <= 0 || fb.height <= 0 || clip.empty()) return;
  if (!drawable(j)) return;
  if (axisAligned(j.m) && !j.radial) {
    drawAxisAligned(j);
  } else {
    drawGeneral(j);
  }
}

BlendedRows* SoftwareRenderer::Impl::blendedRowsFor(const Job& j, const Linear& ty, int y0,
                                                    int y1) {
  const std::size_t stride = static_cast<std::size_t>(j.image->width) + 1;
  const std::size_t texels = static_cast<std::size_t>(y1 - y0) * stride;
  if (reference || !j.owner || j.owner->get() != j.image || y0 >= y1 ||
      texels < kBlendedRowsMinTexels)
    return nullptr;
  ++drawCount;
  // Pictures that are gone take their rows with them.
  for (std::size_t k = blendedRows.size(); k-- > 0;) {
    if (blendedRows[k].image.expired()) {
      blendedRowsBytes -= blendedRows[k].bytes();
      blendedRows.erase(blendedRows.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  for (BlendedRows& e : blendedRows) {
    if (e.raw == j.image && !e.image.expired() && e.b == ty.b && e.c == ty.c && e.wrap == j.wrap &&
        e.rowLo <= y0 && y1 <= e.rowHi) {
      e.used = drawCount;
      return &e;
    }
  }
  const std::size_t bytes = texels * sizeof(uint32_t);
  if (bytes > kBlendedRowsBudget) return nullptr;
  const auto sameMapping = [&](const Sighting& s) {
    return s.image == j.image && s.b == ty.b && s.c == ty.c && s.wrap == j.wrap;
  };
  const auto seen = std::find_if(seenOnce.begin(), seenOnce.end(), sameMapping);
  if (seen == seenOnce.end()) {
    const Sighting now{j.image, ty.b, ty.c, j.wrap};
    if (seenOnce.size() < kBlendedRowsMaxEntries) {
      seenOnce.push_back(now);
    } else {
      seenOnce[nextSighting] = now;
      nextSighting = (nextSighting + 1) % seenOnce.size();
    }
    return nullptr;
  }
  *seen = Sighting{};
  while (!blendedRows.empty() && (blendedRowsBytes + bytes > kBlendedRowsBudget ||
                                  blendedRows.size() >= kBlendedRowsMaxEntries)) {
    auto oldest = std::min_element(blendedRows.begin(), blendedRows.end(),
                                   [](const auto& a, const auto& b) { return a.used < b.used; });
    if (drawCount - oldest->used < kBlendedRowsIdleDraws) return nullptr;
    blendedRowsBytes -= oldest->bytes();
    blendedRows.erase(oldest);
  }
  BlendedRows& e = blendedRows.emplace_back();
  e.image = *j.owner;
  e.raw = j.image;
  e.b = ty.b;
  e.c = ty.c;
  e.wrap = j.wrap;
  e.rowLo = y0;
  e.rowHi = y1;
  e.texels.reset(new uint32_t[texels]);
  e.count = texels;
  e.filled.assign(y1 - y0, 0);
  e.used = drawCount;
  blendedRowsBytes += bytes;
  return &e;
}

void SoftwareRenderer::Impl::drawAxisAligned(const Job& j) {
  const Affine& m = j.m;
  double px0 = m.a * j.cx0 + m.tx, px1 = m.a * j.cx1 + m.tx;
  double py0 = m.d * j.cy0 + m.ty, py1 = m.d * j.cy1 + m.ty;
  if (px0 > px1) std::swap(px0, px1);
  if (py0 > py1) std::swap(py0, py1);
  // Every column and row is worked out from its own position, so the clip only narrows them.
  const int xs = static_cast<int>(std::max<double>(clip.x0, std::floor(px0)));
  const int xe = static_cast<int>(std::min<double>(clip.x1, std::ceil(px1)));
  const int ys = static_cast<int>(std::max<double>(clip.y0, std::floor(py0)));
  const int ye = static_cast<int>(std::min<double>(clip.y1, std::ceil(py1)));
  if (xs >= xe || ys >= ye) return;
  const px::Factors tint = px::factorsFor(j.color.r, j.color.g, j.color.b, j.color.a, 1);
  if (tint.c[3] == 0) return;

  // Columns: coverage of the partly covered ones at the ends; the run in between is whole.
  const int n = xe - xs;
  cover.resize(n);
  // Columns wholly between the edges are covered exactly once; only those at the edges are
  // worked out.
  const int in0 = static_cast<int>(std::clamp(std::ceil(px0) - xs, 0.0, static_cast<double>(n)));
  const int in1 = static_cast<int>(
      std::clamp(std::floor(px1) - xs, static_cast<double>(in0), static_cast<double>(n)));
  for (int i = 0; i < n; ++i) {
    if (i == in0) {
      std::fill(cover.begin() + in0, cover.begin() + in1, uint16_t{256});
      i = in1;
      if (i >= n) break;
    }
    cover[i] = static_cast<uint16_t>(coverage256(xs + i, px0, px1));
  }
  int full0 = 0;
  while (full0 < n && cover[full0] != 256) ++full0;
  int full1 = n;
  while (full1 > full0 && cover[full1 - 1] != 256) --full1;

  const auto rowCover = [&](int y) { return coverage256(y, py0, py1); };
  const std::size_t stride = static_cast<std::size_t>(fb.width) * 4;

  if (!j.image) {
    for (int y = ys; y < ye; ++y) {
      const px::Factors f = px::scaled(tint, rowCover(y));
      uint8_t* row = fb.pixels.data() + y * stride + xs * 4;
      for (int i = 0; i < n; ++i) {
        if (i == full0 && full1 > full0) {
          px::blendConstRow(row + 4 * i, px::modulate(kWhite, f), full1 - full0);
          i = full1 - 1;
          continue;
        }
        px::blendPixel(row + 4 * i, px::modulate(kWhite, px::scaled(f, cover[i])));
      }
    }
    return;
  }

  const PreparedImage& img = *j.image;
  const Affine inv = m.inverse();
  const Linear tx = texelX(j, inv);
  const Linear ty = texelY(j, inv);
  idx.resize(n);
  weights.resize(n);
  int cmin = img.width, cmax = 0;
  for (int i = 0; i < n; ++i) {
    int t, w;
    texelOf(tx.at(xs + i + 0.5, 0), img.width, j.wrap, &t, &w);
    idx[i] = t;
    weights[i] = px::packWeight(w);
    cmin = std::min(cmin, t);
    cmax = std::max(cmax, t);
  }
  for (int i = 0; i < n; ++i) idx[i] -= cmin;
  // The texels one row of the draw reads: [cmin, cmax + 1]. Only a repeating picture needs the one
  // after its last column to be its first column; a clamped one gives it weight 0.
  const int span = cmax - cmin + 2;
  const int inside = std::min(cmax + 1, img.width - 1) - cmin + 1;
  const bool lastWraps = j.wrap && inside < span;
  texRow.resize(span);
  // The rows depend only on the row mapping (every row is sampled at the frame's left edge); all
  // the rows the picture spans are kept, whatever the clip, so that a draw of another part of it
  // finds them. They are looked for at the first row that blends two rows of the picture.
  bool mayKeep = 2 * std::min(span, img.width) >= img.width;
  BlendedRows* kept = nullptr;
  const std::size_t keptStride = static_cast<std::size_t>(img.width) + 1;
  const int keptLo =
      static_cast<int>(std::clamp(std::floor(py0), 0.0, static_cast<double>(fb.height)));
  const int keptHi =
      static_cast<int>(std::clamp(std::ceil(py1), 0.0, static_cast<double>(fb.height)));

  for (int y = ys; y < ye; ++y) {
    int t0, wy;
    texelOf(ty.at(0, y + 0.5), img.height, j.wrap, &t0, &wy);
    const int t1 = t0 + 1 < img.height ? t0 + 1 : (j.wrap ? 0 : t0);
    const uint32_t* r0 = img.row(t0);
    const uint32_t* r1 = img.row(t1);
    // The columns of this row that can show anything, and the texels they read.
    int first = 0, last = n;
    int texLo = cmin, texHi = cmax + 1;
    if (!j.wrap) {
      int a = img.visible[t0].first, b = img.visible[t0].second;
      if (wy > 0 && img.visible[t1].first < img.visible[t1].second) {
        const auto [a1, b1] = img.visible[t1];
        a = a < b ? std::min(a, a1) : a1;
        b = std::max(b, b1);
      }
      if (a >= b) continue;
      const auto shows = [&](int i) {
        const int t = idx[i] + cmin;
        return t < b && t + (weights[i].next() > 0 ? 1 : 0) >= a;
      };
      if (tx.a > 0) {
        // Texels grow with the column: the shown columns are found by halving.
        int lo = first, hi = last;
        while (lo < hi) {
          const int mid = (lo + hi) / 2;
          const int t = idx[mid] + cmin + (weights[mid].next() > 0 ? 1 : 0);
          if (t >= a) {
            hi = mid;
          } else {
            lo = mid + 1;
          }
        }
        first = lo;
        hi = last;
        while (lo < hi) {
          const int mid = (lo + hi) / 2;
          if (idx[mid] + cmin < b) {
            lo = mid + 1;
          } else {
            hi = mid;
          }
        }
        last = lo;
      }
      while (first < last && !shows(first)) ++first;
      while (last > first && !shows(last - 1)) --last;
      if (first >= last) continue;
      texLo = std::max(cmin, a - 1);
      texHi = std::min(cmax + 1, b);
    } else if (!reference) {
      // A repeating picture's row that reads only clear rows of it draws nothing.
      const auto clear = [&](int t) { return img.visible[t].first >= img.visible[t].second; };
      if (clear(t0) && (wy == 0 || clear(t1))) continue;
    }
    // Rows of the picture that are opaque all along make opaque samples.
    const bool solid = img.opaque || (!reference && !img.solid.empty() && img.solid[t0] &&
                                      (wy == 0 || img.solid[t1]));
    if (mayKeep && !kept && wy != 0) {
      kept = blendedRowsFor(j, ty, keptLo, keptHi);
      mayKeep = kept != nullptr;
    }
    const uint32_t* src;
    if (wy == 0 && !lastWraps) {
      src = r0 + cmin;
    } else if (kept && wy != 0) {
      const int held = y - kept->rowLo;
      uint32_t* blended = kept->texels.get() + static_cast<std::size_t>(held) * keptStride;
      if (!kept->filled[held]) {
        px::lerpRows(blended, r0, r1, img.width, wy);
        blended[img.width] = j.wrap ? px::lerp(r0[0], r1[0], wy) : blended[img.width - 1];
        kept->filled[held] = 1;
      }
      src = blended + cmin;
    } else {
      const int realHi = std::min(texHi, img.width - 1);
      px::lerpRows(texRow.data() + (texLo - cmin), r0 + texLo, r1 + texLo, realHi - texLo + 1, wy);
      if (texHi > realHi) {
        texRow[texHi - cmin] = lastWraps ? px::lerp(r0[0], r1[0], wy) : texRow[realHi - cmin];
      }
      src = texRow.data();
    }
    const px::Factors f = px::scaled(tint, rowCover(y));
    uint8_t* row = fb.pixels.data() + y * stride + xs * 4;
    for (int i = first; i < last;) {
      if (i >= full0 && i < full1) {
        const int end = std::min(full1, last);
        const unsigned flags =
            (solid ? px::kOpaqueSource : 0u) | (opaqueFrame ? px::kOpaqueFrame : 0u);
        px::sampleBlendRow(row + 4 * i, src, idx.data() + i, weights.data() + i, end - i, f, flags);
        i = end;
        continue;
      }
      const uint32_t s = px::lerp(src[idx[i]], src[idx[i] + 1], weights[i].next());
      px::blendPixel(row + 4 * i, px::modulate(s, px::scaled(f, cover[i])));
      ++i;
    }
  }
}

void SoftwareRenderer::Impl::drawGeneral(const Job& j) {
  const Affine& m = j.m;
  const Affine inv = m.inverse();
  if (inv.a == 0 && inv.b == 0 && inv.c == 0 && inv.d == 0) return;
  // Inside of the shown part: four edges, each >= 0 inside, in pixel distances.
  const Linear edges[4] = {
      normalised(toPixelSpace(inv, 1, 0, -j.cx0)), normalised(toPixelSpace(inv, -1, 0, j.cx1)),
      normalised(toPixelSpace(inv, 0, 1, -j.cy0)), normalised(toPixelSpace(inv, 0, -1, j.cy1))};

  // A pie fill: the sector from the start direction sweeping by amount of a turn, in the
  // rectangle's own proportions (so a quarter is exactly one quadrant). Up to half a turn it is
  // the intersection of two half-planes through the centre, beyond that their union.
  Linear fromStart, toEnd;
  const bool pieUnion = j.amount > 0.5;
  if (j.radial) {
    static const double starts[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const double sx = starts[j.origin & 3][0], sy = starts[j.origin & 3][1];
    const double turn = j.amount * 2 * 3.14159265358979323846;
    const double dir = j.clockwise ? -1 : 1;  // y up: counter-clockwise is the positive angle
    const double cs = std::cos(turn), sn = std::sin(turn) * dir;
    const double ex = sx * cs - sy * sn, ey = sx * sn + sy * cs;
    const double mx = (j.x0 + j.x1) / 2, my = (j.y0 + j.y1) / 2;
    const double hw = (j.x1 - j.x0) / 2, hh = (j.y1 - j.y0) / 2;
    // side * cross(D, N) with N the point in the rectangle's -1..1 square.
    const auto halfPlane = [&](double dx, double dy, double side) {
      return normalised(
          toPixelSpace(inv, -side * dy / hw, side * dx / hh, side * (dy * mx / hw - dx * my / hh)));
    };
    // Clockwise: inside lies clockwise of the start and counter-clockwise of the end.
    fromStart = halfPlane(sx, sy, j.clockwise ? -1 : 1);
    toEnd = halfPlane(ex, ey, j.clockwise ? 1 : -1);
  }

  // Pixel bounds of the shown part.
  double bx0 = 1e30, by0 = 1e30, bx1 = -1e30, by1 = -1e30;
  for (const auto& [lx, ly] : {std::pair{j.cx0, j.cy0}, std::pair{j.cx1, j.cy0},
                               std::pair{j.cx0, j.cy1}, std::pair{j.cx1, j.cy1}}) {
    const double x = m.a * lx + m.c * ly + m.tx, y = m.b * lx + m.d * ly + m.ty;
    bx0 = std::min(bx0, x);
    bx1 = std::max(bx1, x);
    by0 = std::min(by0, y);
    by1 = std::max(by1, y);
  }
  // The runs of a row are found within the frame and only then cut to the clip, so that a clipped
  // draw samples every pixel exactly as an unclipped one.
  const int xs = static_cast<int>(std::max(0.0, std::floor(bx0)));
  const int xe = static_cast<int>(std::min<double>(fb.width, std::ceil(bx1)));
  const int ys = static_cast<int>(std::max<double>(clip.y0, std::floor(by0)));
  const int ye = static_cast<int>(std::min<double>(clip.y1, std::ceil(by1)));
  if (std::max(xs, clip.x0) >= std::min(xe, clip.x1) || ys >= ye) return;

  const px::Factors tint = px::factorsFor(j.color.r, j.color.g, j.color.b, j.color.a, 1);
  if (tint.c[3] == 0) return;
  Linear tx, ty;
  if (j.image) {
    tx = texelX(j, inv);
    ty = texelY(j, inv);
  }
  const std::size_t stride = static_cast<std::size_t>(fb.width) * 4;
  const unsigned flags = opaqueFrame ? px::kOpaqueFrame : 0u;
  // Clear texels draw nothing: a clamped picture skips the ends of each row that read only those.
  const bool trim = j.image && !j.wrap && !j.radial && !reference;
  const int64_t dx = j.image ? fixed(tx.a) : 0, dy = j.image ? fixed(ty.a) : 0;
  for (int y = ys; y < ye; ++y) {
    const double cy = y + 0.5;
    // The run of this row where every edge is within half a pixel of the inside.
    double lo = xs, hi = xe;
    for (const Linear& e : edges) {
      const double rowPart = e.b * cy + e.c + 0.5;
      if (std::abs(e.a) < 1e-12) {
        if (rowPart <= 0) hi = lo;
        continue;
      }
      const double cross = -rowPart / e.a - 0.5;  // pixel where this edge's coverage reaches 0
      if (e.a > 0) {
        lo = std::max(lo, std::floor(cross));
      } else {
        hi = std::min(hi, std::ceil(cross) + 1);
      }
    }
    const int x0 = static_cast<int>(std::max<double>(xs, lo));
    const int x1 = static_cast<int>(std::min<double>(xe, hi));
    if (x0 >= x1) continue;
    // The run where every edge is at least half a pixel away: whole coverage, no per-pixel tests.
    double fullLo = x0, fullHi = x1;
    for (const Linear& e : edges) {
      const double rowPart = e.b * cy + e.c;
      if (std::abs(e.a) < 1e-12) {
        if (rowPart < 0.5) fullHi = fullLo;
        continue;
      }
      const double at = (0.5 - rowPart) / e.a - 0.5;
      if (e.a > 0) {
        fullLo = std::max(fullLo, std::ceil(at));
      } else {
        fullHi = std::min(fullHi, std::floor(at) + 1);
      }
    }
    int full0 = static_cast<int>(std::clamp<double>(fullLo, x0, x1));
    int full1 = static_cast<int>(std::clamp<double>(fullHi, full0, x1));
    if (j.radial) full0 = full1 = x1;
    int v0 = std::max(x0, clip.x0), v1 = std::min(x1, clip.x1);
    if (v0 >= v1) continue;
    // Texel coordinates of the whole run step from its first pixel; the cut ends keep those steps.
    int64_t fx0 = 0, fy0 = 0;
    if (j.image) {
      fx0 = fixed(tx.at(full0 + 0.5, cy));
      fy0 = fixed(ty.at(full0 + 0.5, cy));
    }
    if (trim) {
      const auto may = [&](int x) {
        return px::maySample(*j.image, fx0 + (x - full0) * dx, fy0 + (x - full0) * dy);
      };
      while (v0 < v1 && !may(v0)) ++v0;
      while (v1 > v0 && !may(v1 - 1)) --v1;
    }
    uint8_t* row = fb.pixels.data() + y * stride;
    for (int x = v0; x < v1;) {
      const double cx = x + 0.5;
      if (x >= full0 && x < full1) {
        const int end = std::min(full1, v1);
        if (j.image) {
          const int64_t k = x - full0;
          if (reference) {
            px::scalar::sampleBlendAffine(row + 4 * x, *j.image, fx0 + k * dx, fy0 + k * dy, dx, dy,
                                          end - x, j.wrap, tint);
          } else {
            px::sampleBlendAffine(row + 4 * x, *j.image, fx0 + k * dx, fy0 + k * dy, dx, dy,
                                  end - x, j.wrap, tint, flags);
          }
        } else {
          px::blendConstRow(row + 4 * x, px::modulate(kWhite, tint), end - x);
        }
        x = end;
        continue;
      }
      double c = 1;
      for (const Linear& e : edges) c *= coverageOf(e.at(cx, cy));
      if (j.radial) {
        const double a = coverageOf(fromStart.at(cx, cy));
        const double b = coverageOf(toEnd.at(cx, cy));
        c *= pieUnion ? std::max(a, b) : std::min(a, b);
      }
      const int c256 = static_cast<int>(std::lround(c * 256));
      if (c256 > 0) {
        const px::Factors f = px::scaled(tint, c256);
        if (j.image) {
          px::scalar::sampleBlendAffine(row + 4 * x, *j.image, fixed(tx.at(cx, cy)),
                                        fixed(ty.at(cx, cy)), 0, 0, 1, j.wrap, f);
        } else {
          px::blendPixel(row + 4 * x, px::modulate(kWhite, f));
        }
      }
      ++x;
    }
  }
}

void SoftwareRenderer::Impl::drawText(const TextDraw& t) {
  forEachRun(t, [this](const Job& j) { draw(j); });
}

template <class F>
void SoftwareRenderer::Impl::forEachRun(const TextDraw& t, F&& f) {
  if (t.utf8.empty() || (t.color.a <= 0 && t.outline.a <= 0)) return;
  const Affine& m = t.toPixels;
  if (!finite(m) || !std::isfinite(t.size)) return;
  const double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
  const double scale = std::sqrt(std::abs(static_cast<double>(m.a) * m.d - m.b * m.c));
  if (sx <= 0 || sy <= 0 || scale <= 0) return;
  // Beyond this a text is a wall of pixels; the cache would drop it at once anyway.
  const int pxSize = static_cast<int>(std::lround(std::min(t.size * scale, 512.0)));
  if (pxSize < 1) return;
  const double left = std::min(t.x0, t.x1), top = std::max(t.y0, t.y1);
  const double boxW = std::abs(t.x1 - t.x0) * sx, boxH = std::abs(t.y1 - t.y0) * sy;
  const int outlinePx =
      t.outline.a > 0 ? std::max(1, static_cast<int>(std::lround(pxSize / 16.0))) : 0;
  const double localW = std::isfinite(t.x1 - t.x0) ? std::abs(t.x1 - t.x0) : 0.0;
  const TextEngine::Breaking breaking = breakingFor(t.size, t.outline.a > 0, localW);
  const auto block = text.layout(t.utf8, pxSize, t.bold, outlinePx, breaking);
  if (!block) return;

  const bool snap = std::abs(m.b) < 1e-6 && std::abs(m.c) < 1e-6 && m.a > 0 && m.d < 0;
  const auto run = [&](const PreparedImage& img, double offX, double offY, const Color& color) {
    double lx = left + offX / sx, ly = top - offY / sy;
    if (snap) {
      // Whole pixels: the run then lands texel for texel and stays sharp.
      lx = (std::round(m.a * lx + m.tx) - m.tx) / m.a;
      ly = (std::round(m.d * ly + m.ty) - m.ty) / m.d;
    }
    Job j;
    j.image = &img;
    j.m = m;
    j.x0 = j.cx0 = lx;
    j.x1 = j.cx1 = lx + img.width / sx;
    j.y1 = j.cy1 = ly;
    j.y0 = j.cy0 = ly - img.height / sy;
    j.color = color;
    f(j);
  };
  const double blockTop = (boxH - block->height) / 2;
  for (std::size_t i = 0; i < block->lines.size(); ++i) {
    const auto& line = block->lines[i];
    if (!line.fill) continue;
    double offX = 0;
    if (t.align == TextAlign::Center) offX = (boxW - line.width) / 2;
    if (t.align == TextAlign::Right) offX = boxW - line.width;
    const double offY = blockTop + static_cast<double>(i) * block->lineSkip;
    if (line.outline && t.outline.a > 0)
      run(*line.outline, offX - outlinePx, offY - outlinePx, t.outline);
    if (t.color.a > 0) run(*line.fill, offX, offY, t.color);
  }
}

SoftwareRenderer::SoftwareRenderer() : impl_(std::make_unique<Impl>()) {}
SoftwareRenderer::~SoftwareRenderer() = default;

void SoftwareRenderer::resize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  impl_->fb.width = width;
  impl_->fb.height = height;
  impl_->fb.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  impl_->opaqueFrame = false;
  impl_->clip = impl_->frameBox();
  impl_->blendedRows.clear();
  impl_->blendedRowsBytes = 0;
  impl_->seenOnce.clear();
}

void SoftwareRenderer::clear(Color color) {
  const auto q = [](float v) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  const uint32_t p = px::pack(q(color.r), q(color.g), q(color.b), q(color.a));
  const PixelBox& c = impl_->clip;
  if (c.empty()) return;
  const std::size_t stride = static_cast<std::size_t>(impl_->fb.width) * 4;
  for (int y = c.y0; y < c.y1; ++y) {
    uint8_t* d = impl_->fb.pixels.data() + y * stride + static_cast<std::size_t>(c.x0) * 4;
    for (int x = c.x0; x < c.x1; ++x, d += 4) std::memcpy(d, &p, 4);
  }
  const bool whole = c == impl_->frameBox();
  impl_->opaqueFrame = p >> 24 == 255 && (whole || impl_->opaqueFrame);
}

bool SoftwareRenderer::Impl::makeJob(const ImageDraw& d, Job* out, bool pixels) {
  if (d.color.a <= 0) return false;
  Job& j = *out;
  if (d.texture && (pixels || !d.texture->source)) {
    j.image = prepared(*d.texture);
    if (!j.image) return false;  // an empty or inconsistent picture has nothing to show
    if (d.texture->prepared.get() == j.image) j.owner = &d.texture->prepared;
  } else if (d.texture && (d.texture->image.width <= 0 || d.texture->image.height <= 0)) {
    return false;
  }
  j.m = d.toPixels;
  j.x0 = d.x0;
  j.y0 = d.y0;
  j.x1 = d.x1;
  j.y1 = d.y1;
  j.cx0 = std::min(d.x0, d.x1);
  j.cx1 = std::max(d.x0, d.x1);
  j.cy0 = std::min(d.y0, d.y1);
  j.cy1 = std::max(d.y0, d.y1);
  j.color = d.color;
  j.uvOffset = d.uvOffset;
  j.uvScale = d.uvScale;
  j.wrap = !(d.uvOffset == Vec2{0, 0}) || !(d.uvScale == Vec2{1, 1});
  if (!std::isfinite(d.x0) || !std::isfinite(d.x1) || !std::isfinite(d.y0) ||
      !std::isfinite(d.y1) || !std::isfinite(d.uvOffset.x) || !std::isfinite(d.uvOffset.y) ||
      !std::isfinite(d.uvScale.x) || !std::isfinite(d.uvScale.y)) {
    return false;
  }
  const double amount = std::isfinite(d.fillAmount) ? std::clamp<double>(d.fillAmount, 0, 1) : 0;
  const double w = j.cx1 - j.cx0, h = j.cy1 - j.cy0;
  switch (d.fill) {
    case FillMethod::Simple:
      break;
    case FillMethod::Horizontal:
      if (d.fillOrigin == 1) {
        j.cx0 = j.cx1 - amount * w;
      } else {
        j.cx1 = j.cx0 + amount * w;
      }
      break;
    case FillMethod::Vertical:
      if (d.fillOrigin == 1) {
        j.cy0 = j.cy1 - amount * h;
      } else {
        j.cy1 = j.cy0 + amount * h;
      }
      break;
    case FillMethod::Radial360:
      if (amount <= 0) return false;
      j.radial = amount < 1;
      j.origin = d.fillOrigin;
      j.clockwise = d.clockwise;
      j.amount = amount;
      break;
  }
  return true;
}

void SoftwareRenderer::draw(const ImageDraw& d) {
  Job j;
  if (!impl_->makeJob(d, &j)) return;
  impl_->draw(j);
  // A picture over the whole frame leaves it opaque, as a clear does.
  if (!impl_->opaqueFrame && impl_->clip == impl_->frameBox() && impl_->covers(j, impl_->clip))
    impl_->opaqueFrame = true;
}

void SoftwareRenderer::draw(const TextDraw& d) {
  impl_->drawText(d);
}

void SoftwareRenderer::setClip(const PixelBox& box) {
  impl_->clip = box.intersected(impl_->frameBox());
}

void SoftwareRenderer::clearClip() {
  impl_->clip = impl_->frameBox();
}

PixelBox SoftwareRenderer::bounds(const ImageDraw& d) {
  Job j;
  return impl_->makeJob(d, &j, false) ? impl_->bounds(j) : PixelBox{};
}

PixelBox SoftwareRenderer::bounds(const TextDraw& d) {
  PixelBox box;
  impl_->forEachRun(d, [&](const Job& j) { box = box.united(impl_->bounds(j)); });
  return box;
}

bool SoftwareRenderer::covers(const ImageDraw& d, const PixelBox& box) {
  const PixelBox b = box.intersected(impl_->frameBox());
  // The shape and the tint first: only a picture that passes those is decoded to see whether
  // it is opaque.
  Job j;
  if (!impl_->makeJob(d, &j, false) || !impl_->covers(j, b)) return false;
  if (!d.texture || j.image) return true;
  return impl_->makeJob(d, &j, true) && impl_->covers(j, b);
}

void SoftwareRenderer::setReferencePaths(bool on) {
  impl_->reference = on;
}

const ImageRGBA& SoftwareRenderer::frame() const {
  return impl_->fb;
}

bool SoftwareRenderer::savePng(const std::filesystem::path& file, std::string* error) const {
  const auto fail = [&](const std::string& why) {
    if (error) *error = "cannot save " + file.string() + ": " + why;
    return false;
  };
  const ImageRGBA& fb = impl_->fb;
  if (fb.width <= 0 || fb.height <= 0) return fail("the frame is empty");
  // The picture is renamed over the target: a device or a folder there must not be replaced.
  std::error_code existing;
  const auto status = std::filesystem::status(file, existing);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return fail("it is not a regular file");
  // Written beside the target and renamed over it, so a failed save never leaves half a file.
  std::filesystem::path partial = file;
  partial += ".partial";
  const std::vector<uint8_t> png = encodePng(fb);
  if (png.empty()) return fail("the PNG writer failed");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(partial, ec);
      return fail(std::string("cannot write ") + partial.string());
    }
  }
  std::error_code ec;
  std::filesystem::rename(partial, file, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    return fail(ec.message());
  }
  return true;
}

void SoftwareRenderer::setErrorReporter(std::function<void(const std::string&)> report) {
  if (report) impl_->report = std::move(report);
}

void SoftwareRenderer::setFontFiles(FontFiles files) {
  impl_->text.setFonts(std::move(files));
}

float SoftwareRenderer::textHeight(const std::string& utf8, float size, bool bold, bool outlined,
                                   float boxWidth, int* lines) {
  if (lines) *lines = 0;
  if (!(size > 0) || !std::isfinite(boxWidth)) return 0;
  const TextEngine::Breaking breaking = breakingFor(size, outlined, std::abs(boxWidth));
  const int outlinePx =
      outlined ? std::max(1, static_cast<int>(std::lround(breaking.px / 16.0))) : 0;
  const auto block = impl_->text.layout(utf8, breaking.px, bold, outlinePx, breaking);
  if (!block) return 0;
  if (lines) *lines = static_cast<int>(block->lines.size());
  return static_cast<float>(block->height) * size / breaking.px;
}

float SoftwareRenderer::textWidth(const std::string& utf8, float size, bool bold) {
  const int px = static_cast<int>(std::lround(std::clamp(size, 0.0f, 512.0f)));
  if (px < 1) return 0;
  const int w = impl_->text.width(utf8, px, bold);
  return w < 0 ? 0.0f : static_cast<float>(w) * size / px;
}

}  // namespace lb
