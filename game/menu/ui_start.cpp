/*
 * Drives the main menu: the refill countdown for lives, the hero carousel, two sliding panels, the
 * story collection and the launch of a run. Lives, the hero choice and the unlocked stories are
 * kept in the preference store, and the handlers read them from there afresh. At the start the
 * time away is credited and the run flags are reset; the frame update then advances the countdown
 * and refreshes the start button, and destruction saves the countdown for the next menu. The
 * static flags outlive the menu and are shared with the levels, so ClickStart sets them anew
 * before it hands over to a level.
 */
#include "game/menu/ui_start.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "engine/anim/animator.h"
#include "engine/anim/tween.h"
#include "engine/core/clock.h"
#include "engine/core/statics.h"
#include "engine/core/world.h"
#include "engine/io/prefs/pref_store.h"
#include "engine/ui/ui.h"
#include "game/host/send_to_android.h"
#include "game/levels/level_common.h"
#include "game/menu/menu_controls.h"
#include "game/menu/new_stories.h"
#include "game/menu/story_found.h"
#include "game/sound/audio_source_manager.h"
#include "game/startup/prefabs.h"
#include "game/world/bg_scroll.h"
#include "game/world/timer_manager.h"
#include "game/world/ui_palace.h"

bool UIStart::isCanPlay = false;
bool UIStart::isStartPlay = false;
bool UIStart::isNewGame = false;
bool UIStart::isHadBody = false;
bool UIStart::isHaveLoadRed = true;
bool UIStart::isHadDrink = false;
int UIStart::skeleton = 0;
// Raised by the first StoryOpen of the process; until then markNewStories marks nothing.
bool UIStart::storiesRead_ = false;

// The quoted names are how fields and handlers are reached from outside the code. A member may be
// renamed freely as long as its text here stays the same.
LB_REGISTER(UIStart, lb::Component) {
  b.field("heart", &UIStart::heart)
      .field("heartCount", &UIStart::heartCount)
      .field("heartRed", &UIStart::heartRed)
      .field("timeText", &UIStart::timeText)
      .field("minuteTimer", &UIStart::minuteTimer)
      .field("secondTimer", &UIStart::secondTimer)
      .field("button_cn", &UIStart::button_cn)
      .field("button_en", &UIStart::button_en)
      .field("tittle_cn", &UIStart::tittle_cn)
      .field("tittle_en", &UIStart::tittle_en)
      .field("herochoice_cn", &UIStart::herochoice_cn)
      .field("herochoice_en", &UIStart::herochoice_en)
      .field("storychoice_cn", &UIStart::storychoice_cn)
      .field("storychoice_en", &UIStart::storychoice_en)
      .field("heroPurchasedBtn", &UIStart::heroPurchasedBtn)
      .field("bg", &UIStart::bg)
      .field("heroChoice", &UIStart::heroChoice)
      .field("storyCollect", &UIStart::storyCollect)
      .field("heroBG", &UIStart::heroBG)
      .field("storyBG", &UIStart::storyBG)
      .field("Center", &UIStart::Center)
      .field("heroAll", &UIStart::heroAll)
      .field("headFrame", &UIStart::headFrame)
      .field("killerAll", &UIStart::killerAll)
      .field("lock1", &UIStart::lock1)
      .field("lock2", &UIStart::lock2)
      .field("lock3", &UIStart::lock3)
      .field("lock4", &UIStart::lock4)
      .field("lock5", &UIStart::lock5)
      .field("lock6", &UIStart::lock6)
      .field("lock7", &UIStart::lock7)
      .field("lock8", &UIStart::lock8)
      .field("lock9", &UIStart::lock9)
      .field("lock10", &UIStart::lock10)
      .field("lock11", &UIStart::lock11)
      .field("lock12", &UIStart::lock12)
      .field("lock13", &UIStart::lock13)
      .field("lock14", &UIStart::lock14)
      .field("video1", &UIStart::video1)
      .field("video2", &UIStart::video2)
      .field("video3", &UIStart::video3)
      .field("video4", &UIStart::video4)
      .field("video5", &UIStart::video5)
      .field("video6", &UIStart::video6)
      .field("video7", &UIStart::video7)
      .field("video8", &UIStart::video8)
      .field("video9", &UIStart::video9)
      .field("video10", &UIStart::video10)
      .field("video11", &UIStart::video11)
      .field("video12", &UIStart::video12)
      .field("video13", &UIStart::video13)
      .field("video14", &UIStart::video14)
      .field("replay", &UIStart::replay)
      .field("newMarks", &UIStart::newMarks)
      .field("storyNewMark", &UIStart::storyNewMark)
      .field("storyCounts", &UIStart::storyCounts)
      .field("isHadClickHero", &UIStart::isHadClickHero)
      .field("isHadClickStory", &UIStart::isHadClickStory)
      .field("OldChoicePos", &UIStart::OldChoicePos)
      .field("OldStoryPos", &UIStart::OldStoryPos)
      .field("clickClip", &UIStart::clickClip)
      .field("overlays", &UIStart::overlays)
      .field("quitDialog", &UIStart::quitDialog)
      .field("shareToast", &UIStart::shareToast)
      .field("startPlate", &UIStart::startPlate)
      .field("startPlateOff", &UIStart::startPlateOff)
      .field("nextLife_cn", &UIStart::nextLife_cn)
      .field("nextLife_en", &UIStart::nextLife_en)
      .op("ClickStart", &UIStart::ClickStart)
      .op("ClickTriangleRight", &UIStart::ClickTriangleRight)
      .op("ClickTriangleLeft", &UIStart::ClickTriangleLeft)
      .op("ClickConfirm", &UIStart::ClickConfirm)
      .op("ClickHeroChoice", &UIStart::ClickHeroChoice)
      .op("ClickStoryCollect", &UIStart::ClickStoryCollect)
      .op("ClickStory1", &UIStart::ClickStory1)
      .op("ClickStory2", &UIStart::ClickStory2)
      .op("ClickStory3", &UIStart::ClickStory3)
      .op("ClickStory4", &UIStart::ClickStory4)
      .op("ClickStory5", &UIStart::ClickStory5)
      .op("ClickStory6", &UIStart::ClickStory6)
      .op("ClickStory7", &UIStart::ClickStory7)
      .op("ClickStory8", &UIStart::ClickStory8)
      .op("ClickStory9", &UIStart::ClickStory9)
      .op("ClickStory10", &UIStart::ClickStory10)
      .op("ClickStory11", &UIStart::ClickStory11)
      .op("ClickStory12", &UIStart::ClickStory12)
      .op("ClickStory13", &UIStart::ClickStory13)
      .op("ClickStory14", &UIStart::ClickStory14)
      .op("CloseReplay", &UIStart::CloseReplay)
      .op("StartRefresh", &UIStart::StartRefresh)
      .op("StartRefresh2", &UIStart::StartRefresh2)
      .op("ShareButton", &UIStart::ShareButton)
      .op("MieBa", &UIStart::MieBa)
      .op("ChoiceHero", &UIStart::ChoiceHero)
      .op("HeadChoice", &UIStart::HeadChoice)
      .op("StoryOpen", &UIStart::StoryOpen)
      .op("heartHave", &UIStart::heartHave)
      .op("QuitGame", &UIStart::QuitGame)
      .op("OnShareCopied", &UIStart::OnShareCopied);
}

