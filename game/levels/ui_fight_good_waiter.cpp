#include "game/levels/ui_fight_good_waiter.h"

#include <initializer_list>
#include <string_view>

#include "engine/core/math.h"
#include "engine/core/world.h"
#include "engine/io/prefs/pref_store.h"
#include "game/levels/figure_look.h"
#include "game/levels/level_helpers.h"
#include "game/menu/ui_start.h"
#include "game/sound/audio_source_manager.h"
#include "game/world/bg_scroll.h"
#include "game/world/timer_manager.h"
#include "game/world/ui_palace.h"

LB_REGISTER(UIFight_GoodWaiter, GuardLevel) {
  b.field("circle_en", &UIFight_GoodWaiter::circle_en)
      .field("isMusicMove", &UIFight_GoodWaiter::isMusicMove)
      .field("isCanAttack", &UIFight_GoodWaiter::isCanAttack)
      .field("wine", &UIFight_GoodWaiter::wine)
      .field("wineAlpha", &UIFight_GoodWaiter::wineAlpha)
      .field("oldwine", &UIFight_GoodWaiter::oldwine)
      .field("isWaiterBack", &UIFight_GoodWaiter::isWaiterBack)
      .field("star1", &UIFight_GoodWaiter::star1)
      .field("star2", &UIFight_GoodWaiter::star2);
  GuardLevel::registerRedPic(b);
}

LB_REGISTER(GoldenCorridorView, lb::Component) {
  b.field("corridor", &GoldenCorridorView::corridor).field("street", &GoldenCorridorView::street);
}

using namespace levels;

namespace {

constexpr std::string_view kGoodWaiter = "UIFight_GoodWaiter";
constexpr std::string_view kPrincess = "UIFight_Princess";
// The space after the underscore is part of the name. kToMinister spells it the same way, and
// isPanel() needs the exact text.
constexpr std::string_view kMinister = "UIFight_ Minister";
constexpr std::string_view kYellowWaiter = "UIFight_YellowWaiter";
constexpr std::string_view kFreak = "UIFight_Freak";

// Fades an image a step towards `to`.
void fade(lb::Image* image, lb::Color to, float step) {
  // Starts from the current colour each time, so the change slows down as it nears the target: at
  // a step of 0.05 about half the distance is left after 14 calls.
  if (image) image->color = lerpColor(image->color, to, step);
}

bool princessPanel(const ChoiceContext& c) {
  return c.panel == kPrincess;
}
bool freakPanel(const ChoiceContext& c) {
  return c.panel == kFreak;
}
bool yellowWaiterPanel(const ChoiceContext& c) {
  return c.panel == kYellowWaiter;
}
bool ministerPanel(const ChoiceContext& c) {
  return c.panel == kMinister;
}
// The context is ignored; the answer comes from a static flag on UIPalace, which outlives the
// panel.
bool yellowWaiterNotMet(const ChoiceContext&) {
  return !UIPalace::isHadMeetYellowWaiter;
}
bool princessNotMet(const ChoiceContext&) {
  return !UIPalace::isHadMeetPrincess;
}

// The minister always waits at the end of the golden corridor.
constexpr NextLevel kToMinister{"UIFight_ Minister", Corridor::Start};
// A meeting already held this run is not held again: the minister comes instead.
constexpr NextLevel kToYellowWaiter{"UIFight_YellowWaiter", Corridor::Draw, yellowWaiterNotMet,
                                    nullptr, &kToMinister};
// Keeps the address of kToMinister, so that constant has to stay at namespace scope and be
// declared above.
constexpr NextLevel kToPrincess{"UIFight_Princess", Corridor::Draw, princessNotMet, nullptr,
                                &kToMinister};

const ChoiceRow& goodWaiterWalkOff() {
  static const ChoiceRow row{choice::always, {{"UIFight_Wizard"}, {"UIFight_Woman"}}};
  return row;
}

// The princess's own panel is not among the targets, and the yellow waiter gives way to the
// minister once he has been met.
const ChoiceRow& princessWalkOff() {
  static const ChoiceRow row{choice::always, {kToMinister, {"UIFight_Freak"}, kToYellowWaiter}};
  return row;
}

const ChoiceRow& yellowWaiterWalkOff() {
  static const ChoiceRow row{choice::always, {kToMinister, kToPrincess}};
  return row;
}

}  // namespace

