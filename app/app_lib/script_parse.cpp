/*
 * Turns the text of a scenario script into checked Commands, stopping at the first bad line.
 * Reader::next takes one line at a time: tokenize splits it into words, readCommand finds the
 * reader for its first word, and that reader fills the Command's fields. A helper that meets bad
 * input throws a Failure, which next() catches and stores as a ParseError with the line number.
 * Reader also remembers the line that first starts the app, because setup commands must come
 * before it. parse() collects the commands, check() just looks for an error, and the duration,
 * clock and host readers can be called on their own as well.
 */
#include "app/app_lib/script_parse.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <tuple>

namespace lb::script {
namespace {

// Thrown while reading one line; parse() turns it into a ParseError for that line.
struct Failure {
  // Has no line number, since the helpers do not know it; Reader::next adds it.
  std::string message;
};

// Being noreturn, a call to it can end a function that must give a value, as in comparison() and
// condition().
[[noreturn]] void fail(std::string message) {
  throw Failure{std::move(message)};
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  out.append(text);
  out.push_back('\'');
  return out;
}

// The text is held without its surrounding quotes and with escapes already resolved, so `quoted`
// is the one trace of how it was written.
struct Token {
  std::string text;
  bool quoted = false;  // a quoted "static" or "max" is a plain word, not a keyword
};

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Digits only: no sign, no blanks, nothing after.
template <typename T>
std::optional<T> parseUnsignedText(std::string_view s) {
  // This test is what refuses a minus sign when T is signed, since from_chars would take one.
  // Leading zeros pass: "007" is 7.
  if (!allDigits(s)) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A number too large for T lands here through ec and is refused, not cut down.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<int32_t> parseInt32(std::string_view s) {
  // The sign is taken off just for the digit test; from_chars then reads the text with it, so
  // -2147483648 is accepted. "--5" fails because "-5" is left after the first sign.
  const std::string_view digits = !s.empty() && s[0] == '-' ? s.substr(1) : s;
  if (!allDigits(digits)) return std::nullopt;
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// A decimal number over exactly [first, last), as std::from_chars reads one. The web build's
// standard library has no floating-point from_chars; there the C library reads it, after the
// forms from_chars refuses (blanks, a plus sign, hexadecimal) are refused first.
std::from_chars_result readDouble(const char* first, const char* last, double& value) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  return std::from_chars(first, last, value, std::chars_format::general);
#else
  // strtod needs a closing zero, which a piece of a longer line does not have, so it reads a copy.
  const std::string text(first, last);
  if (text.empty() || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])) ||
      text.find_first_of("xX") != std::string::npos)
    return {first, std::errc::invalid_argument};
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would be
  // taken for a new failure.
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return {first, std::errc::invalid_argument};
  // `end` points into the copy; its offset is carried over to the caller's buffer so that callers
  // can test whether everything was read.
  if (errno == ERANGE) return {first + (end - text.c_str()), std::errc::result_out_of_range};
  value = v;
  return {first + (end - text.c_str()), std::errc()};
#endif
}

// A value a preference of type float can hold.
std::optional<double> parseFloat(std::string_view s) {
  if (s.empty() || s[0] == '+') return std::nullopt;
  double value = 0;
  const auto [end, ec] = readDouble(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  // "inf" and "nan" can be read as numbers and are refused here, as is 1e39, which a double holds
  // but a float does not.
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) return std::nullopt;
  return value;
}

