#pragma once

#include <fstream>
#include <ostream>
#include <string>

#include "engine/core/world.h"

namespace lb {

// Writes trace events as JSON lines to a stream (or nowhere).
class TraceWriter : public TraceSink {
 public:
  explicit TraceWriter(std::ostream* out) : out_(out) {}
  void write(const Json& event) override;

 private:
  std::ostream* out_;
};

}  // namespace lb