void UIStart::registerStatics() {
  auto& s = lb::Statics::get();
  s.add("UIStart", "isCanPlay", &isCanPlay);
  s.add("UIStart", "isStartPlay", &isStartPlay);
  s.add("UIStart", "isNewGame", &isNewGame);
  s.add("UIStart", "isHadBody", &isHadBody);
  s.add("UIStart", "isHaveLoadRed", &isHaveLoadRed);
  s.add("UIStart", "isHadDrink", &isHadDrink);
  s.add("UIStart", "skeleton", &skeleton);
  s.add("UIStart", "storiesRead", &storiesRead_);
}

namespace {

constexpr int kFullLives = 5;
// A first start gives more lives than the refill ever reaches. A count of 15 is left alone and the
// countdown rests until it has dropped below five.
constexpr int kFirstLives = 15;
constexpr int kHeroCount = 6;
constexpr int kStoryCount = 14;
// How far the slide panels travel between their resting places.
constexpr float kHeroSlide = 1041;
// Both distances are added when a panel opens and subtracted when it closes, so the sign gives the
// direction of opening.
constexpr float kStorySlide = -975;
constexpr float kSlideSeconds = 0.2f;
// Applied once per update, whatever the frame time: from 0 the background reaches -2362 after 1181
// updates and is put back to 0.
constexpr float kBgStep = -2;
constexpr float kBgWrapAt = -2362;

// Lets the handlers pass scene references that may be null without testing them at each place.
void setActive(lb::Object* o, bool on) {
  if (o) o->setActive(on);
}

// A whole decimal integer and nothing else.
std::optional<long long> readInteger(const std::string& text) {
  long long v = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no leading blanks and stops at the first foreign character, so the end has to
  // be compared too: "4" is read, " 4" and "4x" are refused. A number too large for the type comes
  // back as an error.
  const auto [at, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || at != end || text.empty()) return std::nullopt;
  return v;
}

// Joins the anchored x and y with the z of the rect, the form in which the slide panels' resting
// places are kept.
lb::Vec3 anchored(const lb::Object& o) {
  const lb::Vec2 a = o.anchoredPosition();
  return {a.x, a.y, o.rect().anchoredPosition.z};
}

}  // namespace

// The parameter's hash is taken once here and used by HeadChoice to set the figures walking.
UIStart::UIStart() : Walk(lb::animatorHash("Walk")) {}

// Reads the store at each call, so a count changed by one method is seen at once by the next.
int UIStart::lives() const {
  return world().prefs().getInt("HeartNum");
}

// --- lives ---

void UIStart::showLives() {
  if (heartCount) heartCount->text = std::to_string(lives());
}

