// The menu panel driven as a player and the app drive it: scripts run headless against the real
// templates, and the trace and the store say what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/reflect.h"
#include "engine/core/world.h"
#include "engine/io/templates/templates.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "game/menu/ui_start.h"
#include "game/startup/game.h"
#include "tests/support/references.h"
#include "tests/support/script_run.h"

namespace {

using lb::Json;

const std::string kMenu = "/Canvas/UIStart";
const std::string kCenter = kMenu + "/Center";

// Adds no fields to the shared run, so runScript can brace-initialise it straight from the base
// result. The queries below scan the recorded events again on each call.
struct ScriptRun : lb::test::ScriptRun {
  // The index counts dumps of this one path, so dumps of other paths in between do not shift it.
  // When the script dumped the path fewer times the result is a null value, which activeAt and
  // textAt check for before they read a key.
  Json dump(const std::string& path, std::size_t index = 0) const {
    const auto d = dumps(path);
    return index < d.size() ? d[index] : Json();
  }
  bool logged(const std::string& text) const { return countLog(text) > 0; }
  // Compares the whole text, not a prefix, so an expected log line has to be spelled out in full,
  // including the saved values it quotes.
  int countLog(const std::string& text) const {
    int n = 0;
    for (const auto& e : of("log"))
      if (e.value("text", "") == text) ++n;
    return n;
  }
  // Item codes sent to the host activity.
  std::vector<int> items() const {
    std::vector<int> out;
    for (const auto& e : of("host"))
      if (e.value("method", "") == "VantorSendToAndroidWithItemInfo") out.push_back(e["args"][0]);
    return out;
  }
  // Panels asked for: created, or reported missing by their load.
  bool askedFor(const std::string& panel) const {
    // A creation event has to carry exactly this name. In an error text the name is looked for
    // inside its single quotes, so asking for UIFight is not satisfied by a report about
    // 'UIFight_ChoiceClown'.
    for (const auto& e : events) {
      const std::string ev = e.value("ev", "");
      if (ev == "panel" && e.value("op", "") == "create" && e.value("name", "") == panel)
        return true;
      if (ev == "error" && e.value("text", "").find("'" + panel + "'") != std::string::npos)
        return true;
    }
    return false;
  }
  bool askedForAnyLevel() const {
    for (const char* p : {"UIFight", "UIFight_ChoiceYellow", "UIFight_ChoiceClown",
                          "UIFight_ChoiceBadWaiter", "UIFight_ChoiceFreak", "UIFight_ChoiceWizard"})
      if (askedFor(p)) return true;
    return false;
  }
  // Every value the store was given for a key, in order.
  std::vector<Json> prefSets(const std::string& key) const {
    // Keeps repeats, so the size tells how often the game stored the key. MenuNoLife uses that to
    // show that one of its two clicks on the start button began nothing.
    std::vector<Json> out;
    for (const auto& e : of("pref"))
      if (e.value("op", "") == "set" && e.value("key", "") == key) out.push_back(e["value"]);
    return out;
  }
  // The events before the first dump (the run's own, not those of the closing app).
  ScriptRun untilFirstDump() const {
    ScriptRun r = *this;
    r.events.clear();
    for (const auto& e : events) {
      if (e.value("ev", "") == "dump") break;
      r.events.push_back(e);
    }
    return r;
  }
};

// Runs a script in which $M stands for the menu panel's path and $C for its main view.
ScriptRun runScript(std::string text) {
  // The text is taken by value and edited in place. The search goes on behind the inserted path,
  // so a replacement is not scanned again for the same key. Scripts built from pieces, such as
  // dumpHearts, may therefore keep $C until the joined text arrives here.
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"$M", kMenu}, {"$C", kCenter}}) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return {lb::test::runScriptText(text)};
}

// A path without such a dump counts as inactive. An expectation of false therefore means something
// only if the script really dumped that path at that index.
bool activeAt(const ScriptRun& r, const std::string& path, std::size_t index = 0) {
  const Json d = r.dump(path, index);
  return d.is_object() && d.value("active", false);
}

// The marker for a missing dump names the path, so a forgotten dump line shows up in the failure
// message instead of looking like an empty text.
std::string textAt(const ScriptRun& r, const std::string& path, std::size_t index = 0) {
  const Json d = r.dump(path, index);
  return d.is_object() ? d.value("text", "") : "<no dump of " + path + ">";
}

// The index picks one round of dumpHearts. A round dumps the five hearts once each, so the same
// index on all five paths belongs to the same moment of the script.
int activeHearts(const ScriptRun& r, std::size_t index = 0) {
  int n = 0;
  for (int i = 1; i <= 5; ++i)
    n += activeAt(r, kCenter + "/Top/Hearts/heart" + std::to_string(i), index);
  return n;
}

// Ends in a line break and uses $C, so it has to be joined into a text that goes through
// runScript.
std::string dumpHearts() {
  return "dump $C/Top/Hearts/heart1\ndump $C/Top/Hearts/heart2\ndump $C/Top/Hearts/heart3\n"
         "dump $C/Top/Hearts/heart4\ndump $C/Top/Hearts/heart5\n";
}

// The menu's code trusts its template: every reference in it must point somewhere.
TEST(MenuTemplate, LoadsWithEveryReferenceBound) {
  // The game's classes are registered before the world builds the panel, because the template is
  // made of game components as well as engine ones.
  lookback::registerGameClasses();
  lb::World world(lb::test::builtResources());
  std::string err;
  ASSERT_TRUE(world.templates().get("UIStart", &err)) << err;
  lb::Object* panel = world.instantiate("UIStart", nullptr);
  ASSERT_NE(panel, nullptr);
  const std::vector<std::string> unbound = lb::test::unboundReferences(*panel);
  // The macro evaluates the streamed message only when the check fails, so front() is not called
  // on an empty list.
  EXPECT_TRUE(unbound.empty()) << unbound.size() << " unbound, first " << unbound.front();
}

