/*
 * Turns text into lines of pixels ready to blend. layout() looks a request up in a cache keyed by
 * everything that shapes the result; on a miss it picks a font by the characters of the text,
 * breaks the text at the measuring size, renders each line plain and then, if asked, outlined, and
 * caches the block. The open fonts are shared state: font() switches a face's size, outline and
 * weight in place, so work with one setting must be finished before font() is called again for the
 * same list. setFonts() empties fonts and cache together.
 */
#include "engine/render/text_engine.h"

#include <algorithm>
#include <cstring>

namespace lb {

namespace {

// Bytes in the UTF-8 sequence that starts at s[i], never past the end (bad bytes count as one).
std::size_t sequenceLength(const std::string& s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t n = 1;
  if (lead >= 0xF0) {
    n = 4;
  } else if (lead >= 0xE0) {
    n = 3;
  } else if (lead >= 0xC0) {
    n = 2;
  }
  n = std::min(n, s.size() - i);
  // A sequence cut short ends before the first byte that does not continue it: E4 followed by 'a'
  // gives 1, so the 'a' is read as a character of its own.
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return k;
  }
  return n;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t';
}

std::string trimRight(std::string s) {
  while (!s.empty() && isSpace(s.back())) s.pop_back();
  return s;
}

// Pieces a line may break between: runs of blanks, ASCII words, and single non-ASCII characters
// (Chinese has no blanks between words, so a line may break after any character).
struct Piece {
  std::string text;
  bool blank = false;
  bool word = false;  // an ASCII word: broken inside only when it alone is wider than the line
};

// Joined again, the pieces give back s unchanged: "ab  cdé" becomes "ab", "  ", "cd", "é".
std::vector<Piece> splitPieces(const std::string& s) {
  std::vector<Piece> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = sequenceLength(s, i);
      out.push_back({s.substr(i, n), false, false});
      i += n;
      continue;
    }
    const bool blank = isSpace(s[i]);
    std::size_t j = i;
    while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80 && isSpace(s[j]) == blank) ++j;
    out.push_back({s.substr(i, j - i), blank, !blank});
    i = j;
  }
  return out;
}

const std::vector<std::filesystem::path>& filesFor(const FontFiles& f, int list) {
  return list == 0 ? f.latin : list == 1 ? f.latinBold : f.cjk;
}

}  // namespace

TextEngine::TextEngine(std::function<void(const std::string&)> report, FontOpener opener)
    : report_(std::move(report)), opener_(opener), files_(FontFiles::system()) {}

TextEngine::~TextEngine() {
  dropFonts();
}

void TextEngine::dropFonts() {
  // The size, outline and weight are reset with the face, so that font() does not take the
  // settings of the old face for those of the next one.
  for (OpenFont& o : open_) {
    o = OpenFont{};
  }
}

void TextEngine::setFonts(FontFiles files) {
  dropFonts();
  // The cache keys do not name the font files, so blocks drawn with the old fonts would still be
  // found. Blocks already handed out live on through their shared pointers.
  blocks_.clear();
  blockIndex_.clear();
  blockBytes_ = 0;
  files_ = std::move(files);
  // Lists marked as failed (-2) get a new try with the new files.
  std::fill(std::begin(chosen_), std::end(chosen_), -1);
}