// Rejects what would garble a trace line or a log: control characters and broken UTF-8.
void checkCharacters(std::string_view line) {
  size_t i = 0;
  while (i < line.size()) {
    const auto c = static_cast<unsigned char>(line[i]);
    // A tab is let through because it separates words. Columns in these messages count bytes,
    // starting from 1.
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      fail("control character (code " + std::to_string(c) + ") at column " + std::to_string(i + 1));
    }
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra = 0;
    uint32_t code = 0;
    // The high bits of the first byte tell how many bytes follow, and its low bits start the code.
    // A stray continuation byte (0x80 to 0xbf) or one from 0xf8 up fits no case.
    if ((c & 0xe0) == 0xc0) {
      extra = 1;
      code = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2;
      code = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3;
      code = c & 0x07;
    } else {
      fail("invalid UTF-8 at column " + std::to_string(i + 1));
    }
    // The last byte of the character must still be inside the line: a three-byte start at index 3
    // of a 5-byte line would need index 5.
    if (i + extra >= line.size()) {
      fail("invalid UTF-8 at column " + std::to_string(i + 1));
    }
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(line[i + k]);
      if ((next & 0xc0) != 0x80) fail("invalid UTF-8 at column " + std::to_string(i + 1));
      // Each following byte adds six bits: E4 BD A0 goes 0x4, 0x13d, 0x4f60.
      code = (code << 6) | (next & 0x3f);
    }
    // The smallest code that needs 1, 2 or 3 extra bytes, indexed by `extra`. A smaller code was
    // written longer than necessary: C0 80 spells 0 in two bytes and is refused. Surrogates and
    // codes past 0x10ffff fail on the same line.
    static constexpr std::array<uint32_t, 4> kSmallest = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
      fail("invalid UTF-8 at column " + std::to_string(i + 1));
    }
    i += extra + 1;
  }
}

