// The pictures of a simulation: the bar chart of the endings and the story's panel graph.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "app/app_lib/simulate.h"
#include "engine/render/renderer.h"

namespace lb::sim {

namespace {

// The game's warm palette: cream paper, a dark outline, terracotta and ochre bars.
constexpr Color kPaper{0.965f, 0.925f, 0.851f, 1};
constexpr Color kInk{0.169f, 0.114f, 0.086f, 1};
constexpr Color kBar{0.851f, 0.510f, 0.169f, 1};
constexpr Color kBarNone{0.620f, 0.553f, 0.478f, 1};
constexpr Color kBarZero{0.753f, 0.224f, 0.169f, 1};
constexpr Color kGrid{0.878f, 0.820f, 0.729f, 1};

struct Bar {
  std::string label;
  int count = 0;
  Color colour;
};

// Both chart formats take their rows from here: one per story number, then the runs without a key.
// at() throws for a key it does not find, so endingCounts() must hold every isCanStory key, those
// with a count of zero included.
std::vector<Bar> bars(const Report& r) {
  std::vector<Bar> out;
  const auto counts = r.endingCounts();
  for (int n = 1; n <= kStoryCount; ++n) {
    const std::string k = "isCanStory" + std::to_string(n);
    out.push_back({k + (n == 1 ? " (caught)" : ""), counts.at(k), kBar});
  }
  out.push_back({"no key", r.noKeyCount(), kBarNone});
  return out;
}

std::string title(const Report& r) {
  return "Endings of " + std::to_string(static_cast<std::size_t>(r.runCount())) + " runs, " +
         r.policy + " policy";
}

// Three of 8 runs give "3  (37.5 %)". With no runs the share is 0.0 instead of a division by zero.
std::string shareText(int count, std::size_t runs) {
  char t[64];
  std::snprintf(t, sizeof t, "%d  (%.1f %%)", count,
                runs ? 100.0 * count / static_cast<double>(runs) : 0.0);
  return t;
}

// Chart layout in pixels, y down.
constexpr int kWidth = 1200;
constexpr int kTop = 110;
constexpr int kRow = 52;
constexpr int kLabelW = 300;
constexpr int kBarMax = 660;

// chartSvg lays out the same picture, so a change of the layout belongs in both. Five rows, for
// example, give a height of 110 + 5 * 52 + 50 = 420.
bool chartPng(const Report& r, const std::filesystem::path& file, std::string* error) {
  const auto list = bars(r);
  const int height = kTop + kRow * static_cast<int>(list.size()) + 50;
  SoftwareRenderer g;
  std::string fontError;
  g.setErrorReporter([&](const std::string& e) { fontError = e; });
  g.resize(kWidth, height);
  g.clear(kPaper);
  // Local units are pixels with y up, as the renderer expects of a draw.
  const Affine flip{1, 0, 0, -1, 0, static_cast<float>(height)};
  // Takes corners with y down, as the layout counts, and turns them over, so the lower edge
  // becomes y0. At a height of 420, y from 118 to 154 becomes 266 to 302, and flip brings it back
  // to the same pixels.
  auto box = [&](float x0, float y0, float x1, float y1, Color c) {
    ImageDraw d;
    d.toPixels = flip;
    d.x0 = x0;
    d.x1 = x1;
    d.y0 = static_cast<float>(height) - y1;
    d.y1 = static_cast<float>(height) - y0;
    d.color = c;
    g.draw(d);
  };
  auto text = [&](const std::string& s, float x0, float y0, float x1, float y1, float size,
                  TextAlign align, bool bold) {
    TextDraw t;
    t.utf8 = s;
    t.size = size;
    t.color = kInk;
    t.align = align;
    t.bold = bold;
    t.toPixels = flip;
    t.x0 = x0;
    t.x1 = x1;
    t.y0 = static_cast<float>(height) - y1;
    t.y1 = static_cast<float>(height) - y0;
    g.draw(t);
  };
  // Starting at 1 keeps the bar widths from dividing by zero when every count is zero.
  int most = 1;
  for (const auto& b : list) most = std::max(most, b.count);
  text(title(r), 40, 30, kWidth - 40, 80, 36, TextAlign::Left, true);
  const float x0 = kLabelW + 20;
  for (int q = 0; q <= 4; ++q) {
    // Lines at 320, 485, 650, 815 and 980: quarters of the longest bar, not of all runs. They are
    // drawn first, so the bars cover them.
    const float x = x0 + static_cast<float>(kBarMax) * static_cast<float>(q) / 4.0f;
    box(x - 1, kTop - 10, x + 1, kTop + kRow * static_cast<float>(list.size()), kGrid);
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Bar& b = list[i];
    const float y = kTop + kRow * static_cast<float>(i);
    text(b.label, 20, y + 6, kLabelW, y + kRow - 6, 26, TextAlign::Right, false);
    const float w =
        static_cast<float>(kBarMax) * static_cast<float>(b.count) / static_cast<float>(most);
    if (b.count > 0) {
      // A bold dark outline around a flat fill, like the game's cut-outs.
      box(x0, y + 8, x0 + std::max(w, 6.0f), y + kRow - 8, kInk);
      box(x0 + 3, y + 11, x0 + std::max(w, 6.0f) - 3, y + kRow - 11, b.colour);
    } else {
      box(x0, y + 20, x0 + 6, y + kRow - 20, kBarZero);
    }
    text(shareText(b.count, static_cast<std::size_t>(r.runCount())), x0 + std::max(w, 6.0f) + 12,
         y + 6, kWidth - 10, y + kRow - 6, 24, TextAlign::Left, b.count == 0);
  }
  if (!fontError.empty()) {
    *error = fontError;
    return false;
  }
  return g.savePng(file, error);
}

// Each character is looked at once, so the & of a replacement is not escaped again. The title
// carries the policy name, whose signs could otherwise break the markup.
std::string xml(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '&')
      o += "&amp;";
    else if (c == '<')
      o += "&lt;";
    else if (c == '>')
      o += "&gt;";
    else if (c == '"')
      o += "&quot;";
    else
      o += c;
  }
  return o;
}

