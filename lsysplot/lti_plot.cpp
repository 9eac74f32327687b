// The linear-system front end: the commands' parameter sets, the argument
// grammar, the size and properness checks, the SystemElements and the calls
// of the generators.
//
// Argument grammar (P = 2 + hasTs):
//   transfer function  num, den, [Ts], [vector], [style]
//   state space        A, B, C, D, [Ts], [vector], [style]
// The form is recognised from which arguments are text; the optional ones
// are taken from the top of the stack down (id, style, vector, Ts), so the
// matrices of a state-space model stay on the stack while the generator
// runs and are removed from below its results at the end.
//
// Nothing is rolled back: the BeginMarker (written into an empty buffer
// before the sizes are checked) and the elements of earlier rows stay when
// a later step fails.
#include "lsysplot/lti_plot.h"

#include "engine/argsig.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "graphics/builtins.h"
#include "graphics/draw_buffer.h"
#include "graphics/limits.h"
#include "graphics/style.h"

static_assert(sizeof(DrawStyle) == 8, "a DrawStyle occupies one 8-byte unit of the data stack");

// name, {tfKind, ssKind, properness, siso, discrete, hasTs, hasVector, allowId}
const LtiCommandRow kLtiParameterSets[kLtiCommandCount] = {
    {"bodemag", {13, 21, kProperAny, 1, 0, 0, 1, 0}},
    {"bodephase", {14, 22, kProperAny, 1, 0, 0, 1, 0}},
    {"nyquist", {15, -1, kProperAny, 1, 0, 0, 1, 0}},
    {"nichols", {16, -1, kProperAny, 1, 0, 0, 1, 0}},
    {"sigma", {-1, 25, kProperAny, 0, 0, 0, 1, 0}},
    {"dbodemag", {17, 23, kProperAny, 1, 1, 1, 1, 0}},
    {"dbodephase", {18, 24, kProperAny, 1, 1, 1, 1, 0}},
    {"dnyquist", {19, -1, kProperAny, 1, 1, 0, 1, 0}},
    {"dnichols", {20, -1, kProperAny, 1, 1, 0, 1, 0}},
    {"dsigma", {-1, 26, kProperAny, 0, 1, 1, 1, 0}},
    {"step", {28, 32, kProper, 1, 0, 0, 0, 0}},
    {"dstep", {30, 34, kProper, 1, 1, 1, 0, 0}},
    {"impulse", {27, 31, kStrictlyProper, 1, 0, 0, 0, 0}},
    {"dimpulse", {29, 33, kProper, 1, 1, 1, 0, 0}},
    {"rlocus", {39, -1, kProper, 1, 0, 0, 0, 0}},
};

