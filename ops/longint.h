// The longint class: signed integers of any length (up to 65535 limbs of
// 16 bits), with the constructor longint, the arithmetic and comparison
// operators as methods (plus, minus, mtimes, times, mrdivide, mldivide,
// rem, mod, mpower, uminus, uplus, eq, ne, lt, le, gt, ge), abs, gcd, lcm,
// the conversions double, logical, char and disp, and the "+dump" hook
// through which dumpvar writes a value as longint('digits').
//
// The other operand of an operator may be a double scalar (its integer part
// is taken exactly) or decimal text (an optional "-", then digits; anything
// else is refused with badArg). Division by zero gives the doubles +Inf or
// NaN (0 for mod), not a long integer.
#pragma once

#include "engine/builtin.h"

// The "!longint" group: its header, the constructor (class word -1), the
// methods (class word 1) and the hook, ended by an empty row.
const BuiltinEntry* longintRows();
