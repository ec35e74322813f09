/*
 * Creates objects from named templates and gives them a neutral placement. Both entry points go
 * through build, which returns null on failure; LoadUI also needs the canvas and turns the result
 * into a full-size top panel.
 */
#include "game/startup/prefabs.h"

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/io/templates/templates.h"

namespace {

lb::Object* build(lb::World& world, const std::string& name, lb::Object* parent) {
  std::string err;
  // Looked up before instantiating, so a missing template is reported with its own reason and no
  // object is created.
  if (!world.templates().get(name, &err)) {
    world.log("LoadUI(\"" + name + "\") failed: " + err);
    world.error(err);
    return nullptr;
  }
  lb::Object* o = world.instantiate(name, parent);
  if (!o) return nullptr;
  // Named after the template, so that path lookups such as "/Canvas/UIPalace" can find it.
  o->setName(name);
  o->setLocalPosition({0, 0, 0});
  o->rect().rotation = 0;
  o->rect().localScale = {1, 1, 1};
  return o;
}

}  // namespace

lb::Object* Prefabs::LoadUI(const std::string& prefabPath) {
  lb::World& world = lb::World::current();
  lb::Object* canvas = world.find("/Canvas");
  if (!canvas) {
    world.log("LoadUI(\"" + prefabPath + "\") failed: there is no /Canvas");
    world.error("LoadUI(\"" + prefabPath + "\"): there is no /Canvas");
    return nullptr;
  }
  lb::Object* panel = build(world, prefabPath, canvas);
  if (!panel) return nullptr;
  panel->setOffsets({0, 0}, {0, 0});
  // Last among the canvas children means drawn above the others.
  panel->setAsLastSibling();
  panel->markPanel();
  world.trace("panel", {{"op", "create"}, {"name", prefabPath}});
  return panel;
}

lb::Object* Prefabs::Load(const std::string& path, lb::Object* father) {
  return build(lb::World::current(), path, father);
}
