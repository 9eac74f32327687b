/*
 * Multiplies out the factors (x - root) one at a time, so the array gains one coefficient per
 * root; each update runs from the high index down because c[k] needs c[k - 1] as it was before
 * this root.
 */
#include "numeric/poly.h"

void polyFromRealRoots(const double* roots, int32_t n, double* c) {
  c[0] = 1.0;
  for (int32_t i = 0; i < n; ++i) {
    const double r = roots[i];
    c[i + 1] = 0.0;
    for (int32_t k = i + 1; k >= 1; --k) c[k] = c[k] - c[k - 1] * r;
  }
}

bool polyFromComplexRoots(const double* re, const double* im, int32_t n, double* cre, double* cim) {
  // Pairing test, one flag byte per root in the (not yet written) output.
  unsigned char* taken = reinterpret_cast<unsigned char*>(cre);
  for (int32_t i = 0; i < n; ++i) taken[i] = 0;
  bool paired = true;
  for (int32_t i = 0; i < n && paired; ++i) {
    if (taken[i] || im[i] == 0.0) continue;
    int32_t partner = -1;
    for (int32_t j = i + 1; j < n; ++j) {
      // A partner is used up once: for the imaginary parts 1, 1, -1 the second 1 finds -1 taken,
      // and the answer is false.
      if (!taken[j] && re[j] == re[i] && -im[j] == im[i]) {
        partner = j;
        break;
      }
    }
    if (partner < 0) paired = false;
    else taken[partner] = 1;
  }

  cre[0] = 1.0;
  cim[0] = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    const double a = re[j - 1], b = im[j - 1];
    cre[j] = 0.0;
    cim[j] = 0.0;
    for (int32_t k = j; k >= 1; --k) {
      const double pr = cre[k - 1] * a - b * cim[k - 1];
      const double pi = cre[k - 1] * b + a * cim[k - 1];
      cre[k] = cre[k] - pr;
      cim[k] = cim[k] - pi;
    }
  }
  return paired;
}