namespace {

// What the arguments were recognised as.
struct Form {
  bool stateSpace = false;
  bool vector = false;
  bool style = false;
};

// Step 2 of the grammar: which form, whether a vector and a style string
// were given. 42 where the grammar needs text and finds none.
int32_t recogniseForm(EngineContext* ctx, int32_t nargin, const LtiParameters& p, Form* f) {
  const int32_t P = 2 + (p.hasTs ? 1 : 0);
  auto isText = [&](int32_t i) { return isCharArray(ctx, nargin - 1 - i) != 0; };
  if (nargin < P) return stTooFewArgin;
  if (nargin == P) return stOk;
  if (nargin == P + 1) {
    if (isText(P)) f->style = true;
    else if (p.hasVector) f->vector = true;
    else return stWrongType;
    return stOk;
  }
  if (isText(P)) {
    f->style = true;
    return stOk;
  }
  if (p.hasVector && isText(P + 1)) {
    f->vector = f->style = true;
    return stOk;
  }
  f->stateSpace = true;
  if (p.hasVector) {
    if (nargin <= P + 2) return stOk;
    if (isText(P + 2)) {
      f->style = true;
      return stOk;
    }
    f->vector = true;
    if (nargin > P + 3) {
      if (!isText(P + 3)) return stWrongType;
      f->style = true;
    }
    return stOk;
  }
  if (nargin >= P + 3) {
    if (!isText(P + 2)) return stWrongType;
    f->style = true;
  }
  return stOk;
}


// The state-space form, with the four matrices on the stack (D on top).
int32_t plotStateSpace(EngineContext* ctx, int32_t nargout, GraphicsState* gs, double* buffer, int32_t capacity,
                       int32_t* used, const LtiParameters& par, PlotGenerator generator, double Ts,
                       const double* values, int32_t valueCount, const char* style, int32_t styleLength, double id,
                       void* freeSpace, int32_t freeBytes) {
  int32_t p = 0, m = 0, cr = 0, n = 0, br = 0, bc = 0, ar = 0, ac = 0;
  double *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr, *im = nullptr;
  int32_t st = getPlainMatrix(ctx, 0, &p, &m, &D, &im);
  if (st != stOk) return st;
  if (par.siso && m != 1) return stIncompSize;
  if ((st = getPlainMatrix(ctx, 1, &cr, &n, &C, &im)) != stOk) return st;
  if (cr != p && n != 0) return stIncompSize;
  if ((st = getPlainMatrix(ctx, 2, &br, &bc, &B, &im)) != stOk) return st;
  if (bc != m && bc != 0) return stIncompSize;
  if (br != n) return stIncompSize;
  // A B without columns stands only for a model without states: its n x m
  // elements are read below.
  if (bc == 0 && n > 0 && m > 0) return stIncompSize;
  if ((st = getPlainMatrix(ctx, 3, &ar, &ac, &A, &im)) != stOk) return st;
  if (ar != n || ac != n) return stIncompSize;
  if (par.properness == kStrictlyProper) {
    for (int64_t k = 0; k < int64_t(p) * m; ++k)
      if (D[k] != 0.0) return stBadArg;
  }

  const bool drawing = nargout <= 0;
  if (drawing) {
    const int64_t nn = int64_t(n) * n, nm = int64_t(n) * m, pn = int64_t(p) * n, pm = int64_t(p) * m;
    const int64_t L = (par.hasTs ? 1 : 0) + 2 + (par.siso ? 0 : 1) + nn + nm + pn + pm;
    if (!drawBufferHasRoom(capacity, *used, L)) return stDrawBufferTooSmall;
    double* q = buffer + *used + kElemHeaderDoubles;
    if (par.hasTs) *q++ = Ts;
    *q++ = n;
    *q++ = p;
    if (!par.siso) *q++ = m;
    for (int64_t k = 0; k < nn; ++k) *q++ = A[k];
    for (int64_t k = 0; k < nm; ++k) *q++ = B[k];
    for (int64_t k = 0; k < pn; ++k) *q++ = C[k];
    for (int64_t k = 0; k < pm; ++k) *q++ = D[k];
    finishElement(buffer, used, par.ssKind, -1, 1, 0, 0, int32_t(L));
  }

  // One DrawStyle a curve, in the free data space above the arguments.
  const int32_t curves = par.siso ? p : m;
  if (int64_t(curves) > freeBytes / 8) return stDrawBufferTooSmall;
  DrawStyle* styles = static_cast<DrawStyle*>(freeSpace);
  for (int32_t k = 0; k < curves; ++k) {
    if ((st = styleForCurve(style, styleLength, uint32_t(k), 0, nullptr, &styles[k])) != stOk) return st;
  }

  LinearSystem sys = stateSpaceSystem(A, B, C, D, n, m, p);
  st = generator(ctx, nargout, buffer, capacity, used, &sys, par.discrete != 0, Ts, values, valueCount, styles, id,
                 1, gs);
  if (st != stOk) return st;
  dropValues(ctx, nargout > 0 ? nargout : 0, 4);
  return stOk;
}

// The transfer-function form: num and den on the stack (den on top).
int32_t plotTransferFunction(EngineContext* ctx, int32_t nargout, GraphicsState* gs, double* buffer,
                             int32_t capacity, int32_t* used, const LtiParameters& par, PlotGenerator generator,
                             double Ts, const double* values, int32_t valueCount, const char* style,
                             int32_t styleLength, double id) {
  int32_t denRows = 0, denCols = 0, numRows = 0, numCols = 0;
  double *den = nullptr, *num = nullptr, *im = nullptr;
  int32_t st = popMatrix(ctx, &denRows, &denCols, &den, &im);
  if (st != stOk) return st;
  if ((st = popMatrix(ctx, &numRows, &numCols, &num, &im)) != stOk) return st;
  if (numRows != denRows) return stIncompSize;
  if (numRows > 1 && nargout > 0) return stBadSize;
  if (numRows == 0 || numCols == 0 || denCols == 0) {
    // Nothing to draw; asked for results, the call gets empty ones (the
    // machine takes as many values as it asked for).
    for (int32_t k = 0; k < nargout; ++k) {
      if ((st = pushEmpty(ctx)) != stOk) return st;
    }
    return stOk;
  }
  // Properness counts the row widths, leading zeros included.
  const int32_t nd = numCols - 1, dd = denCols - 1;
  if (par.properness >= kProper && nd > dd) return stIncompSize;
  if (par.properness == kStrictlyProper && nd >= dd) return stIncompSize;

  const bool drawing = nargout <= 0;
  for (int32_t i = 0; i < numRows; ++i) {
    DrawStyle rowStyle{};
    if ((st = styleForCurve(style, styleLength, uint32_t(i), 0, nullptr, &rowStyle)) != stOk) return st;
    double* numRow = num + int64_t(i) * numCols;
    double* denRow = den + int64_t(i) * denCols;
    LinearSystem sys = transferFunctionRows(numRow, numCols, denRow, denCols);
    if (drawing) {
      const int64_t L = (par.hasTs ? 1 : 0) + 2 + int64_t(sys.numDegree) + 1 + sys.denDegree + 1;
      if (!drawBufferHasRoom(capacity, *used, L)) return stDrawBufferTooSmall;
      double* q = buffer + *used + kElemHeaderDoubles;
      if (par.hasTs) *q++ = Ts;
      *q++ = sys.numDegree;
      *q++ = sys.denDegree;
      for (int32_t k = 0; k <= sys.numDegree; ++k) *q++ = sys.num[k];
      for (int32_t k = 0; k <= sys.denDegree; ++k) *q++ = sys.den[k];
      finishElement(buffer, used, par.tfKind, -1, i + 1, rowStyle.styleWord, styleColorWord(&rowStyle),
                    int32_t(L));
    }
    st = generator(ctx, nargout, buffer, capacity, used, &sys, par.discrete != 0, Ts, values, valueCount, &rowStyle,
                   id, i + 1, gs);
    if (st != stOk) return st;
  }
  return stOk;
}

}  // namespace