// Each hero goes by one name per language: the carousel's name is the one the hero's level shows
// in its corner.
TEST(MenuTemplate, EachHeroHasTheSameNameInTheCarouselAndInItsLevel) {
  lookback::registerGameClasses();
  lb::World world(lb::test::builtResources());
  lb::Object* menu = world.instantiate("UIStart", nullptr);
  ASSERT_NE(menu, nullptr);
  // Returns a marker instead of crashing when the root, the object or its text component is
  // missing. The marker holds the path, and the menu's and the level's paths differ, so two
  // missing texts do not compare as equal names.
  const auto textAt = [](const lb::Object* root, const std::string& path) -> std::string {
    const lb::Object* o = root ? root->find(path) : nullptr;
    const auto* t = o ? o->get<lb::Text>() : nullptr;
    return t ? t->text : "<no text at " + path + ">";
  };
  std::vector<std::string> seen;
  // Asks the menu's own code for the level of hero 1 to 6, so the test follows that mapping
  // instead of repeating it. MenuStart checks the mapping against fixed panel names.
  for (int hero = 1; hero <= 6; ++hero) {
    const std::string panel = UIStart::levelPanelFor(hero);
    SCOPED_TRACE("hero " + std::to_string(hero) + " (" + panel + ")");
    lb::Object* level = world.instantiate(panel, nullptr);
    ASSERT_NE(level, nullptr);
    const std::string card = "Center/HeroChoice/Heroes/Hero" + std::to_string(hero) + "/Name/";
    for (const auto& [menuText, levelText] :
         {std::pair<std::string, std::string>{"Name_cn", "LeftUp/Caption/Label"},
          {"Name_en", "LeftUp/Caption_en/Label"}}) {
      const std::string name = textAt(menu, card + menuText);
      EXPECT_EQ(textAt(level, levelText), name) << menuText;
      // The list is searched before the name is added, and it holds both languages together.
      // Twelve different names are needed: a hero called the same in Chinese and English would
      // fail here too.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0) << name << " names two heroes";
      seen.push_back(name);
    }
  }
}

// The title is one line in both languages: its box holds it at its own size, outline included,
// and texts keep their lines at every window size.
TEST(MenuTemplate, TheTitleFitsItsBoxOnOneLine) {
  lookback::registerGameClasses();
  lb::World world(lb::test::builtResources());
  lb::Object* menu = world.instantiate("UIStart", nullptr);
  ASSERT_NE(menu, nullptr);
  lb::SoftwareRenderer measure;
  for (const char* path : {"Center/Title/Title_cn", "Center/Title/Title_en"}) {
    SCOPED_TRACE(path);
    const lb::Object* o = menu->find(path);
    ASSERT_NE(o, nullptr);
    const auto* t = o->get<lb::Text>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text.find('\n'), std::string::npos);
    // A visible outline is taken as a sixteenth of the font size but at least 1: size 48 gives 3,
    // size 10 gives 1 instead of 0.625. A fully transparent outline takes no room.
    const float outline = t->outline.a > 0 ? std::max(1.0f, t->fontSize / 16) : 0;
    const float w = measure.textWidth(t->text, t->fontSize, t->bold);
    // A measured width of zero would meet the limit below without saying anything about the title,
    // so it stops the test first.
    ASSERT_GT(w, 0);
    // The outline is counted twice because it sticks out on the left and on the right of the text.
    EXPECT_LE(w + 2 * outline, o->size().x) << t->text << " is wider than its box";
  }
}

// --- lives ---

TEST(MenuLives, FreshDataFolderStartsWithFifteenLivesAndAFullTimer) {
  // The dumps come before the click on the start button, since starting a run removes the menu.
  // The lives go up to 15 here although the clock's own credit ends at five, so the timer stands
  // at 5:00 and the ring is empty.
  const ScriptRun r = runScript(R"(
frames 3
expect pref HeartNum == 15
expect pref finalHero == 1
expect pref ChoiceHero == 1
expect nopref offTime
dump $C/Top/Count
dump $C/Top/Time
dump $C/Top/TimerRing
)" + dumpHearts() + R"(
click $C/StartBtn
)");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(textAt(r, kCenter + "/Top/Count"), "15");
  EXPECT_EQ(textAt(r, kCenter + "/Top/Time"), "5:00");
  EXPECT_EQ(r.dump(kCenter + "/Top/TimerRing")["image"]["fill"].get<double>(), 0.0);
  EXPECT_EQ(activeHearts(r), 5);
  EXPECT_EQ(r.items().front(), 0) << "the menu start tells the host first";
  // The whole list is compared, so the start has to store the full life of 70 exactly once.
  EXPECT_EQ(r.prefSets("SurplusLife"), std::vector<Json>{Json(70.0)});
  EXPECT_TRUE(r.askedFor("UIFight"));
}

// One row of the refill table. Where whole steps are credited, the minutes away beyond the saved
// minute are divided by four: the quotient is the lives gained, and four less the remainder is the
// new minute. Saved 2:30 and 7m10s away: 7 - 2 = 5, so one life and minute 3, with 30 - 10 = 20
// seconds. Saved 1:30 and 9m away: 9 - 1 = 8, so two lives and minute 4.
struct Refill {
  const char* name;
  int lives;
  const char* minute;  // the saved countdown, as stored
  const char* second;
  const char* offTime;  // when the menu was left; the clock starts at 2026-01-01 12:00:00
  const char* away;     // advance-clock before the first frame, or "" for none
  // Five is the cap for the credit, and a full row shows 5:00 with nothing running. The time away
  // counts by its size, so a clock set back by thirty minutes fills up like thirty minutes away.
  int wantLives;
  // Seconds that drop below zero borrow a minute: 3:10 less 1m30s gives 10 - 30 + 60 = 40 seconds
  // and minute 3 - 1 - 1 = 1. Borrowing from 0:10 with 20s away passes the end of the step, so it
  // adds a life and leaves 4:50.
  int wantMinute;
  float wantSecond;  // at the menu start, before its first frame tick takes 1/30 s
  const char* wantText;
  // Compared in full with the logged text. A row with an unusable countdown still counts its time
  // away, from the fresh step: 4:60 less one minute is 3:60.
  const char* wantLog;  // "" for none
};

