// Day numbers of the Gregorian calendar by the integer formulas of Fliegel
// and Van Flandern (the Julian day number of noon of a date), in 64-bit
// integers so that no year overflows; divisions truncate toward zero, as
// the formulas want.
#pragma once
#include <cstdint>

int64_t dayNumberFromDate(int64_t year, int64_t month, int64_t day);
void dateFromDayNumber(int64_t n, int64_t* year, int64_t* month, int64_t* day);
