#pragma once

#include <string>
#include <vector>

#include "engine/core/world.h"

namespace lb::test {

// The events of kind `kind` (their "ev"), in order.
std::vector<Json> eventsOf(const std::vector<Json>& events, const std::string& kind);

// A trace as the script runner writes it, one JSON object a line. A line that is not JSON throws,
// so a broken trace fails the test that reads it.
std::vector<Json> parseTrace(const std::string& text);

// Keeps every trace event of a world in memory.
class TraceLog : public TraceSink {
 public:
  void write(const Json& event) override { events.push_back(event); }
  std::vector<Json> of(const std::string& kind) const { return eventsOf(events, kind); }
  void clear() { events.clear(); }

  std::vector<Json> events;
};

}  // namespace lb::test