UIFight_GoodWaiter::UIFight_GoodWaiter() {
  traits.walkInEnd = 140;
  // The scenes here mark the drink themselves: fadeGauge() sets UIStart::isHadDrink partway
  // through the clip.
  traits.killEndsDrink = false;
}

// A name that matches none of the four tests counts as the yellow waiter, so a new panel needs its
// own test here.
UIFight_GoodWaiter::Visitor UIFight_GoodWaiter::visitor() const {
  if (isPanel(kGoodWaiter)) return Visitor::GoodWaiter;
  if (isPanel(kPrincess)) return Visitor::Princess;
  if (isPanel(kFreak)) return Visitor::Freak;
  if (isPanel(kMinister)) return Visitor::Minister;
  return Visitor::YellowWaiter;
}

bool UIFight_GoodWaiter::isMeeting() const {
  return isPanel(kPrincess) || isPanel(kMinister) || isPanel(kYellowWaiter) || isPanel(kFreak);
}

// Leaves out the Freak, although isMeeting() includes him: he has no old-king variant of the
// drinking clip in killEndStep().
bool UIFight_GoodWaiter::hasOldDrink() const {
  return isPanel(kMinister) || isPanel(kYellowWaiter) || isPanel(kPrincess);
}

bool UIFight_GoodWaiter::gaugeHiddenAtStart() const {
  return UIStart::isHadDrink;
}

void UIFight_GoodWaiter::startExtras() {
  // From the fourth meeting of a run on, every meeting lies in the golden corridor, and none
  // of them hands over to another meeting any more.
  if (isMeeting() && ++TimerManager::stopGameCount >= 4) {
    choice::startGoldenCorridor();
    TimerManager::isOnce = false;
  }
  if (wine) oldwine = wine->localPosition();
  if (meetsInCorridor()) meetingUnderWay_ = TimerManager::isMeetingUnderWay = true;
}

void UIFight_GoodWaiter::endMeeting() {
  if (!meetingUnderWay_) return;
  meetingUnderWay_ = false;
  TimerManager::isMeetingUnderWay = false;
}

void UIFight_GoodWaiter::onDestroy() {
  // A capture's hand-over, or the run left by any other way: the meeting ends with the panel.
  endMeeting();
}

// ---- the frame: walk-off, wine, drink scene, or the common guard frame ----------------------

bool UIFight_GoodWaiter::preSteps() {
  // drinkScene() sets isWaiterBack at its end. From then on the walk-off replaces the wine step,
  // and true is returned every frame.
  if (isWaiterBack && visitor() != Visitor::Freak) {
    walkOff();
    return true;
  }
  moveWine();
  return false;
}

void UIFight_GoodWaiter::moveWine() {
  if (!wine || !wine->activeSelf()) return;
  auto* image = wine->get<lb::Image>();
  lb::Vec3& scale = wine->rect().localScale;
  switch (visitor()) {
    case Visitor::GoodWaiter:
      // The wine rises from the glass and fades, over and over.
      if (wine->localPosition().y >= 40) {
        wine->setLocalPosition(oldwine);
        if (image) image->color = {1, 1, 1, 1};
        wineAlpha = 1;
        // Leaves before the fade below, so the wine shows one frame at full alpha in its rest
        // place before it rises again.
        return;
      }
      moveBy(wine, {0, 1, 0});
      break;
    case Visitor::Princess:
    case Visitor::Freak:
      scale = scale + lb::Vec3{0.05f, 0.05f, 0};
      break;
    case Visitor::Minister:
      // The minister's wine grows in width alone and stops near 3, about 40 steps from a scale of
      // 1.
      if (scale.x < 3) scale = scale + lb::Vec3{0.05f, 0, 0};
      break;
    case Visitor::YellowWaiter:
      return;
  }
  if (image) image->color = {1, 1, 1, wineAlpha};
  wineAlpha -= 0.003f;
}

