/*
 * Turns system clock readings into local day counts, and day counts into log text. Clock's two
 * readings both pass through toDateTime, which adds the zone offset; the format functions go back
 * through toCivil, which applies no zone. A value is therefore converted to local time exactly
 * once.
 */
#include "core/DateTime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace parlo {
namespace {
// Days from 1899-12-30 to 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;

struct Civil {
  int year, month, day, hour, minute, second;
};

// Floor keeps the time of day positive before day 0 too: -0.25 is 18:00 on 1899-12-29.
Civil toCivil(TDateTime dt) {
  double days = std::floor(dt);
  long long secondsOfDay = std::llround((dt - days) * 86400.0);
  // Rounding can reach a full day: 0.999999 gives 86400 seconds, which becomes 00:00:00 of the
  // next day.
  if (secondsOfDay >= 86400) {
    days += 1;
    secondsOfDay -= 86400;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  long long z = static_cast<long long>(days - kUnixEpochDays) + 719468;
  // An era is 400 years, or 146097 days. The adjustment makes division round down for negative z,
  // so -1 falls in era -1.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = static_cast<long long>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years are counted from 1 March, which puts the leap day last. For 1970-01-01, doy is 306,
  // giving mp 10, day 1, month 1, and the year moves from 1969 to 1970.
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Civil{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d),
               static_cast<int>(secondsOfDay / 3600), static_cast<int>(secondsOfDay / 60 % 60),
               static_cast<int>(secondsOfDay % 60)};
}
}  // namespace

TDateTime toDateTime(std::chrono::system_clock::time_point tp) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(tp.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(micros / 1000000);
  // The offset from UTC changes only on the hour; every message asks for the
  // time, so each thread looks it up once an hour.
  thread_local std::time_t cachedHour = -1;
  thread_local long cachedOffset = 0;
  if (secs / 3600 != cachedHour) {
    std::tm local{};
    localtime_r(&secs, &local);
    cachedHour = secs / 3600;
    cachedOffset = local.tm_gmtoff;
  }
  // With an offset of 3600, 43200 seconds after the epoch becomes 46800 / 86400 + 25569, or 13:00
  // on 1970-01-01.
  double localSeconds = static_cast<double>(secs + cachedOffset) + static_cast<double>(micros % 1000000) / 1e6;
  return localSeconds / 86400.0 + kUnixEpochDays;
}

TDateTime Clock::nowDateTime() const { return toDateTime(now()); }

TDateTime Clock::coarseNowDateTime() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  // Adds the same shift as now(), so both readings move together when a test sets it.
  const auto sinceEpoch = std::chrono::seconds(ts.tv_sec + offsetSeconds_.load(std::memory_order_relaxed)) +
                          std::chrono::nanoseconds(ts.tv_nsec);
  return toDateTime(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch)));
}

std::string formatDate(TDateTime dt) {
  Civil c = toCivil(dt);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

std::string formatTime(TDateTime dt) {
  Civil c = toCivil(dt);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  return buf;
}

// Both halves round alike, so 23:59:59.6 prints the next date with 00:00:00.
std::string formatDateTime(TDateTime dt) { return formatDate(dt) + " " + formatTime(dt); }

}  // namespace parlo