// Adding 0.5 rounds to the nearest step: kPaper becomes #f6ecd9. The buffer holds exactly "#", six
// digits and the closing null, so each component must lie in 0 to 1; alpha is dropped.
std::string hex(Color c) {
  char t[8];
  std::snprintf(t, sizeof t, "#%02x%02x%02x", static_cast<int>(c.r * 255 + 0.5f),
                static_cast<int>(c.g * 255 + 0.5f), static_cast<int>(c.b * 255 + 0.5f));
  return t;
}

bool chartSvg(const Report& r, const std::filesystem::path& file, std::string* error) {
  const auto list = bars(r);
  const int height = kTop + kRow * static_cast<int>(list.size()) + 50;
  std::ostringstream s;
  s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << height
    << "\" viewBox=\"0 0 " << kWidth << " " << height
    << "\" font-family=\"DejaVu Sans, sans-serif\">\n"
    << "<rect width=\"100%\" height=\"100%\" fill=\"" << hex(kPaper) << "\"/>\n"
    << "<text x=\"40\" y=\"70\" font-size=\"36\" font-weight=\"bold\" fill=\"" << hex(kInk) << "\">"
    << xml(title(r)) << "</text>\n";
  int most = 1;
  for (const auto& b : list) most = std::max(most, b.count);
  const int x0 = kLabelW + 20;
  for (int q = 0; q <= 4; ++q) {
    const int x = x0 + kBarMax * q / 4;
    s << "<rect x=\"" << x - 1 << "\" y=\"" << kTop - 10 << "\" width=\"2\" height=\""
      << kRow * static_cast<int>(list.size()) + 10 << "\" fill=\"" << hex(kGrid) << "\"/>\n";
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Bar& b = list[i];
    const int y = kTop + kRow * static_cast<int>(i);
    // These are whole numbers, so the product must come before the division: 10 / 40 alone would
    // be 0, while 660 * 10 / 40 is 165. One run against 200 gives 3, raised to 6 to stay visible.
    const int w = std::max(6, kBarMax * b.count / most);
    s << "<text x=\"" << kLabelW << "\" y=\"" << y + 35
      << "\" font-size=\"26\" text-anchor=\"end\" fill=\"" << hex(kInk) << "\">" << xml(b.label)
      << "</text>\n";
    // A stroke lies half on each side of its edge. Insetting the rectangle by 1.5 makes the
    // 3-pixel stroke end at x0, x0 + w, y + 8 and y + 44, the box that chartPng outlines.
    if (b.count > 0)
      s << "<rect x=\"" << x0 + 1.5 << "\" y=\"" << y + 9.5 << "\" width=\"" << w - 3
        << "\" height=\"" << kRow - 19 << "\" fill=\"" << hex(b.colour) << "\" stroke=\""
        << hex(kInk) << "\" stroke-width=\"3\"/>\n";
    else
      s << "<rect x=\"" << x0 << "\" y=\"" << y + 20 << "\" width=\"6\" height=\"" << kRow - 40
        << "\" fill=\"" << hex(kBarZero) << "\"/>\n";
    s << "<text x=\"" << x0 + w + 12 << "\" y=\"" << y + 34 << "\" font-size=\"24\" fill=\""
      << hex(kInk) << "\"" << (b.count == 0 ? " font-weight=\"bold\"" : "") << ">"
      << xml(shareText(b.count, static_cast<std::size_t>(r.runCount()))) << "</text>\n";
  }
  s << "</svg>\n";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!(out << s.str())) {
    *error = "cannot write " + file.string();
    return false;
  }
  return true;
}

std::string dotId(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    o += c;
  }
  return o + "\"";
}

