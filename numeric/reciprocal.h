// A reciprocal formed once and multiplied by, where a kernel's operation
// order divides several values by one quantity. Where 1/d overflows (a
// subnormal, non-zero d) the quotient x/d is used instead, so that a tiny
// divisor gives finite results rather than Inf*x or Inf*0 = NaN; wherever
// 1/d is finite the results are those of the multiplication.
#pragma once
#include <cmath>

struct Reciprocal {
  double d, r;
  bool divide;
  explicit Reciprocal(double divisor) : d(divisor), r(1 / divisor), divide(std::isinf(r) && divisor != 0) {}
  double times(double x) const { return divide ? x / d : x * r; }
};
