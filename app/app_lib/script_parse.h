#pragma once

// The scenario script language: one command per line, read into a list of commands that the
// script runner executes. Everything that can be checked without running the game is checked
// here, so a bad script stops before its first frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lb::script {

// A count of frames ("90") or a time ("2.5s", "1m30s", "1h").
struct Duration {
  bool frames = true;
  int64_t count = 0;   // when frames
  double seconds = 0;  // when not frames
};

enum class CondKind { Panel, Gone, Active, Inactive, State, Field, FieldStatic, Pref, NoPref, Log };
enum class CmpOp { Eq, Ne, Lt, Le, Gt, Ge };

struct Condition {
  CondKind kind = CondKind::Panel;
  std::string path;  // panel/gone NAME, active/inactive/state/field PATH, pref/nopref KEY, log TEXT
  std::string component;  // field: COMPONENT, field static: CLASS
  std::string field;
  std::string state;  // state
  CmpOp op = CmpOp::Eq;
  std::string value;  // field, field static, pref: the right-hand side as written
};

enum class PrefType { Int, Float, String };

struct Command {
  int line = 0;                   // 1-based line in the file
  std::string name;               // exactly as in the script
  std::vector<std::string> args;  // every argument after the name, unquoted

  std::optional<Duration> duration;    // frames, wait, hold, advance-clock, until (max)
  std::optional<Condition> condition;  // until, expect

  // set:        path, component.field = value (isStatic: component is the CLASS, path empty)
  // dump:       path, fields (isStatic: path empty, fields are CLASS.FIELD)
  // call:       path, component, field = OPERATION, value = TEXT (args.size() tells if given)
  // message:    path = OBJECT, field = OPERATION, value = TEXT
  // click, destroy: path; load: path = NAME; screenshot: text = FILE
  // pref:       args = {int|float|string|delete|clear, KEY, VALUE}; path = KEY, value = VALUE,
  //             prefType for int/float/string, number (int) or real (float) holds the value
  bool isStatic = false;
  std::string path, component, field, value;
  std::vector<std::pair<std::string, std::string>> fields;
  PrefType prefType = PrefType::String;
  double real = 0;

  // Setup. seed: seed; display: width, height; language: text ("zh" or "en");
  // clock: number (seconds, see parseClock), text as written;
  // promo-server: text = "HOST[:PORT]" as written, number = PORT or 0.
  uint64_t seed = 0;
  int64_t number = 0;
  int width = 0, height = 0;
  std::string text;
};

struct Script {
  std::vector<Command> commands;
};

struct ParseError {
  int line = 0;
  std::string message;  // what is wrong, without the line number
};

std::variant<Script, ParseError> parse(std::string_view text);

// Reads a script one command at a time, so that running a long script needs memory for one
// command, not for all of them. The text must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view text);
  // The next command; false at the end of the text or at a line that cannot be read, which
  // error() then describes.
  bool next(Command* out);
  const std::optional<ParseError>& error() const { return error_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int lineNumber_ = 0;
  int bootLine_ = 0;
  std::optional<ParseError> error_;
};

// The first line that cannot be read, if any, without keeping the commands.
std::optional<ParseError> check(std::string_view text);

// The longest DURATION a script may give: 100 years, as frames or as time. Longer ones are
// refused, so that every duration converts to frames and microseconds without overflow.
constexpr double kMaxDurationSeconds = 100.0 * 365.25 * 24 * 3600;
constexpr int64_t kMaxDurationFrames = static_cast<int64_t>(kMaxDurationSeconds) * 30;

// Nothing for a text that is not a duration, or one longer than the longest.
std::optional<Duration> parseDuration(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS" as a local date and time, counted in seconds from 1970-01-01T00:00:00 of
// the same calendar (no time zone). Nothing for a malformed text or a date that does not exist.
std::optional<int64_t> parseClock(std::string_view text);

// The promotion server as HOST[:PORT]: its port, 0 when none is given, nothing for a text that is
// no such address. kHostPortForm says what is taken.
std::optional<int64_t> parseHostPort(std::string_view text);
inline constexpr std::string_view kHostPortForm =
    "host of letters, digits, '.', '-' or [IPv6], port 1 to 65535";

// The most bytes a script may hold. A longer file, or a stream that goes on past it (a device, a
// pipe), is refused before anything runs rather than read until memory runs out.
inline constexpr std::size_t kMaxScriptBytes = 64u << 20;

// Whether running this command boots the app: everything but the setup commands, `pref` and
// `advance-clock`, which act on the world the app will start in.
bool bootsApp(std::string_view name);

// The comparison as a script writes it ("==", "<=", ...).
const char* opText(CmpOp op);

}  // namespace lb::script