void UIFight_GoodWaiter::killEndStep() {
  if (!killEndAnimator) return;
  // Each old-king state is accepted on its own visitor's panel alone. In any other state the
  // normalized time would belong to a different clip and must not drive the scene.
  const bool plays =
      killEndAnimator->isInState("yellowKillEnd") ||
      (isPanel(kPrincess) && killEndAnimator->isInState("princessEndOld")) ||
      (isPanel(kMinister) && killEndAnimator->isInState("ministerEndOld")) ||
      (visitor() == Visitor::YellowWaiter && killEndAnimator->isInState("yellowWaiterOldEnd"));
  if (plays) drinkScene(killEndAnimator->normalizedTime());
}

void UIFight_GoodWaiter::drinkScene(float t) {
  bgScroll* scroller = bgScroll::instance;
  switch (visitor()) {
    case Visitor::GoodWaiter:
      if (t >= 0.3f) setShown(wine, true);
      if (t >= 0.46f) {
        setShown(wine, false);
        UIStart::isHaveLoadRed = false;
      }
      if (t >= 0.55f) fadeGauge();
      if (t >= 1) {
        kingWalksOn(true);
        if (scroller) scroller->stop = false;
        TimerManager::isBGAllMove = true;
        TimerManager::isHadJudge = false;
        isWaiterBack = true;
        isWin = false;
      }
      break;
    case Visitor::Princess:
      if (t >= 0.4f) setShown(wine, true);
      if (t >= 0.55f) fadeGauge();
      if (t >= 1) {
        setShown(wine, false);
        kingWalksOn(false);
        TimerManager::isBGGoldMove = true;
        if (scroller) scroller->stop = false;
        isWin = false;
        isWaiterBack = true;
        UIStart::isHadDrink = true;
        UIPalace::isHadMeetPrincess = true;
      }
      break;
    case Visitor::Minister:
      if (t >= 0.7f) {
        setShown(wine, true);
        setShown(star1, true);
        setShown(star2, true);
      }
      if (t >= 0.8f) fadeGauge();
      if (t >= 1) {
        setShown(wine, false);
        setShown(star1, false);
        setShown(star2, false);
        kingWalksOn(false);
        if (scroller) scroller->stop = false;
        TimerManager::isBGGoldMove = true;
        isWaiterBack = true;
        isWin = false;
        UIStart::isHadDrink = true;
        UIPalace::isHadMeetMinister = true;
      }
      break;
    case Visitor::YellowWaiter:
      if (t >= 0.46f) {
        setShown(wine, false);
        UIStart::isHaveLoadRed = false;
      }
      if (t >= 0.55f) fadeGauge();
      if (t >= 1) {
        kingWalksOn(false);
        if (scroller) scroller->stop = false;
        TimerManager::isBGGoldMove = true;
        isWaiterBack = true;
        isWin = false;
        // The king has drunk with him: that is the meeting, as for the princess and the
        // minister, whatever happens during his walk-off.
        UIPalace::isHadMeetYellowWaiter = true;
      }
      break;
    case Visitor::Freak:
      if (t >= 0.4f) setShown(wine, true);
      if (t >= 1) {
        setShown(wine, false);
        if (scroller) scroller->stop = false;
        TimerManager::isBGAllMove = true;
        loadOrMenu("UIFreakRoom");
        Room = world().find("/Canvas/UIFreakRoom");
        if (auto* sound = AudioSourceManager::instance) sound->Stop();
        isWin = false;
        world().prefs().setInt("isCanStory6", 1);
        spendLife();
        world().destroy(&object());
      }
      break;
  }
}

// Called on each frame of the clip's last part, so the small steps add up to a fade. The first
// call already marks the drink as taken.
void UIFight_GoodWaiter::fadeGauge() {
  fade(loadRed, {0, 0, 0, 0}, 0.05f);
  fade(loadGray, {0, 0, 0, 0}, 0.05f);
  UIStart::isHadDrink = true;
}

