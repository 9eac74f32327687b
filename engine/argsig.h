// Argument signatures: a built-in declares the classes of its arguments with
// a string of letters and calls checkArgs first; the answer stWrongTypeArg
// lets the virtual machine try an object's overloaded method.
//
//   A double array            a real double array
//   B single array            b real single array
//   C plain double matrix     c 1 x 1 plain double matrix
//   R real plain matrix       r real 1 x 1 plain matrix
//   I real plain matrix of 32-bit integral values    i 1 x 1 such
//   S char array              s char array of one element
//   f inline function or function reference
//   l plain list              t structure
//   ? any value   [ the rest is optional   * accept all the rest unchecked
//   + the letter before applies to every remaining argument
//
// Without a signature every argument must be an ordinary value: objects and
// extension blocks fail.
#pragma once
#include <cstdint>

#include "engine/context.h"

[[nodiscard]] int32_t checkArgs(EngineContext* ctx, int32_t nargin, const char* signature);