// Looks for dot along PATH, as execlp will. Empty entries are skipped, and an unset PATH counts as
// not installed.
bool dotInstalled() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((std::filesystem::path(dir) / "dot").c_str(), X_OK) == 0)
      return true;
  return false;
}

}  // namespace

bool writeChart(const Report& report, const std::filesystem::path& file, std::string* error) {
  const std::string ext = file.extension().string();
  if (ext == ".svg") return chartSvg(report, file, error);
  if (ext == ".png") return chartPng(report, file, error);
  *error = "the chart is written as .png or .svg, not \"" + file.filename().string() + "\"";
  return false;
}

// Writes the DOT text first and lets dot draw from it. True with a note set means that only the
// DOT text was written; on false the DOT file may already be there.
bool writeGraph(const Report& report, const std::filesystem::path& file, std::string* note,
                std::string* error) {
  const std::string ext = file.extension().string();
  if (ext != ".dot" && ext != ".gv" && ext != ".svg" && ext != ".png") {
    *error = "the graph is written as .dot, .svg or .png, not \"" + file.filename().string() + "\"";
    return false;
  }
  const auto trans = report.transitions();
  int most = 1;
  std::set<std::string> nodes;
  for (const auto& [from, tos] : trans) {
    nodes.insert(from);
    for (const auto& [to, n] : tos) {
      nodes.insert(to);
      most = std::max(most, n);
    }
  }
  std::ostringstream d;
  d << "digraph story {\n"
    << "  graph [rankdir=LR, bgcolor=\"" << hex(kPaper) << "\", fontname=\"DejaVu Sans\", "
    << "label="
    << dotId("The story as " + std::to_string(report.runCount()) + " runs of the " + report.policy +
             " policy played it")
    << ", labelloc=t, fontsize=20];\n"
    << "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#f2c98a\", color=\"" << hex(kInk)
    << "\", penwidth=2, fontname=\"DejaVu Sans\"];\n"
    << "  edge [color=\"" << hex(kInk) << "\", fontname=\"DejaVu Sans\", fontsize=11];\n";
  for (const auto& n : nodes)
    d << "  " << dotId(n)
      << (n == "UIStart" ? " [fillcolor=\"#d9822b\", label=\"UIStart (menu)\"]" : "") << ";\n";
  // The pen width grows from 1 to 5 in whole steps: when the busiest edge has 100, a count of 10
  // gives 1, 50 gives 3 and 100 gives 5.
  for (const auto& [from, tos] : trans)
    for (const auto& [to, n] : tos)
      d << "  " << dotId(from) << " -> " << dotId(to) << " [label=\"" << n
        << "\", penwidth=" << 1 + 4 * n / most << "];\n";
  // Panels the story wanted but could not build, drawn as holes in it.
  for (const auto& [from, tos] : report.deadEnds()) {
    for (const auto& [to, n] : tos) {
      // The "missing " prefix keeps the hole apart from a real panel of the same name. A panel
      // missed from several places is stated several times, which DOT takes as one node.
      d << "  " << dotId("missing " + to) << " [label=\"" << to << "\\n(no panel)\""
        << ", style=\"rounded,dashed\", color=\"" << hex(kBarZero) << "\", fontcolor=\""
        << hex(kBarZero) << "\"];\n"
        << "  " << dotId(from) << " -> " << dotId("missing " + to) << " [label=\"" << n
        << "\", style=dashed, color=\"" << hex(kBarZero) << "\"];\n";
    }
  }
  d << "}\n";
  std::filesystem::path dotFile = file;
  // For story.svg the text goes to story.dot beside it, replacing one already there; a .dot or .gv
  // target is itself the text.
  if (ext == ".svg" || ext == ".png") dotFile.replace_extension(".dot");
  {
    // The inner block closes the stream, so the text is flushed before dot reads it.
    std::ofstream out(dotFile, std::ios::binary | std::ios::trunc);
    if (!(out << d.str())) {
      *error = "cannot write " + dotFile.string();
      return false;
    }
  }
  if (dotFile == file) return true;
  if (!dotInstalled()) {
    *note = "dot is not installed: the graph is in " + dotFile.string() + " only";
    return true;
  }
  const pid_t pid = fork();
  // The child becomes dot without a shell in between, so spaces in a path need no quoting.
  if (pid == 0) {
    const std::string format = "-T" + ext.substr(1);
    execlp("dot", "dot", format.c_str(), dotFile.c_str(), "-o", file.c_str(),
           static_cast<char*>(nullptr));
    // Reached only when execlp fails. _exit leaves the output buffers copied from the parent
    // unflushed, so nothing is printed twice, and 127 tells the parent that dot did not run.
    _exit(127);
  }
  int status = 0;
  // The order matters: after a failed fork pid is -1, and waitpid(-1) would wait for any child. A
  // dot ended by a signal fails WIFEXITED, so its exit status is read only when there is one.
  if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "dot could not draw " + file.string() + " (the graph is in " + dotFile.string() + ")";
    return false;
  }
  return true;
}

}  // namespace lb::sim
