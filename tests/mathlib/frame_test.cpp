// The matrix built-ins under a small data stack: for every size of argument
// that can be pushed, each body either succeeds or answers dataOverflow
// (results or scratch space that do not fit), and nothing past the data
// stack's capacity is ever written. The scratch space lies at the far end of
// the free data stack, so a body that reserved before its last push, or
// sized its scratch too small, would write past the end here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "mathlib/matrix.h"
#include "tests/engine/engine_fixture.h"

namespace {

struct Body {
  const char* name;
  BuiltinFunction fn;
  int32_t nargout;
  bool square;  // the argument is n-by-n, else n-by-(n/2 + 1)
};

const Body kBodies[] = {
    {"lu", &mathlib::luBuiltin, 3, false},          {"chol", &mathlib::cholBuiltin, 1, true},
    {"hess", &mathlib::hessBuiltin, 2, true},       {"qr", &mathlib::qrBuiltin, 3, false},
    {"qr", &mathlib::qrBuiltin, 2, false},          {"schur", &mathlib::schurBuiltin, 2, true},
    {"eig", &mathlib::eigBuiltin, 1, true},         {"eig", &mathlib::eigBuiltin, 2, true},
    {"balance", &mathlib::balanceBuiltin, 2, true}, {"expm", &mathlib::expmBuiltin, 1, true},
    {"svd", &mathlib::svdBuiltin, 1, false},        {"svd", &mathlib::svdBuiltin, 3, false},
    {"rank", &mathlib::rankBuiltin, 1, false},      {"cond", &mathlib::condBuiltin, 1, false},
    {"pinv", &mathlib::pinvBuiltin, 1, false},      {"orth", &mathlib::orthBuiltin, 1, false},
    {"null", &mathlib::nullBuiltin, 1, false},      {"norm", &mathlib::normBuiltin, 1, false},
    {"roots", &mathlib::rootsBuiltin, 1, false},    {"poly", &mathlib::polyBuiltin, 1, true},
    {"fft", &mathlib::fftBuiltin, 1, false},        {"logm", &mathlib::matrixFunctionBuiltin, 2, true},
};

TEST(MatrixFrame, SmallDataStackAnswersOverflowAndWritesNothingPastIt) {
  EngineBlock block(int64_t(1) << 20);
  EngineContext* ctx = block.ctx;
  ASSERT_NE(ctx, nullptr);
  // The bytes behind the data stack's capacity.
  const auto* end = reinterpret_cast<const unsigned char*>(ctx->dataBase + ctx->dataCapacity);
  const std::vector<unsigned char> behind(end, end + 4096);
  int overflows = 0;
  for (const Body& b : kBodies) {
    for (bool complexArg : {false, true}) {
      for (int32_t n = 1;; n += 3) {
        SCOPED_TRACE(testing::Message() << b.name << " nargout " << b.nargout << " n " << n
                                        << (complexArg ? " complex" : ""));
        const int32_t cols = b.square ? n : n / 2 + 1;
        double *re = nullptr, *im = nullptr;
        if (pushNewMatrix(ctx, n, cols, &re, complexArg ? &im : nullptr) != stOk) break;
        uint32_t seed = uint32_t(n) * 2654435761u;
        for (int32_t k = 0; k < n * cols; ++k) {
          seed = seed * 1664525u + 1013904223u;
          re[k] = double(seed >> 8) / double(1u << 24) - 0.5 + (k / cols == k % cols ? n : 0);
          if (im) im[k] = re[k] * 0.5;
        }
        const int32_t st = b.fn(ctx, 1, b.nargout, 0);
        EXPECT_TRUE(st == stOk || st == stDataOverflow || st == stNotSupported) << st;
        if (st == stDataOverflow) ++overflows;
        EXPECT_LE(ctx->dataTop, ctx->dataCapacity);
        ASSERT_EQ(std::memcmp(end, behind.data(), behind.size()), 0) << "written past the data stack";
        ctx->descUsed = 0;
        ctx->dataTop = 0;
      }
    }
  }
  EXPECT_GT(overflows, 20);
}

}  // namespace
