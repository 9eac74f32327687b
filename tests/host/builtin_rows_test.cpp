// The built-in rows of the tables the host registers. Every name of the
// language's built-ins is found from the command line. Every row, called as compiled
// code calls it with one output: whatever it is given, it either leaves
// exactly one well-formed value in place of its arguments or refuses with a
// status. A row that answers 0 without pushing its result hands the caller
// whatever lay below (the typed line's own code, in the worst case).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/frames.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/value.h"
#include "engine/valuecheck.h"
#include "engine/vm.h"
#include "tests/host/host_fixture.h"

namespace {

// The arguments a row is tried with: each call passes n copies of one.
struct Argument {
  const char* shown;
  int32_t (*push)(EngineContext* ctx);
};

const std::vector<Argument>& arguments() {
  static const std::vector<Argument> list = {
      {"1", [](EngineContext* c) { return pushRealScalar(c, 1); }},
      {"[0 0.5 1 2]",
       [](EngineContext* c) {
         double* re = nullptr;
         int32_t st = pushNewMatrix(c, 1, 4, &re, nullptr);
         if (st == stOk) re[0] = 0, re[1] = 0.5, re[2] = 1, re[3] = 2;
         return st;
       }},
      {"'on'", [](EngineContext* c) { return pushText(c, -1, "on"); }},
      {"'reset'", [](EngineContext* c) { return pushText(c, -1, "reset"); }},
      {"'x'", [](EngineContext* c) { return pushText(c, -1, "x"); }},
      {"'1'", [](EngineContext* c) { return pushText(c, -1, "1"); }},
  };
  return list;
}

bool allowsOneOutput(const BuiltinEntry* row) {
  return row->minOut <= 1 && (row->maxOut == kAnyCount || row->maxOut >= 1);
}

std::string callText(const BuiltinEntry* row, const Argument& a, int32_t n) {
  std::string s = std::string("x = ") + row->name + "(";
  for (int32_t i = 0; i < n; ++i) s += (i ? ", " : "") + std::string(a.shown);
  return s + ")";
}

TEST(BuiltinRows, EveryRowWithOneOutputPushesOneValueOrRefuses) {
  HostFixture f;
  f.start();
  EngineContext* ctx = f.host->engine;
  ASSERT_NE(ctx, nullptr);
  const int32_t baseFrame = ctx->frameIndex;
  int32_t rowsCalled = 0;
  for (int32_t t = 0; t < ctx->tableCount; ++t) {
    for (const BuiltinEntry* row = ctx->tables[t].entries; row->name[0] != 0; ++row) {
      if (isGroupHeader(row) || isHookEntry(row) || !entryHasFunction(row) || row->classWord > 0) continue;
      if (!allowsOneOutput(row)) continue;
      // From the fewest inputs to two more, within the row's limit.
      const int32_t most = row->maxIn == kAnyCount ? row->minIn + 2 : std::min<int32_t>(row->maxIn, row->minIn + 2);
      ++rowsCalled;
      for (int32_t n = row->minIn; n <= most; ++n) {
        for (const Argument& a : arguments()) {
          if (n == 0 && &a != &arguments().front()) break;  // no arguments: one call
          const std::string call = callText(row, a, n);
          SCOPED_TRACE(call);
          const int32_t descBefore = ctx->descUsed;
          const int32_t dataBefore = ctx->dataTop;
          bool pushed = true;
          for (int32_t i = 0; i < n && pushed; ++i) pushed = a.push(ctx) == stOk;
          ASSERT_TRUE(pushed);
          int32_t st = callBuiltinEntry(ctx, row, n, 1);
          // A row that has the machine run code (sandbox) pushes its frame
          // and leaves the result when the code returns.
          if (st == stOk && ctx->frameIndex != baseFrame) st = runCode(ctx, 0);
          if (st == stOk && ctx->descUsed != descBefore + 3) {
            ADD_FAILURE() << "answered 0 and left " << (ctx->descUsed - descBefore) / 3 << " values";
          } else if (st == stOk) {
            const ValueHeader* h = reinterpret_cast<const ValueHeader*>(ctx->descBase + ctx->descUsed - 3);
            EXPECT_TRUE(wellFormedHeader(h->flags, h->w1, h->w2));
            EXPECT_EQ(h->flags & vfVoid, 0) << "an output asked for, a void pushed";
            EXPECT_EQ(int64_t(ctx->dataTop) - dataBefore, valueUnits(*h));
            EXPECT_TRUE(wellFormedValue(ctx, h->flags, h->w1, h->w2, ctx->dataBase + ctx->dataTop - valueUnits(*h),
                                        valueUnits(*h)));
          }
          // Back to the base workspace as it was, whatever the row did.
          if (ctx->frameIndex != baseFrame) unwindFrames(ctx, 0);
          ctx->errorCode = 0;
          ASSERT_GE(ctx->descUsed, descBefore) << "status " << st << ": the row took values below its arguments";
          ctx->descUsed = descBefore;
          ctx->dataTop = dataBefore;
        }
      }
    }
  }
  EXPECT_GT(rowsCalled, 20);  // the host's, the engine's and the graphics rows
}

// Every built-in name of the language: the functions that compile to opcodes
// of their own, then the rows of the host's, the engine's and the graphics
// tables.
const char* const kBuiltinNames[] = {
    // Opcode functions.
    "abs acos acosh acot acoth acsc acsch addpol all and angle any asec asech asin asinh assert atan "
    "atan2 atanh builtin bwrite char ceil cell class clear colon complex conj conv conv2 cos cosh cot "
    "coth cov csc csch ctranspose cumprod cumsum deblank deconv det diag diff disp double eps eq error "
    "eval exist exp expm1 eye false fclose feof feval fflush fgetl fgets fieldnames filter find findstr "
    "isfinite fix flipdim fliplr flipud floor format fprintf fread fscanf fseek ftell fun2str fwrite ge "
    "getfield gt horzcat cat i imag ind2sub inf Inf info inline inv int16 int32 int64 int8 ipermute isa "
    "iscell ischar isdigit isempty isfield isinf isletter islist islogical isnan isnumeric isfloat "
    "isinteger isobject isscalar isspace isstruct isvector j join kron lasterr lasterror ldivide le "
    "length list2num log log10 log1p log2 logical lower lt magic max mean methods min minus mod mldivide "
    "mpower mrdivide mtimes nan NaN nargin nargout deal variables ndims ne not num2list ones or permute "
    "plus pi power prod rand randn realmax realmin rdivide real redirect rem rmfield replist repmat "
    "reshape rethrow rot90 round same sec sech setfield setstr sign sin sinc single sinh size sort "
    "sprintf sqrt squeeze sread sscanf str2fun strcmp strcmpi strmatch strtrim struct sub2ind subsasgn "
    "subsref sum swrite tan tanh times trace transpose tril triu true uint16 uint32 uint64 uint8 uminus "
    "unique unsame uplus upper vertcat warning xor zeros",
    // The host's rows; the core group (libraries, introspection, value
    // writer, map2int); the debugger; the profiler; the time built-ins.
    "clc orvpath path sandbox sandboxtrust str2obj info which isglobal iskeyword dumpvar map2int "
    "dbstack dbhalt dbstop dbclear dbstatus dbcont dbstep dbquit dbtype echo profile clock tic toc",
    // The special functions, the distributions, nchoosek, gcd and lcm.
    "erf erfc erfinv gamma gammaln gammainc beta betaln betainc ellipam ellipj ellipf ellipe ellipke diln "
    "cdf icdf pdf nchoosek gcd lcm",
    // The bit built-ins and the Gray code.
    "bitget bitset bitand bitor bitxor bitcmp bitshift bitall bitany graycode igraycode",
    // The matrix built-ins.
    "polyval roots poly polyder polyint fft ifft expm eig balance svd rank cond pinv orth null norm chol lu "
    "hess qr schur sqrtm logm funm householder householderapply linprog care dare lyap dlyap c2dm d2cm "
    "ss2tf tf2ss delaunay delaunayn voronoi voronoin",
    // The encodings and the calendar.
    "base64encode base64decode utf8encode utf8decode md5 cal2julian julian2cal",
    // The long integers.
    "longint",
    // The graphics table.
    "clf drawnow plot fplot line circle contour quiver bar barh text image bodemag bodephase nyquist "
    "nichols sigma dbodemag dbodephase dsigma step dstep hstep impulse dimpulse lsim dlsim initial "
    "dinitial dnyquist dnichols plotroots rlocus erlocus sgrid zgrid hgrid ngrid scale scalefactor label "
    "title legend plotoption fontset plottri camdolly campan campos camproj camroll camtarget camup "
    "camva camzoom",
};

TEST(BuiltinRows, EveryBuiltinNameIsReachableFromTheCommandLine) {
  HostFixture f;
  f.start();
  ASSERT_NE(f.host->engine, nullptr);
  f.type("exist('plus', 'b')");
  const std::string yes = f.takeOutput();
  f.type("exist('nosuchname', 'b')");
  const std::string no = f.takeOutput();
  ASSERT_NE(yes, no);
  for (const char* group : kBuiltinNames) {
    std::istringstream words(group);
    for (std::string name; words >> name;) {
      f.type("exist('" + name + "', 'b')");
      EXPECT_EQ(f.takeOutput(), yes) << name;
    }
  }
}

}  // namespace