// The menu starts 2/30 s after the clock's start; the cases keep clear of a second's edge by
// that much.
const Refill kRefills[] = {
    {"one life per four minutes away", 3, "2", "30", "2026-01-01 12:00:00", "7m10s", 4, 3, 20,
     "3:20", ""},
    {"no whole step away", 2, "3", "40", "2026-01-01 12:00:00", "1m15s", 2, 2, 25, "2:25", ""},
    {"seconds borrow a minute", 2, "3", "10", "2026-01-01 12:00:00", "1m30s", 2, 1, 40, "1:40", ""},
    {"borrowing below 0:00 gives a life", 1, "0", "10", "2026-01-01 12:00:00", "20s", 2, 4, 50,
     "4:50", ""},
    {"eight minutes away give two lives", 0, "1", "30", "2026-01-01 12:00:00", "9m", 2, 4, 30,
     "4:30", ""},
    {"credit stops at five", 4, "0", "0", "2026-01-01 12:00:00", "25m", 5, 5, 0, "5:00", ""},
    {"thirty minutes away fill up", 0, "4", "59", "2026-01-01 12:00:00", "30m", 5, 5, 0, "5:00",
     ""},
    {"hours away fill up", 1, "4", "59", "2026-01-01 12:00:00", "3h", 5, 5, 0, "5:00", ""},
    {"days away fill up", 1, "4", "59", "2025-12-30 12:00:00", "", 5, 5, 0, "5:00", ""},
    {"clock set back thirty minutes fills up", 2, "3", "0", "2026-01-01 12:30:00", "", 5, 5, 0,
     "5:00", ""},
    {"clock set back ten minutes counts as ten away", 2, "3", "30", "2026-01-01 12:10:00.500000",
     "", 3, 1, 30, "1:30", ""},
    {"first step after full lives reads 5:00", 4, "4", "60", "2026-01-01 12:00:00", "", 4, 4, 60,
     "5:00", ""},
    {"minute not an integer: a fresh step", 3, "x", "30", "2026-01-01 12:00:00", "1m", 3, 3, 60,
     "4:00",
     "UIStart: the saved countdown \"x\":\"30\" is not a refill step; starting a fresh one (4:60)"},
    {"second with a fraction: a fresh step", 3, "2", "2.5", "2026-01-01 12:00:00", "1m", 3, 3, 60,
     "4:00",
     "UIStart: the saved countdown \"2\":\"2.5\" is not a refill step; starting a fresh one "
     "(4:60)"},
    {"second out of range: a fresh step", 3, "2", "999999999999", "2026-01-01 12:00:00", "", 3, 4,
     60, "5:00",
     "UIStart: the saved countdown \"2\":\"999999999999\" is not a refill step; starting a fresh "
     "one (4:60)"},
    {"date unreadable: no time away", 3, "2", "30", "yesterday", "7m", 3, 2, 30, "2:30",
     "UIStart: the stored time \"yesterday\" is not a date; counting the time away from now"},
};

// GoogleTest finds this function by the type of its argument, so it has to stay in the namespace
// of Refill. Failures then show the row's name instead of raw bytes.
void PrintTo(const Refill& c, std::ostream* os) {
  *os << c.name;
}

class MenuRefill : public ::testing::TestWithParam<Refill> {};

TEST_P(MenuRefill, CreditsTheTimeAway) {
  const Refill& c = GetParam();
  // The store is filled before the first frame because the menu reads these keys when it starts.
  // Minute and second are stored as quoted strings, so that rows can hold values that are not
  // numbers.
  std::string script = "pref int HeartNum " + std::to_string(c.lives) + "\n" +
                       "pref string minute \"" + c.minute + "\"\n" + "pref string second \"" +
                       c.second + "\"\n" + "pref string offTime \"" + c.offTime + "\"\n";
  // The clock moves after offTime is set and before the menu starts, so the menu sees the
  // difference as time away. Rows without an advance get their difference from offTime itself,
  // such as a date two days back.
  if (*c.away) script += std::string("advance-clock ") + c.away + "\n";
  script += R"(
frames 2
dump $M UIStart.minuteTimer UIStart.secondTimer
dump $C/Top/Time
dump $C/Top/Count
expect pref HeartNum == )" +
            std::to_string(c.wantLives) + "\n";
  const ScriptRun r = runScript(script);
  ASSERT_EQ(r.status, 0) << r.errors;
  // The timers are read as well as the shown text, because the text hides fractions: it reads 4:60
  // while the second timer already stands at about 59.97.
  const Json timers = r.dump(kMenu);
  EXPECT_EQ(timers["UIStart.minuteTimer"].get<int>(), c.wantMinute);
  // One frame tick (1/30 s) has already run; with five lives the tick holds 0.
  const float tick = c.wantLives >= 5 ? 0.0f : 1.0f / 30.0f;
  EXPECT_NEAR(timers["UIStart.secondTimer"].get<float>(), c.wantSecond - tick, 1e-3);
  EXPECT_EQ(textAt(r, kCenter + "/Top/Time"), c.wantText);
  EXPECT_EQ(textAt(r, kCenter + "/Top/Count"), std::to_string(c.wantLives));
  if (*c.wantLog) {
    EXPECT_TRUE(r.logged(c.wantLog)) << "expected the log line: " << c.wantLog;
  }
}