// With 3 lives the entries 0 to 2 are shown and the others hidden. The index is widened to a
// signed type so that a negative count hides them all instead of comparing as a huge number.
void UIStart::heartHave() {
  const int l = lives();
  for (std::size_t i = 0; i < heart.size(); ++i) setActive(heart[i], static_cast<long long>(i) < l);
}

// The presence of the key marks a store that has been used, not its value: a player who is down to
// 0 lives still has the key and gets nothing here.
void UIStart::firstLives() {
  auto& prefs = world().prefs();
  if (prefs.has("HeartNum")) return;
  prefs.setInt("HeartNum", kFirstLives);
  showLives();
  heartHave();
}

void UIStart::creditElapsedTime() {
  auto& prefs = world().prefs();
  long long l = lives();
  // Five or more lives need no refill. The timers are left as they are, because countdown sets
  // them to 5:00 for a full count.
  if (l > 4) return;
  const int64_t now = world().clock().nowMicros();
  // Without a stored time the count starts now, so the time away comes out as practically nothing.
  if (!prefs.has("offTime")) prefs.setString("offTime", lb::LocalClock::format(now));
  const std::string offText = prefs.getString("offTime");
  std::optional<int64_t> t0 = lb::LocalClock::parse(offText);
  if (!t0) {
    world().log("UIStart: the stored time \"" + offText +
                "\" is not a date; counting the time away from now");
    t0 = now;
  }
  // The distance between the two times is taken without its sign, so a clock that was set back
  // does not give a negative time away.
  const int64_t awayMicros = now >= *t0 ? now - *t0 : *t0 - now;
  const int64_t awaySeconds = awayMicros / 1000000;
  // Five missing lives at five minutes each need 25 minutes, so half an hour fills any count. The
  // timers need no value here, as countdown rewrites them for a full count.
  if (awaySeconds >= 30 * 60) {
    prefs.setInt("HeartNum", kFullLives);
    return;
  }
  const long long m = awaySeconds / 60;
  const long long s = awaySeconds % 60;

  const std::string minuteText = prefs.getString("minute");
  const std::string secondText = prefs.getString("second");
  std::optional<long long> minute = readInteger(minuteText);
  std::optional<long long> second = readInteger(secondText);
  // The saved countdown never leaves these ranges; anything else is a damaged store.
  if (!minute || !second || *minute < 0 || *minute > 5 || *second < 0 || *second > 60) {
    world().log("UIStart: the saved countdown \"" + minuteText + "\":\"" + secondText +
                "\" is not a refill step; starting a fresh one (4:60)");
    minute = 4;
    second = 60;
  }
  const long long M = *minute, S = *second;

  if (m > M) {
    const long long d = m - M;
    minuteTimer = static_cast<int>(4 - d % 4);
    l = std::clamp<long long>(l + d / 4, 0, kFullLives);
    prefs.setInt("HeartNum", static_cast<int32_t>(l));
  } else {
    minuteTimer = static_cast<int>(M - m);
  }
  // The count may have reached five just above; then the seconds no longer matter.
  if (l <= 4) {
    if (s > S) {
      // Borrows a minute: with 10 s left on the step and 30 s away, 60 - 30 + 10 = 40 s remain and
      // the minutes drop by one.
      secondTimer = static_cast<float>(60 - s + S);
      minuteTimer -= 1;
      // A borrow from minute 0 means that the step ran out while the player was away: the life is
      // stored and the minutes start again at 4. The count was at most 4, so it cannot pass five
      // here.
      if (minuteTimer < 0) {
        prefs.setInt("HeartNum", static_cast<int32_t>(l + 1));
        showLives();
        minuteTimer = 4;
      }
    } else {
      secondTimer = static_cast<float>(S - s);
    }
  }
}

void UIStart::countdown() {
  // The frame of the start has its time away counted by the start itself.
  if (world().frameCount() > clockReadFrame_) catchUpCountdown(world().realSecondsMissed());
  // Read after the missed time has been worked off, so that lives earned in it already count.
  const int l = lives();
  if (l >= kFullLives) {
    // A full count rests at 5:00 with an empty red fill.
    secondTimer = 0;
    minuteTimer = 5;
    if (heartRed) heartRed->fillAmount = 0;
  } else {
    secondTimer -= world().deltaTime();
    // The filled share of the five steps: 4:60 gives 0, 2:30 gives (0.5 + 2) / 5 = 0.5, and 0:00
    // gives 1.
    const float fill = ((60 - secondTimer) / 60 + static_cast<float>(4 - minuteTimer)) / 5;
    if (heartRed) heartRed->fillAmount = std::clamp(fill, 0.0f, 1.0f);
    if (secondTimer <= 0) countdownStep();
  }
  minuteTimer = std::clamp(minuteTimer, 0, 5);
  if (timeText) timeText->text = countdownText();
}

