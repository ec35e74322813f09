/*
 * Gives access by name to static fields, kept in one table under "class.field" keys. Reads, writes
 * and resets go through the functions stored in each entry.
 */
#include "engine/core/statics.h"

namespace lb {

Statics& Statics::get() {
  static Statics s;
  return s;
}

bool Statics::has(const std::string& cls, const std::string& field) const {
  return entries_.count(cls + "." + field) > 0;
}

Json Statics::read(const std::string& cls, const std::string& field) const {
  auto it = entries_.find(cls + "." + field);
  // An unknown field reads as null; has() tells it apart from a field whose value is null.
  return it == entries_.end() ? Json(nullptr) : it->second.get();
}

bool Statics::write(const std::string& cls, const std::string& field, const Json& value,
                    std::string* error) {
  auto it = entries_.find(cls + "." + field);
  if (it == entries_.end()) {
    if (error) *error = "no static field " + cls + "." + field;
    return false;
  }
  return it->second.set(value, error);
}

void Statics::resetAll() {
  for (auto& [name, e] : entries_) e.reset();
}

}  // namespace lb