// GoogleTest accepts only letters, digits and underscores in a test name, so other characters
// become underscores: "hours away fill up" gives hours_away_fill_up. Names must also be unique, so
// two rows may not differ in punctuation alone. The cast is needed because isalnum is undefined
// for negative char values.
INSTANTIATE_TEST_SUITE_P(Table, MenuRefill, ::testing::ValuesIn(kRefills), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p)
    n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// The timer reads a step that starts at a full minute (the stored 4 and 60) as 5:00, never 4:60;
// the rest of the countdown reads as it runs.
TEST(MenuLives, CountdownTextShowsAFullMinuteAsTheNextOne) {
  const struct {
    int minutes;
    float seconds;
    const char* text;
  } cases[] = {
      {4, 60, "5:00"},   {0, 1, "0:01"},    {3, 59, "3:59"}, {4, 59.6f, "5:00"},
      {2, 0.4f, "2:00"}, {3, 9.5f, "3:10"}, {0, 60, "1:00"}, {5, 0, "5:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.minutes) + " and " + std::to_string(c.seconds));
    EXPECT_EQ(UIStart::countdownText(c.minutes, c.seconds), c.text);
  }
}

// The refill countdown runs on real time. A pause of the game (its window left: no frames, the
// clock goes on) while the menu is on screen leaves the lives and the countdown as the menu
// left open for that long would have them; the short pauses are also played out frame by frame
// to show that. A pause in a level is time away from the menu, credited when it starts again.
// Either way, coming back to the menu once more gives nothing again. Three lives at 2:30 to go
// when the menu starts; after the pause one more frame runs.
struct Pause {
  const char* name;
  const char* length;
  bool playOut;  // also let the menu stay open that long, frame by frame
  int menuLives;
  int menuMinute;
  float menuSecond;
  const char* menuText;
  int levelLives;
  const char* levelText;
};

void PrintTo(const Pause& c, std::ostream* os) {
  *os << c.name;
}

const Pause kPauses[] = {
    {"one second", "1s", true, 3, 2, 28.93f, "2:29", 3, "2:28"},
    {"four minutes fifty nine", "4m59s", true, 4, 2, 25.93f, "2:26", 3, "1:30"},
    {"twenty five minutes", "25m", false, 5, 5, 0, "5:00", 5, "5:00"},
    {"three hours", "3h", false, 5, 5, 0, "5:00", 5, "5:00"},
};

class LivesPause : public ::testing::TestWithParam<Pause> {};

TEST_P(LivesPause, CountsAsRealTimeOnTheMenuAndInALevel) {
  const Pause& c = GetParam();
  const std::string setup = R"(pref int HeartNum 3
pref string minute 2
pref string second 30
pref string offTime "2026-01-01 12:00:00"
frames 2
)";
  const std::string look = R"(frames 1
dump $M UIStart.minuteTimer UIStart.secondTimer
dump $C/Top/Time
dump $C/Top/Count
)";
  const std::string again = "restart\nframes 3\ndump $C/Top/Count\n";
  struct Way {
    const char* name;
    std::string script;
    int lives;
    const char* text;
  };
  std::vector<Way> ways = {
      {"paused on the menu", setup + "advance-clock " + c.length + "\n" + look + again, c.menuLives,
       c.menuText},
      {"paused in a level",
       setup + "call $M UIStart ClickStart\nframes 2\ndestroy /Canvas/UIFight\nadvance-clock " +
           c.length + "\nload UIStart\nframes 1\n" + look + again,
       c.levelLives, c.levelText},
  };
  if (c.playOut)
    ways.push_back(
        {"the menu left open", setup + "wait " + c.length + "\n" + look, c.menuLives, c.menuText});
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const ScriptRun r = runScript(way.script);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(textAt(r, kCenter + "/Top/Count"), std::to_string(way.lives));
    EXPECT_EQ(textAt(r, kCenter + "/Top/Time"), way.text);
    if (std::string(way.name) != "paused in a level") {
      const Json timers = r.dump(kMenu);
      EXPECT_EQ(timers["UIStart.minuteTimer"].get<int>(), c.menuMinute);
      EXPECT_NEAR(timers["UIStart.secondTimer"].get<float>(), c.menuSecond, 0.25);
    }
    // Nothing is credited a second time when the menu comes back.
    if (way.script.find("restart") != std::string::npos) {
      EXPECT_EQ(textAt(r, kCenter + "/Top/Count", 1), std::to_string(way.lives));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LivesPause, ::testing::ValuesIn(kPauses), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p)
    n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST(MenuLives, CountdownAddsALifeEveryFiveMinutesUpToFive) {
  // Three lives and a fresh step: 4:60 takes 60 + 4 * 59 s, every later step 5 * 59 s.
  const ScriptRun r = runScript(R"(
pref int HeartNum 3
pref string minute 4
pref string second 60
frames 2
)" + dumpHearts() + R"(
wait 295s
expect pref HeartNum == 3
wait 2s
expect pref HeartNum == 4
expect log 5分钟结束
)" + dumpHearts() + R"(
dump $C/Top/Count
wait 296s
expect pref HeartNum == 5
wait 20m
expect pref HeartNum == 5
dump $C/Top/Count
dump $C/Top/Time
dump $C/Top/TimerRing
)" + dumpHearts());
  ASSERT_EQ(r.status, 0) << r.errors;
  // One line for the life from three to four and one for four to five. The twenty minutes that
  // follow must add none, since the countdown stands still at five lives.
  EXPECT_EQ(r.countLog("5分钟结束"), 2);
  // Index 0 is the round of hearts before the wait, 1 the one after the first new life and 2 the
  // one at the end.
  EXPECT_EQ(activeHearts(r, 0), 3);
  EXPECT_EQ(activeHearts(r, 1), 4);
  // The count of four alone would not tell which heart was lit; the new one has to be the fourth.
  EXPECT_TRUE(activeAt(r, kCenter + "/Top/Hearts/heart4", 1));
  EXPECT_EQ(activeHearts(r, 2), 5);
  EXPECT_EQ(textAt(r, kCenter + "/Top/Count", 0), "4");
  EXPECT_EQ(textAt(r, kCenter + "/Top/Count", 1), "5");
  EXPECT_EQ(textAt(r, kCenter + "/Top/Time"), "5:00");
  EXPECT_EQ(r.dump(kCenter + "/Top/TimerRing")["image"]["fill"].get<double>(), 0.0);
}