// Ends one step of the countdown. Minutes 4 to 1 each give way to the next lower one, and at
// minute 0 a life is added, so five calls make a life. Both callers make sure that fewer than five
// lives are held, since the count is raised here without an upper limit.
void UIStart::countdownStep() {
  if (minuteTimer > 0) {
    minuteTimer -= 1;
    secondTimer = 59;
    return;
  }
  const int l = lives();
  world().log("5分钟结束");
  secondTimer = 59;
  minuteTimer = 4;
  if (l <= 4) {
    // heartHave lights the hearts from the front of the list, so the first dark one is the next to
    // light. The loop stops there, because one step earns one life.
    for (lb::Object* h : heart) {
      if (h && !h->activeSelf()) {
        h->setActive(true);
        break;
      }
    }
  }
  world().prefs().setInt("HeartNum", l + 1);
  showLives();
}

// Works missed time off step by step, as if the countdown had run on. With 4:10 on the clock and
// 100 s missed, 10 s end the first step (3:59), 59 s the second (2:59), and the last 31 s leave
// 2:28.
void UIStart::catchUpCountdown(double seconds) {
  // Five steps make a life and at most five lives are missing; the bound only guards against a
  // store that refuses the new count.
  for (int steps = 0; steps < 7 * kFullLives && seconds > 0 && lives() < kFullLives; ++steps) {
    if (seconds < secondTimer) {
      secondTimer -= static_cast<float>(seconds);
      return;
    }
    // A timer already below zero counts as used up; subtracted as it is, it would lengthen the
    // time still to be worked off.
    seconds -= std::max(secondTimer, 0.0f);
    countdownStep();
  }
}

std::string UIStart::countdownText() const {
  return countdownText(minuteTimer, secondTimer);
}

std::string UIStart::countdownText(int minutes, float seconds) {
  // The clamp keeps the rounding within the range of long, and a value that is not finite is shown
  // as 0. Rounding can itself reach 60: 3 minutes and 59.6 s give 60 here and read as 4:00 after
  // the carry below.
  long whole = std::isfinite(seconds) ? std::lround(std::clamp(seconds, -1e6f, 1e6f)) : 0;
  long long shownMinutes = minutes;
  // A step starts at a full minute of 60 seconds (4:60 stored); it reads as the next minute.
  if (whole >= 60) {
    shownMinutes += whole / 60;
    whole %= 60;
  }
  // Seconds below ten get a leading zero, so 3 minutes and 9 s read 3:09. A negative value gets
  // none, as the zero would stand before its minus sign.
  return std::to_string(shownMinutes) + ":" + (whole < 10 && whole >= 0 ? "0" : "") +
         std::to_string(whole);
}

// Called at every update, so sprite, text and visibility are written only where they differ from
// what is already there.
void UIStart::showStartButton() {
  const bool none = lives() <= 0;
  if (startPlate) {
    // The plate's own sprite has to be remembered before the first change; read later, it could be
    // the dimmed one, and the button would not get its normal look back once a life has come in.
    if (!startPlateRead_) {
      startPlateOn_ = startPlate->sprite;
      startPlateRead_ = true;
    }
    const std::string& want = none && !startPlateOff.empty() ? startPlateOff : startPlateOn_;
    if (startPlate->sprite != want) startPlate->sprite = want;
  }
  // Asked only while there is a line to show: the language test is made afresh at each use.
  const bool cn = none && world().systemLanguageChinese();
  const std::string clock = none ? countdownText() : std::string();
  const auto show = [none, &clock](lb::Text* line, bool language, const char* prefix) {
    if (!line) return;
    const bool on = none && language;
    if (line->object().activeSelf() != on) line->object().setActive(on);
    if (on && line->text != prefix + clock) line->text = prefix + clock;
  };
  show(nextLife_cn, cn, "下一条命 ");
  show(nextLife_en, !cn, "Next life in ");
}

// --- the menu ---

void UIStart::applyLanguage(bool startButtonOnly) {
  // The button pair is set before the early exit, because both forms of the call need it.
  const bool cn = world().systemLanguageChinese();
  setActive(button_cn, cn);
  setActive(button_en, !cn);
  if (startButtonOnly) return;
  setActive(tittle_cn, cn);
  setActive(tittle_en, !cn);
  setActive(herochoice_cn, cn);
  setActive(herochoice_en, !cn);
  setActive(storychoice_cn, cn);
  setActive(storychoice_en, !cn);
}

