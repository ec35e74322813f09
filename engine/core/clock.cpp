/*
 * Turns microsecond counts into calendar dates and back, with a day count as the meeting point.
 * Parsing checks the text and passes its fields to fromCivil, which turns the date into days and
 * adds the time of day; formatting splits a count into days and a remainder and goes the other
 * way. The machine's local time takes the same road through fromCivil, so it compares directly
 * with parsed times.
 */
#include "engine/core/clock.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace lb {

namespace {
// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end: 1970-01-01 belongs to year
  // 1969 as day 306.
  y -= m <= 2;
  // Rounds down for negative years too, so the year within the 400-year era stays in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
void civilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing, so that the last day of a leap year does not spill
  // into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}
bool leap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
unsigned daysIn(int64_t y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}
constexpr int64_t kMicrosPerDay = 86400LL * 1000000LL;
}  // namespace

void LocalClock::advanceSeconds(double seconds) {
  const double micros = seconds * 1e6 + carry_;
  // Rounding down keeps the carried fraction in 0..1 even for negative steps. Two steps of 1.5
  // microseconds move the clock by 1 and then by 2, so nothing is lost.
  const double whole = std::floor(micros);
  carry_ = micros - whole;
  now_ += static_cast<int64_t>(whole);
}

int64_t LocalClock::fromCivil(int year, int month, int day, int hour, int minute, int second) {
  return (daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400LL +
          hour * 3600LL + minute * 60LL + second) *
         1000000LL;
}

std::string LocalClock::format(int64_t micros) {
  int64_t days = micros / kMicrosPerDay;
  int64_t rest = micros % kMicrosPerDay;
  // Division rounds towards zero, so times before 1970 leave a negative rest: -1 becomes day -1
  // with 86399999999, the last microsecond of 1969-12-31.
  if (rest < 0) {
    rest += kMicrosPerDay;
    --days;
  }
  int64_t y;
  unsigned m, d;
  civilFromDays(days, &y, &m, &d);
  const int64_t secs = rest / 1000000, frac = rest % 1000000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%06lld",
                static_cast<long long>(y), m, d, static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60),
                static_cast<long long>(frac));
  return buf;
}

std::optional<int64_t> LocalClock::parse(std::string_view t) {
  // YYYY-MM-DD HH:MM:SS[.ffffff]
  auto digits = [&](std::size_t at, std::size_t n, int64_t* out) {
    if (at + n > t.size()) return false;
    int64_t v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    *out = v;
    return true;
  };
  int64_t y, mo, d, h, mi, s, frac = 0;
  // The length is tested first because the separators are read by index.
  if (t.size() < 19 || !digits(0, 4, &y) || t[4] != '-' || !digits(5, 2, &mo) || t[7] != '-' ||
      !digits(8, 2, &d) || (t[10] != ' ' && t[10] != 'T') || !digits(11, 2, &h) || t[13] != ':' ||
      !digits(14, 2, &mi) || t[16] != ':' || !digits(17, 2, &s))
    return std::nullopt;
  if (t.size() != 19) {
    // A fraction needs exactly six digits, so only lengths 19 and 26 pass.
    if (t.size() != 26 || t[19] != '.' || !digits(20, 6, &frac)) return std::nullopt;
  }
  // The month is checked before daysIn, which uses it as a table index.
  if (mo < 1 || mo > 12 || d < 1 || d > daysIn(y, static_cast<unsigned>(mo)) || h > 23 || mi > 59 ||
      s > 59)
    return std::nullopt;
  return fromCivil(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d),
                   static_cast<int>(h), static_cast<int>(mi), static_cast<int>(s)) +
         frac;
}

int64_t LocalClock::localNowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  return fromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec) +
         ts.tv_nsec / 1000;
}

}  // namespace lb