// Splits at blanks, with double quotes around a word that holds blanks, a '#' or nothing at all. A
// blank or comment line gives no tokens.
std::vector<Token> tokenize(std::string_view line) {
  checkCharacters(line);
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    if (isBlank(line[i])) {
      ++i;
      continue;
    }
    // A '#' outside quotes ends the line even in the middle of a word: "wait 5#x" is read as "wait
    // 5". A name holding one must be quoted.
    if (line[i] == '#') break;
    Token token;
    if (line[i] == '"') {
      token.quoted = true;
      const size_t open = i++;
      bool closed = false;
      while (i < line.size() && !closed) {
        const char c = line[i++];
        if (c == '"') {
          closed = true;
        } else if (c == '\\') {
          // A backslash at the end of the line has nothing to escape; leaving with `closed` false
          // reports it as an unterminated quote.
          if (i == line.size()) break;
          const char escaped = line[i++];
          if (escaped != '"' && escaped != '\\') {
            // Two characters have been passed since the backslash, so i - 1 is its column counted
            // from 1.
            fail("unknown escape '\\" + std::string(1, escaped) + "' at column " +
                 std::to_string(i - 1) + " (only \\\" and \\\\)");
          }
          token.text += escaped;
        } else {
          token.text += c;
        }
      }
      if (!closed) fail("unterminated quote starting at column " + std::to_string(open + 1));
      // Refuses "a"b, which could otherwise be taken for one word or for two.
      if (i < line.size() && !isBlank(line[i]) && line[i] != '#') {
        fail("text right after a closing quote at column " + std::to_string(i + 1));
      }
    } else {
      while (i < line.size() && !isBlank(line[i]) && line[i] != '#') {
        if (line[i] == '"') {
          fail("quote inside an argument at column " + std::to_string(i + 1) +
               " (quote the whole argument)");
        }
        token.text += line[i++];
      }
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

bool isKeyword(const Token& token, std::string_view word) {
  return !token.quoted && token.text == word;
}

// A token is empty when it was written as "". The returned reference points into the token and
// lives no longer than it does.
const std::string& nonEmpty(const Token& token, std::string_view what) {
  if (token.text.empty()) fail("empty " + std::string(what));
  return token.text;
}

void checkCount(const std::string& name, size_t count, size_t least, size_t most,
                std::string_view usage) {
  // Both ends are included, so least equal to most asks for an exact count.
  if (count >= least && count <= most) return;
  fail("wrong argument count for " + quote(name) + ": got " + std::to_string(count) +
       " (usage: " + std::string(usage) + ")");
}

std::pair<std::string, std::string> fieldRef(const Token& token, std::string_view form) {
  const std::string& text = token.text;
  const size_t dot = text.find('.');
  // Exactly one dot with text on both sides: "A.b" gives A and b, while ".b", "A." and "A.b.c" are
  // refused.
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size() ||
      text.find('.', dot + 1) != std::string::npos) {
    fail(quote(text) + " is not of the form " + std::string(form));
  }
  return {text.substr(0, dot), text.substr(dot + 1)};
}

CmpOp comparison(const Token& token) {
  static constexpr std::array<std::pair<std::string_view, CmpOp>, 6> kOps = {{
      {"==", CmpOp::Eq},
      {"!=", CmpOp::Ne},
      {"<", CmpOp::Lt},
      {"<=", CmpOp::Le},
      {">", CmpOp::Gt},
      {">=", CmpOp::Ge},
  }};
  for (const auto& [text, op] : kOps) {
    if (token.text == text) return op;
  }
  fail("bad comparison operator " + quote(token.text) + " (one of == != < <= > >=)");
}

// Declared early for duration(); the body follows where the unnamed namespace is opened again.
std::optional<Duration> readDuration(std::string_view text);

Duration duration(const Token& token) {
  const auto parsed = readDuration(token.text);
  if (!parsed) {
    fail("bad duration " + quote(token.text) +
         " (a frame count like 90 or a time like 2.5s, 1m30s, 1h)");
  }
  // A duration is either frames or seconds, and just the one in use is checked. Written as a
  // negated <=, the test for seconds would refuse a NaN as well.
  if (parsed->frames ? parsed->count > kMaxDurationFrames
                     : !(parsed->seconds <= kMaxDurationSeconds)) {
    fail("duration " + quote(token.text) + " is longer than 100 years");
  }
  return *parsed;
}

// Reads the condition starting at tokens[at]; returns the index after it.
size_t condition(const std::vector<Token>& tokens, size_t at, Condition& out) {
  // `tokens` still includes the command's name, so indices here are positions in the whole line.
  // The caller uses the returned index to find what follows the condition.
  if (at >= tokens.size()) fail("missing condition");
  const std::string& kind = tokens[at].text;
  const size_t left = tokens.size() - at - 1;
  auto need = [&](size_t count, std::string_view usage) {
    if (left < count) fail("incomplete condition (usage: " + std::string(usage) + ")");
  };
  // May point just past the last token, so need() or a test of `left` has to come before any use
  // of arg.
  const Token* arg = tokens.data() + at + 1;
  if (kind == "panel" || kind == "gone") {
    need(1, kind + " NAME");
    out.kind = kind == "panel" ? CondKind::Panel : CondKind::Gone;
    out.path = nonEmpty(arg[0], "panel name");
    return at + 2;
  }
  if (kind == "active" || kind == "inactive") {
    need(1, kind + " PATH");
    out.kind = kind == "active" ? CondKind::Active : CondKind::Inactive;
    out.path = nonEmpty(arg[0], "path");
    return at + 2;
  }
  if (kind == "state") {
    need(2, "state PATH STATE");
    out.kind = CondKind::State;
    out.path = nonEmpty(arg[0], "path");
    out.state = nonEmpty(arg[1], "state");
    return at + 3;
  }
  if (kind == "field") {
    // Checked before the path form because both take four words. An object really called static
    // can be reached by quoting it.
    if (left >= 1 && isKeyword(arg[0], "static")) {
      need(4, "field static CLASS.FIELD OP VALUE");
      out.kind = CondKind::FieldStatic;
      std::tie(out.component, out.field) = fieldRef(arg[1], "CLASS.FIELD");
    } else {
      need(4, "field PATH COMPONENT.FIELD OP VALUE");
      out.kind = CondKind::Field;
      out.path = nonEmpty(arg[0], "path");
      std::tie(out.component, out.field) = fieldRef(arg[1], "COMPONENT.FIELD");
    }
    out.op = comparison(arg[2]);
    // Kept as text and may be empty: the type of the field is not known here.
    out.value = arg[3].text;
    return at + 5;
  }
  if (kind == "pref") {
    need(3, "pref KEY OP VALUE");
    out.kind = CondKind::Pref;
    out.path = nonEmpty(arg[0], "preference key");
    out.op = comparison(arg[1]);
    out.value = arg[2].text;
    return at + 4;
  }
  if (kind == "nopref") {
    need(1, "nopref KEY");
    out.kind = CondKind::NoPref;
    out.path = nonEmpty(arg[0], "preference key");
    return at + 2;
  }
  if (kind == "log") {
    need(1, "log TEXT");
    out.kind = CondKind::Log;
    // Unlike names and paths, the text looked for may be empty.
    out.path = arg[0].text;
    return at + 2;
  }
  fail("unknown condition " + quote(kind) +
       " (panel, gone, active, inactive, state, field, pref, nopref, log)");
}

std::optional<int> ipv6Groups(std::string_view list) {
  // One side of a "::" may be empty and counts as no groups, so "::" alone gives 0 and 0. An empty
  // group inside a list, as in "a:", is refused below.
  if (list.empty()) return 0;
  int groups = 0;
  size_t start = 0;
  while (true) {
    const size_t colon = list.find(':', start);
    const std::string_view group = list.substr(
        start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (group.empty() || group.size() > 4) return std::nullopt;
    for (const char c : group) {
      if (!isHex(c)) return std::nullopt;
    }
    ++groups;
    if (colon == std::string_view::npos) return groups;
    start = colon + 1;
  }
}

bool isIpv4(std::string_view s) {
  int parts = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    const std::string_view part =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Limits a part to three characters; an empty part, as in "1..2.3", fails as a number.
    if (part.size() > 3) return false;
    const auto value = parseUnsignedText<unsigned>(part);
    if (!value || *value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) return parts == 4;
    start = dot + 1;
  }
}

bool isIpv6(std::string_view s) {
  const size_t lastColon = s.rfind(':');
  if (lastColon == std::string_view::npos) return false;
  int groups = 0;
  std::string_view head = s;
  const std::string_view tail = s.substr(lastColon + 1);
  if (tail.find('.') != std::string_view::npos) {
    if (!isIpv4(tail)) return false;
    groups += 2;
    // Keep a "::" just before the IPv4 part whole.
    head = s.substr(0, lastColon > 0 && s[lastColon - 1] == ':' ? lastColon + 1 : lastColon);
  }
  const size_t gap = head.find("::");
  if (gap == std::string_view::npos) {
    const auto count = ipv6Groups(head);
    // Without a "::" nothing is left out, so all eight groups must be written.
    return count && groups + *count == 8;
  }
  // Searching from gap + 1 refuses a second "::" and also ":::", whose two pairs overlap.
  if (head.find("::", gap + 1) != std::string_view::npos) return false;
  const auto before = ipv6Groups(head.substr(0, gap));
  const auto after = ipv6Groups(head.substr(gap + 2));
  // At most seven, because the "::" has to stand for at least one group.
  return before && after && groups + *before + *after <= 7;
}

// HOST[:PORT]; returns the port, or 0 when none is given.
std::optional<int64_t> hostPort(std::string_view s) {
  std::string_view host;
  std::string_view rest;
  if (!s.empty() && s[0] == '[') {
    const size_t close = s.find(']');
    // An IPv6 address is accepted just in brackets, since its own colons could not be told from
    // the one before the port.
    if (close == std::string_view::npos || !isIpv6(s.substr(1, close - 1))) return std::nullopt;
    rest = s.substr(close + 1);
  } else {
    const size_t colon = s.find(':');
    host = s.substr(0, colon);
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
      if (!isAlpha(c) && !isDigit(c) && c != '.' && c != '-') return std::nullopt;
    }
    if (colon != std::string_view::npos) rest = s.substr(colon);
  }
  // 0 is free to mean "no port", because a written port below 1 is refused.
  if (rest.empty()) return 0;
  if (rest[0] != ':') return std::nullopt;
  // "host:" fails here, as the empty text after the colon is not a number.
  const auto port = parseUnsignedText<uint32_t>(rest.substr(1));
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  return *port;
}

