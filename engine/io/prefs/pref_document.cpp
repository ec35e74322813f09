/*
 * Turns a map of preference values into one line of JSON and back. The document holds a version
 * number and a "values" object, in which each key maps to an object with a single member whose
 * name gives the type. Reading checks this frame first and gives up on the whole document if it is
 * wrong, then judges the entries one at a time and drops just the bad ones.
 */
#include "engine/io/prefs/pref_document.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/io/prefs/pref_storage.h"

namespace lb {

namespace {

using Json = nlohmann::json;
constexpr int kVersion = 1;
// Caps the lines that one damaged document can add to the warnings.
constexpr std::size_t kMaxEntryWarnings = 8;

}  // namespace

std::string writePrefDocument(const std::map<std::string, PrefStore::Value>& values) {
  Json entries = Json::object();
  for (const auto& [key, value] : values) {
    if (const auto* i = std::get_if<int32_t>(&value)) {
      // The type name keeps an int 1 and a float 1 apart: the int 5 under "lives" becomes
      // "lives":{"int":5}.
      entries[key] = {{"int", *i}};
    } else if (const auto* f = std::get_if<float>(&value)) {
      // JSON has no NaN or infinities; they are kept as their names.
      if (std::isfinite(*f))
        entries[key] = {{"float", *f}};
      else
        entries[key] = {{"float", std::isnan(*f) ? "nan" : *f > 0 ? "inf" : "-inf"}};
    } else {
      entries[key] = {{"text", std::get<std::string>(value)}};
    }
  }
  // The replace handler writes U+FFFD for bytes that are not UTF-8; the default handler would
  // throw on such a key or text.
  return Json{{"lookbackPrefs", kVersion}, {"values", std::move(entries)}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::map<std::string, PrefStore::Value>> readPrefDocument(
    const std::string& text, const std::string& name, std::vector<std::string>* warnings,
    std::string* error) {
  // With exceptions switched off a syntax error comes back as a discarded value, which the next
  // test catches.
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    *error = "not a preference document";
    return std::nullopt;
  }
  const auto version = doc.find("lookbackPrefs");
  if (version == doc.end() || !version->is_number_integer()) {
    *error = "not a preference document";
    return std::nullopt;
  }
  if (*version != kVersion) {
    *error = "unknown store version " + version->dump();
    return std::nullopt;
  }
  const auto entries = doc.find("values");
  if (entries == doc.end() || !entries->is_object()) {
    *error = "the document has no values";
    return std::nullopt;
  }
  std::map<std::string, PrefStore::Value> out;
  std::size_t bad = 0;
  for (const auto& [key, entry] : entries->items()) {
    std::string problem;
    std::optional<PrefStore::Value> value;
    if (key.size() > PrefStore::kMaxKeyBytes) {
      problem = "the key is longer than " + std::to_string(PrefStore::kMaxKeyBytes) + " bytes";
    } else if (!prefcheck::validUtf8(key)) {
      problem = "the key is not valid UTF-8";
    } else if (!entry.is_object() || entry.size() != 1) {
      problem = "unknown value type";
    } else if (entry.contains("int")) {
      const Json& v = entry["int"];
      // The range is tested in 64 bits before narrowing, so 2147483648 is reported as a problem
      // and does not wrap to a negative int.
      if (v.is_number_integer() && v.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
          v.get<int64_t>() <= std::numeric_limits<int32_t>::max())
        value = static_cast<int32_t>(v.get<int64_t>());
      else
        problem = "not a 32-bit integer";
    } else if (entry.contains("float")) {
      const Json& v = entry["float"];
      // A number beyond the float range, such as 1e39, fails here and also matches none of the
      // names below, so its entry is skipped.
      if (v.is_number() && std::fabs(v.get<double>()) <= std::numeric_limits<float>::max())
        value = static_cast<float>(v.get<double>());
      else if (v == "nan")
        value = std::numeric_limits<float>::quiet_NaN();
      else if (v == "inf" || v == "-inf")
        value = (v == "inf" ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity();
      else
        problem = "not a float";
    } else if (entry.contains("text")) {
      const Json& v = entry["text"];
      if (!v.is_string())
        problem = "the value is not text";
      else if (v.get_ref<const std::string&>().size() > PrefStore::kMaxTextBytes)
        problem = "its text of " + std::to_string(v.get_ref<const std::string&>().size()) +
                  " bytes is longer than " + std::to_string(PrefStore::kMaxTextBytes);
      else if (!prefcheck::validUtf8(v.get_ref<const std::string&>()))
        problem = "the text is not valid UTF-8";
      else
        value = v.get<std::string>();
    } else {
      problem = "unknown value type";
    }
    if (value) {
      out.emplace(key, std::move(*value));
    } else if (++bad <= kMaxEntryWarnings) {
      warnings->push_back("preference store " + name + ": skipped key " +
                          prefcheck::printable(key) + ": " + problem);
    }
  }
  // With 11 bad entries, eight get a line of their own and this one reports "3 more bad keys".
  if (bad > kMaxEntryWarnings) {
    warnings->push_back("preference store " + name + ": skipped " +
                        std::to_string(bad - kMaxEntryWarnings) + " more bad keys");
  }
  return out;
}

}  // namespace lb
