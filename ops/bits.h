// The bit built-ins: bitget, bitset, bitand, bitor, bitxor, bitcmp,
// bitshift, bitall, bitany, and the Gray code graycode and igraycode.
//
// They work element by element, a scalar standing for every element, on
// the integer classes (their stored bits; chars as uint16, logicals as
// uint8) and on doubles, whose values are taken as unsigned 32-bit integers
// (unsigned 64-bit for the Gray code). Bits are numbered from 1, the least
// significant. Shifts and masks are defined for every count: a shift by the
// whole width or more gives 0 (sign bits for an arithmetic right shift of a
// signed class), a mask of n >= width bits keeps every bit and one of n <= 0
// none.
#pragma once

#include "engine/builtin.h"

// Their rows of the "!ORV" group, ended by an empty row.
const BuiltinEntry* bitRows();
