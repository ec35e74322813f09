#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The promotion list as the host sends it, and the pieces of the promotion button that are plain
// computation (kept apart from the component so that they can be tested and fuzzed on their own).
namespace lookback::promo {

// The fields of one list message: the text split at every ';', each field without the blanks and
// line ends around it, empty fields kept. A message whose
// field count is not a multiple of three loses its last incomplete triple, so that the fields of
// later messages still line up; `dropped` (when given) says how many fields were left out.
std::vector<std::string> splitMessage(std::string_view text, std::size_t* dropped = nullptr);

// A weight field: a decimal integer with an optional sign, in the 32-bit range. Anything else
// (blanks, letters, an empty field, too many digits) counts as 0.
int parseWeight(std::string_view field);

struct Promotions {
  std::vector<std::string> pics;
  std::vector<std::string> links;
  std::vector<int> pros;
};

// Walks the fields from index 0 and appends each complete triple (picture, link, weight).
void appendPromotions(const std::vector<std::string>& fields, Promotions* out);

// Each promotion's index as many times as its weight, in list order, never more than `cap`
// entries in all; weights of 0 or less add nothing.
std::vector<int> buildPickList(const std::vector<int>& weights, std::size_t cap = 10);

// UTF-8 text as UTF-16 code units; a byte sequence that is not UTF-8 becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);

// The stable 32-bit name of an address in the image cache: two interleaved "times 33, xor"
// accumulators over the UTF-16 code units, combined and read as a signed integer.
int32_t cacheHash(std::u16string_view units);
int32_t cacheHash(std::string_view utf8);

}  // namespace lookback::promo
