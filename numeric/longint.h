// Magnitude arithmetic of long integers: unsigned numbers as arrays of
// 16-bit limbs, least significant first, with their lengths. A length never
// counts high zero limbs once a routine has trimmed it (zero has length 0).
//
// Every routine works in arrays the caller gives, of the sizes stated;
// nothing allocates. Outputs may not overlap inputs unless said so.
#pragma once
#include <cstdint>

using Limb = uint16_t;

// n less the high zero limbs of a.
int64_t trimLimbs(const Limb* a, int64_t n);
// -1, 0 or 1 as a < b, a = b, a > b (trimmed lengths).
int32_t compareMagnitudes(const Limb* a, int64_t na, const Limb* b, int64_t nb);
// out (max(na, nb) + 1 limbs) = a + b; answers the trimmed length. out may
// be a or b.
int64_t addMagnitudes(const Limb* a, int64_t na, const Limb* b, int64_t nb, Limb* out);
// out (na limbs) = a - b for a >= b; answers the trimmed length. out may be
// a or b.
int64_t subtractMagnitudes(const Limb* a, int64_t na, const Limb* b, int64_t nb, Limb* out);
// out (na + nb limbs, not overlapping a or b) = a * b; the trimmed length.
int64_t multiplyMagnitudes(const Limb* a, int64_t na, const Limb* b, int64_t nb, Limb* out);
// Long division: the dividend a (na limbs, na >= nb >= 1, b trimmed) is
// replaced by the remainder, q (na - nb + 1 limbs) receives the quotient.
// Quotient digits are estimated from the two top limbs of the window over
// the divisor's top limb + 1 (never too large), subtracted and estimated
// again, and corrected at the end. Answers the remainder's trimmed length;
// *nq the quotient's.
int64_t divideMagnitudes(Limb* a, int64_t na, const Limb* b, int64_t nb, Limb* q, int64_t* nq);
// a := a / d in place for 1 <= d <= 65535; answers the remainder; *n is
// trimmed.
uint32_t divideBySmall(Limb* a, int64_t* n, uint32_t d);
// a := a * m + add for m, add below 65536 (a has room for one more limb);
// answers the new length.
int64_t multiplyAddSmall(Limb* a, int64_t n, uint32_t m, uint32_t add);

// The magnitude of the integer part of a finite double, exactly, into out
// (at least 66 limbs: 2^1024 has 65); answers the trimmed length.
int64_t limbsFromDouble(double magnitude, Limb* out);
// The nearest double of a magnitude (accumulated from the top limb down,
// value * 65536 + limb; +Inf past the double range).
double doubleFromLimbs(const Limb* a, int64_t n);
// The decimal digits of a (consumed: a is divided down to zero) into text,
// which holds at least 5 n + 1 characters; digits, base-10000 scratch of
// n + n / 4 + 2 words. Answers the number of characters ("0" for zero).
int64_t decimalFromLimbs(Limb* a, int64_t n, uint16_t* digits, char* text);
