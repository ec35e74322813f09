#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "engine/core/reflect.h"

namespace lb {

// The static fields of game classes that scripts and dumps may reach as CLASS.FIELD. Each is
// registered with a pointer; the value it has at registration is its start value, which
// resetAll() restores (a restarted app starts with them again).
class Statics {
 public:
  static Statics& get();

  template <class T>
  void add(const std::string& cls, const std::string& field, T* ptr) {
    Entry e;
    const T start = *ptr;
    e.reset = [ptr, start] { *ptr = start; };
    e.get = [ptr] { return Json(*ptr); };
    e.set = [ptr](const Json& v, std::string* err) {
      if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) return fail(err, "expected true or false");
        *ptr = v.get<bool>();
      } else if constexpr (std::is_integral_v<T>) {
        // As for component fields: a number that the field cannot hold is refused, not wrapped.
        long double n = 0;
        if (v.is_number_unsigned()) {
          n = static_cast<long double>(v.get<uint64_t>());
        } else if (v.is_number_integer()) {
          n = static_cast<long double>(v.get<int64_t>());
        } else if (v.is_number_float() && std::isfinite(v.get<double>()) &&
                   v.get<double>() == std::trunc(v.get<double>())) {
          n = v.get<double>();
        } else {
          return fail(err, "expected an integer");
        }
        if (n < static_cast<long double>(std::numeric_limits<T>::min()) ||
            n > static_cast<long double>(std::numeric_limits<T>::max()))
          return fail(err, "integer out of range");
        *ptr = static_cast<T>(n);
      } else if constexpr (std::is_floating_point_v<T>) {
        if (!v.is_number()) return fail(err, "expected a number");
        *ptr = v.get<T>();
      } else {
        if (!v.is_string()) return fail(err, "expected a text");
        *ptr = v.get<std::string>();
      }
      return true;
    };
    entries_[cls + "." + field] = std::move(e);
  }

  bool has(const std::string& cls, const std::string& field) const;
  // Null JSON when unknown.
  Json read(const std::string& cls, const std::string& field) const;
  bool write(const std::string& cls, const std::string& field, const Json& value,
             std::string* error);
  void resetAll();

 private:
  static bool fail(std::string* err, const char* why) {
    if (err) *err = why;
    return false;
  }
  struct Entry {
    std::function<void()> reset;
    std::function<Json()> get;
    std::function<bool(const Json&, std::string*)> set;
  };
  std::map<std::string, Entry> entries_;
};

}  // namespace lb
