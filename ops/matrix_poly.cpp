// Polynomial products and quotients on coefficient vectors (highest power
// first): conv, deconv and addpol.
#include <cstring>

#include "engine/argsig.h"
#include "engine/stack.h"
#include "ops/matrix.h"

namespace {

struct Plain {
  ValueHeader* h;
  double* re;
  double* im;  // null when real
  int32_t rows, cols;
};

// The plain double matrix at depth; false for any other value.
bool plainAt(EngineContext* ctx, int32_t depth, Plain* p) {
  if (3 * (int64_t(depth) + 1) > ctx->descUsed) return false;
  uint64_t* d;
  locateValue(ctx, depth, &p->h, &d);
  if (!isPlainMatrix(p->h->flags)) return false;
  p->rows = p->h->w1;
  p->cols = p->h->w2;
  p->re = reinterpret_cast<double*>(d);
  p->im = (p->h->flags & vfComplex) ? p->re + int64_t(p->rows) * p->cols : nullptr;
  return true;
}

inline int32_t maxOf(int32_t a, int32_t b) { return a > b ? a : b; }

// out[m + k] += b[m] * a[k] over the vectors a (na elements at stride sa)
// and b (nb at stride sb) into out (stride so), with m in the outer loop.
// Imaginary pointers are null for real data; out has an imaginary part
// whenever a or b has one.
void convolveVectors(const double* ar, const double* ai, int64_t na, int64_t sa, const double* br, const double* bi,
                     int64_t nb, int64_t sb, double* outRe, double* outIm, int64_t so) {
  for (int64_t m = 0; m < nb; ++m) {
    const double cr = br[m * sb];
    double* o = outRe + m * so;
    if (!ai && !bi) {
      for (int64_t k = 0; k < na; ++k) o[k * so] = o[k * so] + cr * ar[k * sa];
      continue;
    }
    double* oi = outIm + m * so;
    if (!bi) {
      // A real coefficient times a complex vector.
      for (int64_t k = 0; k < na; ++k) {
        o[k * so] = o[k * so] + cr * ar[k * sa];
        oi[k * so] = oi[k * so] + cr * ai[k * sa];
      }
    } else if (!ai) {
      const double ci = bi[m * sb];
      for (int64_t k = 0; k < na; ++k) {
        o[k * so] = o[k * so] + cr * ar[k * sa];
        oi[k * so] = oi[k * so] + ci * ar[k * sa];
      }
    } else {
      const double ci = bi[m * sb];
      for (int64_t k = 0; k < na; ++k) {
        const double xr = ar[k * sa], xi = ai[k * sa];
        o[k * so] = o[k * so] + (cr * xr - ci * xi);
        oi[k * so] = oi[k * so] + (cr * xi + ci * xr);
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// conv(a, b [, dim])

int32_t opConv(EngineContext* ctx, int32_t nargin) {
  int32_t st = checkArgs(ctx, nargin, "CC[r");
  if (st != stOk) return st;
  if (nargin < 2 || nargin > 3) return stWrongTypeArg;
  int32_t dim = 1;
  if (nargin == 3) {
    st = popInteger(ctx, &dim);
    if (st != stOk) return st;
    if (dim != 1 && dim != 2) return stBadDim;
  }
  Plain a, b;
  plainAt(ctx, 1, &a);
  plainAt(ctx, 0, &b);
  if (a.rows == 0 || a.cols == 0 || b.rows == 0 || b.cols == 0) {
    dropValues(ctx, 0, 2);
    return pushEmpty(ctx);
  }
  if (nargin == 2 && a.rows == 1 && b.rows == 1) dim = 2;
  const bool complex = a.im || b.im;
  int32_t rows, cols;
  if (dim == 1) {
    if (!(b.cols == a.cols || b.cols == 1 || a.cols == 1)) return stIncompSize;
    rows = a.rows + b.rows - 1;
    cols = maxOf(a.cols, b.cols);
  } else {
    if (!(b.rows == a.rows || b.rows == 1 || a.rows == 1)) return stIncompSize;
    rows = maxOf(a.rows, b.rows);
    cols = a.cols + b.cols - 1;
  }
  st = pushZeroMatrix(ctx, rows, cols, complex);
  if (st != stOk) return st;
  double* out = reinterpret_cast<double*>(valueDataAt(ctx, 0));
  double* outIm = complex ? out + int64_t(rows) * cols : nullptr;
  if (dim == 1) {
    // Column j of the result from column j of a and of b (a single column
    // serving every j).
    for (int32_t j = 0; j < cols; ++j) {
      const int64_t ja = a.cols == 1 ? 0 : j, jb = b.cols == 1 ? 0 : j;
      convolveVectors(a.re + ja, a.im ? a.im + ja : nullptr, a.rows, a.cols, b.re + jb, b.im ? b.im + jb : nullptr,
                      b.rows, b.cols, out + j, outIm ? outIm + j : nullptr, cols);
    }
  } else {
    for (int32_t i = 0; i < rows; ++i) {
      const int64_t ia = a.rows == 1 ? 0 : int64_t(i) * a.cols;
      const int64_t ib = b.rows == 1 ? 0 : int64_t(i) * b.cols;
      const int64_t io = int64_t(i) * cols;
      convolveVectors(a.re + ia, a.im ? a.im + ia : nullptr, a.cols, 1, b.re + ib, b.im ? b.im + ib : nullptr,
                      b.cols, 1, out + io, outIm ? outIm + io : nullptr, 1);
    }
  }
  dropValues(ctx, 1, 2);
  return stOk;
}

// ---------------------------------------------------------------------------
// [q, r] = deconv(a, b)

int32_t opDeconv(EngineContext* ctx, int32_t nargout) {
  Plain a, b;
  if (!plainAt(ctx, 0, &b) || !plainAt(ctx, 1, &a)) return stWrongTypeArg;
  int64_t na;
  if (a.rows == 1) {
    na = a.cols;
  } else {
    if (a.cols > 1) return stIncompSize;
    na = a.rows;
  }
  int64_t nb;
  if (b.rows == 1) nb = b.cols;
  else if (b.cols == 1) nb = b.rows;
  else return stIncompSize;

  // A complex divisor makes the dividend complex in place (b moves up).
  if (b.im && !a.im && na > 0) {
    if (!dataRoom(ctx, na)) return stDataOverflow;
    uint64_t* bData = reinterpret_cast<uint64_t*>(b.re);
    copyUnitsUp(bData + na, bData, valueUnits(*b.h));
    std::memset(a.re + na, 0, size_t(na) * sizeof(double));
    a.h->flags |= vfComplex;
    a.im = a.re + na;
    ctx->dataTop += int32_t(na);
    b.re += na;
    b.im += na;
  }
  const bool complex = a.im || b.im;
  const bool asRows = a.rows <= 1;
  const bool twoOutputs = nargout >= 2;
  const int64_t nq = na - nb + 1 > 0 ? na - nb + 1 : 0;
  const int64_t nr = nb - 1;

  double* remRe = nullptr;
  double* remIm = nullptr;
  int32_t st;
  if (twoOutputs) {
    st = pushZeroMatrix(ctx, asRows ? 1 : int32_t(nr), asRows ? int32_t(nr) : 1, complex);
    if (st != stOk) return st;
    remRe = reinterpret_cast<double*>(valueDataAt(ctx, 0));
    remIm = remRe + nr;
  }
  st = pushZeroMatrix(ctx, asRows ? 1 : int32_t(nq), asRows ? int32_t(nq) : 1, complex);
  if (st != stOk) return st;
  double* qRe = reinterpret_cast<double*>(valueDataAt(ctx, 0));
  double* qIm = qRe + nq;

  // Long division in the dividend's own data.
  double* wr = a.re;
  double* wi = a.im;
  const double* br = b.re;
  const double* bi = b.im;
  for (int64_t j = 0; j < nq; ++j) {
    if (!bi) {
      const double q = wr[j] / br[0];
      qRe[j] = q;
      for (int64_t k = 1; k < nb; ++k) wr[j + k] = wr[j + k] - br[k] * q;
      if (wi) {
        const double qi = wi[j] / br[0];
        qIm[j] = qi;
        for (int64_t k = 1; k < nb; ++k) wi[j + k] = wi[j + k] - br[k] * qi;
      }
    } else {
      const double d = br[0] * br[0] + bi[0] * bi[0];
      const double t = 1.0 / d;
      const double qr = (wi[j] * bi[0] + wr[j] * br[0]) * t;
      const double qi = (wi[j] * br[0] - wr[j] * bi[0]) * t;
      qRe[j] = qr;
      qIm[j] = qi;
      for (int64_t k = 1; k < nb; ++k) {
        const double pr = br[k] * qr - bi[k] * qi;
        const double pi = br[k] * qi + bi[k] * qr;
        wr[j + k] = wr[j + k] - pr;
        wi[j + k] = wi[j + k] - pi;
      }
    }
  }
  // The remainder: the last nb - 1 elements of the worked dividend; a
  // dividend shorter than that is padded with zeros on the left.
  if (twoOutputs) {
    for (int64_t r = 0; r < nr; ++r) {
      const int64_t w = na - nr + r;
      if (w < 0) continue;
      remRe[r] = wr[w];
      if (complex) remIm[r] = wi[w];
    }
  }
  dropValues(ctx, twoOutputs ? 2 : 1, 2);
  return stOk;
}

// ---------------------------------------------------------------------------
// addpol(p, s)

namespace {

// dst (rows x cols) += src at the offset (r0, c0), real and imaginary parts.
void addInto(const Plain& dst, const Plain& src, int32_t r0, int32_t c0) {
  for (int32_t i = 0; i < src.rows; ++i) {
    double* d = dst.re + int64_t(i + r0) * dst.cols + c0;
    const double* s = src.re + int64_t(i) * src.cols;
    for (int32_t j = 0; j < src.cols; ++j) d[j] = d[j] + s[j];
    if (src.im) {
      double* di = dst.im + int64_t(i + r0) * dst.cols + c0;
      const double* si = src.im + int64_t(i) * src.cols;
      for (int32_t j = 0; j < src.cols; ++j) di[j] = di[j] + si[j];
    }
  }
}

}  // namespace

int32_t opAddpol(EngineContext* ctx) {
  Plain p, s;
  if (!plainAt(ctx, 0, &s) || !plainAt(ctx, 1, &p)) return stWrongTypeArg;
  if (s.rows == 0) {
    dropValues(ctx, 0, 1);
    return stOk;
  }
  if (p.rows == 0) {
    dropValues(ctx, 1, 1);
    return stOk;
  }
  const int32_t R = maxOf(p.rows, s.rows), C = maxOf(p.cols, s.cols);
  const bool sameComplexity = (p.im != nullptr) == (s.im != nullptr);
  if (sameComplexity && s.rows >= p.rows && s.cols >= p.cols) {
    addInto(s, p, s.rows - p.rows, s.cols - p.cols);
    dropValues(ctx, 1, 1);
    return stOk;
  }
  if (sameComplexity && p.rows >= s.rows && p.cols >= s.cols) {
    addInto(p, s, p.rows - s.rows, p.cols - s.cols);
    dropValues(ctx, 0, 1);
    return stOk;
  }
  const bool complex = p.im || s.im;
  int32_t st = pushZeroMatrix(ctx, R, C, complex);
  if (st != stOk) return st;
  Plain r;
  plainAt(ctx, 0, &r);
  addInto(r, s, R - s.rows, C - s.cols);
  addInto(r, p, R - p.rows, C - p.cols);
  dropValues(ctx, 1, 2);
  return stOk;
}
