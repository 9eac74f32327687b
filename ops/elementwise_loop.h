// The loop of the element-wise binary operations over two conformed
// operands: out[i] = f(a[i], b[i]), an operand of one element (sa or sb
// false) read once through a stride of 0. Each combination of strides runs
// its own loop, so that every class and operation gets a plain typed loop.
#pragma once
#include <cstdint>

namespace elementwise {

// The body is unrolled by eight independent elements, which the compiler
// turns into vector instructions where the operation allows it; each element
// is still the one operation on its own operands.
template <typename T, typename R, typename F>
void mapReal(R* __restrict out, const T* __restrict a, bool sa, const T* __restrict b, bool sb, int64_t n, F f) {
  int64_t i = 0;
  if (sa && sb) {
    for (; i + 8 <= n; i += 8) {
      R r[8];
      for (int k = 0; k < 8; ++k) r[k] = f(a[i + k], b[i + k]);
      for (int k = 0; k < 8; ++k) out[i + k] = r[k];
    }
    for (; i < n; ++i) out[i] = f(a[i], b[i]);
  } else if (sa) {
    const T bv = b[0];
    for (; i + 8 <= n; i += 8) {
      R r[8];
      for (int k = 0; k < 8; ++k) r[k] = f(a[i + k], bv);
      for (int k = 0; k < 8; ++k) out[i + k] = r[k];
    }
    for (; i < n; ++i) out[i] = f(a[i], bv);
  } else if (sb) {
    const T av = a[0];
    for (; i + 8 <= n; i += 8) {
      R r[8];
      for (int k = 0; k < 8; ++k) r[k] = f(av, b[i + k]);
      for (int k = 0; k < 8; ++k) out[i + k] = r[k];
    }
    for (; i < n; ++i) out[i] = f(av, b[i]);
  } else if (n > 0) {
    out[0] = f(a[0], b[0]);
  }
}

}  // namespace elementwise
