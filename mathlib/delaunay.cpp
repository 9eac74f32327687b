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
#include "numeric/sort.h"
#include "engine/list.h"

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

namespace {

// The n-by-2 point matrix from x (below) and y (top), real parts, pushed
// above them; without keepInputs x and y are removed.
int32_t joinXYToPoints(EngineContext* ctx, bool keepInputs) {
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
  if (!keepInputs) dropValues(ctx, 1, 2);
  return stOk;
}

// Orders a cell of the plane (n entries, 1-based rows of V) by the angle of
// its vertices around the point (px, py); the point at infinity (entry 1)
// goes where the gap between neighbouring angles is at least pi, or last.
void orderCellByAngle(double* cell, int64_t n, const double* V, double px, double py, double* keys) {
  for (int64_t k = 0; k < n; ++k) {
    const int64_t row = int64_t(cell[k]) - 1;
    double a = 10;
    if (row > 0) {
      a = std::atan2(V[2 * row + 1] - py, V[2 * row] - px);
      if (a < 0) a += 2 * M_PI;
    }
    keys[k] = a;
  }
  shellSortDoublesWithIndex(keys, cell, int32_t(n), 1, 0);
  if (n == 0 || keys[n - 1] != 10) return;
  for (int64_t j = 0; j + 1 < n; ++j) {
    if (!(keys[j + 1] - keys[j] >= M_PI)) continue;
    if (j + 1 < n - 1) {
      std::memmove(cell + j + 2, cell + j + 1, size_t(n - 2 - j) * sizeof(double));
      cell[j + 1] = 1;
    }
    return;
  }
}

// voronoin on the point matrix on top; the plane form orders each cell.
// The incidence lists (and the keys of the ordering) lie in a value of
// their own below the cells, so the cells' pushes, each checked by the
// stack, can never write over them.
int32_t voronoiCells(EngineContext* ctx, int32_t nargout, bool ordered) {
  MatrixArg P;
  int32_t st = readMatrix(ctx, 0, &P);
  if (st != stOk) return st;
  const int64_t m = P.empty() ? 0 : P.m, D = P.empty() ? 0 : P.n;
  if ((st = pickValues(ctx, 0, 1)) != stOk) return st;
  if ((st = triangulate(ctx, 2)) != stOk) return st;
  MatrixArg tri;
  if ((st = readMatrix(ctx, 0, &tri)) != stOk) return st;
  if (D == 0 || tri.empty() || tri.n != D + 1) return stIncompSize;
  const int64_t t = tri.m;
  if ((st = convertToInteger(ctx, 0, 4, 0)) != stOk) return st;
  const int32_t* tv = nullptr;  // 1-based point numbers, d + 1 a simplex
  {
    int32_t nd = 0, count = 0, size = 0;
    const int32_t* dims = nullptr;
    uint8_t isUnsigned = 0;
    void* data = nullptr;
    if ((st = getIntegerArray(ctx, 0, &nd, &dims, &count, &size, &isUnsigned, &data)) != stOk) return st;
    tv = static_cast<const int32_t*>(data);
  }
  if ((st = readMatrix(ctx, 2, &P)) != stOk) return st;
  int32_t hnd = 0, hcount = 0, hsize = 0;
  const int32_t* hdims = nullptr;
  uint8_t hunsigned = 0;
  void* hdata = nullptr;
  if ((st = getIntegerArray(ctx, 1, &hnd, &hdims, &hcount, &hsize, &hunsigned, &hdata)) != stOk) return st;
  const uint8_t* hull = static_cast<const uint8_t*>(hdata);
  MatrixArg V;
  if ((st = pushMatrixResult(ctx, int32_t(t + 1), int32_t(D), false, &V)) != stOk) return st;
  int32_t bytes = 0;
  void* space = nullptr;
  freeDataSpace(ctx, &bytes, &space);
  double* work = static_cast<double*>(space);
  for (int64_t k = 0; k < D; ++k) V.re[k] = HUGE_VAL;
  // The circumcentres again, from 0-based vertex numbers in the work area.
  int32_t* vs = reinterpret_cast<int32_t*>(work + circumsphereWorkSize(int32_t(D)));
  if (int64_t(bytes) < 8 * circumsphereWorkSize(int32_t(D)) + 4 * (D + 1)) return stDataOverflow;
  for (int64_t j = 0; j < t; ++j) {
    for (int64_t k = 0; k <= D; ++k) vs[k] = tv[j * (D + 1) + k] - 1;
    delaunayCircumsphere(P.re, int32_t(D), vs, V.re + (j + 1) * D, nullptr, work);
  }
  if (nargout < 2) {
    dropValues(ctx, 1, 3);
    return stOk;
  }
  // Per point: count, offset, fill position; then the incidence list; then
  // one key per entry of the longest cell.
  const int64_t ints = 3 * m + t * (D + 1);
  const int64_t words = ints / 2 + 1 + (ordered ? t + 1 : 0);
  if (words > kMaxArrayElements) return stDataOverflow;
  MatrixArg scratch;
  if ((st = pushMatrixResult(ctx, int32_t(words), 1, false, &scratch)) != stOk) return st;
  int32_t* count = reinterpret_cast<int32_t*>(scratch.re);
  int32_t* offset = count + m;
  int32_t* fill = offset + m;
  int32_t* list = fill + m;
  double* keys = scratch.re + ints / 2 + 1;
  std::memset(count, 0, size_t(3 * m) * sizeof(int32_t));
  for (int64_t j = 0; j < t * (D + 1); ++j) ++count[tv[j] - 1];
  for (int64_t i = 0, at = 0; i < m; ++i) {
    offset[i] = fill[i] = int32_t(at);
    at += count[i];
  }
  for (int64_t j = 0; j < t; ++j)
    for (int64_t k = 0; k <= D; ++k) list[fill[tv[j * (D + 1) + k] - 1]++] = int32_t(j);
  for (int64_t i = 0; i < m; ++i) {
    const int64_t n = count[i] + (hull[i] ? 1 : 0);
    MatrixArg cell;
    if ((st = pushMatrixResult(ctx, 1, int32_t(n), false, &cell)) != stOk) return st;
    int64_t at = 0;
    if (hull[i]) cell.re[at++] = 1;
    for (int64_t k = 0; k < count[i]; ++k) cell.re[at++] = double(list[offset[i] + k]) + 2;
    if (ordered) orderCellByAngle(cell.re, n, V.re, P.re[2 * i], P.re[2 * i + 1], keys);
    if (pollInterrupt(ctx)) return stHalted;
  }
  if ((st = makeList(ctx, int32_t(m), 0, nullptr, 0)) != stOk) return st;
  dropValues(ctx, 1, 1);  // the scratch
  rollValues(ctx, 2, 1);  // V on top
  dropValues(ctx, 2, 3);
  return stOk;
}

}  // namespace

int32_t delaunayBuiltin(EngineContext* ctx, int32_t, int32_t nargout, EntryData) {
  const int32_t st = joinXYToPoints(ctx, false);
  return st != stOk ? st : triangulate(ctx, nargout);
}

int32_t voronoinBuiltin(EngineContext* ctx, int32_t, int32_t nargout, EntryData) {
  return voronoiCells(ctx, nargout, false);
}

// The ordering reads the points' coordinates from the point matrix, so x
// and y go at once.
int32_t voronoiBuiltin(EngineContext* ctx, int32_t, int32_t nargout, EntryData) {
  int32_t st = joinXYToPoints(ctx, false);
  return st != stOk ? st : voronoiCells(ctx, nargout, nargout >= 2);
}

}  // namespace mathlib
