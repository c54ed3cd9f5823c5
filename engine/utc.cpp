#include "engine/utc.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace nb {

UtcDate utcDate(double epochSeconds) {
  // Within about 30 million years either way, so every step below fits.
  constexpr double kLimit = 1e15;
  double e = std::isnan(epochSeconds) ? 0.0 : std::fmax(-kLimit, std::fmin(kLimit, epochSeconds));
  int64_t t = int64_t(std::floor(e));
  int64_t days = t / 86400, secs = t % 86400;
  if (secs < 0) { secs += 86400; days -= 1; }
  UtcDate d;
  d.hour = int(secs / 3600);
  d.minute = int(secs / 60 % 60);
  d.second = int(secs % 60);
  // Days since 1970-01-01 to a civil date, counting in 400-year eras of
  // 146097 days whose years start on 1 March (so the leap day comes last).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;                               // 0..146096
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365; // 0..399
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);        // 0..365, from 1 March
  int64_t mp = (5 * doy + 2) / 153;                             // 0..11, March first
  d.day = int(doy - (153 * mp + 2) / 5 + 1);
  d.month = int(mp < 10 ? mp + 3 : mp - 9);
  d.year = int(yoe + era * 400 + (d.month <= 2 ? 1 : 0));
  return d;
}

std::string isoUtc(double epochSeconds) {
  UtcDate d = utcDate(epochSeconds);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year, d.month, d.day, d.hour, d.minute,
                d.second);
  return buf;
}

} // namespace nb