TEST(MenuLives, ProgressRingShowsHowFarTheStepHasRun) {
  // 100 s into a 4:59 step: a minute and about 41 s of the five minutes have run.
  const ScriptRun r = runScript(R"(
pref int HeartNum 2
pref string minute 4
pref string second 59
frames 2
wait 100s
dump $C/Top/TimerRing
dump $C/Top/Time
)");
  ASSERT_EQ(r.status, 0) << r.errors;
  // A minute after the first change runs from 59, so 100 s use up the 59 s of minute 4 and 41 s of
  // minute 3, leaving 3:18. That is one whole minute and (60 - 18) / 60 = 0.7 of the next, and 1.7
  // of five gives a fill of 0.34. The tolerance covers the few frames around the wait.
  EXPECT_NEAR(r.dump(kCenter + "/Top/TimerRing")["image"]["fill"].get<double>(),
              ((60 - 18.0) / 60 + 1) / 5, 5e-3);
  EXPECT_EQ(textAt(r, kCenter + "/Top/Time"), "3:18");
}

// The first restart closes the menu with a step pending, so minute, second and the time of leaving
// are kept. The second closes it with nine lives, which counts as full: no time of leaving may
// remain, and a fresh step of 4:60 is stored for when a life is next spent.
TEST(MenuLives, LeavingSavesTheClockAndComingBackCreditsIt) {
  // Three lives at 2:30 when the app closes; back 7 minutes 10 seconds later.
  const ScriptRun r = runScript(R"(
pref int HeartNum 3
pref string minute 2
pref string second 30
frames 2
restart
expect pref minute == 2
expect pref second == 29
advance-clock 7m10s
frames 2
expect pref HeartNum == 4
dump $C/Top/Time
pref int HeartNum 9
restart
expect nopref offTime
expect pref minute == 4
expect pref second == 60
)");
  ASSERT_EQ(r.status, 0) << r.errors;
  // Left at 2:29.97 ("29" saved): one life and 3:19 on the clock.
  EXPECT_EQ(textAt(r, kCenter + "/Top/Time"), "3:19");
}

TEST(MenuLives, AMenuClosedBeforeItStartedLeavesThePendingStepAndTheTimeAway) {
  // Three lives, left at 2:30 two minutes before this run; the app closes one frame after boot,
  // before the menu has read any of it, and comes back at once.
  const ScriptRun r = runScript(R"(
pref int HeartNum 3
pref string minute 2
pref string second 30
pref string offTime "2026-01-01 11:58:00.000000"
frames 1
restart
expect pref minute == 2
expect pref second == 30
expect pref offTime == "2026-01-01 11:58:00.000000"
frames 3
dump $C/Top/Time
)");
  ASSERT_EQ(r.status, 0) << r.errors;
  // Two minutes away from 2:30: half a minute of the step is left.
  EXPECT_EQ(textAt(r, kCenter + "/Top/Time"), "0:30");
  // Holds because the script's own pref lines do not appear as store events; what is counted here
  // is what the game wrote.
  EXPECT_TRUE(r.prefSets("HeartNum").empty());  // no life came or went
}

// Without a life the start button is greyed and says, in the player's language, when the next
// life comes; a tap on it still starts nothing, and the life the countdown gives back lets the run
// start on the button as the template drew it.
struct NoLife {
  // The names in shown and hidden are children of the start button. The test joins them to $C
  // inside the script and to kCenter when it reads the dumps back.
  const char* language;
  const char* shown;   // the next-life line of that language
  const char* hidden;  // the other one
  const char* prefix;
};

class MenuNoLife : public ::testing::TestWithParam<NoLife> {};