int displaySize(const Token& token, std::string_view what) {
  const auto value = parseUnsignedText<uint32_t>(token.text);
  if (!value || *value < 1 || *value > 16384) {
    fail("display " + std::string(what) + " must be an integer from 1 to 16384, got " +
         quote(token.text));
  }
  return static_cast<int>(*value);
}

// Fills the key, the value and its type; the operation itself (int, delete, clear and so on) stays
// in cmd.args[0], where readCommand has already put it.
void readPref(const std::vector<Token>& args, Command& cmd) {
  if (args.empty()) {
    fail(
        "wrong argument count for 'pref': got 0 (usage: pref int|float|string KEY VALUE, "
        "pref delete KEY, pref clear)");
  }
  const std::string& op = args[0].text;
  if (op == "clear") {
    checkCount(cmd.name, args.size(), 1, 1, "pref clear");
    return;
  }
  if (op == "delete") {
    checkCount(cmd.name, args.size(), 2, 2, "pref delete KEY");
    cmd.path = nonEmpty(args[1], "preference key");
    return;
  }
  if (op != "int" && op != "float" && op != "string") {
    fail("unknown pref operation " + quote(op) + " (int, float, string, delete, clear)");
  }
  checkCount(cmd.name, args.size(), 3, 3, "pref " + op + " KEY VALUE");
  cmd.path = nonEmpty(args[1], "preference key");
  // The value is kept as written for all three types; int and float add the parsed number beside
  // it.
  cmd.value = args[2].text;
  if (op == "int") {
    cmd.prefType = PrefType::Int;
    const auto value = parseInt32(cmd.value);
    if (!value) fail("pref int value must be a 32-bit integer, got " + quote(cmd.value));
    cmd.number = *value;
  } else if (op == "float") {
    cmd.prefType = PrefType::Float;
    const auto value = parseFloat(cmd.value);
    if (!value) fail("pref float value must be a finite float, got " + quote(cmd.value));
    cmd.real = *value;
  } else {
    cmd.prefType = PrefType::String;
  }
}

