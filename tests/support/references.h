#pragma once

#include <string>
#include <vector>

#include "engine/core/object.h"

namespace lb::test {

// Every reference field left unbound in the subtree, as "PATH CLASS.FIELD".
std::vector<std::string> unboundReferences(const Object& root);

}  // namespace lb::test
