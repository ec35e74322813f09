/*
 * Turns trace text into JSON events, one a line, and picks them out by their "ev". An event
 * without that key matches no kind and is passed over.
 */
#include "tests/support/trace.h"

#include <sstream>

namespace lb::test {

std::vector<Json> eventsOf(const std::vector<Json>& events, const std::string& kind) {
  std::vector<Json> out;
  for (const auto& e : events) {
    const auto ev = e.find("ev");
    if (ev != e.end() && *ev == kind) out.push_back(e);
  }
  return out;
}

std::vector<Json> parseTrace(const std::string& text) {
  std::vector<Json> events;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) events.push_back(Json::parse(line));
  return events;
}

}  // namespace lb::test
