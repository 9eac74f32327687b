// The longint class (longint.h).
//
// A value is a typed block of the class's kind holding 16-bit words: the
// limb count n, the negative flag, then n limbs of the magnitude, least
// significant first. Every result is trimmed (no high zero limb; zero has
// n = 0 and the flag 0). Results are computed into scratch space at the far
// end of the data stack, the operands are removed, and the result block is
// pushed in their place; a result that would need more than 65535 limbs
// answers objTooLarge before anything is pushed.
#include "ops/longint.h"

#include <cmath>
#include <utility>
#include <cstring>

#include "engine/convert.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "numeric/longint.h"

namespace {

constexpr int64_t kMaxLimbs = 65535;

struct LongValue {
  uint16_t* words = nullptr;
  int64_t n = 0;
  bool negative = false;
  Limb* limbs() const { return words + 2; }
  bool zero() const { return n == 0; }
};

bool viewLong(EngineContext* ctx, int32_t depth, LongValue* v) {
  int32_t nbytes = 0;
  void* data = nullptr;
  if (getExtensionBlock(ctx, depth, &nbytes, &data) != stOk || nbytes < 4) return false;
  v->words = static_cast<uint16_t*>(data);
  v->n = v->words[0];
  v->negative = v->words[1] != 0;
  return true;
}

// Scratch space of `limbs` limbs at the far end of the free data space.
int32_t scratchLimbs(EngineContext* ctx, int64_t limbs, Limb** p) {
  const int64_t units = (limbs * 2 + 7) / 8 + 1;
  if (units > INT32_MAX) return stDataOverflow;
  void* q = nullptr;
  const int32_t st = reserveScratch(ctx, int32_t(units), &q);
  *p = static_cast<Limb*>(q);
  return st;
}

// Whether bytes pushed from the top of the data stack would stay below
// `limit` (scratch that still holds the data to be copied).
bool fitsBelow(EngineContext* ctx, int64_t bytes, const void* limit) {
  int32_t free = 0;
  void* start = nullptr;
  freeDataSpace(ctx, &free, &start);
  return static_cast<const uint8_t*>(start) + bytes + 64 <= static_cast<const uint8_t*>(limit);
}

// Removes the top `drop` values and pushes the long integer of the n limbs
// (which lie in scratch, or are none).
int32_t replaceTop(EngineContext* ctx, int32_t drop, const Limb* limbs, int64_t n, bool negative) {
  n = limbs ? trimLimbs(limbs, n) : 0;
  if (n > kMaxLimbs) return stObjTooLarge;
  dropValues(ctx, 0, drop);
  const int64_t bytes = 2 * (n + 2);
  if (n > 0 && !fitsBelow(ctx, bytes, limbs)) return stDataOverflow;
  void* data = nullptr;
  const int32_t st = pushExtensionBlock(ctx, int32_t(bytes), &data);
  if (st != stOk) return st;
  uint16_t* w = static_cast<uint16_t*>(data);
  w[0] = uint16_t(n);
  w[1] = negative && n > 0 ? 1 : 0;
  if (n > 0) std::memcpy(w + 2, limbs, size_t(2 * n));
  return stOk;
}

// Decimal text (an optional leading "-", then digits) as a long integer in
// place of the text on top; any other character answers badArg. An empty
// text and "-" alone give zero.
int32_t longFromText(EngineContext* ctx) {
  char* text = nullptr;
  int32_t len = 0;
  int32_t st = toCString(ctx, 0, &text, &len);
  if (st != stOk) return st;
  int32_t pos = 0;
  const bool negative = len > 0 && text[0] == '-';
  if (negative) pos = 1;
  for (int32_t i = pos; i < len; ++i)
    if (text[i] < '0' || text[i] > '9') return stBadArg;
  // A decimal digit is less than 16/4.8 bits: one limb per 4 digits and one.
  Limb* acc = nullptr;
  st = scratchLimbs(ctx, (len - pos) / 4 + 2, &acc);
  if (st != stOk) return st;
  int64_t n = 0;
  while (pos < len) {
    uint32_t chunk = 0, scale = 1;
    for (int32_t k = 0; k < 4 && pos < len; ++k, ++pos) {
      chunk = chunk * 10 + uint32_t(text[pos] - '0');
      scale *= 10;
    }
    n = multiplyAddSmall(acc, n, scale, chunk);
  }
  return replaceTop(ctx, 1, acc, n, negative);
}

// The constructor's conversion of the value on top: a long integer stays;
// text is read as decimal; otherwise a real double scalar, of which the
// integer part is taken exactly (badArg for Inf and NaN).
int32_t toLongOnTop(EngineContext* ctx) {
  LongValue v;
  if (viewLong(ctx, 0, &v)) return stOk;
  if (isCharArray(ctx, 0)) return longFromText(ctx);
  double x = 0;
  const int32_t st = popRealScalar(ctx, &x);
  if (st != stOk) return st;
  if (!std::isfinite(x)) return stBadArg;
  Limb limbs[66];
  const int64_t n = limbsFromDouble(x, limbs);
  // Nothing lies in scratch here: the limbs are local.
  void* data = nullptr;
  const int32_t pst = pushExtensionBlock(ctx, int32_t(2 * (n + 2)), &data);
  if (pst != stOk) return pst;
  uint16_t* w = static_cast<uint16_t*>(data);
  w[0] = uint16_t(n);
  w[1] = x < 0 && n > 0 ? 1 : 0;
  if (n > 0) std::memcpy(w + 2, limbs, size_t(2 * n));
  return stOk;
}

// Both operands of a two-operand method as long integers: the first (at
// depth 1) is converted with the top two values reversed, then the second.
int32_t twoOperands(EngineContext* ctx, LongValue* a, LongValue* b) {
  reverseValues(ctx, 2);
  int32_t st = toLongOnTop(ctx);
  reverseValues(ctx, 2);
  if (st != stOk) return st;
  st = toLongOnTop(ctx);
  if (st != stOk) return st;
  viewLong(ctx, 1, a);
  viewLong(ctx, 0, b);
  return stOk;
}

// a + b (signs included), replacing both.
int32_t addLongs(EngineContext* ctx, const LongValue& a, const LongValue& b) {
  if (a.zero()) {
    dropValues(ctx, 1, 1);
    return stOk;
  }
  if (b.zero()) {
    dropValues(ctx, 0, 1);
    return stOk;
  }
  Limb* out = nullptr;
  int32_t st = scratchLimbs(ctx, (a.n > b.n ? a.n : b.n) + 1, &out);
  if (st != stOk) return st;
  if (a.negative == b.negative) {
    const int64_t n = addMagnitudes(a.limbs(), a.n, b.limbs(), b.n, out);
    return replaceTop(ctx, 2, out, n, a.negative);
  }
  const int32_t c = compareMagnitudes(a.limbs(), a.n, b.limbs(), b.n);
  if (c == 0) return replaceTop(ctx, 2, nullptr, 0, false);
  const LongValue& big = c > 0 ? a : b;
  const LongValue& small = c > 0 ? b : a;
  const int64_t n = subtractMagnitudes(big.limbs(), big.n, small.limbs(), small.n, out);
  return replaceTop(ctx, 2, out, n, big.negative);
}

int32_t plusMethod(EngineContext* ctx, int32_t, int32_t, EntryData) {
  LongValue a, b;
  const int32_t st = twoOperands(ctx, &a, &b);
  return st != stOk ? st : addLongs(ctx, a, b);
}

// a - b: the second operand is negated first, as a long integer or as a
// real double scalar (text there answers wrongType).
int32_t minusMethod(EngineContext* ctx, int32_t, int32_t, EntryData) {
  LongValue b;
  if (viewLong(ctx, 0, &b)) {
    if (!b.zero()) b.words[1] = b.words[1] ? 0 : 1;
  } else {
    double x = 0;
    int32_t st = popRealScalar(ctx, &x);
    if (st != stOk) return st;
    if ((st = pushRealScalar(ctx, -x)) != stOk) return st;
  }
  return plusMethod(ctx, 2, 1, 0);
}

int32_t timesMethod(EngineContext* ctx, int32_t, int32_t, EntryData) {
  LongValue a, b;
  int32_t st = twoOperands(ctx, &a, &b);
  if (st != stOk) return st;
  if (a.zero() || b.zero()) return replaceTop(ctx, 2, nullptr, 0, false);
  if (a.n + b.n - 1 > kMaxLimbs) return stObjTooLarge;
  Limb* out = nullptr;
  if ((st = scratchLimbs(ctx, a.n + b.n, &out)) != stOk) return st;
  const int64_t n = multiplyMagnitudes(a.limbs(), a.n, b.limbs(), b.n, out);
  return replaceTop(ctx, 2, out, n, a.negative != b.negative);
}

// |a| divided by |b| (b not zero) in scratch: the quotient and the
// remainder. The remainder's buffer holds max(|a|, |b|) limbs, so that mod can turn
// it into |b| - r in place.
struct Division {
  const Limb* q = nullptr;
  int64_t nq = 0;
  Limb* r = nullptr;
  int64_t nr = 0;
};
int32_t divideLongs(EngineContext* ctx, const LongValue& a, const LongValue& b, Division* d) {
  const int64_t nr = a.n > b.n ? a.n : b.n;
  Limb* work = nullptr;
  const int32_t st = scratchLimbs(ctx, nr + a.n + 1, &work);
  if (st != stOk) return st;
  d->r = work;
  std::memcpy(d->r, a.limbs(), size_t(2 * a.n));
  d->nr = a.n;
  if (a.n >= b.n) {
    Limb* q = work + nr;
    d->nr = divideMagnitudes(d->r, a.n, b.limbs(), b.n, q, &d->nq);
    d->q = q;
  }
  return stOk;
}

int32_t mrdivideMethod(EngineContext* ctx, int32_t, int32_t, EntryData) {
  LongValue a, b;
  int32_t st = twoOperands(ctx, &a, &b);
  if (st != stOk) return st;
  if (b.zero()) {
    // Division by zero gives a double, whatever the sign of a.
    const bool bothZero = a.zero();
    dropValues(ctx, 0, 2);
    return bothZero ? pushNaN(ctx) : pushInf(ctx);
  }
  if (a.zero() || compareMagnitudes(a.limbs(), a.n, b.limbs(), b.n) < 0)
    return replaceTop(ctx, 2, nullptr, 0, false);
  Division d;
  if ((st = divideLongs(ctx, a, b, &d)) != stOk) return st;
  return replaceTop(ctx, 2, d.q, d.nq, a.negative != b.negative);
}

// a \ b = b / a.
int32_t mldivideMethod(EngineContext* ctx, int32_t, int32_t, EntryData) {
  reverseValues(ctx, 2);
  const int32_t st = mrdivideMethod(ctx, 2, 1, 0);
  if (st == stWrongType) reverseValues(ctx, 2);
  return st;
}

// rem (data 'r', the sign of the dividend) and mod ('m', the sign of the
// divisor). A zero divisor gives the double NaN (rem) or 0 (mod).
int32_t remModMethod(EngineContext* ctx, int32_t, int32_t, EntryData data) {
  LongValue a, b;
  int32_t st = twoOperands(ctx, &a, &b);
  if (st != stOk) return st;
  const bool mod = data == 'm';
  if (b.zero()) {
    dropValues(ctx, 0, 2);
    return mod ? pushRealScalar(ctx, 0) : pushNaN(ctx);
  }
  if (a.zero()) return replaceTop(ctx, 2, nullptr, 0, false);
  Division d;
  if ((st = divideLongs(ctx, a, b, &d)) != stOk) return st;
  if (mod && a.negative != b.negative && d.nr > 0) {
    // r + b: the sign of b, the magnitude |b| - |r|.
    const int64_t n = subtractMagnitudes(b.limbs(), b.n, d.r, d.nr, d.r);
    return replaceTop(ctx, 2, d.r, n, b.negative);
  }
  return replaceTop(ctx, 2, d.r, d.nr, a.negative);
}

// a ^ b by left-to-right square and multiply; b = 0 gives 1, b < 0 zero.
int32_t mpowerMethod(EngineContext* ctx, int32_t, int32_t, EntryData) {
  LongValue a, b;
  int32_t st = twoOperands(ctx, &a, &b);
  if (st != stOk) return st;
  const Limb one = 1;
  if (b.zero()) {
    Limb* out = nullptr;
    if ((st = scratchLimbs(ctx, 1, &out)) != stOk) return st;
    out[0] = one;
    return replaceTop(ctx, 2, out, 1, false);
  }
  if (b.negative || a.zero()) return replaceTop(ctx, 2, nullptr, 0, false);
  const bool oddExponent = (b.limbs()[0] & 1) != 0;
  const bool negative = a.negative && oddExponent;
  if (a.n == 1 && a.limbs()[0] == 1) {
    Limb* out = nullptr;
    if ((st = scratchLimbs(ctx, 1, &out)) != stOk) return st;
    out[0] = one;
    return replaceTop(ctx, 2, out, 1, negative);
  }
  // |a| >= 2. With log2|a| between lo and hi (from the top limb), the result
  // has between e lo and e hi + 1 bits: past 65535 limbs by the lower bound
  // it cannot be a value; the upper bound sizes the work.
  if (b.n > 2) return stObjTooLarge;
  const int64_t e = int64_t(b.limbs()[0]) | (b.n > 1 ? int64_t(b.limbs()[1]) << 16 : 0);
  const double top = double(a.limbs()[a.n - 1]);
  const double lo = double(16 * (a.n - 1)) + std::log2(top);
  const double hi = double(16 * (a.n - 1)) + std::log2(top + 1);
  if (lo * double(e) > double(16 * kMaxLimbs)) return stObjTooLarge;
  double upper = hi * double(e) / 16 + 2;
  if (upper > double(kMaxLimbs + 1)) upper = double(kMaxLimbs + 1);
  const int64_t cap = clampToInt64(upper) + a.n + 2;
  Limb* work = nullptr;
  if ((st = scratchLimbs(ctx, 3 * cap, &work)) != stOk) return st;
  Limb* acc = work;
  Limb* tmp = work + cap;  // 2 cap limbs: a product of two accumulators
  acc[0] = 1;
  int64_t n = 1;
  for (int32_t bit = int32_t(16 * b.n) - 1; bit >= 0; --bit) {
    // Every partial power is at most the result: one past the limit ends it.
    n = multiplyMagnitudes(acc, n, acc, n, tmp);
    if (n > kMaxLimbs) return stObjTooLarge;
    std::memcpy(acc, tmp, size_t(2 * n));
    if ((e >> bit) & 1) {
      n = multiplyMagnitudes(acc, n, a.limbs(), a.n, tmp);
      if (n > kMaxLimbs) return stObjTooLarge;
      std::memcpy(acc, tmp, size_t(2 * n));
    }
  }
  return replaceTop(ctx, 2, acc, n, negative);
}

// The three-way order of two long integers.
int32_t compareLongs(const LongValue& a, const LongValue& b) {
  if (a.zero() && b.zero()) return 0;
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  const int32_t c = compareMagnitudes(a.limbs(), a.n, b.limbs(), b.n);
  return a.negative ? -c : c;
}

// eq 'e', ne 'n', lt 'l', le 'L', gt 'g', ge 'G'.
int32_t compareMethod(EngineContext* ctx, int32_t, int32_t, EntryData data) {
  LongValue a, b;
  const int32_t st = twoOperands(ctx, &a, &b);
  if (st != stOk) return st;
  const int32_t c = compareLongs(a, b);
  bool r = false;
  switch (data) {
    case 'e': r = c == 0; break;
    case 'n': r = c != 0; break;
    case 'l': r = c < 0; break;
    case 'L': r = c <= 0; break;
    case 'g': r = c > 0; break;
    default: r = c >= 0; break;
  }
  dropValues(ctx, 0, 2);
  return pushLogicalScalar(ctx, r ? 1 : 0);
}

// gcd(|a|, |b|) by Euclid's remainders into work (3 (n + 1) limbs, n the
// longer length); the result lies in work, its length in *ng.
const Limb* euclid(const LongValue& a, const LongValue& b, Limb* work, int64_t n, int64_t* ng) {
  Limb* x = work;
  Limb* y = work + (n + 1);
  Limb* q = work + 2 * (n + 1);
  int64_t nx = a.n, ny = b.n;
  std::memcpy(x, a.limbs(), size_t(2 * a.n));
  std::memcpy(y, b.limbs(), size_t(2 * b.n));
  if (compareMagnitudes(x, nx, y, ny) < 0) {
    std::swap(x, y);
    std::swap(nx, ny);
  }
  while (ny > 0) {
    int64_t nq = 0;
    nx = divideMagnitudes(x, nx, y, ny, q, &nq);  // x := x mod y
    std::swap(x, y);
    std::swap(nx, ny);
  }
  *ng = nx;
  return x;
}

// gcd (data 'd', never negative) and lcm ('m', the sign of a b; 0 when
// either is 0).
int32_t gcdLcmMethod(EngineContext* ctx, int32_t, int32_t, EntryData data) {
  LongValue a, b;
  int32_t st = twoOperands(ctx, &a, &b);
  if (st != stOk) return st;
  const bool lcm = data == 'm';
  if (lcm && (a.zero() || b.zero())) return replaceTop(ctx, 2, nullptr, 0, false);
  if (a.zero() || b.zero()) {
    // gcd(0, b) = |b|.
    (a.zero() ? b : a).words[1] = 0;
    if (a.zero()) dropValues(ctx, 1, 1);
    else dropValues(ctx, 0, 1);
    return stOk;
  }
  const int64_t n = a.n > b.n ? a.n : b.n;
  Limb* work = nullptr;
  if ((st = scratchLimbs(ctx, 3 * (n + 1) + (lcm ? 3 * (a.n + b.n) + 4 : 0), &work)) != stOk) return st;
  int64_t ng = 0;
  const Limb* g = euclid(a, b, work, n, &ng);
  if (!lcm) return replaceTop(ctx, 2, g, ng, false);
  // |a| / g * |b|.
  if (a.n + b.n - 1 > kMaxLimbs + 1) return stObjTooLarge;
  Limb* rem = work + 3 * (n + 1);
  Limb* q = rem + a.n;
  Limb* out = q + a.n + 1;
  std::memcpy(rem, a.limbs(), size_t(2 * a.n));
  int64_t nq = 0;
  (void)divideMagnitudes(rem, a.n, g, ng, q, &nq);  // g divides a: no remainder
  const int64_t nOut = multiplyMagnitudes(q, nq, b.limbs(), b.n, out);
  return replaceTop(ctx, 2, out, nOut, a.negative != b.negative);
}

// uminus 'u', uplus 'p', abs 'a': the flag of the value in place.
int32_t signMethod(EngineContext* ctx, int32_t, int32_t, EntryData data) {
  LongValue a;
  if (!viewLong(ctx, 0, &a)) return stWrongType;
  if (data == 'a') a.words[1] = 0;
  else if (data == 'u' && !a.zero()) a.words[1] = a.words[1] ? 0 : 1;
  return stOk;
}

int32_t doubleMethod(EngineContext* ctx, int32_t, int32_t, EntryData) {
  LongValue a;
  if (!viewLong(ctx, 0, &a)) return stWrongType;
  const double v = doubleFromLimbs(a.limbs(), a.n);
  dropValues(ctx, 0, 1);
  return pushRealScalar(ctx, a.negative ? -v : v);
}

int32_t logicalMethod(EngineContext* ctx, int32_t, int32_t, EntryData) {
  LongValue a;
  if (!viewLong(ctx, 0, &a)) return stWrongType;
  const bool nonzero = !a.zero();
  dropValues(ctx, 0, 1);
  return pushLogicalScalar(ctx, nonzero ? 1 : 0);
}

// The decimal text of the long integer on top, in scratch (the limbs are
// copied there and consumed); *text and *len.
int32_t decimalText(EngineContext* ctx, const LongValue& a, char** text, int64_t* len) {
  const int64_t n = a.n;
  Limb* work = nullptr;
  // The limbs, the base-10000 digits (a limb holds 1.21 of them) and
  // 5 n + 2 characters (in limbs).
  const int64_t nDigits = n + n / 4 + 2;
  const int32_t st = scratchLimbs(ctx, n + nDigits + (5 * n + 3) / 2 + 2, &work);
  if (st != stOk) return st;
  Limb* limbs = work;
  uint16_t* digits = work + n;
  char* out = reinterpret_cast<char*>(work + n + nDigits);
  std::memcpy(limbs, a.limbs(), size_t(2 * n));
  int64_t k = 0;
  if (a.negative && n > 0) out[k++] = '-';
  k += decimalFromLimbs(limbs, n, digits, out + k);
  *text = out;
  *len = k;
  return stOk;
}

int32_t charMethod(EngineContext* ctx, int32_t, int32_t, EntryData) {
  LongValue a;
  if (!viewLong(ctx, 0, &a)) return stWrongType;
  char* text = nullptr;
  int64_t len = 0;
  int32_t st = decimalText(ctx, a, &text, &len);
  if (st != stOk) return st;
  dropValues(ctx, 0, 1);
  if (!fitsBelow(ctx, 2 * len + 16, text)) return stDataOverflow;
  return pushText(ctx, int32_t(len), text);
}

// disp with no output (a display or a statement) writes the text and a
// line end to descriptor 1; with an output it is char.
int32_t dispMethod(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data) {
  if (nargout > 0) return charMethod(ctx, nargin, nargout, data);
  LongValue a;
  if (!viewLong(ctx, 0, &a)) return stWrongType;
  char* text = nullptr;
  int64_t len = 0;
  const int32_t st = decimalText(ctx, a, &text, &len);
  if (st != stOk) return st;
  (void)streamWrite(ctx, 1, text, int32_t(len));  // errors of the writing are not reported
  (void)streamNewline(ctx, 1);
  dropValues(ctx, 0, 1);
  return stOk;
}

// "+dump": longint('...') for dumpvar.
int32_t dumpHook(EngineContext* ctx, char* destination, int32_t capacity, int32_t* count, EntryData) {
  LongValue a;
  if (!viewLong(ctx, 0, &a)) return stWrongType;
  char* text = nullptr;
  int64_t len = 0;
  const int32_t st = decimalText(ctx, a, &text, &len);
  if (st != stOk) return st;
  if (int64_t(capacity) < len + 20) return stDataOverflow;
  // The text first (it lies in scratch, which the caller's buffer may
  // reach), then what stands around it.
  std::memmove(destination + 9, text, size_t(len));
  std::memcpy(destination, "longint('", 9);
  destination[9 + len] = '\'';
  destination[10 + len] = ')';
  *count = int32_t(len + 11);
  dropValues(ctx, 0, 1);
  return stOk;
}

int32_t constructor(EngineContext* ctx, int32_t, int32_t, EntryData) { return toLongOnTop(ctx); }

BuiltinEntry method(const char* name, BuiltinFunction fn, EntryData data, uint8_t nin, uint8_t minOut = 1,
                    uint8_t maxOut = 1) {
  return makeBuiltinEntry(name, entryFn(fn), data, nin, nin, minOut, maxOut, 1);
}

}  // namespace