TEST_P(MenuNoLife, StartButtonIsGreyedAndCountsDownToTheNextLife) {
  const NoLife& c = GetParam();
  const std::string line = "$C/StartBtn/" + std::string(c.shown);
  const std::string other = "$C/StartBtn/" + std::string(c.hidden);
  // The step has 20 s left: the first wait brings it to 0:10, and the second runs past its end, so
  // the life is there before the second click. The first click comes while there are no lives and
  // must leave the menu and the count as they were.
  const ScriptRun r = runScript("language " + std::string(c.language) + R"(
pref int HeartNum 0
pref string minute 0
pref string second 20
frames 2
click $C/StartBtn
frames 2
expect panel UIStart
expect pref HeartNum == 0
expect active )" + line + R"(
expect inactive )" + other + R"(
dump $C/StartBtn Image.sprite
dump )" + line + R"(
wait 10s
dump )" + line + R"(
wait 20s
expect pref HeartNum == 1
expect inactive )" + line + R"(
dump $C/StartBtn Image.sprite
click $C/StartBtn
)");
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string at = kCenter + "/StartBtn";
  EXPECT_EQ(r.dump(at, 0)["Image.sprite"], "btn_wide_off");
  EXPECT_EQ(textAt(r, at + "/" + c.shown, 0), std::string(c.prefix) + "0:20");
  EXPECT_EQ(textAt(r, at + "/" + c.shown, 1), std::string(c.prefix) + "0:10");
  EXPECT_EQ(r.dump(at, 1)["Image.sprite"], "btn_wide_red");
  EXPECT_TRUE(r.askedFor("UIFight")) << "the countdown's life lets the run start";
  // Each start of a run stores the life, so a single entry shows that the click on the grey button
  // began nothing.
  EXPECT_EQ(r.prefSets("SurplusLife").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Languages, MenuNoLife,
                         ::testing::Values(NoLife{"en", "NextLife_en", "NextLife_cn",
                                                  "Next life in "},
                                           NoLife{"zh", "NextLife_cn", "NextLife_en", "下一条命 "}),
                         [](const auto& info) { return std::string(info.param.language); });

// --- the hero carousel ---

TEST(MenuHeroes, ArrowsWrapBothWaysAndChangeTheShownHeroOnly) {
  // ChoiceHero goes from 1 to 6, back to 1 and then to 3, while finalHero stays 1. The head frame
  // and the walking figure follow finalHero, so they must not move with the arrows. Index 0 of a
  // hero's dumps is taken after the left arrow, index 1 after the first right arrow.
  const std::string hero = kCenter + "/HeroChoice/Heroes/Hero";
  const ScriptRun r = runScript(R"(
frames 2
call $M UIStart ClickTriangleLeft
expect pref ChoiceHero == 6
dump $C/HeroChoice/Heroes/Hero6
dump $C/HeroChoice/Heroes/Hero1
call $M UIStart ClickTriangleRight
expect pref ChoiceHero == 1
dump $C/HeroChoice/Heroes/Hero6
dump $C/HeroChoice/Heroes/Hero1
call $M UIStart ClickTriangleRight
call $M UIStart ClickTriangleRight
expect pref ChoiceHero == 3
expect pref finalHero == 1
dump $C/HeadFrames/Frame1
dump $C/Killers/Killer1
)");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(activeAt(r, hero + "6", 0));
  EXPECT_FALSE(activeAt(r, hero + "1", 0));
  EXPECT_FALSE(activeAt(r, hero + "6", 1));
  EXPECT_TRUE(activeAt(r, hero + "1", 1));
  EXPECT_TRUE(activeAt(r, kCenter + "/HeadFrames/Frame1")) << "the arrows leave the confirmed hero";
  EXPECT_TRUE(activeAt(r, kCenter + "/Killers/Killer1"));
}

TEST(MenuHeroes, ConfirmChoosesTheHeroAndEveryMenuStartShowsItAgain) {
  const std::string heroes = kCenter + "/HeroChoice/Heroes/Hero";
  // The ten frames let the hero panel slide in before its arrows are clicked. Two steps from hero
  // 1 confirm hero 3; two more only browse to 5. After the restart ChoiceHero must be 3 again,
  // taken from the confirmed hero and not from the last one looked at.
  const ScriptRun r = runScript(R"(
frames 2
click $C/HeroBtn
frames 10
click $C/HeroChoice/ArrowRight
click $C/HeroChoice/ArrowRight
click $C/HeroChoice/Confirm
frames 2
expect pref finalHero == 3
dump $C/HeadFrames/Frame3
dump $C/HeadFrames/Frame1
dump $C/Killers/Killer3
dump $C/Killers/Killer1
click $C/HeroChoice/ArrowRight
click $C/HeroChoice/ArrowRight
expect pref ChoiceHero == 5
restart
frames 3
expect pref ChoiceHero == 3
dump $C/HeroChoice/Heroes/Hero3
dump $C/HeroChoice/Heroes/Hero5
dump $C/Killers/Killer3
click $C/StartBtn
)");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(activeAt(r, kCenter + "/HeadFrames/Frame3"));
  EXPECT_FALSE(activeAt(r, kCenter + "/HeadFrames/Frame1"));
  const Json killer = r.dump(kCenter + "/Killers/Killer3");
  EXPECT_TRUE(killer.value("active", false));
  EXPECT_EQ(killer["animator"]["state"], "Walk") << "the confirmed hero walks in place";
  EXPECT_FALSE(activeAt(r, kCenter + "/Killers/Killer1"));
  EXPECT_TRUE(activeAt(r, heroes + "3"));
  EXPECT_FALSE(activeAt(r, heroes + "5"));
  // Index 1 is the dump taken after the restart, so the walk has to begin from the stored hero
  // alone, without a new confirmation.
  EXPECT_EQ(r.dump(kCenter + "/Killers/Killer3", 1)["animator"]["state"], "Walk");
  EXPECT_TRUE(r.askedFor("UIFight_ChoiceClown"));
}

struct HeroPanel {
  int finalHero;
  const char* panel;
};

void PrintTo(const HeroPanel& c, std::ostream* os) {
  *os << c.finalHero << " -> " << c.panel;
}

class MenuStart : public ::testing::TestWithParam<HeroPanel> {};

TEST_P(MenuStart, StartsTheLevelOfTheConfirmedHeroWithTheRunFlagsSet) {
  const auto& c = GetParam();
  // The flags are read before the level's own start can change them.
  const ScriptRun r = runScript("pref int finalHero " + std::to_string(c.finalHero) + R"(
set static UIStart.skeleton 4
set static TimerManager.stopGameCount 3
set static UIPalace.isHadMeetPrincess true
frames 2
call $M UIStart ClickStart
dump static UIStart.isCanPlay UIStart.isStartPlay UIStart.isNewGame UIStart.skeleton TimerManager.isHadJudge TimerManager.isCanWin TimerManager.stopGameCount TimerManager.isOnce UIPalace.isHadMeetPrincess
frames 1
expect gone UIStart
)");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(r.askedFor(c.panel)) << c.panel;
  // The static fields are dumped under the path "static", keyed by class and field name.
  const Json flags = r.dump("static");
  EXPECT_EQ(flags["UIStart.isCanPlay"], true);
  EXPECT_EQ(flags["UIStart.isStartPlay"], true);
  EXPECT_EQ(flags["UIStart.isNewGame"], true);
  EXPECT_EQ(flags["UIStart.skeleton"], 0);
  EXPECT_EQ(flags["TimerManager.isHadJudge"], true);
  EXPECT_EQ(flags["TimerManager.isCanWin"], false);
  EXPECT_EQ(flags["TimerManager.stopGameCount"], 0);
  EXPECT_EQ(flags["TimerManager.isOnce"], true);
  EXPECT_EQ(flags["UIPalace.isHadMeetPrincess"], false);
}

// The panel names serve as test names unchanged, which works because they hold nothing but letters
// and underscores. A panel with a space in its name would need the cleaning that the refill table
// does.
INSTANTIATE_TEST_SUITE_P(
    HeroTable, MenuStart,
    ::testing::Values(HeroPanel{1, "UIFight"}, HeroPanel{2, "UIFight_ChoiceYellow"},
                      HeroPanel{3, "UIFight_ChoiceClown"}, HeroPanel{4, "UIFight_ChoiceBadWaiter"},
                      HeroPanel{5, "UIFight_ChoiceFreak"}, HeroPanel{6, "UIFight_ChoiceWizard"}),
    [](const auto& info) { return std::string(info.param.panel); });

TEST(MenuStartRun, MenuStartResetsTheRunFlags) {
  // Each of the four flags is set to the opposite of the value expected after the menu's start, so
  // one that the start leaves alone makes the test fail.
  const ScriptRun r = runScript(R"(
set static UIStart.isCanPlay true
set static UIStart.isNewGame true
set static UIStart.isHaveLoadRed false
set static TimerManager.isWin true
frames 2
expect field static UIStart.isCanPlay == false
expect field static UIStart.isNewGame == false
expect field static UIStart.isHaveLoadRed == true
expect field static TimerManager.isWin == false
expect inactive /Canvas/BGAll
expect inactive /Canvas/bgAllGolden
)");
  ASSERT_EQ(r.status, 0) << r.errors;
}

// --- erasing progress ---

TEST(MenuErase, TheResetControlAsksFirstAndAStartAfterwardsPlaysTheFirstHero) {
  // Declining must keep the stored hero. Accepting removes the keys, and a missing HeartNum then
  // counts as no lives, not as the fifteen of a fresh data folder. A step takes just under five
  // minutes, so waiting 5m brings the first life. With finalHero gone the start reads 0 and falls
  // back to hero 1, as the logged line says.
  const ScriptRun r = runScript(R"(
pref int finalHero 4
frames 2
click $C/ResetBtn
expect active $C/ResetDialog
click $C/ResetDialog/Box/No
expect inactive $C/ResetDialog
expect pref finalHero == 4
click $C/ResetBtn
click $C/ResetDialog/Box/Yes
expect inactive $C/ResetDialog
expect nopref finalHero
expect nopref HeartNum
dump $C/Top/Count
)" + dumpHearts() + R"(
# The countdown gives the first life back; then a run can start.
wait 5m
expect pref HeartNum == 1
click $C/StartBtn
)");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(textAt(r, kCenter + "/Top/Count"), "0");
  EXPECT_EQ(activeHearts(r), 0);
  EXPECT_TRUE(r.askedFor("UIFight"));
  EXPECT_FALSE(r.askedFor("UIFight_ChoiceBadWaiter"));
  EXPECT_TRUE(r.logged("UIStart: no confirmed hero (0); starting hero 1"));
}

// --- the story collection ---

TEST(MenuStories, StoredEndingsUnlockTheirButtonsForTheWholeProcess) {
  // Built once and used twice in the script, so index 0 of a lock's dumps belongs to the first
  // menu and index 1 to the one loaded after the first was destroyed.
  std::string locks;
  for (int n = 1; n <= 14; ++n)
    locks += "dump $C/StoryCollect/Stories/Story" + std::to_string(n) + "/Lock\n";
  // Story 5 is stored as 2 to show that the value 1 unlocks an ending and not just any value above
  // zero. Its lock has to stay up along with those of the endings without a stored value.
  const ScriptRun r = runScript(R"(
pref int isCanStory3 1
pref int isCanStory14 1
pref int isCanStory5 2
frames 2
)" + locks + R"(
expect field static TimerManager.isCanStory3 == true
expect field static TimerManager.isCanStory5 == false
call $M UIStart MieBa
destroy $M
frames 1
load UIStart
frames 2
)" + locks);
  ASSERT_EQ(r.status, 0) << r.errors;
  for (std::size_t menu = 0; menu < 2; ++menu) {
    for (int n = 1; n <= 14; ++n) {
      const std::string lock =
          kCenter + "/StoryCollect/Stories/Story" + std::to_string(n) + "/Lock";
      // An active lock object means a locked ending, so false is expected for 3 and 14 alone.
      EXPECT_EQ(activeAt(r, lock, menu), n != 3 && n != 14) << lock << " in menu " << menu + 1;
    }
  }
}

// --- the slide panels and the back key ---

struct Slide {
  // The method called to open the panel and, called again, to close it.
  const char* op;
  const char* panel;
  const char* backdrop;
  // The menu's field that is true while the panel is out. It is read right after the second call,
  // when a toggle that was not ignored would already have turned it back.
  const char* flag;
  // The x at which the closed panel comes to rest. Both panels rest at 0 when open.
  float closedX;
};

void PrintTo(const Slide& c, std::ostream* os) {
  *os << c.panel;
}

class MenuSlide : public ::testing::TestWithParam<Slide> {};

TEST_P(MenuSlide, ASecondClickWhileMovingIsIgnoredAndTheBackKeyWaitsForTheClose) {
  const Slide& c = GetParam();
  // Both the opening and the closing call are repeated three frames later, in mid-slide, and the
  // ten frames after that let the movement end. The back key is tried once with the panel out,
  // where no quit dialog may appear, and once after it has closed, where it must.
  std::string script = R"(
frames 2
call $M UIStart {op}
frames 3
call $M UIStart {op}
dump $M UIStart.{flag}
frames 10
dump $C/{panel}
dump $C/{backdrop}
back
frames 2
expect inactive $C/QuitDialog
call $M UIStart {op}
frames 3
call $M UIStart {op}
frames 10
dump $C/{panel}
dump $M UIStart.{flag}
back
frames 2
expect active $C/QuitDialog
)";
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{op}", c.op},
                                   {"{flag}", c.flag},
                                   {"{panel}", c.panel},
                                   {"{backdrop}", c.backdrop}}) {
    // The search resumes at the start of the inserted value, which ends because none of the values
    // contains a key in braces.
    for (auto at = script.find(key); at != std::string::npos; at = script.find(key, at))
      script.replace(at, key.size(), value);
  }
  const ScriptRun r = runScript(script);
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string panel = kCenter + "/" + c.panel;
  const std::string flag = std::string("UIStart.") + c.flag;
  EXPECT_TRUE(r.dump(kMenu, 0)[flag].get<bool>());
  EXPECT_FLOAT_EQ(r.dump(panel, 0)["pos"][0].get<float>(), 0) << "open, moved once";
  EXPECT_TRUE(activeAt(r, kCenter + "/" + c.backdrop));
  // Had the repeated closing call been taken, the panel would be on its way out again and not at
  // its closed place.
  EXPECT_FLOAT_EQ(r.dump(panel, 1)["pos"][0].get<float>(), c.closedX) << "closed again";
  EXPECT_FALSE(r.dump(kMenu, 1)[flag].get<bool>());
  // The back key over an open panel does nothing; once it is closed the game asks first, and
  // nothing has reached the host.
  const std::vector<int> items = r.items();
  // 25 is the code that the Yes row of MenuQuit expects when the game is left. Showing the dialog
  // alone must not send it.
  EXPECT_EQ(std::count(items.begin(), items.end(), 25), 0);
}