// The lives come first: firstLives has to store a count before creditElapsedTime reads it, or an
// empty store would pass for a player without lives. The hero keys are settled before ChoiceHero
// and HeadChoice, which leave everything unchanged for a number outside 1 to 6.
void UIStart::start() {
  applyLanguage(false);

  firstLives();
  creditElapsedTime();
  clockRead_ = true;
  clockReadFrame_ = world().frameCount();
  heartHave();

  lb::Object* canvas = world().find("/Canvas");
  if (canvas) setActive(canvas->findChild("BGAll"), false);
  // A level can leave the scroll stopped, as the king's walk to the win does, so it is released
  // here.
  if (bgScroll::instance) bgScroll::instance->stop = false;
  if (AudioSourceManager::instance) AudioSourceManager::instance->LoopPlay();

  applyLanguage(true);

  TimerManager::isWin = false;
  isCanPlay = false;
  isStartPlay = false;
  isNewGame = false;
  isHadBody = false;
  // The next run's first body is no king of this run.
  FightLevel::fallenKing.clear();
  isHaveLoadRed = true;
  isHadDrink = false;

  SendToAndroid::Instance().SendToAndroidWithItemInfo(SendToAndroid::Instance().MenuScene);

  auto& prefs = world().prefs();
  // ChoiceHero is the hero looked at in the carousel and finalHero the confirmed one. Copying the
  // second over the first drops a choice that was browsed but not confirmed, and 0, the value of
  // an absent key, becomes hero 1.
  if (prefs.getInt("finalHero") == 0) prefs.setInt("finalHero", 1);
  prefs.setInt("ChoiceHero", prefs.getInt("finalHero"));
  if (prefs.getInt("ChoiceHero") == 0) prefs.setInt("ChoiceHero", 1);

  ChoiceHero();
  HeadChoice();

  showLives();
  heartHave();

  StoryOpen();

  // The places are taken while both panels are at rest. slide compares a panel's x with them and
  // ignores clicks as long as the two differ.
  if (heroChoice) OldChoicePos = anchored(*heroChoice);
  if (storyCollect) OldStoryPos = anchored(*storyCollect);

  if (canvas) {
    if (lb::Object* golden = canvas->findChild("bgAllGolden")) {
      golden->setActive(false);
      golden->setLocalPosition({103, 0, 0});
    }
  }
  showStartButton();
}

void UIStart::update() {
  // Runs before showStartButton, so that the button shows the count and the clock of this same
  // frame.
  countdown();

  if (bg) {
    lb::Vec3 p = bg->localPosition();
    p.x += kBgStep;
    bg->setLocalPosition(p);
    if (p.x <= kBgWrapAt) bg->setLocalPosition({0, 0, 0});
  }

  if (world().input().backWentDown()) backKey();
  showStartButton();
}

// True while a slide panel, a replay or an overlay is open. An overlay counts only if its parents
// are active as well.
bool UIStart::mainViewCovered() const {
  if (isHadClickHero || isHadClickStory || replayOpen()) return true;
  return std::any_of(overlays.begin(), overlays.end(),
                     [](const lb::Object* o) { return o && o->activeInHierarchy(); });
}

// Takes the layers in a fixed order and deals with one per key press: the replay, then the first
// open overlay, then the question about leaving. An open slide panel, or a hidden main view, makes
// the key do nothing.
void UIStart::backKey() {
  // A replay closes and nothing else happens on that key.
  if (replayOpen()) {
    CloseReplay();
    return;
  }
  // An open dialog closes, as its "no" would; nothing else happens on that key.
  for (lb::Object* o : overlays) {
    if (!o || !o->activeInHierarchy()) continue;
    if (auto* dialog = o->get<MenuConfirm>())
      dialog->No();
    else
      o->setActive(false);
    return;
  }
  if (!Center || !Center->activeInHierarchy() || isHadClickStory || isHadClickHero) return;
  // As phones do, the game asks before it is left.
  if (auto* dialog = quitDialog ? quitDialog->get<MenuConfirm>() : nullptr)
    dialog->Ask();
  else
    QuitGame();
}

void UIStart::QuitGame() {
  SendToAndroid::Instance().SendToAndroidWithItemInfo(SendToAndroid::Instance().ExitBtn);
}

void UIStart::OnShareCopied() {
  if (auto* toast = shareToast ? shareToast->get<MenuToast>() : nullptr) toast->Show();
}

void UIStart::onDestroy() {
  // A menu closed before it started never read the saved countdown: its own start values would
  // overwrite a pending refill step and the time away.
  if (!clockRead_) return;
  auto& prefs = world().prefs();
  // Below five lives the running step is saved together with the current time, the pair from which
  // creditElapsedTime goes on. With a full count there is nothing to count from, so the time is
  // removed and a fresh step of 4:60 is stored.
  if (lives() < kFullLives) {
    prefs.setString("offTime", lb::LocalClock::format(world().clock().nowMicros()));
    prefs.setString("minute", std::to_string(minuteTimer));
    // The fraction is cut off, 12.9 becoming "12", because the text is read back as a whole
    // number.
    prefs.setString("second", std::to_string(static_cast<int>(secondTimer)));
  } else {
    prefs.remove("offTime");
    prefs.setString("minute", "4");
    prefs.setString("second", "60");
  }
}

// --- the hero carousel ---

void UIStart::ChoiceHero() {
  // Hero numbers start at 1 and the list at 0, so hero k is entry k - 1. A number out of range
  // leaves the carousel as it was.
  const int k = world().prefs().getInt("ChoiceHero");
  if (k < 1 || k > kHeroCount) return;
  for (std::size_t i = 0; i < heroAll.size(); ++i)
    setActive(heroAll[i], static_cast<int>(i) == k - 1);
  setActive(heroPurchasedBtn, true);
}

