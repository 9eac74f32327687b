// Shared helpers of the index engine and indexed reference tests: values of
// every class pushed from row-major tables, the top value read back as a
// shape, a class and its elements, and a consistency check of a variable's
// heap block (list sizes, block size).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/heap.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "tests/engine/value_pushers.h"

namespace indextest {

// What a value is, in a form that compares in one EXPECT_EQ.
struct Shown {
  std::string
      cls;  // "double", "complex", "single", "csingle", "int8" ... "char", "logical", "list", "cell", "other"
  std::vector<int32_t> dims;
  std::vector<double> re;  // elements in storage order
  std::vector<double> im = {};
  bool operator==(const Shown& o) const { return cls == o.cls && dims == o.dims && re == o.re && im == o.im; }
};

inline std::ostream& operator<<(std::ostream& os, const Shown& s) {
  os << s.cls << " [";
  for (size_t i = 0; i < s.dims.size(); ++i) os << (i ? "x" : "") << s.dims[i];
  os << "] {";
  for (size_t i = 0; i < s.re.size(); ++i) os << (i ? " " : "") << s.re[i];
  if (!s.im.empty()) {
    os << " | ";
    for (size_t i = 0; i < s.im.size(); ++i) os << (i ? " " : "") << s.im[i];
  }
  return os << "}";
}

inline std::string integerClassName(int32_t size, bool isUnsigned) {
  return std::string(isUnsigned ? "uint" : "int") + std::to_string(8 * size);
}

// The value at depth as a Shown (list elements shown as their count).
inline Shown shownAt(EngineContext* c, int32_t depth) {
  Shown s;
  int32_t nd = 0, count = 0;
  const int32_t* d = nullptr;
  double *re = nullptr, *im = nullptr;
  float *sre = nullptr, *sim = nullptr;
  if (getDoubleArray(c, depth, &nd, &d, &count, &re, &im) == 0) {
    s.cls = im ? "complex" : "double";
    s.dims.assign(d, d + nd);
    s.re.assign(re, re + count);
    if (im) s.im.assign(im, im + count);
    return s;
  }
  if (getSingleArray(c, depth, &nd, &d, &count, &sre, &sim) == 0) {
    s.cls = sim ? "csingle" : "single";
    s.dims.assign(d, d + nd);
    for (int32_t i = 0; i < count; ++i) s.re.push_back(sre[i]);
    if (sim)
      for (int32_t i = 0; i < count; ++i) s.im.push_back(sim[i]);
    return s;
  }
  int32_t size = 0;
  uint8_t uns = 0;
  void* data = nullptr;
  if (getIntegerArray(c, depth, &nd, &d, &count, &size, &uns, &data) == 0) {
    s.cls = isCharArray(c, depth)      ? "char"
            : isLogicalArray(c, depth) ? "logical"
                                       : integerClassName(size, uns != 0);
    s.dims.assign(d, d + nd);
    const auto* b = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < count; ++i) {
      int64_t v = 0;
      if (uns) {
        uint64_t u = 0;
        std::memcpy(&u, b + size_t(i) * size, size_t(size));
        v = int64_t(u);
      } else if (size == 1) {
        v = int8_t(b[i]);
      } else if (size == 2) {
        int16_t x;
        std::memcpy(&x, b + 2 * i, 2);
        v = x;
      } else if (size == 4) {
        int32_t x;
        std::memcpy(&x, b + 4 * i, 4);
        v = x;
      } else {
        std::memcpy(&v, b + 8 * i, 8);
      }
      s.re.push_back(double(v));
    }
    return s;
  }
  ValueHeader* h = valueHeaderAt(c, depth);
  if ((h->flags & vfKindMask) == vfList && (h->w2 == lkPlainList || h->w2 == lkCellArray)) {
    s.cls = h->w2 == lkPlainList ? "list" : "cell";
    ElementRecord* first = nullptr;
    (void)getCellArray(c, depth, &nd, &d, &count, &first);  // the test checks the effect, not the answer
    if (d) {
      s.dims.assign(d, d + nd);
    } else {
      s.dims = {count};
    }
    // Cells that are real scalars are shown by value, [] as NaN, others as -1.
    auto* e = reinterpret_cast<const int32_t*>(first);
    for (int32_t i = 0; i < count; ++i) {
      const int64_t u = valueUnits(e[0], e[1], e[2]);
      if (e[0] == 0 && e[1] == 1 && e[2] == 1) {
        double x;
        std::memcpy(&x, e + 4, 8);
        s.re.push_back(x);
      } else if (e[0] == 0 && e[1] == 0 && e[2] == 0) {
        s.re.push_back(NAN);
      } else {
        s.re.push_back(-1);
      }
      e += 4 + 2 * u;
    }
    return s;
  }
  s.cls = "other";
  return s;
}