// The matrix built-ins' rows are a numbering interface (opcode 300 + row
// number): they stand in the "!ORV" group in this order, polyval to dlyap
// and c2dm to voronoin, with these data words and limits.
TEST(BuiltinRows, MatrixRowsKeepTheirOrderAndLimits) {
  struct Row {
    const char* name;
    char data;
    uint8_t minIn, maxIn, minOut, maxOut;
  };
  const Row rows[] = {
      {"polyval", 0, 2, 2, 1, 1},  {"roots", 0, 1, 2, 1, 1},     {"poly", 0, 1, 1, 1, 1},
      {"polyder", 'd', 1, 1, 1, 1}, {"polyint", 'i', 1, 2, 1, 1}, {"fft", 'f', 1, 3, 1, 1},
      {"ifft", 'i', 1, 3, 1, 1},   {"expm", 0, 1, 1, 1, 1},      {"eig", 0, 1, 1, 1, 2},
      {"balance", 0, 1, 1, 1, 2},  {"svd", 0, 1, 2, 1, 3},       {"rank", 0, 1, 2, 1, 1},
      {"cond", 0, 1, 1, 1, 1},     {"pinv", 0, 1, 2, 1, 1},      {"orth", 0, 1, 1, 1, 1},
      {"null", 0, 1, 1, 1, 1},     {"norm", 0, 1, 2, 1, 1},      {"chol", 0, 1, 1, 1, 1},
      {"lu", 0, 1, 1, 1, 3},       {"hess", 0, 1, 1, 1, 2},      {"qr", 0, 1, 2, 1, 3},
      {"schur", 0, 1, 2, 1, 2},    {"sqrtm", 's', 1, 1, 1, 2},   {"logm", 'l', 1, 1, 1, 2},
      {"funm", 'f', 2, 2, 1, 2},   {"householder", 0, 1, 1, 1, 2}, {"householderapply", 0, 3, 4, 1, 1},
      {"linprog", 0, 3, 5, 1, 1},  {"care", 'c', 3, 5, 1, 3},    {"dare", 'd', 3, 4, 1, 3},
      {"lyap", 0, 2, 3, 1, 1},     {"dlyap", 0, 2, 2, 1, 1},     {"c2dm", 0, 3, 6, 1, 4},
      {"d2cm", 0, 3, 6, 1, 4},     {"ss2tf", 0, 4, 5, 1, 2},     {"tf2ss", 0, 2, 2, 1, 4},
      {"delaunay", 0, 2, 2, 1, 2}, {"delaunayn", 0, 1, 1, 1, 2}, {"voronoi", 0, 2, 2, 1, 2},
      {"voronoin", 0, 1, 1, 1, 2},
  };
  HostFixture f;
  f.start();
  EngineContext* ctx = f.host->engine;
  ASSERT_NE(ctx, nullptr);
  const BuiltinEntry* first = nullptr;
  const char* group = "";
  for (int32_t t = 0; t < ctx->tableCount && !first; ++t)
    for (const BuiltinEntry* row = ctx->tables[t].entries; row->name[0] != 0; ++row) {
      if (isGroupHeader(row)) group = row->name;
      if (std::string(row->name) == "polyval") {
        first = row;
        break;
      }
    }
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(group, "!ORV");
  int32_t k = 0;
  for (const Row& want : rows) {
    const BuiltinEntry* row = first + k++;
    SCOPED_TRACE(want.name);
    EXPECT_STREQ(row->name, want.name);
    EXPECT_EQ(row->data, EntryData(want.data));
    EXPECT_EQ(row->classWord, 0);
    EXPECT_EQ(row->minIn, want.minIn);
    EXPECT_EQ(row->maxIn, want.maxIn);
    EXPECT_EQ(row->minOut, want.minOut);
    EXPECT_EQ(row->maxOut, want.maxOut);
    EXPECT_TRUE(entryHasFunction(row));
  }
}
