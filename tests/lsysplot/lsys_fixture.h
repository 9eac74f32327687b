// The graphics engine of the graphics tests with two more rows for the
// linear-system plots' tests:
//   keep(x)       copies the real double matrix x into kept() (in order)
//   probe_NAME    the front end with the parameter set and the row limits of
//                 the command NAME and a recording generator: each call is
//                 recorded (probeCalls()); with outputs it pushes 1, 2, ...
//                 (the first output 1), without any it appends nothing.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"
#include "graphics/draw_buffer.h"
#include "graphics/state.h"
#include "lsysplot/lti_plot.h"
#include "tests/graphics/graphics_fixture.h"

struct KeptMatrix {
  int32_t rows = 0, cols = 0;
  std::vector<double> data;  // row by row
  double at(int32_t r, int32_t c) const { return data[size_t(r) * size_t(cols) + size_t(c)]; }
};

// One generator call as the probe saw it.
struct ProbeCall {
  int32_t nargout = 0;
  int32_t kind = -1;
  std::vector<double> num, den;
  int32_t numDegree = 0, denDegree = 0;
  std::vector<double> A, B, C, D;
  int32_t n = 0, m = 0, p = 0;
  bool discrete = false;
  double Ts = 0;
  std::vector<double> values;
  bool valuesGiven = false;
  std::vector<DrawStyle> styles;
  double id = 0, curveIndex = 0;
  int32_t usedAtCall = 0;
};

inline std::vector<KeptMatrix>& kept() {
  static std::vector<KeptMatrix> k;
  return k;
}
inline std::vector<ProbeCall>& probeCalls() {
  static std::vector<ProbeCall> c;
  return c;
}

inline int32_t keepRow(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin != 1) return stTooFewArgin;
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  const int32_t st = popMatrix(ctx, &rows, &cols, &re, &im);
  if (st != stOk) return st;
  KeptMatrix k;
  k.rows = rows;
  k.cols = cols;
  k.data.assign(re, re + int64_t(rows) * cols);
  kept().push_back(k);
  return nargout < 0 ? pushVoid(ctx) : stOk;
}

inline int32_t probeGenerator(EngineContext* ctx, int32_t nargout, double*, int32_t, int32_t* used,
                              LinearSystem* sys, bool discrete, double Ts, const double* values, int32_t valueCount,
                              const DrawStyle* styles, double id, double curveIndex, GraphicsState*) {
  ProbeCall c;
  c.nargout = nargout;
  c.kind = sys->kind;
  if (sys->kind == kTransferFunction) {
    c.num.assign(sys->num, sys->num + sys->numDegree + 1);
    c.den.assign(sys->den, sys->den + sys->denDegree + 1);
    c.numDegree = sys->numDegree;
    c.denDegree = sys->denDegree;
    c.styles.assign(styles, styles + 1);
  } else {
    c.n = sys->n;
    c.m = sys->m;
    c.p = sys->p;
    c.A.assign(sys->A, sys->A + int64_t(c.n) * c.n);
    c.B.assign(sys->B, sys->B + int64_t(c.n) * c.m);
    c.C.assign(sys->C, sys->C + int64_t(c.p) * c.n);
    c.D.assign(sys->D, sys->D + int64_t(c.p) * c.m);
    // One style a curve: p of them for a single input, m otherwise.
    const int32_t curves = c.m == 1 ? c.p : c.m;
    c.styles.assign(styles, styles + curves);
  }
  c.discrete = discrete;
  c.Ts = Ts;
  c.valuesGiven = values != nullptr;
  if (values) c.values.assign(values, values + valueCount);
  c.id = id;
  c.curveIndex = curveIndex;
  c.usedAtCall = *used;
  probeCalls().push_back(c);
  for (int32_t k = nargout; k >= 1; --k) {
    const int32_t st = pushRealScalar(ctx, k);
    if (st != stOk) return st;
  }
  return stOk;
}

template <LtiCommand Command>
int32_t probeRow(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  return ltiPlot(ctx, nargin, nargout, &graphicsState, drawBuffer, drawBufferCapacity, &drawBufferUsed,
                 kLtiParameterSets[Command].parameters, &probeGenerator);
}

// The limits of the "@graphics" row of that name.
inline const BuiltinEntry* graphicsRow(const char* name) {
  for (const BuiltinEntry* r = graphicsTable() + 1; r->name[0] != 0; ++r)
    if (std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}

template <LtiCommand Command>
BuiltinEntry probeEntry() {
  const char* name = kLtiParameterSets[Command].name;
  const BuiltinEntry* real = graphicsRow(name);
  const std::string probeName = std::string("probe_") + name;
  return makeBuiltinEntry(probeName.c_str(), entryFn(&probeRow<Command>), 0, real->minIn, real->maxIn, real->minOut,
                          real->maxOut);
}

inline const BuiltinEntry* lsysTestTable() {
  static const std::vector<BuiltinEntry> rows = {
      makeBuiltinEntry("@lsystest", BuiltinFn{}, 0, 0, 0, 0, 0),
      makeBuiltinEntry("keep", entryFn(&keepRow), 0, 1, 1, 0, 0),
      probeEntry<kLtiBodemag>(),
      probeEntry<kLtiBodephase>(),
      probeEntry<kLtiNyquist>(),
      probeEntry<kLtiNichols>(),
      probeEntry<kLtiSigma>(),
      probeEntry<kLtiDbodemag>(),
      probeEntry<kLtiDbodephase>(),
      probeEntry<kLtiDnyquist>(),
      probeEntry<kLtiDnichols>(),
      probeEntry<kLtiDsigma>(),
      probeEntry<kLtiStep>(),
      probeEntry<kLtiDstep>(),
      probeEntry<kLtiImpulse>(),
      probeEntry<kLtiDimpulse>(),
      probeEntry<kLtiRlocus>(),
      BuiltinEntry{},
  };
  return rows.data();
}

struct LsysEngine : GraphicsEngine {
  LsysEngine() {
    kept().clear();
    probeCalls().clear();
    if (ctx) {
      EXPECT_EQ(registerFunctionTable(ctx, lsysTestTable(), false), stOk);
    }
  }
};