// NaN-aware comparison of shown values (cells holding [] show NaN).
inline bool sameShown(const Shown& a, const Shown& b) {
  if (a.cls != b.cls || a.dims != b.dims || a.re.size() != b.re.size() || a.im != b.im) return false;
  for (size_t i = 0; i < a.re.size(); ++i)
    if (!(a.re[i] == b.re[i] || (std::isnan(a.re[i]) && std::isnan(b.re[i])))) return false;
  return true;
}

// Pushes an array of a class named as Shown names them, dims and elements in
// storage order.
inline void pushArray(EngineContext* c, const std::string& cls, std::vector<int32_t> dims,
                      const std::vector<double>& re, const std::vector<double>& im = {}) {
  ASSERT_EQ(pushClassArray(c, cls, dims, re, im), 0) << cls;
}

inline void pushColumn(EngineContext* c, const std::vector<double>& v) {
  pushArray(c, "double", {int32_t(v.size()), 1}, v);
}
inline void pushMask(EngineContext* c, std::vector<int32_t> dims, const std::vector<double>& v) {
  pushArray(c, "logical", std::move(dims), v);
}

inline Shown cellShown(std::vector<int32_t> dims, std::vector<double> v) {
  return {"cell", std::move(dims), std::move(v), {}};
}
inline Shown listShown(std::vector<double> v) {
  const int32_t n = int32_t(v.size());
  return {"list", {n}, std::move(v), {}};
}

// Checks a list's data: its elements tile exactly its w1 units, recursively.
inline bool listTiles(const uint64_t* data, int64_t units) {
  int64_t q = 0;
  while (q < units) {
    if (q + 2 > units) return false;
    const auto* e = reinterpret_cast<const int32_t*>(data + q);
    const int64_t u = valueUnits(e[0], e[1], e[2]);
    if (u < 0 || q + 2 + u > units) return false;
    if ((e[0] & vfKindMask) == vfList && !listTiles(data + q + 2, u)) return false;
    q += 2 + u;
  }
  return q == units;
}

// A variable's block is consistent: its size is the head plus its data, and
// every list inside tiles its data exactly.
inline bool blockConsistent(EngineContext* c, int32_t block) {
  if (block <= 0) return false;
  const auto* w = reinterpret_cast<const int32_t*>(heapBlock(c, block));
  const int64_t u = valueUnits(w[0], w[1], w[2]);
  if (variableBlockCells(c, block) != 2 + u) return false;
  if ((w[0] & vfKindMask) == vfList) return listTiles(heapBlock(c, block) + 2, u);
  return true;
}

// The heap tiles from cell 0 without gaps.
inline bool heapTiles(EngineContext* c) {
  int64_t d = 0;
  while (d < c->heapCells) {
    const int32_t h = *heapHeaderAt(c, int32_t(d));
    d += (h > 0 ? h : -int64_t(h)) + 1;
  }
  return d == c->heapCells;
}

}  // namespace indextest
