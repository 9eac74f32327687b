// One insertion procedure for every variant: an element is a key with its
// carried data, described by a small policy type that loads, stores and
// moves element k and says whether a stored element goes after a held-out one.
#include "numeric/sort.h"

#include <cstddef>

namespace {

// The first gap: the largest member of 1, 4, 13, ... below the first one
// that reaches n. The sort runs the gaps h/3, h/9, ..., 1 from there.
template <class Policy>
void shellSort(Policy& p, int32_t n) {
  if (n < 2) return;
  ptrdiff_t h = 1;
  while (h < n) h = 3 * h + 1;
  while (h > 1) {
    h = h / 3;
    for (ptrdiff_t i = h; i < n; ++i) {
      typename Policy::Held v = p.load(i);
      ptrdiff_t j = i;
      while (j >= h && p.after(j - h, v)) {
        p.move(j, j - h);
        j -= h;
      }
      p.store(j, v);
    }
  }
}

// "y goes after v" for doubles in one direction, NaN keys last both ways.
inline bool keyAfter(double y, double v, bool descending) {
  if (descending ? (y < v) : (y > v)) return true;
  return y != y && v == v;
}

// Keys of one rank for the index tie-break: equal numbers, or two NaNs (the
// NaN tail keeps the order of its indices like any run of equal keys).
inline bool sameRank(double y, double v) { return y == v || (y != y && v != v); }

struct Doubles {
  struct Held {
    double key;
  };
  double* x;
  ptrdiff_t stride;
  bool descending;
  Held load(ptrdiff_t k) const { return {x[k * stride]}; }
  void store(ptrdiff_t k, const Held& v) const { x[k * stride] = v.key; }
  void move(ptrdiff_t to, ptrdiff_t from) const { x[to * stride] = x[from * stride]; }
  bool after(ptrdiff_t k, const Held& v) const { return keyAfter(x[k * stride], v.key, descending); }
};

struct DoublesWithIndex {
  struct Held {
    double key, idx;
  };
  double* x;
  double* idx;
  ptrdiff_t stride;
  bool descending;
  Held load(ptrdiff_t k) const { return {x[k * stride], idx[k * stride]}; }
  void store(ptrdiff_t k, const Held& v) const {
    x[k * stride] = v.key;
    idx[k * stride] = v.idx;
  }
  void move(ptrdiff_t to, ptrdiff_t from) const {
    x[to * stride] = x[from * stride];
    idx[to * stride] = idx[from * stride];
  }
  bool after(ptrdiff_t k, const Held& v) const {
    const double y = x[k * stride];
    if (keyAfter(y, v.key, descending)) return true;
    return sameRank(y, v.key) && idx[k * stride] > v.idx;
  }
};

struct ByKeys {
  struct Held {
    double key, re, im, idx;
  };
  double* keys;
  double* re;
  double* im;
  double* idx;  // may be null
  ptrdiff_t stride;
  bool descending;
  Held load(ptrdiff_t k) const {
    const ptrdiff_t s = k * stride;
    return {keys[k], re[s], im[s], idx ? idx[s] : 0.0};
  }
  void store(ptrdiff_t k, const Held& v) const {
    const ptrdiff_t s = k * stride;
    keys[k] = v.key;
    re[s] = v.re;
    im[s] = v.im;
    if (idx) idx[s] = v.idx;
  }
  void move(ptrdiff_t to, ptrdiff_t from) const {
    const ptrdiff_t t = to * stride, f = from * stride;
    keys[to] = keys[from];
    re[t] = re[f];
    im[t] = im[f];
    if (idx) idx[t] = idx[f];
  }
  bool after(ptrdiff_t k, const Held& v) const {
    const double y = keys[k];
    if (keyAfter(y, v.key, descending)) return true;
    return idx && sameRank(y, v.key) && idx[k * stride] > v.idx;
  }
};

struct DoublesCarryInt {
  struct Held {
    double key;
    int32_t carried;
  };
  double* x;
  int32_t* perm;
  ptrdiff_t stride;
  Held load(ptrdiff_t k) const { return {x[k * stride], perm[k * stride]}; }
  void store(ptrdiff_t k, const Held& v) const {
    x[k * stride] = v.key;
    perm[k * stride] = v.carried;
  }
  void move(ptrdiff_t to, ptrdiff_t from) const {
    x[to * stride] = x[from * stride];
    perm[to * stride] = perm[from * stride];
  }
  bool after(ptrdiff_t k, const Held& v) const { return x[k * stride] > v.key; }
};

struct Ints {
  struct Held {
    int32_t key;
  };
  int32_t* x;
  Held load(ptrdiff_t k) const { return {x[k]}; }
  void store(ptrdiff_t k, const Held& v) const { x[k] = v.key; }
  void move(ptrdiff_t to, ptrdiff_t from) const { x[to] = x[from]; }
  bool after(ptrdiff_t k, const Held& v) const { return x[k] > v.key; }
};

struct IntPairs {
  struct Held {
    int32_t key, value;
  };
  int32_t* keys;
  int32_t* values;
  Held load(ptrdiff_t k) const { return {keys[k], values[k]}; }
  void store(ptrdiff_t k, const Held& v) const {
    keys[k] = v.key;
    values[k] = v.value;
  }
  void move(ptrdiff_t to, ptrdiff_t from) const {
    keys[to] = keys[from];
    values[to] = values[from];
  }
  bool after(ptrdiff_t k, const Held& v) const { return keys[k] > v.key; }
};

struct Permutation {
  struct Held {
    int32_t element;
  };
  ElementComparator comparator;
  int32_t* idx;
  void* context;
  bool descending;
  Held load(ptrdiff_t k) const { return {idx[k]}; }
  void store(ptrdiff_t k, const Held& v) const { idx[k] = v.element; }
  void move(ptrdiff_t to, ptrdiff_t from) const { idx[to] = idx[from]; }
  bool after(ptrdiff_t k, const Held& v) const {
    const int32_t y = idx[k];
    // r = comparator(v, y), negated for the descending order; the sign is
    // tested directly so that no answer (not even INT32_MIN) overflows.
    const int32_t c = comparator(v.element, y, context);
    const bool less = descending ? (c > 0) : (c < 0);
    return less || (c == 0 && y > v.element);
  }
};

}  // namespace

