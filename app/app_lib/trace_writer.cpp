#include "app/app_lib/trace_writer.h"

namespace lb {

void TraceWriter::write(const Json& event) {
  if (!out_) return;
  // Invalid UTF-8 from outside (a host message, a download) is replaced, never a failure.
  *out_ << event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

}  // namespace lb
