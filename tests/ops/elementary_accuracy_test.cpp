// The element-wise mathematical functions against their true values: every
// function over its whole domain, in ranges (tiny and huge arguments, near
// branch points and poles, real and complex), from the table that
// scripts/elementary_reference.py makes with an arbitrary-precision library.
// A real argument's result must lie within a few units in the last place of
// the true value (each part of a complex result on its own); a complex
// argument's within 1e-15 of the true value's modulus. The test prints the
// worst error of every range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "engine/stack.h"
#include "engine/typed.h"
#include "ops/elementary.h"
#include "tests/engine/engine_fixture.h"

namespace {

constexpr double kInf = INFINITY;

struct Reference {
  const char* name;
  const char* range;
  char kind;      // 'r' real, 'o' real argument with a complex result, 'z' complex argument
  double a, b;    // the argument
  double re, im;  // the true value, rounded
};

const Reference kReference[] = {
#include "tests/ops/elementary_reference.inc"
};

int32_t expLog(EngineContext* c, int32_t selector, int32_t) { return opExpLog(c, selector); }

struct Function {
  const char* name;
  int32_t (*op)(EngineContext*, int32_t, int32_t);
  int32_t selector;
  int32_t reciprocal;
};

const Function kFunctions[] = {
    {"exp", expLog, 'e', 0},         {"expm1", expLog, 'E', 0},       {"log", expLog, 'l', 0},
    {"log10", expLog, '1', 0},       {"log2", expLog, '2', 0},        {"log1p", expLog, 'L', 0},
    {"sqrt", expLog, 's', 0},        {"sin", opCircular, 's', 0},     {"cos", opCircular, 'c', 0},
    {"tan", opCircular, 't', 0},     {"sec", opCircular, 'c', 1},     {"csc", opCircular, 's', 1},
    {"cot", opCircular, 't', 1},     {"asin", opCircular, 'S', 0},    {"acos", opCircular, 'C', 0},
    {"atan", opCircular, 'T', 0},    {"asec", opCircular, 'C', 1},    {"acsc", opCircular, 'S', 1},
    {"acot", opCircular, 'T', 1},    {"sinc", opCircular, 'n', 0},    {"sinh", opHyperbolic, 's', 0},
    {"cosh", opHyperbolic, 'c', 0},  {"tanh", opHyperbolic, 't', 0},  {"sech", opHyperbolic, 'c', 1},
    {"csch", opHyperbolic, 's', 1},  {"coth", opHyperbolic, 't', 1},  {"asinh", opHyperbolic, 'S', 0},
    {"acosh", opHyperbolic, 'C', 0}, {"atanh", opHyperbolic, 'T', 0}, {"asech", opHyperbolic, 'C', 1},
    {"acsch", opHyperbolic, 'S', 1}, {"acoth", opHyperbolic, 'T', 1},
};

const Function* functionNamed(const std::string& name) {
  for (const Function& f : kFunctions)
    if (name == f.name) return &f;
  return nullptr;
}

constexpr double kRealUlps = 4;
constexpr double kComplexRelative = 1e-15;

// |got - want| in units in the last place of want (a zero want has the
// smallest subnormal as its unit: only an exact zero passes).
double ulpsOff(double got, double want) {
  if (got == want) return 0;
  if (std::isnan(got) || std::isinf(got) || std::isinf(want)) return kInf;
  const double w = std::fabs(want);
  return std::fabs(got - want) / (std::nextafter(w, kInf) - w);
}

// |got - want| / |want|, a subnormal |want| counting as the smallest normal
// number (its digits are not there to be had). Where one part of want
// overflows, that part must be met exactly and the other is measured
// against itself.
double relativeOff(double gr, double gi, double wr, double wi) {
  if (std::isinf(wr) || std::isinf(wi)) {
    const bool met = (!std::isinf(wr) || gr == wr) && (!std::isinf(wi) || gi == wi);
    if (!met) return kInf;
    if (std::isinf(wr) && std::isinf(wi)) return 0;
    const double g = std::isinf(wr) ? gi : gr, w = std::isinf(wr) ? wi : wr;
    if (g == w) return 0;
    return std::isfinite(g) ? std::fabs(g - w) / std::max(std::fabs(w), DBL_MIN) : kInf;
  }
  if (std::isnan(gr) || std::isnan(gi)) return kInf;
  if (gr == wr && gi == wi) return 0;
  return std::hypot(gr - wr, gi - wi) / std::max(std::hypot(wr, wi), DBL_MIN);
}

struct Worst {
  double error = 0;
  double a = 0, b = 0, re = 0, im = 0;
  bool complex = false;  // of a complex argument
};

TEST(ElementaryAccuracy, EveryFunctionOverItsDomain) {
  EngineBlock block(1 << 20);
  ASSERT_EQ(block.status, 0);
  EngineContext* c = block.ctx;
  std::map<std::string, Worst> worst;  // "name | range | kind"
  for (const Reference& r : kReference) {
    const Function* f = functionNamed(r.name);
    ASSERT_NE(f, nullptr) << r.name;
    ASSERT_EQ(r.kind == 'z' ? pushComplexScalar(c, r.a, r.b) : pushRealScalar(c, r.a), stOk);
    ASSERT_EQ(f->op(c, f->selector, f->reciprocal), stOk) << r.name;
    int32_t n = 0;
    double* re = nullptr;
    double* im = nullptr;
    ASSERT_EQ(getDoubleArray(c, 0, nullptr, nullptr, &n, &re, &im), stOk);
    ASSERT_EQ(n, 1);
    const double gr = re[0], gi = im ? im[0] : 0;
    double e;
    if (r.kind == 'z') {
      e = relativeOff(gr, gi, r.re, r.im);
    } else {
      e = std::max(ulpsOff(gr, r.re), ulpsOff(gi, r.im));
      if ((im != nullptr) != (r.kind == 'o')) e = kInf;  // real or complex as it must be
    }
    dropValues(c, 0, 1);
    Worst& w = worst[std::string(r.name) + " | " + r.range + " | " + (r.kind == 'z' ? "complex" : "real")];
    w.complex = r.kind == 'z';
    if (!(e <= w.error)) w = Worst{e, r.a, r.b, gr, gi, w.complex};
  }
  for (const auto& [key, w] : worst) {
    const bool complex = w.complex;
    const double bound = complex ? kComplexRelative : kRealUlps;
    std::printf("%-48s %10.3g%s at %.17g%+.17gi\n", key.c_str(), w.error, complex ? "" : " ulps", w.a, w.b);
    EXPECT_LE(w.error, bound) << key << " at " << w.a << (complex ? " + " + std::to_string(w.b) + "i" : "")
                              << ": got " << w.re << " + " << w.im << "i";
  }
}

}  // namespace
