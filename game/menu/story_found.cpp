/*
 * Keeps one date text per story in the preference store and checks it on the way out. The text is
 * the first ten characters of a formatted local time, and read hands back a stored text only when
 * isDay accepts it, so UIStart can print it as it stands.
 */
#include "game/menu/story_found.h"

#include <variant>

#include "engine/core/clock.h"
#include "engine/io/prefs/pref_store.h"

namespace story_found {

std::string keyOf(int story) {
  return "storyFound" + std::to_string(story);
}

std::string dayOf(int64_t localMicros) {
  return lb::LocalClock::format(localMicros).substr(0, 10);
}

bool isDay(std::string_view text) {
  // The length is tested first, so the fixed positions read afterwards exist.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // Gives -1 at the first character that is no digit, which the range checks below reject.
  const auto number = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (year < 1970 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // 2024-02-29 passes with 28 + 1 days; 2100-02-29 fails, as 2100 divides by 100 but not by 400.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::optional<std::string> read(const lb::PrefStore& prefs, int story, std::string* problem) {
  const std::string key = keyOf(story);
  const auto& all = prefs.all();
  const auto it = all.find(key);
  if (it == all.end()) return std::nullopt;
  const std::string* text = std::get_if<std::string>(&it->second);
  if (text && isDay(*text)) return *text;
  if (problem) {
    constexpr std::size_t kShown = 40;
    const std::string shown = !text                   ? std::string("a number")
                              : text->size() > kShown ? "\"" + text->substr(0, kShown) + "...\""
                                                      : "\"" + *text + "\"";
    *problem = "the stored \"" + key + "\" " + shown + " is not a day; no date is shown";
  }
  return std::nullopt;
}

}  // namespace story_found
