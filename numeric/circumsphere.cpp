// The circumsphere kernel (see circumsphere.h).
#include "numeric/circumsphere.h"

#include "numeric/svd.h"

// Turns the vertex pairs into linear equations in E and rhs, lets svdReal factor E in place, and
// sums the centre over the singular directions above the cutoff. The squared radius is then
// measured from the first vertex.
void delaunayCircumsphere(const double* points, int32_t d, const int32_t* vertices, double* centre, double* r2,
                          double* work) {
  const int64_t D = d, K = D * (D + 1) / 2;
  double* rhs = work;
  double* E = rhs + K;
  double* w = E + K * D;
  double* V = w + D;
  double* svdWork = V + D * D;
  int64_t row = 0;
  for (int64_t k = 0; k <= D; ++k)
    for (int64_t l = k + 1; l <= D; ++l, ++row) {
      const double* pk = points + int64_t(vertices[k]) * D;
      const double* pl = points + int64_t(vertices[l]) * D;
      double s = 0;
      for (int64_t j = 0; j < D; ++j) {
        E[row * D + j] = pk[j] - pl[j];
        // The difference of squared lengths as sum times difference. In one dimension, 3 and 1
        // give E = 2 and rhs = 4, so the centre is 2.
        s += (pl[j] + pk[j]) * (pk[j] - pl[j]);
      }
      rhs[row] = 0.5 * s;
    }
  (void)svdReal(E, int32_t(K), d, w, V, svdWork);
  const double limit = double(d) * double(d) * w[0] * 1.1102230246251565e-12;
  for (int64_t j = 0; j < D; ++j) centre[j] = 0;
  // Stopping at the first small value relies on w being in descending order.
  for (int64_t l = 0; l < D && w[l] > limit; ++l) {
    double y = 0;
    for (int64_t r = 0; r < K; ++r) y += E[r * D + l] * rhs[r];
    y /= w[l];
    for (int64_t j = 0; j < D; ++j) centre[j] += V[j * D + l] * y;
  }
  if (!r2) return;
  const double* p0 = points + int64_t(vertices[0]) * D;
  double s = 0;
  for (int64_t j = 0; j < D; ++j) s += (centre[j] - p0[j]) * (centre[j] - p0[j]);
  *r2 = s;
}
