#pragma once

// The values of command-line flags, checked the same way by every command: each check returns
// what is wrong with the value (empty when it is fine), in words that can follow the flag's name
// in a message, so that a bad flag stops the command at once with exit status 2.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lb::flags {

// A whole number from `least` to `most` in decimal digits, with a '-' before a negative one and
// nothing else around it.
std::optional<int64_t> wholeNumber(std::string_view text, int64_t least, int64_t most);
// What to say of a value that is not such a number.
std::string needsWholeNumber(std::string_view text, int64_t least, int64_t most);

// A folder that exists.
std::string folderProblem(const std::filesystem::path& dir);
// A folder of the game's resources: it holds the scenes the game boots from.
std::string resourceFolderProblem(const std::filesystem::path& dir);
// A folder for the game's data: missing is fine (it is made), anything but a folder is not.
std::string dataFolderProblem(const std::filesystem::path& dir);
// A file a command will write: its folder exists and it is not itself a folder.
std::string outputFileProblem(const std::filesystem::path& file);
// HOST[:PORT] of the promotion server, as a script's promo-server takes it.
std::string hostPortProblem(std::string_view text);

}  // namespace lb::flags
