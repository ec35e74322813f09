#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/object.h"
#include "engine/core/world.h"

// An object found by path and kept from frame to frame. Code that asks for the same path every
// frame pays for the walk down the tree only after objects were added, removed or moved (the
// world's structure version), or when it asks from another place or for another path; until
// then the object found last time is still the one the path leads to.
class PathLookup {
 public:
  // The object at the absolute path ("/Canvas/UIStart"), as World::find gives it.
  lb::Object* inWorld(const lb::World& world, std::string_view path) {
    if (!fresh(&world, world.structureVersion(), path)) found_ = world.find(path);
    return found_;
  }
  // The object at the path below `from`, as Object::find gives it.
  lb::Object* below(const lb::Object& from, std::string_view path) {
    if (!fresh(&from, from.world().structureVersion(), path)) found_ = from.find(path);
    return found_;
  }

 private:
  // Whether the last answer still holds; otherwise remembers what is asked now.
  bool fresh(const void* from, uint64_t version, std::string_view path) {
    if (from_ == from && version_ == version && path_ == path) return true;
    from_ = from;
    version_ = version;
    path_.assign(path);
    return false;
  }

  const void* from_ = nullptr;
  uint64_t version_ = ~0ull;
  std::string path_;
  lb::Object* found_ = nullptr;
};