void UIStart::HeadChoice() {
  const int k = world().prefs().getInt("ChoiceHero");
  if (k < 1 || k > kHeroCount) return;
  for (std::size_t i = 0; i < headFrame.size(); ++i) {
    const bool chosen = static_cast<int>(i) == k - 1;
    // The two lists run side by side, but killerAll may be the shorter one; a hero without a
    // figure still gets his frame.
    lb::Object* killer = i < killerAll.size() ? killerAll[i] : nullptr;
    setActive(headFrame[i], chosen);
    setActive(killer, chosen);
    if (chosen && killer) {
      if (auto* animator = killer->get<lb::Animator>()) animator->setBool(Walk, true);
    }
  }
}

// Goes round from hero 6 to hero 1. Only the browsed hero changes; the one a run starts with stays
// until ClickConfirm.
void UIStart::ClickTriangleRight() {
  const int k = world().prefs().getInt("ChoiceHero");
  if (k < 1 || k > kHeroCount) return;
  playClick();
  world().prefs().setInt("ChoiceHero", k == kHeroCount ? 1 : k + 1);
  ChoiceHero();
}

// The same step backwards, going round from hero 1 to hero 6.
void UIStart::ClickTriangleLeft() {
  const int k = world().prefs().getInt("ChoiceHero");
  if (k < 1 || k > kHeroCount) return;
  playClick();
  world().prefs().setInt("ChoiceHero", k == 1 ? kHeroCount : k - 1);
  ChoiceHero();
}

// Makes the browsed hero the one ClickStart will use, and moves the head frame to him.
void UIStart::ClickConfirm() {
  const int k = world().prefs().getInt("ChoiceHero");
  if (k < 1 || k > kHeroCount) return;
  playClick();
  HeadChoice();
  world().prefs().setInt("finalHero", k);
}

// --- the slide panels ---

void UIStart::slide(lb::Object* panel, lb::Vec3& restingPos, lb::Object* backdrop, bool& isOpen,
                    float openOffset, bool reattachWhenOpening) {
  if (!panel) return;
  // restingPos gets the target as soon as a move begins, so the two x values agree again only once
  // the panel has arrived. Clicks during the 0.2 s of the move are dropped; otherwise the offsets
  // would add up from a place in between.
  if (panel->anchoredPosition().x != restingPos.x) return;  // still moving
  playClick();
  const bool opening = !isOpen;
  if (opening && reattachWhenOpening && Center) {
    panel->setParent(&object(), true);
    panel->setParent(Center, true);
  }
  // A hero panel resting at x = 0 goes to 1041 when it opens and by -1041 back to 0 when it
  // closes.
  const float offset = opening ? openOffset : -openOffset;
  setActive(backdrop, opening);
  const lb::Vec3 at = anchored(*panel);
  restingPos = {at.x + offset, at.y, at.z};
  world().tweens().localMove(panel, {at.x + offset, at.y, 0}, kSlideSeconds);
  isOpen = opening;
}

void UIStart::ClickHeroChoice() {
  slide(heroChoice, OldChoicePos, heroBG, isHadClickHero, kHeroSlide, true);
}

void UIStart::ClickStoryCollect() {
  // slide may refuse the click, so the flag is compared before and after it. Only a real opening
  // clears the stored marks, and only a real closing takes them off the cards.
  const bool wasOpen = isHadClickStory;
  slide(storyCollect, OldStoryPos, storyBG, isHadClickStory, kStorySlide, true);
  if (!wasOpen && isHadClickStory) storiesSeen();
  if (wasOpen && !isHadClickStory) showNewMarks(false);
}

// --- the story collection ---

lb::Object* UIStart::lock(int n) const {
  // Stories are numbered from 1 and the array from 0; a number outside 1 to 14 gives null, which
  // setActive accepts.
  lb::Object* const locks[] = {lock1, lock2, lock3,  lock4,  lock5,  lock6,  lock7,
                               lock8, lock9, lock10, lock11, lock12, lock13, lock14};
  return n >= 1 && n <= kStoryCount ? locks[n - 1] : nullptr;
}

lb::VideoPlayer* UIStart::video(int n) const {
  lb::VideoPlayer* const videos[] = {video1, video2, video3,  video4,  video5,  video6,  video7,
                                     video8, video9, video10, video11, video12, video13, video14};
  return n >= 1 && n <= kStoryCount ? videos[n - 1] : nullptr;
}

void UIStart::StoryOpen() {
  // Has to come before the loop that raises the flags: a new story is recognised by a stored key
  // whose flag is still down, and afterwards the two agree.
  markNewStories();
  auto& prefs = world().prefs();
  // Flags are raised here but not lowered, so a story whose flag is up stays uncovered even when
  // its key has been erased from the store.
  for (int n = 1; n <= kStoryCount; ++n)
    if (prefs.getInt("isCanStory" + std::to_string(n)) == 1) TimerManager::isCanStory(n) = true;
  storiesRead_ = true;
  for (int n = 1; n <= kStoryCount; ++n) {
    const bool unlocked = TimerManager::isCanStory(n);
    lb::Object* cover = lock(n);
    setActive(cover, !unlocked);
    // Under the cover of a locked story nothing of its card is drawn, so no edge of the hidden
    // picture shows round the cover.
    if (cover && cover->parent()) setActive(cover->parent()->findChild("Card"), unlocked);
  }
  showCardLines();
  showNewMarks(true);
}