const BuiltinEntry* longintRows() {
  static const BuiltinEntry rows[] = {
      makeBuiltinEntry("!longint", BuiltinFn{}, 0, 0, 0, 0, 0),
      makeBuiltinEntry("longint", entryFn(&constructor), 0, 1, 1, 1, 1, -1),
      method("abs", &signMethod, 'a', 1),
      method("char", &charMethod, 0, 1),
      method("disp", &dispMethod, 0, 1, 0, 1),
      method("double", &doubleMethod, 0, 1),
      method("eq", &compareMethod, 'e', 2),
      method("gcd", &gcdLcmMethod, 'd', 2),
      method("ge", &compareMethod, 'G', 2),
      method("gt", &compareMethod, 'g', 2),
      method("lcm", &gcdLcmMethod, 'm', 2),
      method("le", &compareMethod, 'L', 2),
      method("logical", &logicalMethod, 0, 1),
      method("lt", &compareMethod, 'l', 2),
      method("minus", &minusMethod, 0, 2),
      method("mldivide", &mldivideMethod, 0, 2),
      method("mod", &remModMethod, 'm', 2),
      method("mpower", &mpowerMethod, 0, 2),
      method("mrdivide", &mrdivideMethod, 0, 2),
      method("mtimes", &timesMethod, 0, 2),
      method("ne", &compareMethod, 'n', 2),
      method("plus", &plusMethod, 0, 2),
      method("rem", &remModMethod, 'r', 2),
      method("times", &timesMethod, 0, 2),
      method("uminus", &signMethod, 'u', 1),
      method("uplus", &signMethod, 'p', 1),
      makeBuiltinEntry("+dump", entryFn(&dumpHook), 0, 0, 0, 0, 0, 1),
      BuiltinEntry{},
  };
  return rows;
}
