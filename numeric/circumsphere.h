// The circumsphere of a simplex in d dimensions, for the Delaunay
// triangulation: the centre as the minimum-norm least-squares solution of
// the equations |c - p_k|^2 = |c - p_l|^2 over every pair of vertices, by
// the SVD, so that a flat simplex still gets a centre.
#pragma once
#include <cstdint>

// Doubles of work that delaunayCircumsphere needs in d dimensions.
inline int64_t circumsphereWorkSize(int32_t d) {
  const int64_t D = d;
  return (D + 1) * (D + 1) * D / 2 + D * (D + 2) + D / 2 + 1;
}

// points: row-major rows of d coordinates; vertices: the d + 1 rows of the
// simplex; centre: d doubles; r2 (or null): the squared distance from the
// centre to the first vertex. Singular values at most
// d*d*s1*1.1102230246251565e-12 count as 0.
void delaunayCircumsphere(const double* points, int32_t d, const int32_t* vertices, double* centre, double* r2,
                          double* work);