void UIStart::showCardLines() {
  auto& prefs = world().prefs();
  const std::string today = story_found::dayOf(world().clock().nowMicros());
  int found = 0;
  for (int n = 1; n <= kStoryCount; ++n) {
    const bool unlocked = TimerManager::isCanStory(n);
    found += unlocked;
    // Every ending hands over to the menu as it is reached, so the menu that first finds its
    // key finds it on the day it was reached.
    const std::string key = story_found::keyOf(n);
    // The stored unlock is asked instead of the flag, so a story whose key was erased gets no new
    // date. A date key that already exists is left alone, even if its text cannot be read.
    if (prefs.getInt("isCanStory" + std::to_string(n)) == 1 && !prefs.has(key))
      prefs.setString(key, today);
    std::string problem;
    const std::optional<std::string> day = story_found::read(prefs, n, &problem);
    if (!problem.empty()) world().log("UIStart: " + problem);
    lb::Object* cover = lock(n);
    lb::Object* cell = cover ? cover->parent() : nullptr;
    // Counting and dating come before this exit, so they do not depend on the card being present
    // in the scene.
    if (!cell) continue;
    setActive(cell->findChild("Hint"), !unlocked);
    lb::Object* line = cell->findChild("Found");
    // Without a readable day the whole line is hidden, so no prefix stands there alone.
    setActive(line, unlocked && day);
    if (!line || !day) continue;
    for (const auto& [child, prefix] : {std::pair{"Found_cn", "发现于 "}, {"Found_en", "found "}})
      if (lb::Object* o = line->findChild(child))
        if (auto* text = o->get<lb::Text>()) text->text = prefix + *day;
  }
  const std::string count = std::to_string(found) + " / " + std::to_string(kStoryCount);
  for (lb::Text* text : storyCounts)
    if (text) text->text = count;
}

void UIStart::markNewStories() {
  // The first menu of the process cannot tell what the last run unlocked: the keys it finds were
  // all there before (a key is stored as its ending hands over to the menu).
  if (!storiesRead_) return;
  auto& prefs = world().prefs();
  std::string problem;
  std::vector<int> marked = new_stories::read(prefs, &problem);
  if (!problem.empty()) world().log("UIStart: " + problem + "; nothing is marked new");
  bool added = false;
  for (int n = 1; n <= kStoryCount; ++n) {
    // Skips stories already known to this process and those without a stored unlock; what remains
    // was unlocked since the last menu.
    if (TimerManager::isCanStory(n) || prefs.getInt("isCanStory" + std::to_string(n)) != 1)
      continue;
    marked.push_back(n);
    added = true;
  }
  // format sorts the list and drops repeats, so a story that was marked before may be in it twice.
  // Without an addition the stored text is not touched.
  if (added) prefs.setString(new_stories::kKey, new_stories::format(marked));
}

// With onCards false the cards lose their marks, while the button's mark still follows the store.
// Once the collection has been opened the stored list is gone, so the button stays unmarked when
// it closes.
void UIStart::showNewMarks(bool onCards) {
  std::string problem;  // said once, when the menu started
  const std::vector<int> marked = new_stories::read(world().prefs(), &problem);
  bool any = false;
  for (int n = 1; n <= kStoryCount; ++n) {
    const bool isNew =
        TimerManager::isCanStory(n) && std::find(marked.begin(), marked.end(), n) != marked.end();
    any = any || isNew;
    // The list of marks may be shorter than the list of stories; the button's mark is worked out
    // over all 14 all the same.
    if (static_cast<std::size_t>(n) <= newMarks.size())
      setActive(newMarks[n - 1], onCards && isNew);
  }
  setActive(storyNewMark, any);
}

void UIStart::storiesSeen() {
  // The cards keep their marks while the collection is open; the button's goes at once.
  setActive(storyNewMark, false);
  auto& prefs = world().prefs();
  if (prefs.has(new_stories::kKey)) prefs.remove(new_stories::kKey);
}

bool UIStart::replayOpen() const {
  return replay && replay->activeSelf();
}

// A story without a player does nothing at all: no click sound and no replay view.
void UIStart::restartStory(int n) {
  lb::VideoPlayer* v = video(n);
  if (!v) return;
  playClick();
  // One ending plays at a time, over the whole screen.
  for (int other = 1; other <= kStoryCount; ++other)
    if (lb::VideoPlayer* o = video(other); o && o != v) o->setEnabled(false);
  setActive(replay, true);
  // Switched off first, so that switching it on is a real change even when this story was already
  // enabled.
  v->setEnabled(false);
  v->setEnabled(true);
}

// Ignored while no replay is shown, so a stray call makes no sound. The players are switched off
// before the view that covers the screen goes away.
void UIStart::CloseReplay() {
  if (!replayOpen()) return;
  playClick();
  StartRefresh2();
  setActive(replay, false);
}

