#pragma once

#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/world.h"

namespace lb::test {

// Settings for a world that reads the game's resources as the build made them (panels, parts,
// art), as the template tests load every panel from them.
WorldSettings builtResources();

// Every reference field left unbound in the subtree, as "PATH CLASS.FIELD".
std::vector<std::string> unboundReferences(const Object& root);

}  // namespace lb::test