void readSet(const std::vector<Token>& args, Command& cmd) {
  // Both forms have three arguments, so the unquoted keyword and not the count decides between
  // them.
  if (!args.empty() && isKeyword(args[0], "static")) {
    checkCount(cmd.name, args.size(), 3, 3, "set static CLASS.FIELD VALUE");
    cmd.isStatic = true;
    std::tie(cmd.component, cmd.field) = fieldRef(args[1], "CLASS.FIELD");
    cmd.value = args[2].text;
    return;
  }
  checkCount(cmd.name, args.size(), 3, 3, "set PATH COMPONENT.FIELD VALUE");
  cmd.path = nonEmpty(args[0], "path");
  std::tie(cmd.component, cmd.field) = fieldRef(args[1], "COMPONENT.FIELD");
  cmd.value = args[2].text;
}

void readDump(const std::vector<Token>& args, Command& cmd) {
  if (!args.empty() && isKeyword(args[0], "static")) {
    // After the keyword at least one field is required, whereas an object's path may stand alone.
    checkCount(cmd.name, args.size(), 2, SIZE_MAX, "dump static CLASS.FIELD ...");
    cmd.isStatic = true;
  } else {
    checkCount(cmd.name, args.size(), 1, SIZE_MAX, "dump PATH [COMPONENT.FIELD ...]");
    cmd.path = nonEmpty(args[0], "path");
  }
  const std::string_view form = cmd.isStatic ? "CLASS.FIELD" : "COMPONENT.FIELD";
  // Starts at 1 to pass over the path or the word static.
  for (size_t i = 1; i < args.size(); ++i) cmd.fields.push_back(fieldRef(args[i], form));
}

// The operation-style commands: call PATH COMPONENT OPERATION [TEXT], message OBJECT OPERATION
// [TEXT].
void readCall(const std::vector<Token>& args, Command& cmd) {
  if (cmd.name == "call") {
    checkCount(cmd.name, args.size(), 3, 4, "call PATH COMPONENT OPERATION [TEXT]");
    cmd.path = nonEmpty(args[0], "path");
    cmd.component = nonEmpty(args[1], "component");
    cmd.field = nonEmpty(args[2], "operation");
    if (args.size() == 4) cmd.value = args[3].text;
    return;
  }
  checkCount(cmd.name, args.size(), 2, 3, "message OBJECT OPERATION [TEXT]");
  cmd.path = nonEmpty(args[0], "object name");
  // A message names no component, so that field stays unset and the operation goes in the same
  // place as for call.
  cmd.field = nonEmpty(args[1], "operation");
  if (args.size() == 3) cmd.value = args[2].text;
}

