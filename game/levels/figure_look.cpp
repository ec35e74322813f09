/*
 * Writes the colour of each picture in an object tree as tab-separated text and lays such text
 * back onto a tree, using the paths built on the way down, with a dot for the root, to find the
 * parts again.
 */
#include "game/levels/figure_look.h"

#include <cmath>
#include <sstream>

#include "engine/core/object.h"
#include "engine/ui/ui.h"

namespace figureLook {
namespace {

void collect(const lb::Object& o, const std::string& path, std::ostringstream& out) {
  if (const auto* image = o.get<lb::Image>()) {
    const lb::Color& c = image->color;
    out << (path.empty() ? "." : path) << '\t' << c.r << ' ' << c.g << ' ' << c.b << ' ' << c.a
        << '\n';
  }
  for (const auto& child : o.children())
    collect(*child, path.empty() ? child->name() : path + "/" + child->name(), out);
}

bool readable(float v) {
  return std::isfinite(v) && v >= 0 && v <= 1;
}

}  // namespace

std::string of(const lb::Object& figure) {
  std::ostringstream out;
  // Nine significant digits are enough for a float to come back from text with exactly the same
  // value.
  out.precision(9);
  collect(figure, "", out);
  return out.str();
}

void dress(lb::Object& figure, const std::string& look) {
  std::istringstream lines(look);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string path = line.substr(0, tab);
    std::istringstream numbers(line.substr(tab + 1));
    // Colours are read into a temporary, so a line that breaks off halfway or holds a value
    // outside 0 to 1 changes nothing.
    lb::Color c;
    if (!(numbers >> c.r >> c.g >> c.b >> c.a)) continue;
    if (!readable(c.r) || !readable(c.g) || !readable(c.b) || !readable(c.a)) continue;
    lb::Object* part = path == "." ? &figure : figure.find(path);
    if (!part) continue;
    if (auto* image = part->get<lb::Image>()) image->color = c;
  }
}

}  // namespace figureLook
