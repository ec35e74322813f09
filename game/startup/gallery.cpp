/*
 * Shows one child of "Stages" at a time and changes how the figures on it look. Awake settles
 * which stage is on view, and Show and Next both switch through showStage, which keeps `shown` in
 * step with the active stage. Age and WhiteHair don't switch anything: they set the alpha of
 * overlays, picked by object name, across all stages.
 */
#include "game/startup/gallery.h"

#include <functional>

#include "engine/anim/animator.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/ui.h"

namespace {

// Visits the root first, then its descendants depth first. The loop walks the live child list, so
// `fn` must not add or remove children.
void eachObject(lb::Object& root, const std::function<void(lb::Object&)>& fn) {
  fn(root);
  for (const auto& c : root.children()) eachObject(*c, fn);
}

void setAlpha(lb::Object& o, float a) {
  if (auto* img = o.get<lb::Image>()) img->color.a = a;
}

}  // namespace

LB_REGISTER(Gallery, lb::Component) {
  // The figures' event receiver is only used on this board, so it is made known with it.
  GalleryFigure::staticClass();
  b.field("shown", &Gallery::shown)
      .op("Show", &Gallery::Show)
      .op("Next", &Gallery::Next)
      .op("Age", &Gallery::Age)
      .op("WhiteHair", &Gallery::WhiteHair);
}

LB_REGISTER(GalleryFigure, lb::Component) {
  b.field("steps", &GalleryFigure::steps).op("Walk", &GalleryFigure::Walk);
}

lb::Object* Gallery::stages() const {
  return object().findChild("Stages");
}

void Gallery::awake() {
  lb::Object* all = stages();
  if (!all) {
    world().error(object().path() + ": Gallery: no child 'Stages'");
    return;
  }
  // The first stage that the template leaves on is the one on view.
  for (const auto& s : all->children()) {
    if (s->activeSelf() && shown.empty()) {
      shown = s->name();
    } else {
      s->setActive(false);
    }
  }
}

// Callers must have checked that stages() is not null, since it is dereferenced here without a
// test.
void Gallery::showStage(lb::Object& stage) {
  for (const auto& s : stages()->children()) {
    if (s.get() != &stage) s->setActive(false);
  }
  stage.setActive(true);
  shown = stage.name();
}

void Gallery::Show(const std::string& text) {
  lb::Object* all = stages();
  if (!all) return;
  // Splits at the first blank: "King sit down" gives stage "King" and state "sit down". A stage
  // whose name holds a blank can't be reached this way. Without a blank the whole text is the name
  // and no animator is touched.
  const auto blank = text.find(' ');
  const std::string name = text.substr(0, blank);
  const std::string state = blank == std::string::npos ? "" : text.substr(blank + 1);
  lb::Object* stage = all->findChild(name);
  if (!stage) {
    world().error(object().path() + ": Gallery: no stage '" + name + "'");
    return;
  }
  showStage(*stage);
  if (state.empty()) return;
  eachObject(*stage, [&](lb::Object& o) {
    if (auto* anim = o.get<lb::Animator>()) anim->play(state);
  });
}

void Gallery::Next() {
  lb::Object* all = stages();
  if (!all || all->childCount() == 0) return;
  // If no stage is called `shown`, i ends at the child count and the first stage comes up. With
  // three stages, i = 2 (the last) and i = 3 (not found) both lead to child 0.
  std::size_t i = 0;
  while (i < all->childCount() && all->child(i)->name() != shown) ++i;
  showStage(*all->child(i + 1 < all->childCount() ? i + 1 : 0));
}

void Gallery::Age(const std::string& text) {
  // Exactly one digit is accepted, so the name built below has four characters, as the size test
  // in the loop expects.
  if (text.size() != 1 || text[0] < '0' || text[0] > '9') {
    world().error(object().path() + ": Gallery: Age takes 0 to 9, not '" + text + "'");
    return;
  }
  // Each overlay already holds every lighter stage, so exactly one is shown.
  const std::string on = "Age" + text;
  lb::Object* all = stages();
  if (!all) return;
  eachObject(*all, [&](lb::Object& o) {
    const std::string& n = o.name();
    if (n.size() == 4 && n.rfind("Age", 0) == 0) setAlpha(o, n == on ? 1.0f : 0.0f);
  });
}

void Gallery::WhiteHair(const std::string& text) {
  if (text != "on" && text != "off") {
    world().error(object().path() + ": Gallery: WhiteHair takes on or off, not '" + text + "'");
    return;
  }
  const float a = text == "on" ? 1.0f : 0.0f;
  lb::Object* all = stages();
  if (!all) return;
  // Hidden stages are walked too, so the setting already holds when one of them is shown later.
  eachObject(*all, [&](lb::Object& o) {
    if (o.name() == "Hair" || o.name() == "Eyebrow") setAlpha(o, a);
  });
}
