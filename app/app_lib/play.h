#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lb {
// Plays the game in a window; the arguments are those after "play".
int playCommand(const std::vector<std::string>& args, std::ostream& errors);
}  // namespace lb