// The commands that take nothing, or one name.
bool readSimple(const std::vector<Token>& args, Command& cmd) {
  static constexpr std::array<std::string_view, 6> kBare = {"press", "release", "tap",
                                                            "back",  "restart", "crash"};
  for (const auto bare : kBare) {
    if (cmd.name == bare) {
      checkCount(cmd.name, args.size(), 0, 0, bare);
      return true;
    }
  }
  if (cmd.name == "click" || cmd.name == "destroy") {
    checkCount(cmd.name, args.size(), 1, 1, cmd.name + " PATH");
    cmd.path = nonEmpty(args[0], "path");
    return true;
  }
  if (cmd.name == "load") {
    checkCount(cmd.name, args.size(), 1, 1, "load NAME");
    // The panel name travels in `path`, as click and destroy do with theirs, while a screenshot's
    // file name goes in `text`.
    cmd.path = nonEmpty(args[0], "panel name");
    return true;
  }
  if (cmd.name == "screenshot") {
    checkCount(cmd.name, args.size(), 1, 1, "screenshot FILE");
    cmd.text = nonEmpty(args[0], "file name");
    return true;
  }
  return false;
}

// Returns false for a name it does not know. The names handled here must match isSetup(), which
// decides what may no longer appear once the app has started.
bool readSetup(const std::vector<Token>& args, Command& cmd) {
  const std::string& name = cmd.name;
  if (name == "seed") {
    checkCount(name, args.size(), 1, 1, "seed N");
    const auto seed = parseUnsignedText<uint64_t>(args[0].text);
    if (!seed) fail("seed must be an unsigned 64-bit integer, got " + quote(args[0].text));
    cmd.seed = *seed;
  } else if (name == "display") {
    checkCount(name, args.size(), 2, 2, "display W H");
    cmd.width = displaySize(args[0], "width");
    cmd.height = displaySize(args[1], "height");
  } else if (name == "language") {
    checkCount(name, args.size(), 1, 1, "language zh|en");
    if (args[0].text != "zh" && args[0].text != "en") {
      fail("language must be zh or en, got " + quote(args[0].text));
    }
    cmd.text = args[0].text;
  } else if (name == "clock") {
    checkCount(name, args.size(), 1, 1, "clock YYYY-MM-DDTHH:MM:SS");
    const auto clock = parseClock(args[0].text);
    if (!clock) {
      fail("clock must be a real date and time as YYYY-MM-DDTHH:MM:SS, got " + quote(args[0].text));
    }
    // Whole seconds since 1970-01-01T00:00:00 with no time zone applied; the text is kept beside
    // them.
    cmd.number = *clock;
    cmd.text = args[0].text;
  } else if (name == "promo-server") {
    checkCount(name, args.size(), 1, 1, "promo-server HOST[:PORT]");
    const auto port = hostPort(args[0].text);
    if (!port) {
      fail("promo-server must be HOST[:PORT] (" + std::string(kHostPortForm) + "), got " +
           quote(args[0].text));
    }
    // 0 when the text has no port; `text` still holds host and port together.
    cmd.number = *port;
    cmd.text = args[0].text;
  } else {
    return false;
  }
  return true;
}

void readCommand(const std::vector<Token>& tokens, Command& cmd) {
  // Needs at least the command's name in `tokens`; Reader::next passes over lines without any.
  const std::vector<Token> args(tokens.begin() + 1, tokens.end());
  for (const Token& arg : args) cmd.args.push_back(arg.text);
  const std::string& name = cmd.name;
  // The two readers are tried in turn and the second is skipped when the first knows the name.
  if (readSetup(args, cmd) || readSimple(args, cmd)) return;
  if (name == "pref") {
    readPref(args, cmd);
  } else if (name == "frames") {
    checkCount(name, args.size(), 1, 1, "frames N");
    // duration() would also take "2s", which is a time and not a count, so anything but digits is
    // refused first.
    if (!allDigits(args[0].text)) {
      fail("frames needs a plain frame count, got " + quote(args[0].text));
    }
    cmd.duration = duration(args[0]);
  } else if (name == "wait" || name == "hold" || name == "advance-clock") {
    checkCount(name, args.size(), 1, 1, name + " DURATION");
    cmd.duration = duration(args[0]);
  } else if (name == "call" || name == "message") {
    readCall(args, cmd);
  } else if (name == "set") {
    readSet(args, cmd);
  } else if (name == "dump") {
    readDump(args, cmd);
  } else if (name == "until" || name == "expect") {
    Condition cond;
    const size_t end = condition(tokens, 1, cond);
    cmd.condition = cond;
    if (name == "until") {
      // Long enough for any scene of the game to settle; a script that needs more says so.
      cmd.duration = Duration{false, 0, 600};
      // Exactly two words must be left: in "until panel Shop max 30s" there are 5 tokens and the
      // condition ends at 3. Any other remainder, or a quoted "max", falls through to the error
      // below, as does a max after expect.
      if (end + 2 == tokens.size() && isKeyword(tokens[end], "max")) {
        cmd.duration = duration(tokens[end + 1]);
        return;
      }
    }
    if (end < tokens.size()) {
      fail("unexpected " + quote(tokens[end].text) + " after the condition" +
           (name == "until" ? " (only: max DURATION)" : ""));
    }
  } else {
    fail("unknown command " + quote(name));
  }
}

