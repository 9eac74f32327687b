// Values pushed straight onto the stack for the tests: double matrices and
// rows (real or complex) and integer-class arrays. Each answers the status of
// the push, so a test can check it or try a push that must fail.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/context.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"

// A rows x cols double matrix of the real parts re and, when im is not empty,
// the imaginary parts im, both in storage order.
inline int32_t pushMatrix(EngineContext* c, int32_t rows, int32_t cols, const std::vector<double>& re,
                          const std::vector<double>& im = {}) {
  double* r = nullptr;
  double* i = nullptr;
  const int32_t st = pushNewMatrix(c, rows, cols, &r, im.empty() ? nullptr : &i);
  if (st != stOk) return st;
  for (size_t k = 0; k < re.size(); ++k) r[k] = re[k];
  for (size_t k = 0; k < im.size(); ++k) i[k] = im[k];
  return stOk;
}

// A row of the values (and imaginary parts, when given); [] when there are
// none.
inline int32_t pushRow(EngineContext* c, const std::vector<double>& re, const std::vector<double>& im = {}) {
  const int32_t n = int32_t(re.size());
  return pushMatrix(c, n ? 1 : 0, n, re, im);
}

// A complex row, complex even where every imaginary part is 0.
inline int32_t pushComplexRow(EngineContext* c, const std::vector<double>& re, const std::vector<double>& im) {
  const int32_t n = int32_t(re.size());
  double* r = nullptr;
  double* i = nullptr;
  const int32_t st = pushNewMatrix(c, n ? 1 : 0, n, &r, &i);
  if (st != stOk) return st;
  for (size_t k = 0; k < re.size(); ++k) r[k] = re[k];
  for (size_t k = 0; k < im.size(); ++k) i[k] = im[k];
  return stOk;
}

// An integer-class array of the given element size (1, 2, 4, 8 bytes),
// signedness and dimensions; each value keeps its low size bytes.
inline int32_t pushIntArray(EngineContext* c, int32_t size, bool isUnsigned, const std::vector<int32_t>& dims,
                            const std::vector<int64_t>& values) {
  void* data = nullptr;
  const int32_t st = pushNewTypedArray(c, int32_t(dims.size()), dims.data(), size, isUnsigned ? 1 : 0, &data);
  if (st != stOk) return st;
  for (size_t k = 0; k < values.size(); ++k) {
    const uint64_t bits = uint64_t(values[k]);
    std::memcpy(static_cast<uint8_t*>(data) + k * size_t(size), &bits, size_t(size));
  }
  return stOk;
}

// A 1x1 integer-class value.
inline int32_t pushIntScalar(EngineContext* c, int32_t size, bool isUnsigned, int64_t v) {
  return pushIntArray(c, size, isUnsigned, {1, 1}, {v});
}
