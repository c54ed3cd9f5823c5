// Calendar dates of instants, in UTC.
#pragma once
#include <string>

namespace nb {

// Broken-down UTC date and time of an instant.
struct UtcDate {
  int year = 1970, month = 1, day = 1; // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0;
};

// The UTC calendar date of `epochSeconds` (fractions dropped, towards the past).
UtcDate utcDate(double epochSeconds);

// ISO 8601 UTC text, e.g. "2026-12-24T02:15:08Z".
std::string isoUtc(double epochSeconds);

} // namespace nb
