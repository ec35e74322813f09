/*
 * Holds the script parser to tables of input and expected result, without starting the app. A good
 * line goes through parse, and the one command it gives is flattened by the describe functions
 * into a string that must equal its table row; a bad script must give an error with the right line
 * and a known piece of the message. Durations, clock times and the question of which commands
 * start the app are checked by calling their functions directly. The tests share only constant
 * tables, so they can run in any order. A new member of Command goes unchecked in the tables until
 * describe prints it.
 */
#include "app/app_lib/script_parse.h"

#include <gtest/gtest.h>

#include <sstream>

namespace lb::script {
namespace {

// The names match the words a script uses, except that a static field gets a name of its own: both
// forms are written `field`, and the row has to show which of them the parser chose.
const char* kindName(CondKind kind) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when a kind is added.
  switch (kind) {
    case CondKind::Panel:
      return "panel";
    case CondKind::Gone:
      return "gone";
    case CondKind::Active:
      return "active";
    case CondKind::Inactive:
      return "inactive";
    case CondKind::State:
      return "state";
    case CondKind::Field:
      return "field";
    case CondKind::FieldStatic:
      return "field-static";
    case CondKind::Pref:
      return "pref";
    case CondKind::NoPref:
      return "nopref";
    case CondKind::Log:
      return "log";
  }
  // Reached only by a value that is none of the enumerators; a `?` in the output then fails the
  // comparison.
  return "?";
}

// A duration is either a number of frames or a number of seconds, and the suffix tells which:
// `wait 45` gives 45f, `wait 2.5s` gives 2.5s.
std::string describe(const Duration& d) {
  std::ostringstream out;
  if (d.frames) {
    out << d.count << "f";
  } else {
    // A stream prints six significant digits by default and moves to an exponent for large values,
    // so the 3155760000 seconds of 876600h appear in the tables as 3.15576e+09s.
    out << d.seconds << "s";
  }
  return out.str();
}

// One line per command listing everything the parser filled in, so a table row shows the whole
// result and a stray or missing member shows up as a difference.
std::string describe(const Command& c) {
  std::ostringstream out;
  out << c.name;
  // The brackets make blanks and empty arguments visible: `\"two words\"` shows as one argument,
  // and `\"\"` as [].
  for (const auto& arg : c.args) out << " [" << arg << "]";
  // Empty members are left out to keep the rows short. A value given as `\"\"` therefore appears
  // only among the arguments, as in `pref string name \"\"`, whose row has [] but no value.
  const auto put = [&](const char* key, const std::string& value) {
    if (!value.empty()) out << " " << key << "=" << value;
  };
  // The order of these calls and of the checks below is the order of the words in the table rows,
  // so changing it means changing the rows.
  put("path", c.path);
  put("component", c.component);
  put("field", c.field);
  put("value", c.value);
  put("text", c.text);
  if (c.isStatic) out << " static";
  for (const auto& [component, field] : c.fields) out << " dump=" << component << "." << field;
  // The type means something only when a preference is set, which takes three arguments: type, key
  // and value. `pref delete best` and `pref clear` have fewer, and a type printed for them would
  // be noise.
  if (c.name == "pref" && c.args.size() == 3) {
    out << " type="
        << (c.prefType == PrefType::Int     ? "int"
            : c.prefType == PrefType::Float ? "float"
                                            : "string");
  }
  // Zero stands for a member not filled in, so a number that really is 0 does not show up either;
  // it can be seen only among the arguments. The same holds for the real value and the seed.
  if (c.number != 0) out << " number=" << c.number;
  if (c.real != 0) out << " real=" << c.real;
  if (c.seed != 0) out << " seed=" << c.seed;
  // One side is enough to print both, so a size filled in by half shows as a difference.
  if (c.width != 0 || c.height != 0) out << " size=" << c.width << "x" << c.height;
  // Being optional, a duration of zero still shows: `frames 0` gives dur=0f, while a command
  // without one prints nothing.
  if (c.duration) out << " dur=" << describe(*c.duration);
  // The condition of `until` and `expect` is a record of its own with its own path and fields, so
  // it is printed apart from those of the command.
  if (c.condition) {
    const Condition& k = *c.condition;
    out << " cond=" << kindName(k.kind);
    if (!k.path.empty()) out << " " << k.path;
    if (!k.component.empty()) out << " " << k.component << "." << k.field;
    if (!k.state.empty()) out << " " << k.state;
    // The operator has some value in every condition, so it is printed only for the kinds that
    // compare. The value stands in brackets, so that blanks in it can be seen: `name <= \"a b\"`
    // ends in [a b].
    if (k.kind == CondKind::Field || k.kind == CondKind::FieldStatic || k.kind == CondKind::Pref) {
      out << " " << lb::script::opText(k.op) << " [" << k.value << "]";
    }
  }
  return out.str();
}

// The left side is a script of one line, the right side the exact output of describe for its
// command.
struct GoodLine {
  const char* line;
  const char* parsed;
};

// Many rows sit on a limit: 18446744073709551615 is the largest unsigned 64-bit seed, -2147483648
// the smallest 32-bit integer, 16384 the largest display side and 65535 the last port. In the
// clock row, number is the time in seconds since 1970; in the promo-server rows it is the port,
// and without a port none is printed. `until panel UIFight` shows the maximum used when none is
// written, 600s, and `hold 1m30s` comes out as 60 + 30 = 90s. A new command needs a row for each
// form it can take.
const GoodLine kGoodLines[] = {
    // Setup.
    {"seed 42", "seed [42] seed=42"},
    {"seed 18446744073709551615", "seed [18446744073709551615] seed=18446744073709551615"},
    {"display 1080 1920", "display [1080] [1920] size=1080x1920"},
    {"display 1 16384", "display [1] [16384] size=1x16384"},
    {"language zh", "language [zh] text=zh"},
    {"clock 2026-01-01T12:00:00",
     "clock [2026-01-01T12:00:00] text=2026-01-01T12:00:00 number=1767268800"},
    {"promo-server 127.0.0.1:8080",
     "promo-server [127.0.0.1:8080] text=127.0.0.1:8080 number=8080"},
    {"promo-server promo-host.local", "promo-server [promo-host.local] text=promo-host.local"},
    {"promo-server [::1]:65535", "promo-server [[::1]:65535] text=[::1]:65535 number=65535"},
    {"promo-server [2001:db8::ffff:1.2.3.4]",
     "promo-server [[2001:db8::ffff:1.2.3.4]] text=[2001:db8::ffff:1.2.3.4]"},
    {"promo-server [1:2:3:4:5:6:7:8]:1",
     "promo-server [[1:2:3:4:5:6:7:8]:1] text=[1:2:3:4:5:6:7:8]:1 number=1"},
    // Preferences.
    {"pref int best -2147483648",
     "pref [int] [best] [-2147483648] path=best value=-2147483648 type=int number=-2147483648"},
    {"pref float volume 0.25",
     "pref [float] [volume] [0.25] path=volume value=0.25 type=float "
     "real=0.25"},
    {"pref float volume -1e3",
     "pref [float] [volume] [-1e3] path=volume value=-1e3 type=float real=-1000"},
    {"pref string name \"Li Lei\"",
     "pref [string] [name] [Li Lei] path=name value=Li Lei type=string"},
    {"pref string name \"\"", "pref [string] [name] [] path=name type=string"},
    {"pref delete best", "pref [delete] [best] path=best"},
    {"pref clear", "pref [clear]"},
    // Frames, input and time.
    {"frames 90", "frames [90] dur=90f"},
    {"frames 0", "frames [0] dur=0f"},
    {"wait 2.5s", "wait [2.5s] dur=2.5s"},
    {"wait 45", "wait [45] dur=45f"},
    {"hold 1m30s", "hold [1m30s] dur=90s"},
    {"advance-clock 1h", "advance-clock [1h] dur=3600s"},
    {"press", "press"},
    {"release", "release"},
    {"tap", "tap"},
    {"back", "back"},
    {"restart", "restart"},
    {"crash", "crash"},
    // Objects.
    {"click /Canvas/UIMenu/Start", "click [/Canvas/UIMenu/Start] path=/Canvas/UIMenu/Start"},
    {"call /Canvas/UIFight Fight OnHit",
     "call [/Canvas/UIFight] [Fight] [OnHit] path=/Canvas/UIFight component=Fight field=OnHit"},
    {"call /A Fight Say \"two words\"",
     "call [/A] [Fight] [Say] [two words] path=/A component=Fight field=Say value=two words"},
    {"set /Canvas/UIFight Fight.hp 3",
     "set [/Canvas/UIFight] [Fight.hp] [3] path=/Canvas/UIFight component=Fight field=hp value=3"},
    {"set /A Text.text \"\"", "set [/A] [Text.text] [] path=/A component=Text field=text"},
    {"set static GameFlags.isHadJudge true",
     "set [static] [GameFlags.isHadJudge] [true] component=GameFlags field=isHadJudge value=true "
     "static"},
    // A quoted "static" is an object path, not the keyword.
    {"set \"static\" Comp.f 1",
     "set [static] [Comp.f] [1] path=static component=Comp field=f value=1"},
    {"load \"UIFight_ Minister\"", "load [UIFight_ Minister] path=UIFight_ Minister"},
    {"destroy /Canvas/UIFight", "destroy [/Canvas/UIFight] path=/Canvas/UIFight"},
    {"message Main OnPay \"ok \\\"done\\\" \\\\ end\"",
     "message [Main] [OnPay] [ok \"done\" \\ end] path=Main field=OnPay value=ok \"done\" \\ end"},
    {"message Main OnResume", "message [Main] [OnResume] path=Main field=OnResume"},
    {"dump /A", "dump [/A] path=/A"},
    {"dump /A Fight.hp Image.color",
     "dump [/A] [Fight.hp] [Image.color] path=/A dump=Fight.hp dump=Image.color"},
    {"dump static GameFlags.a Other.b",
     "dump [static] [GameFlags.a] [Other.b] static dump=GameFlags.a dump=Other.b"},
    {"screenshot out/shot.png", "screenshot [out/shot.png] text=out/shot.png"},
    // Conditions, with the default and an explicit maximum for until.
    {"until panel UIFight", "until [panel] [UIFight] dur=600s cond=panel UIFight"},
    {"until gone UIFight max 90", "until [gone] [UIFight] [max] [90] dur=90f cond=gone UIFight"},
    {"until active /A max 2s", "until [active] [/A] [max] [2s] dur=2s cond=active /A"},
    // Text "max" as the log line, not the keyword.
    {"until log max", "until [log] [max] dur=600s cond=log max"},
    {"expect inactive /A", "expect [inactive] [/A] cond=inactive /A"},
    {"expect state /A/Anim Idle", "expect [state] [/A/Anim] [Idle] cond=state /A/Anim Idle"},
    {"expect field /A Fight.hp >= 3",
     "expect [field] [/A] [Fight.hp] [>=] [3] cond=field /A Fight.hp >= [3]"},
    {"expect field /A Fight.hp < -1",
     "expect [field] [/A] [Fight.hp] [<] [-1] cond=field /A Fight.hp < [-1]"},
    {"expect field static GameFlags.isHadJudge == true",
     "expect [field] [static] [GameFlags.isHadJudge] [==] [true] "
     "cond=field-static GameFlags.isHadJudge == [true]"},
    {"expect pref best != 0", "expect [pref] [best] [!=] [0] cond=pref best != [0]"},
    {"expect pref name <= \"a b\"", "expect [pref] [name] [<=] [a b] cond=pref name <= [a b]"},
    {"expect pref best > 2", "expect [pref] [best] [>] [2] cond=pref best > [2]"},
    {"expect nopref best", "expect [nopref] [best] cond=nopref best"},
    {"expect log \"第二关 loaded\"", "expect [log] [第二关 loaded] cond=log 第二关 loaded"},
    // Tokenising: blanks, tabs, comments.
    {"  click\t\"/Canvas/UI Menu\"   # the menu", "click [/Canvas/UI Menu] path=/Canvas/UI Menu"},
    {"click /A#comment", "click [/A] path=/A"},
    {"click \"/A#not a comment\"", "click [/A#not a comment] path=/A#not a comment"},
};

// Each row is parsed as a script of its own, so no row can start the app for the next one and make
// a setup command illegal.
TEST(ScriptParse, GoodLines) {
  for (const auto& [line, parsed] : kGoodLines) {
    SCOPED_TRACE(line);
    const auto result = parse(line);
    // The text after the assertion is evaluated only when it fails, which is also the only time
    // the result holds a ParseError; std::get would throw on the other alternative.
    ASSERT_TRUE(std::holds_alternative<Script>(result)) << std::get<ParseError>(result).message;
    const auto& commands = std::get<Script>(result).commands;
    // The check has to stop the test, since the lines after it read the first command.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].line, 1);
    EXPECT_EQ(describe(commands[0]), parsed);
  }
}

// Covers what the one-line rows cannot: several commands in one text, the byte order mark, Windows
// line ends and a last line with no line end.
TEST(ScriptParse, WholeScriptKeepsLineNumbers) {
  // The clock is set after a `pref` and an `advance-clock`, which is allowed because neither
  // starts the app. `tap` does, and the `pref clear` after it is still accepted, as preferences
  // are not bound to setup.
  const std::string text =
      "\xEF\xBB\xBF# a scenario\r\n"
      "seed 7\r\n"
      "\r\n"
      "pref int best 3   # as if an earlier run left it\r\n"
      "advance-clock 1h\r\n"
      "clock 2024-02-29T23:59:59\r\n"
      "   \t\r\n"
      "tap\r\n"
      "pref clear\r\n"
      "until gone UIFight";
  const auto result = parse(text);
  ASSERT_TRUE(std::holds_alternative<Script>(result)) << std::get<ParseError>(result).message;
  const auto& commands = std::get<Script>(result).commands;
  // Line and name are compared together in one vector, so a command that is lost, doubled or
  // numbered wrongly shows in a single message with the whole list.
  std::vector<std::pair<int, std::string>> seen;
  for (const auto& c : commands) seen.emplace_back(c.line, c.name);
  const std::vector<std::pair<int, std::string>> expected = {
      {2, "seed"}, {4, "pref"}, {5, "advance-clock"}, {6, "clock"},
      {8, "tap"},  {9, "pref"}, {10, "until"}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(commands[1].args.back(), "3");  // no CR left on the last argument
  // The fourth command is the clock, set to the last second of a leap day. The next second,
  // 1709251200, is the start of 1 March 2024.
  EXPECT_EQ(commands[3].number, 1709251199);
}

// A text without commands is a valid script and not an error, whether it is empty, has only line
// ends or has only a comment.
TEST(ScriptParse, EmptyScriptHasNoCommands) {
  for (const char* text : {"", "\n\n", "# only a comment\r\n"}) {
    const auto result = parse(text);
    ASSERT_TRUE(std::holds_alternative<Script>(result));
    EXPECT_TRUE(std::get<Script>(result).commands.empty());
  }
}

// The line is counted from 1 and is the one the error belongs to, which need not be the last line
// of the text.
struct BadScript {
  const char* text;
  int line;
  const char* message;  // a fragment of the message
};

const BadScript kBadScripts[] = {
    // Tokenising.
    {"click \"/A", 1, "unterminated quote"},
    {"click \"/A\\\"", 1, "unterminated quote"},
    {"click \"a\\nb\"", 1, "unknown escape '\\n'"},
    {"click \"/A\"b", 1, "text right after a closing quote"},
    {"click /A\"b\"", 1, "quote inside an argument"},
    {"click /A\x01", 1, "control character (code 1)"},
    {"click /A\rB", 1, "control character (code 13)"},
    {"log \xff", 1, "invalid UTF-8"},
    {"log \xc0\xaf", 1, "invalid UTF-8"},      // an overlong '/'
    {"log \xed\xa0\x80", 1, "invalid UTF-8"},  // a surrogate
    {"log \xe7\xac", 1, "invalid UTF-8"},      // cut short
    // Commands and their arguments.
    {"seed 1\n\n# c\nteleport /A", 4, "unknown command 'teleport'"},
    {"Tap", 1, "unknown command 'Tap'"},
    {"seed", 1, "wrong argument count for 'seed': got 0"},
    {"tap twice", 1, "wrong argument count for 'tap'"},
    {"click", 1, "wrong argument count for 'click'"},
    {"call /A Fight", 1, "wrong argument count for 'call'"},
    {"message Main", 1, "wrong argument count for 'message'"},
    {"click \"\"", 1, "empty path"},
    {"seed -1", 1, "seed must be an unsigned 64-bit integer"},
    {"seed 18446744073709551616", 1, "seed must be an unsigned 64-bit integer"},
    {"seed 0x10", 1, "seed must be an unsigned 64-bit integer"},
    {"display 0 1920", 1, "display width must be an integer from 1 to 16384"},
    {"display 1080 16385", 1, "display height must be an integer from 1 to 16384"},
    {"display 1080.5 1920", 1, "display width"},
    {"display 1080", 1, "wrong argument count for 'display'"},
    {"language fr", 1, "language must be zh or en"},
    {"clock 2023-02-29T00:00:00", 1, "clock must be a real date and time"},
    {"clock 2026-01-01 12:00:00", 1, "wrong argument count for 'clock'"},
    {"promo-server host:0", 1, "promo-server must be HOST[:PORT]"},
    {"promo-server host:65536", 1, "promo-server must be HOST[:PORT]"},
    {"promo-server host:", 1, "promo-server must be HOST[:PORT]"},
    {"promo-server host:80:81", 1, "promo-server must be HOST[:PORT]"},
    {"promo-server ho_st", 1, "promo-server must be HOST[:PORT]"},
    {"promo-server http://host", 1, "promo-server must be HOST[:PORT]"},
    {"promo-server ::1", 1, "promo-server must be HOST[:PORT]"},
    {"promo-server [::1", 1, "promo-server must be HOST[:PORT]"},
    {"promo-server [1:2:3]", 1, "promo-server must be HOST[:PORT]"},
    {"promo-server [1::2::3]", 1, "promo-server must be HOST[:PORT]"},
    {"promo-server [1:2:3:4:5:6:7:8:9]", 1, "promo-server must be HOST[:PORT]"},
    {"promo-server [1:2:3:4::5:6:7:8]", 1, "promo-server must be HOST[:PORT]"},
    {"promo-server [::1]80", 1, "promo-server must be HOST[:PORT]"},
    {"promo-server [::256.1.1.1]", 1, "promo-server must be HOST[:PORT]"},
    {"pref int best 2147483648", 1, "pref int value must be a 32-bit integer"},
    {"pref int best 1.5", 1, "pref int value must be a 32-bit integer"},
    {"pref int best +1", 1, "pref int value must be a 32-bit integer"},
    {"pref float volume nan", 1, "pref float value must be a finite float"},
    {"pref float volume inf", 1, "pref float value must be a finite float"},
    {"pref float volume 1e39", 1, "pref float value must be a finite float"},
    {"pref float volume 0.5f", 1, "pref float value must be a finite float"},
    {"pref bool flag 1", 1, "unknown pref operation 'bool'"},
    {"pref", 1, "wrong argument count for 'pref'"},
    {"pref string name", 1, "wrong argument count for 'pref'"},
    {"pref clear all", 1, "wrong argument count for 'pref'"},
    {"pref int \"\" 1", 1, "empty preference key"},
    {"frames 2s", 1, "frames needs a plain frame count"},
    {"frames -1", 1, "frames needs a plain frame count"},
    {"wait 250ms", 1, "bad duration '250ms'"},
    {"advance-clock 99999999999999h", 1, "duration '99999999999999h' is longer than 100 years"},
    {"frames 9223372036854775807", 1, "is longer than 100 years"},
    {"until panel A max 876601h", 1, "is longer than 100 years"},
    {"hold", 1, "wrong argument count for 'hold'"},
    {"set /A hp 3", 1, "'hp' is not of the form COMPONENT.FIELD"},
    {"set /A Fight.hp.max 3", 1, "is not of the form COMPONENT.FIELD"},
    {"set /A .hp 3", 1, "is not of the form COMPONENT.FIELD"},
    {"set static isHadJudge true", 1, "'isHadJudge' is not of the form CLASS.FIELD"},
    {"set /A Fight.hp", 1, "wrong argument count for 'set'"},
    {"set static Flags.a", 1, "wrong argument count for 'set'"},
    {"dump", 1, "wrong argument count for 'dump'"},
    {"dump static", 1, "wrong argument count for 'dump'"},
    {"dump /A Fight.hp hp", 1, "'hp' is not of the form COMPONENT.FIELD"},
    {"dump static Flags.a b", 1, "'b' is not of the form CLASS.FIELD"},
    // Conditions.
    {"until", 1, "missing condition"},
    {"expect panel", 1, "incomplete condition (usage: panel NAME)"},
    {"expect state /A", 1, "incomplete condition (usage: state PATH STATE)"},
    {"expect field /A Fight.hp >=", 1, "incomplete condition"},
    {"expect field static Flags.a ==", 1, "incomplete condition (usage: field static"},
    {"expect visible /A", 1, "unknown condition 'visible'"},
    {"expect field /A Fight.hp = 3", 1, "bad comparison operator '='"},
    {"expect pref best =< 3", 1, "bad comparison operator '=<'"},
    {"expect field /A hp == 3", 1, "'hp' is not of the form COMPONENT.FIELD"},
    {"expect panel A B", 1, "unexpected 'B' after the condition"},
    {"expect panel A max 5s", 1, "unexpected 'max' after the condition"},
    {"until panel A max", 1, "unexpected 'max' after the condition"},
    {"until panel A max 5s 6s", 1, "unexpected 'max' after the condition"},
    {"until panel A max 2x", 1, "bad duration '2x'"},
    {"until log hello world", 1, "unexpected 'world'"},
    // Setup once the app has started.
    {"seed 1\ntap\nseed 2", 3, "setup command 'seed' after the app has started (line 2)"},
    {"pref int best 1\nadvance-clock 1h\nlanguage zh\nwait 1\r\n\r\ndisplay 10 10", 6,
     "setup command 'display' after the app has started (line 4)"},
    {"expect nopref a\nclock 2026-01-01T00:00:00", 2, "setup command 'clock'"},
    {"load UIFight\npromo-server host", 2, "setup command 'promo-server'"},
};

// Every row must give an error in place of a script, so the good lines before the bad one are not
// handed back as commands to run.
TEST(ScriptParse, BadScripts) {
  for (const auto& [text, line, message] : kBadScripts) {
    SCOPED_TRACE(text);
    const auto result = parse(text);
    // Stops the test before std::get, which would throw if the parser had accepted the text.
    ASSERT_TRUE(std::holds_alternative<ParseError>(result));
    const auto& error = std::get<ParseError>(result);
    EXPECT_EQ(error.line, line);
    // Only a piece of the message is looked for, so the words around it may change without
    // touching the table. The full message is printed when the piece is missing.
    EXPECT_NE(error.message.find(message), std::string::npos) << error.message;
  }
}

// The parser's rule about setup commands rests on this split: after the first command for which
// bootsApp is true, `seed`, `display`, `language`, `clock` and `promo-server` are errors.
TEST(ScriptParse, BootingCommands) {
  // `pref` and `advance-clock` are here because they do not start the app, yet they are also
  // accepted after it has started, unlike the other five.
  for (const char* name :
       {"seed", "display", "language", "clock", "promo-server", "pref", "advance-clock"}) {
    EXPECT_FALSE(bootsApp(name)) << name;
  }
  // Commands that only look, such as `expect` and `dump`, start the app as well. That is why
  // `expect nopref a` followed by `clock` is an error in the table above.
  for (const char* name : {"frames", "wait", "tap", "click", "until", "expect", "dump", "load",
                           "restart", "screenshot"}) {
    EXPECT_TRUE(bootsApp(name)) << name;
  }
}

// A bare number counts frames and must be whole; with units the result is in seconds. Either way
// 100 years is the limit, and both sides of it are tested.
TEST(ScriptParse, Durations) {
  // 876600 hours are 3155760000 seconds, and the frame limit of 94672800000 is thirty times that.
  // Parts add up: 1h2m3.25s is 3600 + 120 + 3.25 = 3723.25s. A part may be larger than the next
  // unit, so 1m90s is 60 + 90 = 150s, and leading zeros do not change the base: 007 is 7 frames.
  const std::pair<const char*, const char*> good[] = {
      {"0", "0f"},
      {"90", "90f"},
      {"007", "7f"},
      {"94672800000", "94672800000f"},  // 100 years of frames, the longest
      {"876600h", "3.15576e+09s"},      // 100 years
      {"0s", "0s"},
      {"2.5s", "2.5s"},
      {"1m30s", "90s"},
      {"7m10s", "430s"},
      {"1h", "3600s"},
      {"1.5h", "5400s"},
      {"90m", "5400s"},
      {"1h30s", "3630s"},
      {"1h2m3.25s", "3723.25s"},
      {"1m90s", "150s"},
  };
  for (const auto& [text, expected] : good) {
    const auto parsed = parseDuration(text);
    // Has to stop the test on failure, as the next line reads the value.
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(describe(*parsed), expected) << text;
  }
  // The rows spell out the form: units are lower-case h, m and s, each at most once and from large
  // to small, so 30s1m and 1m1m fail. A fraction needs a unit, digits on both sides of the point
  // and the last place in the text: 1.5h is good, 1.5m30s is not. The final rows pass 100 years by
  // one frame, by far, by one second and by one minute.
  for (const char* text :
       {"", "-1", "+5", "1.5", "9223372036854775808", "s", "250ms", "30s1m", "1m1m", "1s1m",
        "1.5m30s", ".5s", "5.s", "1e3s", "2 s", "1d", "1H", "99999999999999999h",
        // Longer than 100 years: no longer in range of the clock's microseconds.
        "94672800001", "9223372036854775807", "876600h1s", "52596001m"}) {
    EXPECT_FALSE(parseDuration(text)) << text;
  }
}

// A clock time is read as UTC and given in seconds since the start of 1970, so the result does not
// depend on the time zone of the machine.
TEST(ScriptParse, Clock) {
  // The times before 1970 give negative numbers, down to a leap day in 1600. Like 2000, that year
  // is divisible by 400 and so has a 29 February; 1900 is not, and is among the bad times below.
  const std::pair<const char*, int64_t> good[] = {
      {"1970-01-01T00:00:00", 0},
      {"1969-12-31T23:59:59", -1},
      {"2026-01-01T12:00:00", 1767268800},
      {"2024-02-29T23:59:59", 1709251199},
      {"2000-02-29T00:00:00", 951782400},
      {"1600-02-29T12:00:00", -11670955200},
      {"9999-12-31T23:59:59", 253402300799},
  };
  // A parse that fails gives an empty result, which equals no number, so this one comparison also
  // catches a good time that was refused.
  for (const auto& [text, seconds] : good) EXPECT_EQ(parseClock(text), seconds) << text;
  // Each row breaks one thing: a day, month, hour, minute or second out of range, a digit too few,
  // a blank for the T, missing seconds, or something extra at the end. A second of 60 is refused,
  // so leap seconds cannot be written.
  for (const char* text :
       {"2023-02-29T00:00:00", "1900-02-29T00:00:00", "2026-04-31T00:00:00", "2026-13-01T00:00:00",
        "2026-00-10T00:00:00", "2026-01-00T00:00:00", "2026-01-01T24:00:00", "2026-01-01T12:60:00",
        "2026-01-01T12:00:60", "2026-1-01T12:00:00", "2026-01-01 12:00:00", "2026-01-01T12:00",
        "2026-01-01T12:00:00Z", "2026-01-01T12:00:0x", ""}) {
    // Tests whether there is a result, not its value: 0 and -1 are both proper times, as the table
    // above shows, and could not serve as a sign of failure.
    EXPECT_FALSE(parseClock(text)) << text;
  }
}

}  // namespace
}  // namespace lb::script
