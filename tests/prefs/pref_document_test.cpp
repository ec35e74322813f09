// The preference store as one document (the web build keeps it under one key of the browser's
// storage): what is written reads back the same, and a document from outside that is broken or
// holds bad entries loses only those entries, each with a reason.

#include "engine/io/prefs/pref_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using lb::PrefStore;
using Values = std::map<std::string, PrefStore::Value>;

// The maps are compared exactly, type and value, so a float must come back with the same bits and
// not merely close. The names and texts hold quotes, a line break, a backslash and non-ASCII
// characters, which the writer has to escape or pass through intact.
TEST(PrefDocument, EveryKindOfValueReadsBackAsWritten) {
  const Values values = {{"HeartNum", int32_t{15}},
                         {"lowest", std::numeric_limits<int32_t>::min()},
                         {"time", 12.5f},
                         {"tiny", 1e-30f},
                         {"inf", std::numeric_limits<float>::infinity()},
                         {"name", std::string("国王 \"回头\"\n\\")},
                         {"empty", std::string()},
                         {"键", int32_t{1}}};
  std::vector<std::string> warnings;
  std::string error;
  const auto back = lb::readPrefDocument(lb::writePrefDocument(values), "doc", &warnings, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, values);
  EXPECT_TRUE(warnings.empty());

  // NaN differs from itself, so it would fail the map comparison above and is checked on its own.
  const Values nan = {{"nan", std::numeric_limits<float>::quiet_NaN()}};
  const auto nanBack = lb::readPrefDocument(lb::writePrefDocument(nan), "doc", &warnings, &error);
  ASSERT_TRUE(nanBack);
  EXPECT_TRUE(std::isnan(std::get<float>(nanBack->at("nan"))));
}

TEST(PrefDocument, ADocumentThatIsNotOursIsRefusedWhole) {
  // The fourth text lacks its last closing brace: a document cut short is refused even though its
  // one entry is complete. The fifth is well formed but carries another version number, and the
  // sixth has a list where the entries should be.
  const std::pair<const char*, const char*> cases[] = {
      {"", "not a preference document"},
      {"{\"values\": {}}", "not a preference document"},
      {"[1, 2]", "not a preference document"},
      {"{\"lookbackPrefs\": 1, \"values\": {\"a\": {\"int\": 1}}", "not a preference document"},
      {"{\"lookbackPrefs\": 2, \"values\": {}}", "unknown store version 2"},
      {"{\"lookbackPrefs\": 1, \"values\": []}", "has no values"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(lb::readPrefDocument(text, "doc", &warnings, &error));
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
}

TEST(PrefDocument, BadEntriesAreSkippedWithAReasonAndTheRestKept) {
  const std::string longKey(PrefStore::kMaxKeyBytes + 1, 'k');
  const std::string longText(PrefStore::kMaxTextBytes + 1, 't');
  // Nine entries are bad: 4294967296 is 2^32 and doesn't fit an int32, 1.5 is no integer, 1e300 is
  // beyond the float range, two have a value of the wrong type, one has two values, one an unknown
  // type name, and the last two are a key and a text one byte over their limits.
  const std::string text = std::string("{\"lookbackPrefs\": 1, \"values\": {") +
                           "\"good\": {\"int\": 7}," + "\"big\": {\"int\": 4294967296}," +
                           "\"frac\": {\"int\": 1.5}," + "\"huge\": {\"float\": 1e300}," +
                           "\"word\": {\"float\": \"many\"}," + "\"num\": {\"text\": 3}," +
                           "\"two\": {\"int\": 1, \"text\": \"x\"}," + "\"odd\": {\"blob\": 1}," +
                           "\"" + longKey + "\": {\"int\": 1}," + "\"long\": {\"text\": \"" +
                           longText + "\"}," + "\"also\": {\"text\": \"kept\"}}}";
  std::vector<std::string> warnings;
  std::string error;
  const auto back = lb::readPrefDocument(text, "lookback:/data", &warnings, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, (Values{{"good", int32_t{7}}, {"also", std::string("kept")}}));
  // Warnings are capped so that a document full of bad entries can't flood the log: nine bad
  // entries give eight named lines and a summary saying "1 more".
  ASSERT_EQ(warnings.size(), 9u);  // eight that name a key, one that counts the rest
  for (const auto& line : warnings) {
    EXPECT_NE(line.find("preference store lookback:/data: skipped"), std::string::npos) << line;
  }
  EXPECT_NE(warnings.back().find("1 more bad keys"), std::string::npos) << warnings.back();
}

}  // namespace
