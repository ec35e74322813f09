// libFuzzer entry point: any bytes as the promotion list message, through the same steps the
// promotion button takes (split, triples, weights, pick list, cache names).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/promo/promo_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace lookback::promo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t dropped = 0;
  const auto fields = splitMessage(text, &dropped);
  if (fields.size() % 3 != 0 || dropped > 2) __builtin_trap();
  Promotions p;
  // Twice, as when a second message arrives: the lists stay parallel.
  appendPromotions(fields, &p);
  appendPromotions(fields, &p);
  if (p.pics.size() != p.links.size() || p.pics.size() != p.pros.size()) __builtin_trap();
  const auto picks = buildPickList(p.pros);
  if (picks.size() > 10) __builtin_trap();
  for (const int i : picks) {
    if (i < 0 || static_cast<std::size_t>(i) >= p.pics.size() ||
        p.pros[static_cast<std::size_t>(i)] <= 0)
      __builtin_trap();
  }
  for (const auto& pic : p.pics) {
    const auto units = utf8ToUtf16(pic);
    if (units.size() > pic.size()) __builtin_trap();
    (void)cacheHash(units);
  }
  (void)cacheHash(text);
  return 0;
}
