/*
 * Supports tests that build worlds from the real panels: it points the settings at the build's
 * resource folder and lists the reference fields nothing was bound to.
 */
#include "tests/support/references.h"

#include <filesystem>
#include <functional>

#include "engine/core/component.h"

namespace lb::test {

std::vector<std::string> unboundReferences(const Object& root) {
  std::vector<std::string> unbound;
  std::function<void(const Object&)> visit = [&](const Object& o) {
    // Climbs from each component's class through its bases, so an inherited field is checked too
    // and reported under the class that declares it.
    for (const auto& c : o.components())
      for (const ClassInfo* cls = &c->classInfo(); cls; cls = cls->base)
        for (const auto& f : cls->fields)
          if (f.unbound && f.unbound(*c))
            unbound.push_back(o.path() + " " + cls->name + "." + f.name);
    for (const auto& ch : o.children()) visit(*ch);
  };
  visit(root);
  return unbound;
}

WorldSettings builtResources() {
  WorldSettings settings;
  settings.resourceDir = std::filesystem::path(LOOKBACK_BINARY_DIR) / "resources";
  settings.artDir = settings.resourceDir / "art";
  return settings;
}

}  // namespace lb::test