bool isSetup(std::string_view name) {
  return name == "seed" || name == "display" || name == "language" || name == "clock" ||
         name == "promo-server";
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  // The year is counted from March, so a leap day comes last and does not shift the months before
  // it.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // The 153 / 5 steps give the days before each month counted from March: April (1) starts at day
  // 31, May (2) at 61.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 is the day number of 1970-01-01. That date
  // gives era 4 and day 135080 of it: 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

bool isLeap(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

// A pref or advance-clock leaves the app unstarted, so setup commands may still follow. An unknown
// name gives true, but Reader::next asks after readCommand has accepted the name.
bool bootsApp(std::string_view name) {
  return !isSetup(name) && name != "pref" && name != "advance-clock";
}

const char* opText(CmpOp op) {
  switch (op) {
    case CmpOp::Eq:
      return "==";
    case CmpOp::Ne:
      return "!=";
    case CmpOp::Lt:
      return "<";
    case CmpOp::Le:
      return "<=";
    case CmpOp::Gt:
      return ">";
    case CmpOp::Ge:
      return ">=";
  }
  return "?";
}

// Applies the same limits as duration() but gives no value where that throws, as a Failure is not
// meant to leave this code.
std::optional<Duration> parseDuration(std::string_view text) {
  const auto d = readDuration(text);
  if (!d || (d->frames ? d->count > kMaxDurationFrames : !(d->seconds <= kMaxDurationSeconds)))
    return std::nullopt;
  return d;
}

namespace {

// A duration of any length (the caller checks the longest).
std::optional<Duration> readDuration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Digits alone are frames: "90" is 90 frames and "90s" is 90 seconds.
  if (allDigits(text)) {
    const auto count = parseUnsignedText<int64_t>(text);
    if (!count) return std::nullopt;
    return Duration{true, *count, 0};
  }
  static constexpr std::array<std::pair<char, double>, 3> kUnits = {
      {{'h', 3600}, {'m', 60}, {'s', 1}}};
  // Only to keep the sum finite: the caller refuses anything past the longest duration.
  constexpr double kMaxSeconds = 1e300;
  // "1m30s" takes m (index 1), then s (index 2), for 60 + 30 = 90 seconds. "30s1m" fails, because
  // after s no unit is left to search.
  size_t nextUnit = 0;  // units come in descending order, each at most once
  double seconds = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    // A digit must come before the point, so ".5s" is refused; "2.s" fails a few lines below for
    // having none after it.
    if (i == start) return std::nullopt;
    bool fractional = false;
    if (i < text.size() && text[i] == '.') {
      const size_t dot = i++;
      while (i < text.size() && isDigit(text[i])) ++i;
      if (i == dot + 1) return std::nullopt;
      fractional = true;
    }
    // A number without a unit is refused here, as in "1m30" or "2.5".
    if (i == text.size()) return std::nullopt;
    double value = 0;
    // The scan above let through digits and one point, so an exponent or a sign cannot reach this
    // call.
    const auto [end, ec] = readDouble(text.data() + start, text.data() + i, value);
    if (ec != std::errc() || end != text.data() + i) return std::nullopt;
    const char unit = text[i++];
    size_t k = nextUnit;
    while (k < kUnits.size() && kUnits[k].first != unit) ++k;
    if (k == kUnits.size()) return std::nullopt;
    nextUnit = k + 1;
    // A fraction is allowed just in the last part: "1m2.5s" is 62.5 seconds, while "1.5h30m" is
    // refused.
    if (fractional && i != text.size()) return std::nullopt;
    seconds += value * kUnits[k].second;
  }
  if (!(seconds <= kMaxSeconds)) return std::nullopt;
  return Duration{false, 0, seconds};
}

}  // namespace