void UIFight_GoodWaiter::kingWalksOn(bool turnsHisBack) {
  // The gauge's fade runs only while the drink plays: what is left of it goes with the drink,
  // so no faint gauge stays on the screen.
  for (lb::Image* part : {loadRed, loadGray})
    if (part) part->color.a = 0;
  setImage(killEnd, false);
  setKingShown(true);
  setImage(killerPic, true);
  setShown(killerAll, true);
  if (turnsHisBack)
    setKiller(Walk, true);
  else if (killerAnimator)
    killerAnimator->setTrigger("WalkBack");
  setKing(Walk, true);
}

void UIFight_GoodWaiter::walkOff() {
  setFill(1);
  // The wrinkles and the white hair fade away: the king is young again.
  for (auto it = BreakAll.rbegin(); it != BreakAll.rend(); ++it)
    if (lb::Image* wrinkles = *it) {
      lb::Color gone = wrinkles->color;
      gone.a = 0;
      // The target keeps the wrinkle's own colour with alpha 0, so it turns transparent without
      // changing tint.
      fade(wrinkles, gone, 0.01f);
    }
  fade(hair, {1, 1, 1, 0}, 0.01f);
  fade(eyebrow, {1, 1, 1, 0}, 0.01f);
  moveBy(killerAll, {-3, 0, 0});
  // At 3 units a frame a visitor at x 140 needs 314 frames to get here. Without a hand-over this
  // test stays true and walkOffEnd() runs again every frame, so its steps have to bear repeating.
  if (killerAll && killerAll->localPosition().x <= -800) walkOffEnd();
}

void UIFight_GoodWaiter::walkOffEnd() {
  endMeeting();
  switch (visitor()) {
    case Visitor::GoodWaiter:
      // The good waiter opens the way to the win panel.
      TimerManager::isCanWin = true;
      TimerManager::isHadJudge = true;
      UIStart::isStartPlay = true;
      UIStart::isCanPlay = true;
      UIStart::isNewGame = false;
      handOver(goodWaiterWalkOff());
      break;
    case Visitor::Princess:
      UIPalace::isHadMeetPrincess = true;
      // Without `isOnce` the princess waits with the king for the corridor's doors.
      if (TimerManager::isOnce) handOver(princessWalkOff());
      break;
    case Visitor::Minister:
      // The minister never hands over: the king walks on to the corridor's doors.
      UIPalace::isHadMeetMinister = true;
      world().prefs().setFloat("SurplusLife", 70);
      break;
    case Visitor::YellowWaiter:
      UIPalace::isHadMeetYellowWaiter = true;
      UIStart::isStartPlay = true;
      UIStart::isCanPlay = true;
      UIStart::isNewGame = false;
      if (TimerManager::isOnce) handOver(yellowWaiterWalkOff());
      break;
    case Visitor::Freak:
      break;
  }
}

void UIFight_GoodWaiter::handOver(const ChoiceRow& row) {
  // A table of one row, so the choice is made among this visitor's targets alone. SurplusLife is
  // stored before the load, so that the next panel can find it when it starts.
  const std::string next = runChoice({row});
  world().prefs().setFloat("SurplusLife", 70);
  loadOrMenu(next);
  world().destroy(&object());
}

// ---- the attack and the look-back -----------------------------------------------------------

bool UIFight_GoodWaiter::attackProgress() {
  // No arm movement and no kill while isMusicMove is set. Otherwise the attack clip itself is the
  // progress: the king is killed once its time passes 1, and true reports that frame.
  if (isMusicMove) return false;
  const bool attacking = killerIn("killerAttack");
  const float t = killerTime();
  const bool yellow = visitor() == Visitor::YellowWaiter;
  if (attacking && !isGameFail && isLimitPosition) turnArm(130, yellow ? 0.005f : 0.01f);
  // The yellow waiter lowers his arm again as he hands the cup over.
  if (yellow && attacking && t > 0.95f) turnArm(20, 0.1f);
  if (!attacking || t <= 1) return false;
  killKing();
  return true;
}

void UIFight_GoodWaiter::startKillEnd() {
  setImage(killEnd, true);
  // The king drinks as he is: his grey hair and wrinkles fade only once the elixir works, on
  // himself as he walks on, not first in the drink and then again.
  if (killEnd && kingPic)
    if (lb::Object* drinker = killEnd->object().findChild("King"))
      figureLook::dress(*drinker, figureLook::of(kingPic->object()));
  if (!killEndAnimator) return;
  if (hasOldDrink() && fill() < 0.5f)
    killEndAnimator->setBool("OldEnd", true);
  else
    killEndAnimator->setBool("End", true);
}

