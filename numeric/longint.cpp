// Long-integer magnitudes (longint.h). Carries and borrows are kept in
// 32-bit words: a limb times a limb plus two limbs fits.
#include "numeric/longint.h"

#include <cmath>
#include <utility>

// Arithmetic on unsigned whole numbers held as 16-bit limbs, lowest limb first, written into
// arrays the caller sizes. Results are trimmed to a length whose top limb is nonzero, zero having
// length 0, and that length is returned, or stored through a pointer. Comparison and division rely
// on operands being trimmed this way. Conversions go through the same limbs: doubles are split and
// rebuilt by powers of 65536, and decimal text comes from repeated division by 10000.
int64_t trimLimbs(const Limb* a, int64_t n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}

// Lengths decide first, so both inputs must be trimmed: {5, 0} would otherwise rank above {7}.
int32_t compareMagnitudes(const Limb* a, int64_t na, const Limb* b, int64_t nb) {
  if (na != nb) return na < nb ? -1 : 1;
  for (int64_t i = na - 1; i >= 0; --i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// out needs room for one limb more than the longer operand, as the last carry is stored before
// trimming.
int64_t addMagnitudes(const Limb* a, int64_t na, const Limb* b, int64_t nb, Limb* out) {
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  uint32_t carry = 0;
  for (int64_t i = 0; i < na; ++i) {
    const uint32_t s = uint32_t(a[i]) + (i < nb ? b[i] : 0) + carry;
    out[i] = Limb(s);
    carry = s >> 16;
  }
  out[na] = Limb(carry);
  return trimLimbs(out, na + 1);
}

// Requires a >= b, since a borrow left after the top limb is dropped. Each limb is read before
// out[i] is written, so out may be a itself, as divideMagnitudes uses it.
int64_t subtractMagnitudes(const Limb* a, int64_t na, const Limb* b, int64_t nb, Limb* out) {
  uint32_t borrow = 0;
  for (int64_t i = 0; i < na; ++i) {
    // With b[i] = 65535 and a borrow, sub is 65536: the limb keeps the value of a[i] and the
    // borrow passes on.
    const uint32_t sub = (i < nb ? b[i] : 0) + borrow;
    const uint32_t ai = a[i];
    out[i] = Limb(ai - sub);
    borrow = ai < sub ? 1 : 0;
  }
  return trimLimbs(out, na);
}

// out takes na + nb limbs and must not overlap the operands, because it is cleared before they are
// read.
int64_t multiplyMagnitudes(const Limb* a, int64_t na, const Limb* b, int64_t nb, Limb* out) {
  for (int64_t i = 0; i < na + nb; ++i) out[i] = 0;
  // The shorter operand's limbs scale the longer one.
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  for (int64_t j = 0; j < nb; ++j) {
    const uint32_t m = b[j];
    if (m == 0) continue;
    uint32_t carry = 0;
    for (int64_t i = 0; i < na; ++i) {
      const uint32_t t = uint32_t(a[i]) * m + out[i + j] + carry;
      out[i + j] = Limb(t);
      carry = t >> 16;
    }
    // Earlier rows reach at most limb j + na - 1, so out[j + na] is still 0 and takes the carry
    // whole.
    for (int64_t k = j + na; carry != 0; ++k) {
      const uint32_t t = uint32_t(out[k]) + carry;
      out[k] = Limb(t);
      carry = t >> 16;
    }
  }
  return trimLimbs(out, na + nb);
}

namespace {

// window (limbs k .. k + nb of a) -= qhat * b; the estimate never exceeds
// the window's quotient, so no borrow leaves the window.
void subtractMultiple(Limb* a, int64_t k, int64_t windowEnd, const Limb* b, int64_t nb, uint32_t qhat) {
  uint32_t carry = 0, borrow = 0;
  for (int64_t i = 0; i < nb; ++i) {
    const uint32_t p = uint32_t(b[i]) * qhat + carry;
    carry = p >> 16;
    const uint32_t sub = (p & 0xffff) + borrow;
    const uint32_t ai = a[k + i];
    a[k + i] = Limb(ai - sub);
    borrow = ai < sub ? 1 : 0;
  }
  for (int64_t i = k + nb; i < windowEnd && (carry != 0 || borrow != 0); ++i) {
    const uint32_t sub = carry + borrow;
    const uint32_t ai = a[i];
    a[i] = Limb(ai - sub);
    borrow = ai < sub ? 1 : 0;
    carry = 0;
  }
}

// Several estimates can land on the same k, so the sum may pass 65535 and must carry upwards.
void addToQuotient(Limb* q, int64_t nq, int64_t k, uint32_t v) {
  for (int64_t i = k; i < nq && v != 0; ++i) {
    const uint32_t s = uint32_t(q[i]) + v;
    q[i] = Limb(s);
    v = s >> 16;
  }
}

}  // namespace

// Leaves the remainder in a and returns its length. b must be trimmed and nonzero, and q needs na
// - nb + 1 limbs.
int64_t divideMagnitudes(Limb* a, int64_t na, const Limb* b, int64_t nb, Limb* q, int64_t* nq) {
  const int64_t nQuotient = na - nb + 1;
  for (int64_t i = 0; i < nQuotient; ++i) q[i] = 0;
  // Rounding the divisor's top limb up keeps every estimate low. For 6 / 3, dtop is 4: one
  // estimate of 1 leaves 3, the next is 0, and the final correction makes the quotient 2.
  const uint32_t dtop = uint32_t(b[nb - 1]) + 1;
  int64_t len = trimLimbs(a, na);
  for (int64_t k = nQuotient - 1; k >= 0; --k) {
    for (;;) {
      // Limbs at or above len count as 0; at the first k this index equals na, just past the
      // array.
      const uint32_t top = k + nb < len ? a[k + nb] : 0;
      const uint32_t next = k + nb - 1 < len ? a[k + nb - 1] : 0;
      const uint32_t qhat = ((top << 16) | next) / dtop;
      if (qhat == 0) break;
      addToQuotient(q, nQuotient, k, qhat);
      subtractMultiple(a, k, len, b, nb, qhat);
      len = trimLimbs(a, len);
    }
  }
  // The estimates leave a remainder below twice the divisor.
  while (compareMagnitudes(a, len, b, nb) >= 0) {
    len = subtractMagnitudes(a, len, b, nb, a);
    addToQuotient(q, nQuotient, 0, 1);
  }
  *nq = trimLimbs(q, nQuotient);
  return len;
}

// d must be 1 to 65536: r < d then keeps cur in 32 bits and each quotient in one limb.
uint32_t divideBySmall(Limb* a, int64_t* n, uint32_t d) {
  uint32_t r = 0;
  for (int64_t i = *n - 1; i >= 0; --i) {
    const uint32_t cur = (r << 16) | a[i];
    a[i] = Limb(cur / d);
    r = cur % d;
  }
  *n = trimLimbs(a, *n);
  return r;
}

// Works in place for m and add below 65536; a needs a spare limb for the final carry.
int64_t multiplyAddSmall(Limb* a, int64_t n, uint32_t m, uint32_t add) {
  uint32_t carry = add;
  for (int64_t i = 0; i < n; ++i) {
    const uint32_t t = uint32_t(a[i]) * m + carry;
    a[i] = Limb(t);
    carry = t >> 16;
  }
  if (carry != 0) a[n++] = Limb(carry);
  return trimLimbs(a, n);
}

int64_t limbsFromDouble(double magnitude, Limb* out) {
  double m = std::floor(std::fabs(magnitude));
  // The limbs of m from the lowest: each step takes m mod 65536 exactly
  // (fmod of doubles is exact) and divides by 65536 exactly (a power of 2).
  int64_t n = 0;
  // Finite doubles are below 2^1024, or 64 limbs, so the cap does not cut them short.
  while (m > 0 && n < 66) {
    const double low = std::fmod(m, 65536.0);
    Limb limb = 0;
    for (int bit = 15; bit >= 0; --bit) {
      // low < 65536 is a whole number: its bits without a conversion.
      const double p = double(1 << bit);
      if (low >= p + double(limb)) limb = Limb(limb | (1u << bit));
    }
    out[n++] = limb;
    m = (m - low) / 65536.0;
  }
  return trimLimbs(out, n);
}

// Beyond 53 significant bits the additions round, so the limbs may not be recovered exactly.
double doubleFromLimbs(const Limb* a, int64_t n) {
  double v = 0;
  for (int64_t i = n - 1; i >= 0; --i) v = v * 65536 + a[i];
  return v;
}

// Consumes a and writes no terminating null. 120007 gives digits {7, 12}, printed as 12 and then
// 0007.
int64_t decimalFromLimbs(Limb* a, int64_t n, uint16_t* digits, char* text) {
  n = trimLimbs(a, n);
  int64_t count = 0;
  while (n > 0) digits[count++] = uint16_t(divideBySmall(a, &n, 10000));
  if (count == 0) {
    text[0] = '0';
    return 1;
  }
  int64_t len = 0;
  // The top digit without leading zeros, then four digits each.
  char top[5];
  int32_t t = 0;
  for (uint32_t v = digits[count - 1]; v > 0; v /= 10) top[t++] = char('0' + v % 10);
  while (t > 0) text[len++] = top[--t];
  for (int64_t i = count - 2; i >= 0; --i) {
    const uint32_t v = digits[i];
    text[len++] = char('0' + v / 1000);
    text[len++] = char('0' + v / 100 % 10);
    text[len++] = char('0' + v / 10 % 10);
    text[len++] = char('0' + v % 10);
  }
  return len;
}
