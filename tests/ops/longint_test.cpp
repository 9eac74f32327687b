// The longint class against Python's integers: random operands of up to
// 2000 digits through the class's own rows (constructor from text, the
// operators, gcd, lcm, powers, the decimal text out), every result checked
// by /usr/bin/python3, which the test runs on a file of the cases; and the
// limits the class sets itself (65535 limbs, exact doubles, digits only).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "ops/longint.h"
#include "tests/engine/engine_fixture.h"

namespace {

namespace fs = std::filesystem;

struct LongintTest : ::testing::Test {
  EngineBlock engine{16 << 20};
  EngineContext* c = engine.ctx;
  void SetUp() override {
    ASSERT_EQ(engine.status, 0);
    ASSERT_EQ(registerFunctionTable(c, longintRows(), false), 0);
  }
  const BuiltinEntry* row(const char* name) {
    for (const BuiltinEntry* r = longintRows(); r->name[0]; ++r)
      if (std::strcmp(r->name, name) == 0) return r;
    ADD_FAILURE() << name;
    return nullptr;
  }
  int32_t callRow(const char* name, int32_t nargin) { return callBuiltinEntry(c, row(name), nargin, 1); }
  // A long integer from its text, on top.
  void pushLong(const std::string& digits) {
    ASSERT_EQ(pushText(c, int32_t(digits.size()), digits.data()), 0);
    ASSERT_EQ(callRow("longint", 1), 0);
  }
  // The top value as text: a long integer's decimal text, a logical's 0/1,
  // a double's %.17g; popped.
  std::string popResult() {
    std::string s;
    ArrayPlanes a;
    if (readArray(c, 0, &a) == stOk) {
      if (a.isLogical) s = a.re[0] ? "1" : "0";
      else s = std::to_string(*reinterpret_cast<double*>(a.re));
      dropValues(c, 0, 1);
      return s;
    }
    EXPECT_EQ(callRow("char", 1), 0);
    char* text = nullptr;
    int32_t len = 0;
    EXPECT_EQ(toCString(c, 0, &text, &len), 0);
    s.assign(text, size_t(len));
    dropValues(c, 0, 1);
    return s;
  }
  std::string binary(const char* op, const std::string& a, const std::string& b) {
    pushLong(a);
    pushLong(b);
    const int32_t st = callRow(op, 2);
    if (st != stOk) return "status " + std::to_string(st);
    return popResult();
  }
};

std::string randomInteger(std::mt19937& rng, int32_t maxDigits) {
  const int32_t n = 1 + int32_t(rng() % uint32_t(maxDigits));
  std::string s = (rng() % 2) ? "-" : "";
  s += char('1' + rng() % 9);
  for (int32_t i = 1; i < n; ++i) s += char('0' + rng() % 10);
  if (rng() % 17 == 0) s = "0";
  return s;
}

TEST_F(LongintTest, ArithmeticAgreesWithPythonIntegers) {
  std::mt19937 rng(29);
  const fs::path file = fs::temp_directory_path() / ("orv_longint_cases_" + std::to_string(::getpid()) + ".txt");
  std::ofstream out(file);
  int32_t cases = 0;
  for (int32_t i = 0; i < 150; ++i) {
    const int32_t width = i < 50 ? 40 : 2000;
    const std::string a = randomInteger(rng, width);
    std::string b = randomInteger(rng, i % 3 == 0 ? width / 4 + 1 : width);
    for (const char* op : {"plus", "minus", "mtimes", "mrdivide", "rem", "mod", "lt", "le", "gt", "ge", "eq", "ne",
                           "gcd", "lcm"}) {
      const bool divides = !std::strcmp(op, "mrdivide") || !std::strcmp(op, "rem") || !std::strcmp(op, "mod");
      if (divides && b == "0") continue;
      out << op << " " << a << " " << b << " " << binary(op, a, b) << "\n";
      ++cases;
    }
    // Equal operands, and text in and out as it was.
    out << "eq " << a << " " << a << " " << binary("eq", a, a) << "\n";
    pushLong(a);
    out << "text " << a << " 0 " << popResult() << "\n";
    // Powers of a shorter base.
    const std::string base = randomInteger(rng, 30);
    const std::string e = std::to_string(rng() % 60);
    out << "mpower " << base << " " << e << " " << binary("mpower", base, e) << "\n";
    cases += 3;
  }
  out.close();
  const std::string script =
      "import sys\n"
      "def q(a, b):\n"
      "    r = abs(a) // abs(b)\n"
      "    return r if (a < 0) == (b < 0) else -r\n"
      "import math\n"
      "ops = {'plus': lambda a, b: a + b, 'minus': lambda a, b: a - b, 'mtimes': lambda a, b: a * b,\n"
      "       'mrdivide': q, 'rem': lambda a, b: a - b * q(a, b), 'mod': lambda a, b: a % b,\n"
      "       'lt': lambda a, b: int(a < b), 'le': lambda a, b: int(a <= b), 'gt': lambda a, b: int(a > b),\n"
      "       'ge': lambda a, b: int(a >= b), 'eq': lambda a, b: int(a == b), 'ne': lambda a, b: int(a != b),\n"
      "       'gcd': lambda a, b: math.gcd(a, b),\n"
      "       'lcm': lambda a, b: 0 if a == 0 or b == 0 else (a * b) // math.gcd(a, b),\n"
      "       'mpower': lambda a, b: a ** b, 'text': lambda a, b: a}\n"
      "bad = 0\n"
      "for line in open(sys.argv[1]):\n"
      "    op, a, b, got = line.split()\n"
      "    want = ops[op](int(a), int(b))\n"
      "    if str(want) != got:\n"
      "        bad += 1\n"
      "        if bad <= 5: print(op, a[:40], b[:40], 'got', got[:40], 'want', str(want)[:40])\n"
      "print('mismatches', bad)\n";
  const fs::path scriptFile = file.string() + ".py";
  std::ofstream(scriptFile) << script;
  std::string report;
  FILE* p = ::popen(("/usr/bin/python3 " + scriptFile.string() + " " + file.string()).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) report.append(buf, n);
  ::pclose(p);
  fs::remove(file);
  fs::remove(scriptFile);
  EXPECT_EQ(report, "mismatches 0\n") << cases << " cases";
}

TEST_F(LongintTest, TheClassRefusesWhatItCannotHold) {
  // Digits only, after one leading minus.
  for (const char* text : {"12a", "--1", "1-", " 1", "+1", "1.5"}) {
    ASSERT_EQ(pushText(c, -1, text), 0);
    EXPECT_EQ(callRow("longint", 1), stBadArg) << text;
    dropValues(c, 0, 1);
  }
  // Any finite double converts exactly; Inf and NaN do not.
  for (double x : {1e10, -4294967296.0, 1e300, 0.5, -0.5, 9007199254740993.0}) {
    ASSERT_EQ(pushRealScalar(c, x), 0);
    ASSERT_EQ(callRow("longint", 1), 0);
    char want[400];
    std::snprintf(want, sizeof want, "%.0f", std::trunc(x) == 0 ? 0.0 : std::trunc(x));
    EXPECT_EQ(popResult(), want) << x;
  }
  ASSERT_EQ(pushRealScalar(c, 1.0 / 0.0), 0);
  EXPECT_EQ(callRow("longint", 1), stBadArg);
  // Powers whose size is past 65535 limbs by any estimate are refused at
  // once; a product past the limit is refused before it is formed.
  EXPECT_EQ(binary("mpower", "2", "2000000"), "status " + std::to_string(stObjTooLarge));
  EXPECT_EQ(binary("mpower", "3", "700000"), "status " + std::to_string(stObjTooLarge));
  EXPECT_EQ(binary("mpower", "2", "4294967296"), "status " + std::to_string(stObjTooLarge));
  pushLong("2");
  pushLong("524288");  // 2^524288: 32769 limbs
  ASSERT_EQ(callRow("mpower", 2), 0);
  ASSERT_EQ(pickValues(c, 0, 1), 0);
  EXPECT_EQ(callRow("mtimes", 2), stObjTooLarge);
}

}  // namespace