void UIFight_GoodWaiter::onKill() {
  TimerManager::isBGGoldMove = false;
  destroyLookBack();
}

// Drops the image pointers that lie under the look-back object before it is destroyed, so that
// nothing draws on dead images. Entries of BreakAllBack become null instead of being erased: the
// list keeps its length, and its users must test each entry.
void UIFight_GoodWaiter::destroyLookBack() {
  if (!kinglookBack) return;
  lb::Object* gone = kinglookBack;
  auto inside = [gone](lb::Image* image) {
    // Walks up the parents, so an image at any depth below the object is found. A null image gives
    // false.
    for (lb::Object* o = image ? &image->object() : nullptr; o; o = o->parent())
      if (o == gone) return true;
    return false;
  };
  for (lb::Image*& image : BreakAllBack)
    if (inside(image)) image = nullptr;
  if (inside(hairBack)) hairBack = nullptr;
  if (inside(eyebrowBack)) eyebrowBack = nullptr;
  kinglookBack = nullptr;
  world().destroy(gone);
}

void UIFight_GoodWaiter::onLookBack() {
  TimerManager::isBGGoldMove = false;
}

// ---- the capture's hand-over ----------------------------------------------------------------

void UIFight_GoodWaiter::captureEndWorld() {
  // The same limit as in startExtras(), which has already counted this meeting: a count of 4 opens
  // the corridor, while 3 brings back the street.
  if (TimerManager::stopGameCount > 3) {
    choice::startGoldenCorridor();
    TimerManager::isOnce = false;
  } else {
    // Fewer than four meetings: the corridor is put away and the street comes back.
    if (bgScroll::instance) bgScroll::instance->stop = false;
    TimerManager::isBGAllMove = true;
    TimerManager::isOnce = true;
    TimerManager::isBGGoldMove = false;
    TimerManager::isHadJudgeGold = false;
    if (lb::Object* canvas = world().find("/Canvas"))
      setShown(canvas->findChild("bgAllGolden"), false);
  }
  UIStart::isNewGame = false;
}

std::string UIFight_GoodWaiter::killEndNext(bool) const {
  // The drink scenes hand over in their own steps; no kill-end leads anywhere by name here.
  return {};
}

const std::vector<ChoiceRow>& UIFight_GoodWaiter::nextLevels() const {
  // Each panel's own rows take every gauge that the meetings' and the old kings' rows leave,
  // the exact 0.2 and 0.3 included, so a capture always leads somewhere.
  static const std::vector<ChoiceRow> rows = {
      choice::meetingRow(),
      choice::oldKingRow(),
      {princessPanel, {{"UIFight_Freak"}, kToMinister, {"UIFight_Wizard"}}},
      {freakPanel, {kToMinister, kToYellowWaiter}},
      {yellowWaiterPanel, {kToMinister}},
      {ministerPanel, {{"UIFight_Freak"}, kToMinister}},
      {choice::always,
       {{"UIFight_BadWaiter"}, {"UIFight_Woman"}, {"UIFight_King"}, {"UIFight_Clown"}}},
  };
  // The four meetings match their own rows by panel name, which leaves the choice::always row to
  // the good waiter. The table is static, so the returned reference stays valid between calls.
  return rows;
}

// ---- the corridor behind the meetings -------------------------------------------------------

void GoldenCorridorView::onEnable() {
  // Applied here as well as in update(), so that the street is already right when the view is
  // switched on.
  apply();
}

void GoldenCorridorView::update() {
  apply();
}

void GoldenCorridorView::apply() {
  const lb::Object* shown = corridor_.inWorld(world(), corridor);
  // Tests the whole hierarchy, so a corridor under a hidden parent counts as not shown. If no
  // corridor is found, the street stays visible.
  const bool inCorridor = shown && shown->activeInHierarchy();
  for (lb::Object* o : street) setShown(o, !inCorridor);
}
