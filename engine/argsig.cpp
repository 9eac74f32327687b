/*
 * Tests the top nargin stack values against a signature string and answers a status, leaving the
 * stack as it was. checkArgs walks the letters and the arguments side by side and hands each pair
 * to matches, which reads the value's header and, for typed blocks, the first words of its data.
 * The kind bits of the header flags split the values: zero is a plain matrix, otherwise a list or
 * a typed block whose w2 tells which sort. Depth counts from the stack top, so the first argument
 * is the deepest.
 */
#include "engine/argsig.h"

#include <cstring>

#include "engine/convert.h"
#include "engine/stack.h"

namespace {

inline int32_t kindBits(const ValueHeader* h) { return h->flags & vfKindMask; }

// Class code of a numeric, char or logical block; 0 for anything else.
uint32_t arrayClass(const ValueHeader* h, const uint64_t* data) {
  // A block of less than one unit has no word to hold a class code, so its size is tested before
  // data is read.
  if (kindBits(h) != vfTyped || h->w1 < 1) return 0;
  if (h->w2 != bkNumericArray && h->w2 != bkCharArray && h->w2 != bkLogicalArray) return 0;
  return reinterpret_cast<const uint32_t*>(data)[0];
}

inline bool isPlainList(const ValueHeader* h, int32_t kind) { return kindBits(h) == vfList && h->w2 == kind; }

// Every element of a real plain matrix equals its conversion to a 32-bit
// integer and back.
bool allInt32Values(const ValueHeader* h, const uint64_t* data) {
  const int64_t n = int64_t(h->w1) * h->w2;
  for (int64_t i = 0; i < n; ++i) {
    double x;
    std::memcpy(&x, data + i, 8);
    // NaN fails because it equals nothing, 2.5 because no integer equals it, and 3e9 because it
    // lies outside the 32-bit range; an empty matrix passes.
    if (double(clampToInt32(x)) != x) return false;
  }
  return true;
}

// An ordinary value: no object and no extension block.
bool isOrdinary(const ValueHeader* h) {
  const int32_t k = kindBits(h);
  if (k == vfList) return h->w2 == lkPlainList || h->w2 == lkStruct || h->w2 == lkCellArray;
  if (k == vfTyped) return h->w2 >= bkInlineFunction && h->w2 <= bkLogicalArray;
  return true;
}

// One argument against one signature letter.
bool matches(EngineContext* ctx, int32_t depth, char letter) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  const bool plain = kindBits(h) == 0;
  const bool real = (h->flags & vfComplex) == 0;
  const bool scalar = plain && h->w1 == 1 && h->w2 == 1;
  // Char and logical blocks get 0 here although arrayClass has a code for them, so the numeric
  // letters cannot match them.
  const uint32_t cls = kindBits(h) == vfTyped && h->w2 == bkNumericArray ? arrayClass(h, data) : 0;
  switch (letter) {
    case '?': return true;
    case 'A': return plain || cls == ccDouble || cls == ccComplexDouble;
    case 'a': return (plain && real) || cls == ccDouble;
    case 'B': return cls == ccSingle || cls == ccComplexSingle;
    case 'b': return cls == ccSingle;
    case 'C': return plain;
    case 'c': return plain && scalar;
    case 'R': return plain && real;
    case 'r': return plain && real && scalar;
    case 'I': return plain && real && allInt32Values(h, data);
    case 'i': return plain && real && scalar && allInt32Values(h, data);
    case 'S':
    case 's': {
      if (kindBits(h) != vfTyped || h->w2 != bkCharArray || h->w1 < 1) return false;
      if (letter == 'S') return true;
      // One element: every dimension is 1.
      const auto* w = reinterpret_cast<const uint32_t*>(data);
      // The dimension count is bounded, and the header must fit the block, before the loop below
      // reads that many words.
      if (w[1] < 2 || w[1] > uint32_t(kMaxDims) || arrayHeaderUnits(int32_t(w[1])) > h->w1) return false;
      for (uint32_t i = 0; i < w[1]; ++i)
        if (w[2 + i] != 1) return false;
      return true;
    }
    case 'f': return kindBits(h) == vfTyped && (h->w2 == bkInlineFunction || h->w2 == bkFunctionRef);
    case 'l': return isPlainList(h, lkPlainList);
    case 't': return isPlainList(h, lkStruct);
    default: return false;
  }
}

}  // namespace

int32_t checkArgs(EngineContext* ctx, int32_t nargin, const char* signature) {
  // A value takes three steps of descUsed, so nargin 3 needs at least 9; the product is 64-bit to
  // avoid overflow.
  if (nargin < 0 || 3 * int64_t(nargin) > ctx->descUsed) return stWrongTypeArg;
  if (!signature) {
    for (int32_t d = 0; d < nargin; ++d)
      if (!isOrdinary(valueHeaderAt(ctx, d))) return stWrongTypeArg;
    return stOk;
  }
  int32_t j = 0;
  bool optional = false;
  // With "C[r+" and three arguments, C tests depth 2, r depth 1, and + repeats r at depth 0
  // without moving j; then k is 4 and the + ends the walk with stOk.
  for (int32_t k = 1;;) {
    const char c = signature[j];
    if (c == 0) return stOk;  // further arguments are not checked
    if (k > nargin) return (optional || c == '*' || c == '+' || c == '[') ? stOk : stWrongTypeArg;
    char letter;
    if (c == '+') {
      // The letter before applies to this and every later argument.
      letter = j > 0 ? signature[j - 1] : 0;
    } else {
      if (c == '*') return stOk;
      if (c == '[') {
        optional = true;
        ++j;
        continue;
      }
      letter = c;
      ++j;
    }
    if (!matches(ctx, nargin - k, letter)) return stWrongTypeArg;
    ++k;
  }
}