std::optional<int64_t> parseHostPort(std::string_view text) {
  return hostPort(text);
}

std::optional<int64_t> parseClock(std::string_view text) {
  // A 'd' stands for a digit and any other character must match itself, which also fixes the
  // length at 19.
  static constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:dd";
  if (text.size() != kForm.size()) return std::nullopt;
  for (size_t i = 0; i < kForm.size(); ++i) {
    if (kForm[i] == 'd' ? !isDigit(text[i]) : text[i] != kForm[i]) return std::nullopt;
  }
  // Works without checks of its own because the form test has already proved these places to be
  // digits.
  auto number = [&](size_t at, size_t width) {
    int64_t value = 0;
    for (size_t i = at; i < at + width; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int64_t year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int64_t hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  static constexpr std::array<int64_t, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Has to come before the table lookup, which uses month - 1 as its index.
  if (month < 1 || month > 12) return std::nullopt;
  const int64_t monthDays = kDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
  if (day < 1 || day > monthDays) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // 1970-01-02T00:00:01 gives 1 * 86400 + 1 = 86401.
  return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// Keeps a view of the text, so the caller's string must outlive the reader. A byte order mark is
// dropped, as it would otherwise become part of the first word.
Reader::Reader(std::string_view text) : text_(text) {
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text_.remove_prefix(kByteOrderMark.size());
  }
}

bool Reader::next(Command* out) {
  // After an error the reader stays stopped, and further calls keep returning false.
  if (error_) return false;
  while (pos_ < text_.size()) {
    // Blank and comment lines count too, so the numbers agree with those in a text editor.
    ++lineNumber_;
    const size_t newline = text_.find('\n', pos_);
    // On a last line without a newline the length comes out far too large, and substr cuts it to
    // what is left.
    std::string_view line = text_.substr(pos_, newline - pos_);
    pos_ = newline == std::string_view::npos ? text_.size() : newline + 1;
    // Takes the carriage return of a CRLF ending off before checkCharacters would refuse it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    try {
      const std::vector<Token> tokens = tokenize(line);
      if (tokens.empty()) continue;
      Command cmd;
      cmd.line = lineNumber_;
      cmd.name = tokens[0].text;
      // Tested before the arguments are read, so a late setup command gets this message even when
      // its arguments are wrong too.
      if (isSetup(cmd.name) && bootLine_ != 0) {
        fail("setup command " + quote(cmd.name) + " after the app has started (line " +
             std::to_string(bootLine_) + ")");
      }
      readCommand(tokens, cmd);
      // Set by the first command that starts the app and then left alone, so the message above can
      // name that line.
      if (bootLine_ == 0 && bootsApp(cmd.name)) bootLine_ = lineNumber_;
      *out = std::move(cmd);
      return true;
    } catch (const Failure& failure) {
      error_ = ParseError{lineNumber_, failure.message};
      return false;
    }
  }
  // The end of the text and an error both return false; error() tells them apart.
  return false;
}

// Runs the same Reader as parse(), so it finds the same first error, but keeps no commands.
std::optional<ParseError> check(std::string_view text) {
  Reader reader(text);
  Command cmd;
  while (reader.next(&cmd)) {
  }
  return reader.error();
}

std::variant<Script, ParseError> parse(std::string_view text) {
  Script script;
  Reader reader(text);
  Command cmd;
  while (reader.next(&cmd)) script.commands.push_back(std::move(cmd));
  // One bad line discards the commands read before it, so a caller gets the whole script or none
  // of it.
  if (reader.error()) return *reader.error();
  return script;
}

}  // namespace lb::script
