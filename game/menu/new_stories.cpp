/*
 * Converts between story numbers and the blank-separated text kept in the preference store.
 * Reading is strict: one bad item rejects the whole text, and read() then returns an empty list
 * with a message. Writing is lenient, since format() sorts and drops repeats itself.
 */
#include "game/menu/new_stories.h"

#include <algorithm>
#include <charconv>
#include <variant>

#include "engine/io/prefs/pref_store.h"

namespace new_stories {

std::optional<std::vector<int>> parse(std::string_view text) {
  std::vector<int> stories;
  if (text.empty()) return stories;
  std::size_t at = 0;
  for (;;) {
    // The last item has no blank after it; min turns find's npos into the text's end.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view item = text.substr(at, end - at);
    int n = 0;
    const auto [stop, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
    // Only plain digits: no sign, no leading zero, no empty item between two blanks.
    if (item.empty() || item.front() == '0' || ec != std::errc() ||
        stop != item.data() + item.size() || n < 1 || n > kStoryCount)
      return std::nullopt;
    if (std::find(stories.begin(), stories.end(), n) != stories.end()) return std::nullopt;
    stories.push_back(n);
    if (end == text.size()) break;
    // After a trailing blank, as in "3 ", `at` equals the size, so the next item is empty and the
    // text is rejected.
    at = end + 1;
  }
  std::sort(stories.begin(), stories.end());
  return stories;
}

std::string format(std::vector<int> stories) {
  std::sort(stories.begin(), stories.end());
  // unique drops only neighbouring repeats, so the sort must come first.
  stories.erase(std::unique(stories.begin(), stories.end()), stories.end());
  std::string text;
  for (int n : stories) {
    if (!text.empty()) text += ' ';
    text += std::to_string(n);
  }
  return text;
}

std::vector<int> read(const lb::PrefStore& prefs, std::string* problem) {
  const auto& all = prefs.all();
  const auto it = all.find(kKey);
  if (it == all.end()) return {};
  const std::string* text = std::get_if<std::string>(&it->second);
  if (!text) {
    if (problem) *problem = std::string("the stored \"") + kKey + "\" is a number, not a list";
    return {};
  }
  if (auto stories = parse(*text)) return *stories;
  if (problem) {
    // A damaged value may be long, so the message quotes at most 40 characters of it.
    constexpr std::size_t kShown = 40;
    const std::string shown = text->size() > kShown ? text->substr(0, kShown) + "..." : *text;
    *problem = std::string("the stored \"") + kKey + "\" \"" + shown +
               "\" is not a list of stories 1 to 14";
  }
  return {};
}

}  // namespace new_stories