// Registered handlers take no argument, so each story has one of its own that adds its number.
void UIStart::ClickStory1() {
  restartStory(1);
}
void UIStart::ClickStory2() {
  restartStory(2);
}
void UIStart::ClickStory3() {
  restartStory(3);
}
void UIStart::ClickStory4() {
  restartStory(4);
}
void UIStart::ClickStory5() {
  restartStory(5);
}
void UIStart::ClickStory6() {
  restartStory(6);
}
void UIStart::ClickStory7() {
  restartStory(7);
}
void UIStart::ClickStory8() {
  restartStory(8);
}
void UIStart::ClickStory9() {
  restartStory(9);
}
void UIStart::ClickStory10() {
  restartStory(10);
}
void UIStart::ClickStory11() {
  restartStory(11);
}
void UIStart::ClickStory12() {
  restartStory(12);
}
void UIStart::ClickStory13() {
  restartStory(13);
}
void UIStart::ClickStory14() {
  restartStory(14);
}

// Enables all the players that are set, unlike restartStory, which leaves one running.
void UIStart::StartRefresh() {
  for (int n = 1; n <= kStoryCount; ++n)
    if (lb::VideoPlayer* v = video(n)) v->setEnabled(true);
}

// Switches off whatever is set, so CloseReplay need not know which story was playing.
void UIStart::StartRefresh2() {
  for (int n = 1; n <= kStoryCount; ++n)
    if (lb::VideoPlayer* v = video(n)) v->setEnabled(false);
}

// --- the rest ---

void UIStart::ShareButton() {
  playClick();
  SendToAndroid::Instance().SendToAndroidWithItemInfo(SendToAndroid::Instance().RankBtn);
}

// Empties the whole store at once: lives, hero choice, unlocks, dates and countdown. The story
// flags held in memory are not touched here.
void UIStart::MieBa() {
  world().prefs().clear();
  // The screen tells the truth about the erased lives until the next menu start gives 15.
  showLives();
  heartHave();
}

// Hero 1 has no case of its own: he and every number outside 2 to 6 lead to the first level, so
// ClickStart can log a bad number and still go on.
const char* UIStart::levelPanelFor(int finalHero) {
  switch (finalHero) {
    case 2:
      return "UIFight_ChoiceYellow";
    case 3:
      return "UIFight_ChoiceClown";
    case 4:
      return "UIFight_ChoiceBadWaiter";
    case 5:
      return "UIFight_ChoiceFreak";
    case 6:
      return "UIFight_ChoiceWizard";
    default:
      return "UIFight";
  }
}

void UIStart::ClickStart() {
  auto& prefs = world().prefs();
  // Without lives the click is dropped before anything is changed or heard. The count is only
  // tested here; this method takes no life.
  if (prefs.getInt("HeartNum") <= 0) return;
  playClick();
  skeleton = 0;
  if (lb::Object* canvas = world().find("/Canvas")) {
    // A run starts the world strip from its beginning, so the gate of the win walk is as far
    // away as it was in the first run, whatever a win left behind.
    if (lb::Object* strip = canvas->findChild("BGAll")) {
      strip->setActive(false);
      strip->setLocalPosition({103, 0, 0});
    }
    if (lb::Object* golden = canvas->findChild("bgAllGolden")) {
      golden->setActive(false);
      golden->setLocalPosition({103, 0, 0});
    }
  }
  prefs.setFloat("SurplusLife", 70);
  TimerManager::isCanWin = false;
  TimerManager::isHadJudge = true;
  isHadDrink = false;
  isHaveLoadRed = true;
  isStartPlay = true;
  isCanPlay = true;

  // After the store was erased the confirmed hero reads 0: the first hero starts then.
  const int hero = prefs.getInt("finalHero");
  if (hero < 1 || hero > kHeroCount)
    world().log("UIStart: no confirmed hero (" + std::to_string(hero) + "); starting hero 1");
  // The flags above are set before the level is loaded and those below after it. Moving one across
  // this line could change what the level finds as it is created.
  lb::Object* level = Prefabs::LoadUI(levelPanelFor(hero));

  TimerManager::stopGameCount = 0;
  TimerManager::isHadMeetingGoodWaiter = false;
  TimerManager::isOnce = true;
  UIPalace::isHadMeetMinister = false;
  UIPalace::isHadMeetPrincess = false;
  UIPalace::isHadMeetYellowWaiter = false;
  TimerManager::isHadJudgeGold = false;
  TimerManager::isBGGoldMove = false;
  isNewGame = true;

  // Without a level to hand over to, the menu stays so that the player is not left on an
  // empty screen.
  if (!level) {
    world().log("UIStart: the level could not be created; the menu stays");
    return;
  }
  // The menu goes last, after all the run flags are set; its onDestroy then saves the countdown.
  world().destroy(&object());
}

// Without a sound manager or a clip name the click is silent, and the handler that called goes on
// as usual.
void UIStart::playClick() {
  if (AudioSourceManager::instance && !clickClip.empty())
    AudioSourceManager::instance->Play(clickClip);
}
