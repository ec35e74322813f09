// libFuzzer entry point: any bytes as a scenario script, read the three ways the runner and the
// tests read one (all at once, checked without keeping, one command at a time); they must agree
// on every command and on the first line that cannot be read.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "app/app_lib/script_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace lb::script;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse(text);
  const auto checked = check(text);
  const auto* error = std::get_if<ParseError>(&parsed);
  if ((error != nullptr) != checked.has_value()) __builtin_trap();
  if (error && (error->line != checked->line || error->message != checked->message))
    __builtin_trap();
  if (error && (error->line < 1 || error->message.empty())) __builtin_trap();

  Reader reader(text);
  Command c;
  std::size_t n = 0;
  int lastLine = 0;
  const Script* script = std::get_if<Script>(&parsed);
  while (reader.next(&c)) {
    if (c.line <= lastLine) __builtin_trap();
    lastLine = c.line;
    if (script && (n >= script->commands.size() || script->commands[n].name != c.name ||
                   script->commands[n].args != c.args))
      __builtin_trap();
    ++n;
    // Every duration the reader lets through converts to frames and microseconds in range.
    if (c.duration) {
      const Duration& d = *c.duration;
      if (d.frames ? (d.count < 0 || d.count > kMaxDurationFrames)
                   : !(d.seconds >= 0 && d.seconds <= kMaxDurationSeconds))
        __builtin_trap();
    }
  }
  if (script && n != script->commands.size()) __builtin_trap();
  if (static_cast<bool>(reader.error()) != (error != nullptr)) __builtin_trap();
  return 0;
}