TextEngine::Kind TextEngine::kindFor(const std::string& utf8, bool bold) {
  // A single non-ASCII character moves the whole text to the third list: "Café" is not drawn with
  // the Latin files.
  const bool cjk = std::any_of(utf8.begin(), utf8.end(),
                               [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (cjk) return bold ? CjkBold : Cjk;
  return bold ? LatinBold : Latin;
}

// Opens the list's face on first use and brings it to the wanted settings. The engine keeps
// ownership; the same pointer comes back for other sizes and outlines of that list, and both Cjk
// kinds share one face.
FontFace* TextEngine::font(Kind kind, int px, int outlinePx) {
  if (!opener_) return nullptr;
  const int list = kind == Latin ? 0 : kind == LatinBold ? 1 : 2;
  if (chosen_[list] == -2) return nullptr;
  OpenFont& o = open_[list];
  if (!o.font) {
    const auto& files = filesFor(files_, list);
    std::string tried;
    for (std::size_t i = 0; i < files.size() && !o.font; ++i) {
      std::string why;
      o.font = opener_(files[i], px, &why);
      if (o.font) {
        ++fontOpens_;
        chosen_[list] = static_cast<int>(i);
        o.px = px;
      } else {
        tried += (tried.empty() ? "" : "; ") + files[i].string() + " (" + why + ")";
      }
    }
    if (!o.font) {
      // Remembered until setFonts(), so a text drawn every frame neither tries the files again nor
      // repeats the report.
      chosen_[list] = -2;
      static const char* const names[] = {"Latin", "bold Latin", "Chinese"};
      report_(std::string("text: no font opens for ") + names[list] +
              " text, so it is not drawn; tried: " + (tried.empty() ? "no files" : tried));
      return nullptr;
    }
  }
  // When the face refuses the size, o.px keeps the old value: this call gives null, and a later
  // call may try again or use the old size.
  if (o.px != px && o.font->setSize(px)) o.px = px;
  if (o.px != px) return nullptr;
  // LatinBold has font files of its own; CjkBold uses the same files as Cjk and needs the face
  // switched to bold.
  const bool bold = kind == CjkBold;
  if (o.bold != bold) {
    o.font->setBold(bold);
    o.bold = bold;
  }
  if (o.outlinePx != outlinePx) {
    o.font->setOutline(outlinePx);
    o.outlinePx = outlinePx;
  }
  return o.font.get();
}

std::vector<std::string> TextEngine::breakLines(FontFace* f, const std::string& utf8, int wrapPx) {
  const auto widthOf = [f](const std::string& s) { return f->width(s); };
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The bound includes the end of the text, so an empty text gives one empty line and "a\n" gives
  // two, "a" and "".
  while (start <= utf8.size()) {
    std::size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    std::string paragraph = utf8.substr(start, end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    start = end + 1;
    if (wrapPx <= 0) {
      lines.push_back(paragraph);
      continue;
    }
    const auto fits = [&](const std::string& s) { return widthOf(s) <= wrapPx; };
    std::string line;
    const auto flush = [&] {
      lines.push_back(trimRight(line));
      line.clear();
    };
    for (const Piece& p : splitPieces(paragraph)) {
      // Blanks are added unmeasured, since flush() trims them if the line ends there. At the start
      // of a line they are dropped.
      if (p.blank) {
        if (!line.empty()) line += p.text;
        continue;
      }
      // The joined line is measured as a whole rather than by adding up the widths of its pieces.
      if (fits(line + p.text)) {
        line += p.text;
        continue;
      }
      if (!trimRight(line).empty()) flush();
      line.clear();
      // A single non-ASCII character cannot be broken further, so it gets its line even when it is
      // wider than wrapPx.
      if (!p.word || fits(p.text)) {
        line = p.text;
        continue;
      }
      for (std::size_t i = 0; i < p.text.size();) {
        const std::size_t n = sequenceLength(p.text, i);
        const std::string c = p.text.substr(i, n);
        // A line takes at least one character however narrow the wrap, so no empty lines arise
        // here. With characters 10 wide and a wrap of 30, "abcdefg" gives "abc" and "def", and "g"
        // stays open for the next piece.
        if (!line.empty() && !fits(line + c)) flush();
        line += c;
        i += n;
      }
    }
    // Runs for an empty paragraph too, which keeps its blank line in the block.
    flush();
  }
  return lines;
}

std::shared_ptr<const PreparedImage> TextEngine::renderLine(FontFace* f, const std::string& line) {
  if (line.empty()) return nullptr;
  const GlyphCoverage drawn = f->render(line);
  if (drawn.width <= 0 || drawn.height <= 0) return nullptr;
  auto img = std::make_shared<PreparedImage>();
  img->width = drawn.width;
  img->height = drawn.height;
  img->texels.assign(static_cast<std::size_t>(drawn.width) * drawn.height + 1, 0);
  for (std::size_t i = 0; i < drawn.alpha.size(); ++i) {
    const uint32_t a = drawn.alpha[i];
    // White premultiplied by its coverage has the coverage in all four channels: 128 gives (128,
    // 128, 128, 128).
    img->texels[i] = px::pack(a, a, a, a);
  }
  px::findVisible(img.get());
  return img;
}

// Measures at the drawing size: a wrapPx of 100 with an outline of 2 breaks the text at 96.
std::shared_ptr<const TextEngine::Block> TextEngine::layout(const std::string& utf8, int px,
                                                            bool bold, int outlinePx, int wrapPx) {
  // Measured against the plain font: the outline widens every line on both sides.
  return layout(utf8, px, bold, outlinePx, Breaking{px, std::max(0, wrapPx - 2 * outlinePx)});
}

std::shared_ptr<const TextEngine::Block> TextEngine::layout(const std::string& utf8, int px,
                                                            bool bold, int outlinePx,
                                                            Breaking breaking) {
  // Without wrapping nothing is measured, and the size it would be measured at does not matter.
  if (breaking.px < 1 || breaking.wrapPx <= 0) breaking = {px, 0};
  // The text comes last because it may itself hold slashes; the fields before it cannot, so two
  // different requests never share a key.
  const std::string key = std::to_string(px) + "/" + (bold ? "b" : "r") + "/" +
                          std::to_string(outlinePx) + "/" + std::to_string(breaking.px) + "/" +
                          std::to_string(breaking.wrapPx) + "/" + utf8;
  if (auto it = blockIndex_.find(key); it != blockIndex_.end()) {
    // Moves the entry to the front as the latest used; splice keeps the iterators in blockIndex_
    // valid.
    blocks_.splice(blocks_.begin(), blocks_, it->second);
    return it->second->block;
  }
  const Kind kind = kindFor(utf8, bold);
  FontFace* measure = font(kind, breaking.px, 0);
  if (!measure) return nullptr;
  const std::vector<std::string> lines = breakLines(measure, utf8, breaking.wrapPx);
  // This is the same face as `measure`, now switched to the drawing size, so the line breaking has
  // to be finished before this call.
  FontFace* f = font(kind, px, 0);
  if (!f) return nullptr;
  auto block = std::make_shared<Block>();
  // The plain font first: the same font is then given its outline.
  block->lineSkip = f->lineSkip();
  const int fontHeight = f->height();
  for (const std::string& text : lines) {
    Line line;
    line.text = text;
    // Null for a line without pixels; the line keeps its place in the block with width 0.
    line.fill = renderLine(f, text);
    if (line.fill) {
      line.width = line.fill->width;
      block->bytes += line.fill->texels.size() * 4;
    }
    block->lines.push_back(std::move(line));
  }
  if (outlinePx > 0) {
    // Without an outlined face the block is still returned, with its plain lines only.
    if (FontFace* o = font(kind, px, outlinePx)) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        block->lines[i].outline = renderLine(o, lines[i]);
        if (block->lines[i].outline) block->bytes += block->lines[i].outline->texels.size() * 4;
      }
    }
  }
  // Three lines with a skip of 20 and a font height of 24 make 2 * 20 + 24 = 64.
  block->height = block->lines.empty()
                      ? 0
                      : static_cast<int>(block->lines.size() - 1) * block->lineSkip + fontHeight;
  blockBytes_ += block->bytes;
  blocks_.push_front({key, block});
  blockIndex_[key] = blocks_.begin();
  // The newest block stays even when it alone is over the byte limit. The index entry goes first,
  // because its key is read from the list entry that pop_back() destroys.
  while (blocks_.size() > 1 && (blockBytes_ > kMaxBytes || blocks_.size() > kMaxBlocks)) {
    blockBytes_ -= blocks_.back().block->bytes;
    blockIndex_.erase(blocks_.back().key);
    blocks_.pop_back();
  }
  return block;
}

// Measures the text as it stands: line feeds are not split, and nothing is cached.
int TextEngine::width(const std::string& utf8, int px, bool bold) {
  FontFace* f = font(kindFor(utf8, bold), px, 0);
  if (!f) return -1;
  return f->width(utf8);
}

}  // namespace lb
