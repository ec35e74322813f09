#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace lb {

// A boxed argument of a host call: a 32-bit integer or a text.
using HostArg = std::variant<int32_t, std::string>;

// The app's native side. The game calls its methods by name; it answers, when it does, with
// messages to named objects (World::postHostMessage).
class HostActivity {
 public:
  virtual ~HostActivity() = default;
  virtual void call(const std::string& method, const std::vector<HostArg>& args) = 0;
};

}  // namespace lb
