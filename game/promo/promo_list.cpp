/*
 * Turns the promotion text into three parallel lists and a weighted pick list, and derives cache
 * names from addresses. splitMessage cuts a message into trimmed fields, appendPromotions deals
 * them out by position modulo three, and buildPickList repeats each index by its weight. The
 * functions share no state. Index i must mean the same promotion in all three lists, so incomplete
 * triples are left out at both steps.
 */
#include "game/promo/promo_list.h"

#include <charconv>

namespace lookback::promo {

namespace {

// Servers end a text with LF or CR LF, and people type blanks after a ';'.
std::string_view trimmed(std::string_view field) {
  constexpr std::string_view kBlank = " \t\r\n";
  const std::size_t first = field.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  // A non-blank character exists here, so find_last_not_of cannot return npos.
  return field.substr(first, field.find_last_not_of(kBlank) - first + 1);
}

}  // namespace

std::vector<std::string> splitMessage(std::string_view text, std::size_t* dropped) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find(';', begin);
    // The last field has no ';' behind it, so "a;b;3;" yields a fourth, empty field, which the
    // modulo step below drops. Empty text likewise gives one empty field and an empty result.
    if (end == std::string_view::npos) {
      fields.emplace_back(trimmed(text.substr(begin)));
      break;
    }
    fields.emplace_back(trimmed(text.substr(begin, end - begin)));
    begin = end + 1;
  }
  const std::size_t extra = fields.size() % 3;
  fields.resize(fields.size() - extra);
  if (dropped) *dropped = extra;
  return fields;
}

int parseWeight(std::string_view field) {
  // std::from_chars takes a '-' but no '+', so the plus is removed by hand; without the inner
  // check "+-5" would count as -5.
  if (!field.empty() && field.front() == '+') {
    field.remove_prefix(1);
    if (!field.empty() && field.front() == '-') return 0;
  }
  if (field.empty()) return 0;
  int value = 0;
  const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value, 10);
  // The pointer test rejects trailing characters, as in "12a".
  if (ec != std::errc() || ptr != field.data() + field.size()) return 0;
  return value;
}

void appendPromotions(const std::vector<std::string>& fields, Promotions* out) {
  const std::size_t complete = fields.size() - fields.size() % 3;
  for (std::size_t i = 0; i < complete; ++i) {
    switch (i % 3) {
      case 0:
        out->pics.push_back(fields[i]);
        break;
      case 1:
        out->links.push_back(fields[i]);
        break;
      default:
        out->pros.push_back(parseWeight(fields[i]));
        break;
    }
  }
}

std::vector<int> buildPickList(const std::vector<int>& weights, std::size_t cap) {
  std::vector<int> picks;
  for (std::size_t i = 0; i < weights.size() && picks.size() < cap; ++i) {
    // Weights {3, 0, 9} with a cap of 10 give 0 three times and 2 seven times: the cap cuts later
    // promotions short.
    for (int n = 0; n < weights[i] && picks.size() < cap; ++n) picks.push_back(static_cast<int>(i));
  }
  return picks;
}

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    const unsigned char c = byte(i);
    uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else {
      std::size_t need = 0;
      uint32_t min = 0;
      if ((c & 0xE0) == 0xC0) {
        need = 1, cp = c & 0x1F, min = 0x80;
      } else if ((c & 0xF0) == 0xE0) {
        need = 2, cp = c & 0x0F, min = 0x800;
      } else if ((c & 0xF8) == 0xF0) {
        need = 3, cp = c & 0x07, min = 0x10000;
      }
      bool good = need > 0;
      for (std::size_t k = 1; good && k <= need; ++k) {
        if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
          good = false;
          // For E2 82 41 the third byte fails at k = 2, so two bytes become one U+FFFD and 'A' is
          // still decoded.
          len = k;  // resynchronise at the byte that broke the sequence
          break;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
      }
      if (good) {
        len = need + 1;
        // `min` rejects overlong forms such as C0 80; surrogates are not valid in UTF-8 either.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      } else {
        cp = 0xFFFD;
        if (need == 0) len = 1;
      }
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, giving the pair D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

int32_t cacheHash(std::u16string_view units) {
  uint32_t a = 5381;
  uint32_t b = 5381;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const uint32_t u = units[i];
    // Units from the first zero onwards do not affect the hash.
    if (u == 0) break;
    if (i % 2 == 0)
      a = (a * 33u) ^ u;
    else
      b = (b * 33u) ^ u;
  }
  // Unsigned arithmetic wraps modulo 2^32, where signed overflow would be undefined. Changing a
  // constant here would rename every cache entry.
  return static_cast<int32_t>(a + b * 1566083941u);
}

int32_t cacheHash(std::string_view utf8) {
  return cacheHash(utf8ToUtf16(utf8));
}

}  // namespace lookback::promo