INSTANTIATE_TEST_SUITE_P(Panels, MenuSlide,
                         ::testing::Values(Slide{"ClickHeroChoice", "HeroChoice", "HeroBG",
                                                 "isHadClickHero", -1041},
                                           Slide{"ClickStoryCollect", "StoryCollect", "StoryBG",
                                                 "isHadClickStory", 975}),
                         [](const auto& info) { return std::string(info.param.panel); });

// --- what the desktop host does with the menu's item codes ---

// The back key on the main view asks before the game is left: back again or "no" closes the
// dialog and the menu goes on; "yes" ends the game (on a desktop) with the refill clock saved.
struct Quit {
  const char* name;
  const char* then;  // what the player does with the dialog up, and what must hold after
  bool leaves;
};

void PrintTo(const Quit& c, std::ostream* os) {
  *os << c.name;
}

class MenuQuit : public ::testing::TestWithParam<Quit> {};

TEST_P(MenuQuit, TheBackKeyAsksBeforeTheGameIsLeft) {
  const Quit& c = GetParam();
  // The part common to the rows ends with the dialog up; the row's own script follows. The lives
  // are set to three so that a refill step is running, which gives the Yes row a minute to find in
  // the store.
  const ScriptRun r = runScript(std::string(R"(
pref int HeartNum 3
frames 2
back
frames 1
expect active $C/QuitDialog
expect panel UIStart
)") + c.then);
  ASSERT_EQ(r.status, 0) << r.errors;
  // The complete list is compared: 0 is sent by the menu's start, and 25 may follow only when the
  // player confirms. The other rows run on past the closed dialog, so a late code would be
  // noticed.
  const std::vector<int> expected = c.leaves ? std::vector<int>{0, 25} : std::vector<int>{0};
  EXPECT_EQ(r.items(), expected);
  EXPECT_EQ(r.logged("host: the back key on the menu ends the game"), c.leaves);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MenuQuit,
    ::testing::Values(Quit{"BackAgain",
                           "back\nframes 2\nexpect inactive $C/QuitDialog\n"
                           "frames 30\nexpect panel UIStart\n",
                           false},
                      Quit{"No",
                           "click $C/QuitDialog/Box/No\nframes 2\n"
                           "expect inactive $C/QuitDialog\nframes 30\nexpect panel UIStart\n",
                           false},
                      Quit{"Yes",
                           "click $C/QuitDialog/Box/Yes\nframes 2\nexpect gone UIStart\n"
                           "expect pref minute == 4\n",
                           true},
                      // Another dialog up: the back key closes it and asks nothing.
                      Quit{"OverTheEraseDialog",
                           "back\nframes 1\nclick $C/ResetBtn\nexpect active $C/ResetDialog\n"
                           "back\nframes 2\nexpect inactive $C/ResetDialog\n"
                           "expect inactive $C/QuitDialog\nexpect pref HeartNum == 3\n",
                           false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuHost, ShareSendsItsCodeAndSaysTheTextIsOnTheClipboard) {
  // The second click comes about a second after the first. The toast must still be up 1.5 s after
  // it, which is 2.5 s after the first click, and gone another second later. So the second click
  // starts the toast's time anew instead of letting the first one end it.
  const ScriptRun r = runScript(R"(
frames 2
expect inactive $C/ShareToast
click $C/ShareBtn
frames 2
expect panel UIStart
expect active $C/ShareToast
wait 1s
click $C/ShareBtn
wait 1.5s
expect active $C/ShareToast
wait 1s
expect inactive $C/ShareToast
)");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.items(), (std::vector<int>{0, 43, 43}));
  int told = 0;
  // Adds one for each matching message, so every click must be answered by its own notice to the
  // menu, also while the toast is still up.
  for (const auto& e : r.of("message"))
    told += e.value("object", "") == "UIStart" && e.value("operation", "") == "OnShareCopied";
  EXPECT_EQ(told, 2);
  // Counts creations over the whole trace: sharing works through the toast inside the menu and may
  // not bring up a panel of its own.
  std::size_t panels = 0;
  for (const auto& e : r.of("panel")) panels += e.value("op", "") == "create";
  EXPECT_EQ(panels, 0u);
}

}  // namespace
