#include "game/promo/promo_list.h"

#include <gtest/gtest.h>

namespace {

using namespace lookback::promo;

TEST(CacheHash, KnownValues) {
  struct Case {
    std::string text;
    int32_t hash;
  };
  // "abc" and "" are the values the cache files of earlier runs were named with.
  const std::vector<Case> cases{{"abc", 1099313834}, {"", 371857150}};
  for (const auto& c : cases) EXPECT_EQ(cacheHash(c.text), c.hash) << '"' << c.text << '"';
}

TEST(CacheHash, CountsUtf16UnitsAndStopsAtZero) {
  // "é" is two UTF-8 bytes but one UTF-16 unit; hashing the bytes would give another name.
  EXPECT_EQ(cacheHash(std::string("\xc3\xa9")), cacheHash(std::u16string(u"\u00e9")));
  EXPECT_NE(cacheHash(std::string("\xc3\xa9")), cacheHash(std::u16string(u"\u00c3\u00a9")));
  // A character outside the basic plane is a surrogate pair: two units.
  EXPECT_EQ(utf8ToUtf16("\xf0\x9f\x98\x80"), std::u16string(u"\U0001F600"));
  EXPECT_EQ(cacheHash(std::u16string(u"ab\0cd", 5)), cacheHash(std::u16string(u"ab")));
  EXPECT_NE(cacheHash("http://x/a.png"), cacheHash("http://x/b.png"));
}

TEST(Utf8ToUtf16, BrokenBytesBecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  const std::vector<Case> cases{
      {"a\xff"
       "b",
       u"a\uFFFDb"},          // a byte that never starts a character
      {"a\xc3", u"a\uFFFD"},  // cut off at the end
      {"\xe4\xb8"
       "x",
       u"\uFFFDx"},                 // cut off before a plain letter
      {"\xc0\xaf", u"\uFFFD"},      // over-long form of '/'
      {"\xed\xa0\x80", u"\uFFFD"},  // a lone surrogate written as UTF-8
      {"\xe4\xb8\xad", u"\u4e2d"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.in), c.out);
}

TEST(PromotionList, SixFieldsGiveTwoPromotionsAndPicks001) {
  const auto fields = splitMessage("p0.png;l0;2;p1.gif;l1;1");
  Promotions p;
  appendPromotions(fields, &p);
  EXPECT_EQ(p.pics, (std::vector<std::string>{"p0.png", "p1.gif"}));
  EXPECT_EQ(p.links, (std::vector<std::string>{"l0", "l1"}));
  EXPECT_EQ(p.pros, (std::vector<int>{2, 1}));
  EXPECT_EQ(buildPickList(p.pros), (std::vector<int>{0, 0, 1}));
}

TEST(PromotionList, SplitKeepsEmptyFieldsAndDropsIncompleteTriples) {
  struct Case {
    std::string text;
    std::vector<std::string> fields;
    std::size_t dropped;
  };
  const std::vector<Case> cases{
      {"", {}, 1},
      {"a;b;3", {"a", "b", "3"}, 0},
      {";;", {"", "", ""}, 0},
      {"a;b;3;c", {"a", "b", "3"}, 1},
      {"a;b;3;c;d", {"a", "b", "3"}, 2},
      {"a;b;3;", {"a", "b", "3"}, 1},  // a trailing ';' starts a fourth, empty field
  };
  for (const auto& c : cases) {
    std::size_t dropped = 99;
    EXPECT_EQ(splitMessage(c.text, &dropped), c.fields) << c.text;
    EXPECT_EQ(dropped, c.dropped) << c.text;
  }
}

TEST(PromotionList, WeightsThatAreNotDecimalIntegersCountAsZero) {
  struct Case {
    std::string field;
    int weight;
  };
  const std::vector<Case> cases{{"7", 7},
                                {"-3", -3},
                                {"+4", 4},
                                {"0", 0},
                                {"", 0},
                                {" 2", 0},
                                {"2 ", 0},
                                {"2x", 0},
                                {"0x10", 0},
                                {"1.5", 0},
                                {"+-1", 0},
                                {"-", 0},
                                {"2147483647", 2147483647},
                                {"2147483648", 0},
                                {"99999999999999999999", 0}};
  for (const auto& c : cases) EXPECT_EQ(parseWeight(c.field), c.weight) << '"' << c.field << '"';
}

TEST(PickList, WeightsAndCap) {
  struct Case {
    std::vector<int> weights;
    std::vector<int> picks;
  };
  const std::vector<Case> cases{
      {{7, 9}, {0, 0, 0, 0, 0, 0, 0, 1, 1, 1}},
      {{0, -5, 0}, {}},
      {{}, {}},
      {{-1, 2, 0, 1}, {1, 1, 3}},
      {{2147483647}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{3, 3, 3, 3}, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(buildPickList(c.weights), c.picks);
}

}  // namespace
