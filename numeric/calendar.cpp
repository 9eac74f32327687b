// The day-number formulas (calendar.h).
#include "numeric/calendar.h"

int64_t dayNumberFromDate(int64_t year, int64_t month, int64_t day) {
  const int64_t a = (month - 14) / 12;  // -1 for January and February, 0 otherwise
  const int64_t y = year + 4800 + a;
  // 367 (month - 2 - 12 a) / 12, written with the remainder of month - 14.
  return (1461 * y) / 4 + (367 * ((month - 14) % 12) + 4404) / 12 - (3 * ((y + 100) / 100)) / 4 + day - 32075;
}

void dateFromDayNumber(int64_t n, int64_t* year, int64_t* month, int64_t* day) {
  int64_t l = n + 68569;
  const int64_t k = (4 * l) / 146097;
  l = l - (146097 * k + 3) / 4;
  const int64_t i = (4000 * (l + 1)) / 1461001;
  l = l - (1461 * i) / 4 + 31;
  const int64_t j = (80 * l) / 2447;
  *day = l - (2447 * j) / 80;
  const int64_t l2 = j / 11;
  *month = j + 2 - 12 * l2;
  *year = 100 * (k - 49) + i + l2;
}
