#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lb {
class PrefStore;
}

// The story cards the menu marks as new: stories unlocked in a run that has ended and not yet
// seen in the collection. They are kept in the store as the story numbers with a blank between
// them ("3 14"), so that the mark outlasts a restart of the app.
namespace new_stories {

inline constexpr const char* kKey = "newStories";
inline constexpr int kStoryCount = 14;

// The stories a stored text names, in ascending order; nullopt for a text that is not such a
// list: numbers 1 to 14, each at most once, separated by single blanks. The empty text names none.
std::optional<std::vector<int>> parse(std::string_view text);
// The stored text for a set of stories (sorted, repeats dropped).
std::string format(std::vector<int> stories);
// The stories the store marks as new. An absent key names none; a key of another type or a text
// that does not parse names none too, and `problem` (when given) says what is wrong with it.
std::vector<int> read(const lb::PrefStore& prefs, std::string* problem);

}  // namespace new_stories
