#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lb {
class PrefStore;
}

// The day each story ending was first found, kept in the store beside its unlock: the key
// "storyFound" followed by the story number holds the local date as "2027-01-04".
namespace story_found {

std::string keyOf(int story);
// The day of a local time (microseconds, as the clock gives it) as the stored text.
std::string dayOf(int64_t localMicros);
// Whether a text is a stored day: "YYYY-MM-DD", a real date of the years 1970 to 9999.
bool isDay(std::string_view text);
// The stored day of a story; nullopt when none is stored, and also when what is stored is not a
// day (of another type or a text that does not read as one): then `problem` says what is wrong.
std::optional<std::string> read(const lb::PrefStore& prefs, int story, std::string* problem);

}  // namespace story_found
