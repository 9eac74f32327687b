// delaunayn and delaunay: Delaunay triangulation by incremental insertion
// (Bowyer-Watson) inside an enclosing super-simplex.
//
//   [tri, hull] = delaunayn(P)      P: m points, one row of d coordinates each
//   [tri, hull] = delaunay(x, y)    the points (x(k), y(k))
//
// tri has one row of d + 1 point numbers (1-based) per simplex; hull flags
// the points on the convex hull (those that shared a simplex with the
// super-simplex). Every simplex keeps its vertices in insertion order (a
// new simplex is a face of a removed one, in its stored order, followed by
// the point being inserted), so every row of tri is increasing.
//
// All working data lie in the free data stack, sized from it: a capacity c
// of simplices (centre, squared radius, vertices) and faces, c from the
// free bytes at 16d + 12 bytes a simplex. Every append is checked against c
// (3 when full), and the break key is polled after each point (221). tri
// is written over the start of the free space while the vertices are read
// further up; the budget per simplex keeps the writes behind the reads.
#include <cmath>
#include <cstring>

#include "engine/frames.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"
#include "mathlib/frame.h"
#include "mathlib/matrix.h"
#include "numeric/circumsphere.h"

namespace mathlib {

namespace {

// The face f (d indices) is the simplex v without its vertex k.
bool sameFace(const int32_t* f, const int32_t* v, int64_t k, int64_t d) {
  for (int64_t j = 0, at = 0; j <= d; ++j) {
    if (j == k) continue;
    if (f[at++] != v[j]) return false;
  }
  return true;
}

int32_t triangulate(EngineContext* ctx, int32_t nargout) {
  MatrixArg P;
  int32_t st = readMatrix(ctx, 0, &P);
  if (st != stOk) return st;
  const int32_t m = P.empty() ? 0 : P.m, d = P.empty() ? 0 : P.n;
  if (m == 0 || d == 0) {
    dropValues(ctx, 0, 1);
    if (nargout >= 2 && (st = pushEmpty(ctx)) != stOk) return st;
    return pushEmpty(ctx);
  }
  // The extended point matrix over P's data: the super-simplex after it.
  const int64_t M = m, D = d;
  double* const old = P.re;
  dropValues(ctx, 0, 1);
  MatrixArg X;
  if ((st = pushMatrixResult(ctx, m + d + 1, d, false, &X)) != stOk) return st;
  if (X.re != old) std::memmove(X.re, old, size_t(M * D) * sizeof(double));
  uint8_t* hull = nullptr;
  if (nargout >= 2) {
    const int32_t dims[2] = {m, 1};
    if ((st = pushNewLogicalArray(ctx, 2, dims, &hull)) != stOk) return st;
    std::memset(hull, 0, size_t(M));
  }
  int32_t bytes = 0;
  void* space = nullptr;
  freeDataSpace(ctx, &bytes, &space);
  const int64_t workSize = circumsphereWorkSize(d);
  const int64_t c = (int64_t(bytes) - 8 * workSize) / (16 * D + 12);
  if (c < M + D) return stDataOverflow;
  double* work = static_cast<double*>(space);
  double* centre = work + workSize;
  double* radius2 = centre + c * D;
  int32_t* verts = reinterpret_cast<int32_t*>(radius2 + c);
  int32_t* faces = verts + c * (D + 1);
  double* pts = X.re;
  // The super-simplex.
  for (int64_t i = 0; i < D; ++i) {
    double lo = pts[i], hi = pts[i];
    for (int64_t k = 1; k < M; ++k) {
      const double v = pts[k * D + i];
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    const double l = lo - 1e5 * (hi - lo);
    const double h = hi + 3 * (hi - l);
    for (int64_t s = 0; s <= D; ++s) pts[(M + s) * D + i] = s == i ? l + double(d) * (h - l) : l;
    centre[i] = (l + h) * 0.5;
  }
  for (int64_t s = 0; s <= D; ++s) verts[s] = int32_t(M + s);
  radius2[0] = HUGE_VAL;  // every point lies inside it
  int64_t simplices = 1, nfaces = 0;
  for (int64_t e = 0; e < M; ++e) {
    const double* p = pts + e * D;
    int64_t firstRemoved = -1;
    for (int64_t s = 0; s < simplices; ++s) {
      double dist = 0;
      for (int64_t k = 0; k < D; ++k) dist += (p[k] - centre[s * D + k]) * (p[k] - centre[s * D + k]);
      if (!(dist < radius2[s])) continue;
      int32_t* v = verts + s * (D + 1);
      for (int64_t k = 0; k <= D; ++k) {
        // Face k leaves out vertex k, the others in stored order.
        int64_t found = -1;
        for (int64_t q = 0; q < nfaces && found < 0; ++q)
          if (sameFace(faces + q * D, v, k, D)) found = q;
        if (found >= 0) {
          std::memmove(faces + found * D, faces + (found + 1) * D, size_t((nfaces - found - 1) * D) * sizeof(int32_t));
          --nfaces;
        } else {
          if (nfaces >= c) return stDataOverflow;
          int32_t* f = faces + nfaces * D;
          for (int64_t j = 0; j <= D; ++j)
            if (j != k) *f++ = v[j];
          ++nfaces;
        }
      }
      v[0] = -1;
      if (firstRemoved < 0) firstRemoved = s;
    }
    if (firstRemoved >= 0) {
      int64_t to = firstRemoved;
      for (int64_t s = firstRemoved; s < simplices; ++s) {
        if (verts[s * (D + 1)] < 0) continue;
        if (s != to) {
          std::memmove(verts + to * (D + 1), verts + s * (D + 1), size_t(D + 1) * sizeof(int32_t));
          std::memmove(centre + to * D, centre + s * D, size_t(D) * sizeof(double));
          radius2[to] = radius2[s];
        }
        ++to;
      }
      simplices = to;
    }
    for (int64_t q = 0; q < nfaces; ++q) {
      if (simplices >= c) return stDataOverflow;
      int32_t* v = verts + simplices * (D + 1);
      std::memcpy(v, faces + q * D, size_t(D) * sizeof(int32_t));
      v[D] = int32_t(e);
      delaunayCircumsphere(pts, d, v, centre + simplices * D, &radius2[simplices], work);
      ++simplices;
    }
    nfaces = 0;
    if (pollInterrupt(ctx)) return stHalted;
  }
  // The simplices with a super-simplex vertex go; their real vertices are
  // on the hull.
  int64_t kept = 0;
  for (int64_t s = 0; s < simplices; ++s) {
    int32_t* v = verts + s * (D + 1);
    bool super = false;
    for (int64_t k = 0; k <= D; ++k) super = super || v[k] >= M;
    if (!super) {
      ++kept;
      continue;
    }
    if (hull)
      for (int64_t k = 0; k <= D; ++k)
        if (v[k] < M) hull[v[k]] = 1;
    v[0] = -1;
  }
  dropValues(ctx, hull ? 1 : 0, 1);
  MatrixArg tri;
  if ((st = pushMatrixResult(ctx, int32_t(kept), d + 1, false, &tri)) != stOk) return st;
  int64_t row = 0;
  for (int64_t s = 0; s < simplices; ++s) {
    const int32_t* v = verts + s * (D + 1);
    if (v[0] < 0) continue;
    for (int64_t k = 0; k <= D; ++k) tri.re[row * (D + 1) + k] = double(v[k]) + 1;
    ++row;
  }
  return stOk;
}

}  // namespace

int32_t delaunaynBuiltin(EngineContext* ctx, int32_t, int32_t nargout, EntryData) { return triangulate(ctx, nargout); }

int32_t delaunayBuiltin(EngineContext* ctx, int32_t, int32_t nargout, EntryData) {
  int32_t ndx = 0, ndy = 0, cx = 0, cy = 0;
  const int32_t *dx = nullptr, *dy = nullptr;
  double *xr = nullptr, *xi = nullptr, *yr = nullptr, *yi = nullptr;
  int32_t st = getDoubleArray(ctx, 1, &ndx, &dx, &cx, &xr, &xi);
  if (st == stOk) st = getDoubleArray(ctx, 0, &ndy, &dy, &cy, &yr, &yi);
  if (st == stWrongType) return stWrongTypeArg;
  if (st != stOk) return st;
  if (cx != cy) return stIncompSize;
  MatrixArg P;
  if ((st = pushMatrixResult(ctx, cx, 2, false, &P)) != stOk) return st;
  for (int64_t k = 0; k < cx; ++k) {
    P.re[2 * k] = xr[k];
    P.re[2 * k + 1] = yr[k];
  }
  dropValues(ctx, 1, 2);
  return triangulate(ctx, nargout);
}

}  // namespace mathlib
