// Values pushed straight onto the stack for the tests: double matrices and
// rows (real or complex), integer-class arrays, text, lists and cell arrays
// of scalars, and arrays of any class named by its name. Each answers the status of the push, so a test can check
// it or try a push that must fail.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/convert.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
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

// A char row of 8-bit text.
inline int32_t pushString(EngineContext* c, const std::string& s) {
  return pushText(c, int32_t(s.size()), s.data());
}

// A plain list of real scalars; NaN stands for [].
inline int32_t pushList(EngineContext* c, const std::vector<double>& v) {
  for (double x : v) {
    const int32_t st = std::isnan(x) ? pushEmpty(c) : pushRealScalar(c, x);
    if (st != stOk) return st;
  }
  return makeList(c, int32_t(v.size()), 0, nullptr, 0);
}

// A cell array of the given dimensions holding real scalars (NaN for []) in
// storage order.
inline int32_t pushCell(EngineContext* c, const std::vector<int32_t>& dims, const std::vector<double>& v) {
  const int32_t st = pushList(c, v);
  if (st != stOk) return st;
  return setCellArrayDims(c, int32_t(dims.size()), dims.data());
}

// A 1x1 integer-class value.
inline int32_t pushIntScalar(EngineContext* c, int32_t size, bool isUnsigned, int64_t v) {
  return pushIntArray(c, size, isUnsigned, {1, 1}, {v});
}

// An array of a class named as the language names it ("double", "single",
// "char", "logical", "int8" ... "uint64"; "complex" and "csingle" for complex
// double and single), dims and elements in storage order. A double or single
// array is complex when im is given. Integer elements come from re through
// the engine's saturating conversion, or from bits (the raw element bits,
// low bytes kept) where given.
inline int32_t pushClassArray(EngineContext* c, const std::string& cls, const std::vector<int32_t>& dims,
                              const std::vector<double>& re, const std::vector<double>& im = {},
                              const std::vector<uint64_t>& bits = {}) {
  const int32_t nd = int32_t(dims.size());
  size_t n = 1;
  for (int32_t d : dims) n *= size_t(d);
  n = std::min(n, re.size());
  if (cls == "double" || cls == "complex") {
    double *r = nullptr, *i = nullptr;
    const int32_t st = pushNewDoubleArray(c, nd, dims.data(), &r, cls == "complex" || !im.empty() ? &i : nullptr);
    if (st != stOk) return st;
    for (size_t k = 0; k < n; ++k) r[k] = re[k];
    for (size_t k = 0; i && k < im.size(); ++k) i[k] = im[k];
    return stOk;
  }
  if (cls == "single" || cls == "csingle") {
    float *r = nullptr, *i = nullptr;
    const int32_t st = pushNewSingleArray(c, nd, dims.data(), &r, cls == "csingle" || !im.empty() ? &i : nullptr);
    if (st != stOk) return st;
    for (size_t k = 0; k < n; ++k) r[k] = float(re[k]);
    for (size_t k = 0; i && k < im.size(); ++k) i[k] = float(im[k]);
    return stOk;
  }
  if (cls == "char") {
    uint16_t* p = nullptr;
    const int32_t st = pushNewCharArray(c, nd, dims.data(), &p);
    if (st != stOk) return st;
    for (size_t k = 0; k < n; ++k) p[k] = uint16_t(re[k]);
    return stOk;
  }
  if (cls == "logical") {
    uint8_t* p = nullptr;
    const int32_t st = pushNewLogicalArray(c, nd, dims.data(), &p);
    if (st != stOk) return st;
    for (size_t k = 0; k < n; ++k) p[k] = re[k] != 0 ? 1 : 0;
    return stOk;
  }
  const bool isUnsigned = cls.rfind("uint", 0) == 0;
  if (!isUnsigned && cls.rfind("int", 0) != 0) return stIllegal;
  const int32_t size = std::stoi(cls.substr(isUnsigned ? 4 : 3)) / 8;
  void* p = nullptr;
  const int32_t st = pushNewTypedArray(c, nd, dims.data(), size, isUnsigned ? 1 : 0, &p);
  if (st != stOk) return st;
  for (size_t k = 0; k < n; ++k) {
    const uint64_t b = k < bits.size() ? bits[k] : doubleToIntegerBits(re[k], 8, isUnsigned);
    std::memcpy(static_cast<uint8_t*>(p) + k * size_t(size), &b, size_t(size));
  }
  return stOk;
}