void shellSortDoubles(double* x, int32_t n, int32_t stride, int32_t descending) {
  Doubles p{x, stride, (descending & 0xff) != 0};
  shellSort(p, n);
}

void shellSortDoublesWithIndex(double* x, double* idx, int32_t n, int32_t stride, int32_t descending) {
  DoublesWithIndex p{x, idx, stride, (descending & 0xff) != 0};
  shellSort(p, n);
}

void shellSortByKeys(double* keys, double* re, double* im, double* idx, int32_t n, int32_t stride,
                     int32_t descending) {
  ByKeys p{keys, re, im, idx, stride, (descending & 0xff) != 0};
  shellSort(p, n);
}

void shellSortDoublesCarryInt(double* x, int32_t* perm, int32_t n, int32_t stride) {
  DoublesCarryInt p{x, perm, stride};
  shellSort(p, n);
}

void shellSortInts(int32_t* x, int32_t n) {
  Ints p{x};
  shellSort(p, n);
}

void shellSortIntPairs(int32_t* keys, int32_t* values, int32_t n) {
  IntPairs p{keys, values};
  shellSort(p, n);
}

void shellSortPermutation(int32_t n, ElementComparator comparator, int32_t* idx, void* context,
                          int32_t descending) {
  if (n <= 0) return;
  for (int32_t i = 0; i < n; ++i) idx[i] = i;
  Permutation p{comparator, idx, context, (descending & 0xff) != 0};
  shellSort(p, n);
}
