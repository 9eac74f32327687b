// Complex dense matrices for the factorization tests: random and structured
// inputs, products and residual norms, computed with std::complex in the
// test (never with the kernels under test).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace dense {

using cd = std::complex<double>;

// A row-major m-by-n matrix; real when every imaginary part is 0.
struct Mat {
  int m = 0, n = 0;
  std::vector<cd> v;
  Mat() = default;
  Mat(int rows, int cols) : m(rows), n(cols), v(size_t(rows) * cols) {}
  cd& operator()(int i, int j) { return v[size_t(i) * n + j]; }
  cd operator()(int i, int j) const { return v[size_t(i) * n + j]; }
  // The real block, or the real block followed by the imaginary block.
  std::vector<double> re() const {
    std::vector<double> r(v.size());
    for (size_t k = 0; k < v.size(); ++k) r[k] = v[k].real();
    return r;
  }
  std::vector<double> im() const {
    std::vector<double> r(v.size());
    for (size_t k = 0; k < v.size(); ++k) r[k] = v[k].imag();
    return r;
  }
  std::vector<double> blocks() const {
    std::vector<double> r = re(), i = im();
    r.insert(r.end(), i.begin(), i.end());
    return r;
  }
};

inline Mat fromReal(int m, int n, const double* re) {
  Mat a(m, n);
  for (size_t k = 0; k < a.v.size(); ++k) a.v[k] = re[k];
  return a;
}
inline Mat fromBlocks(int m, int n, const double* re, const double* im) {
  Mat a(m, n);
  for (size_t k = 0; k < a.v.size(); ++k) a.v[k] = cd(re[k], im ? im[k] : 0.0);
  return a;
}

inline Mat random(int m, int n, uint32_t seed, bool complex) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  Mat a(m, n);
  for (auto& x : a.v) {
    const double r = d(gen);
    x = complex ? cd(r, d(gen)) : cd(r, 0.0);
  }
  return a;
}

inline Mat identity(int n) {
  Mat a(n, n);
  for (int i = 0; i < n; ++i) a(i, i) = 1;
  return a;
}

inline Mat mul(const Mat& a, const Mat& b) {
  Mat c(a.m, b.n);
  for (int i = 0; i < a.m; ++i)
    for (int k = 0; k < a.n; ++k) {
      const cd x = a(i, k);
      for (int j = 0; j < b.n; ++j) c(i, j) += x * b(k, j);
    }
  return c;
}

// The conjugate transpose.
inline Mat ct(const Mat& a) {
  Mat c(a.n, a.m);
  for (int i = 0; i < a.m; ++i)
    for (int j = 0; j < a.n; ++j) c(j, i) = std::conj(a(i, j));
  return c;
}

inline double frob(const Mat& a) {
  double s = 0;
  for (const cd& x : a.v) s += std::norm(x);
  return std::sqrt(s);
}

// |a - b|_F / max(|a|_F, tiny).
inline double relDiff(const Mat& a, const Mat& b) {
  EXPECT_EQ(a.m, b.m);
  EXPECT_EQ(a.n, b.n);
  Mat d(a.m, a.n);
  for (size_t k = 0; k < a.v.size(); ++k) d.v[k] = a.v[k] - b.v[k];
  const double na = frob(a);
  return frob(d) / (na > 0 ? na : 1.0);
}

// |Q^H Q - I|_F for a matrix with orthonormal columns.
inline double orthogonality(const Mat& q) {
  Mat g = mul(ct(q), q);
  return relDiff(g, identity(q.n)) * std::sqrt(double(q.n));
}

}  // namespace dense
