#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lb {

// A local date and time (no time zone), counted in microseconds since 1970-01-01 00:00:00.
class LocalClock {
 public:
  int64_t nowMicros() const { return now_; }
  void set(int64_t micros) { now_ = micros; }
  void advanceSeconds(double seconds);
  void advanceMicros(int64_t micros) { now_ += micros; }

  // "2026-01-01 12:00:00.000000": read back exactly by parse().
  static std::string format(int64_t micros);
  static std::optional<int64_t> parse(std::string_view text);
  // Calendar helpers (proleptic Gregorian).
  static int64_t fromCivil(int year, int month, int day, int hour, int minute, int second);
  static int64_t localNowMicros();  // the machine's local time, for windowed play

 private:
  int64_t now_ = 0;
  double carry_ = 0;
};

}  // namespace lb