int32_t ltiPlot(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs, double* buffer,
                int32_t capacity, int32_t* used, const LtiParameters& par, PlotGenerator generator) {
  if (nargin < 0) return stIllegal;
  // The free data space above the arguments, for the state-space styles.
  int32_t freeBytes = 0;
  void* freeSpace = nullptr;
  freeDataSpace(ctx, &freeBytes, &freeSpace);

  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  Form form;
  if ((st = recogniseForm(ctx, nargin, par, &form)) != stOk) return st;
  const int32_t kind = form.stateSpace ? par.ssKind : par.tfKind;
  if (kind < 0) return stWrongType;

  // Arguments beyond the recognised form: one may be the id (after the
  // style string); two or more cannot be placed.
  const int32_t full = (form.stateSpace ? 4 : 2) + (par.hasTs ? 1 : 0) + (form.vector ? 1 : 0) + (form.style ? 1 : 0);
  const int32_t extra = nargin - full;
  if (extra >= 2) return stTooManyArgin;
  double id = -1;
  if (extra == 1) {
    if (!par.allowId) return stBadArg;
    if ((st = popRealScalar(ctx, &id)) != stOk) return st;
  }

  // The optional arguments from the top down: style, vector, Ts. The popped
  // values' data stay readable until the next push.
  const char* style = nullptr;
  int32_t styleLength = 0;
  if (form.style) {
    char* text = nullptr;
    if ((st = toCString(ctx, 0, &text, &styleLength)) != stOk) return st;
    style = text;
    dropValues(ctx, 0, 1);
  }
  const double* values = nullptr;
  int32_t valueCount = 0;
  if (form.vector) {
    double* re = nullptr;
    double* im = nullptr;
    if ((st = getDoubleArray(ctx, 0, nullptr, nullptr, &valueCount, &re, &im)) != stOk) return st;
    values = re;
    dropValues(ctx, 0, 1);
  }
  double Ts = 1.0;
  if (par.hasTs && (st = popRealScalar(ctx, &Ts)) != stOk) return st;

  if (nargout <= 0 && *used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }

  if (form.stateSpace) {
    st = plotStateSpace(ctx, nargout, gs, buffer, capacity, used, par, generator, Ts, values, valueCount, style,
                        styleLength, id, freeSpace, freeBytes);
  } else {
    st = plotTransferFunction(ctx, nargout, gs, buffer, capacity, used, par, generator, Ts, values, valueCount,
                              style, styleLength, id);
  }
  if (st != stOk) return st;
  if (nargout < 0) return pushVoid(ctx);
  return stOk;
}

int32_t runLtiCommand(LtiCommand command, EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs,
                      double* buffer, int32_t capacity, int32_t* used) {
  if (command < 0 || command >= kLtiCommandCount) return stIllegal;
  const PlotGenerator generator = kPlotGenerators[command];
  if (generator == nullptr) return stNotSupported;
  return ltiPlot(ctx, nargin, nargout, gs, buffer, capacity, used, kLtiParameterSets[command].parameters, generator);
}

int32_t firstKept(const double* row, int32_t width) {
  int32_t k = 0;
  while (k < width - 1 && row[k] == 0.0) ++k;
  return k;
}

LinearSystem transferFunctionRows(double* num, int32_t numWidth, double* den, int32_t denWidth) {
  const int32_t nk = firstKept(num, numWidth), dk = firstKept(den, denWidth);
  LinearSystem sys{};
  sys.kind = kTransferFunction;
  sys.num = num + nk;
  sys.den = den + dk;
  sys.numDegree = numWidth - 1 - nk;
  sys.denDegree = denWidth - 1 - dk;
  return sys;
}

LinearSystem stateSpaceSystem(double* A, double* B, double* C, double* D, int32_t n, int32_t m, int32_t p) {
  LinearSystem sys{};
  sys.kind = kStateSpace;
  sys.A = A;
  sys.B = B;
  sys.C = C;
  sys.D = D;
  sys.n = n;
  sys.m = m;
  sys.p = p;
  return sys;
}
