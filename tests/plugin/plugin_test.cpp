// Loads the test plug-in as the host loads an extension library: the version
// check, the install call with its banner, the table registered at the front,
// then typed lines that call the plug-in's built-ins.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compiler/entry.h"
#include "compiler/library.h"
#include "compiler/maintable.h"
#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/frames.h"
#include "engine/vm.h"
#include "tests/engine/test_host.h"

namespace {

using VersionFn = int32_t (*)();
using InstallFn = int32_t (*)(EngineContext*, int32_t, const BuiltinEntry**);

constexpr int64_t kBlockBytes = 1 << 20;

struct LoadedPlugin {
  void* handle = dlopen(ORV_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ~LoadedPlugin() {
    if (handle) dlclose(handle);
  }
  template <typename F>
  F symbol(const char* name) {
    return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
  }
};

class Plugin : public ::testing::Test {
 protected:
  LoadedPlugin lib;
  void* block = std::aligned_alloc(16, size_t(kBlockBytes));
  EngineContext* ctx = nullptr;
  TestHost* host = nullptr;
  const BuiltinEntry* table = nullptr;
  int32_t installStatus = -1;

  void SetUp() override {
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    ASSERT_EQ(initEngineContext(block, kBlockBytes, &ctx), 0);
    // The host's output hooks come first, so that the banner reaches them.
    host = new TestHost(ctx);
    (void)registerFunctionTable(ctx, librarySourceTable(), false);  // the test checks the effect, not the answer
    (void)registerFunctionTable(ctx, engineBuiltinTable(), false);
    auto install = lib.symbol<InstallFn>("InstallORVExtensions");
    ASSERT_NE(install, nullptr);
    installStatus = install(ctx, 97, &table);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(registerFunctionTable(ctx, table, true), 0);
    setCompileOptions(ctx, 4, false);
    setEmitLineInfo(ctx, true);
    initBaseWorkspace(ctx);
  }
  void TearDown() override {
    delete host;
    std::free(block);
  }

  // One typed line as the host runs it; the output of descriptors 1 and 2.
  std::string type(const std::string& line, std::string* errors = nullptr) {
    host->typeLine(line);
    if (errors) *errors = host->text(2);
    return host->text(1);
  }
};

TEST_F(Plugin, ReportsItsVersionAndInstallsItsTable) {
  auto version = lib.symbol<VersionFn>("GetORVExtensionsVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 45006);
  EXPECT_EQ(installStatus, 0);
  EXPECT_STREQ(table[0].name, "@testplug");
  EXPECT_EQ(host->text(1), "Testplug extension: tp_sumprod, tp_reverse, tp_fail, tp_version\n");
  // Registered at the front: its rows are built-ins 0 and up.
  EXPECT_STREQ(builtinEntryAt(ctx, 1)->name, "tp_sumprod");
}

TEST_F(Plugin, BuiltInsReadArgumentsAndPushResultsThroughTheVector) {
  // Results show as the same values typed as literals.
  const std::string sumprod = type("[s, p] = tp_sumprod(3, 4)");
  EXPECT_EQ(sumprod, type("s = 7, p = 12"));
  EXPECT_NE(sumprod.find("12"), std::string::npos) << sumprod;
  // One output: the first, the sum.
  EXPECT_EQ(type("x = tp_sumprod(2.5, -1)"), type("x = 1.5"));
  EXPECT_EQ(type("r = tp_reverse('engine')"), type("r = 'enigne'"));
  EXPECT_EQ(type("r = tp_reverse('')"), type("r = ''"));
  EXPECT_EQ(type("v = tp_version()"), type("v = 'ORV 4.5.1'"));
}

TEST_F(Plugin, ErrorsRaisedByThePlugIn) {
  std::string errors;
  type("tp_fail()", &errors);
  EXPECT_NE(errors.find("The test plug-in failed on request"), std::string::npos) << errors;
  // Its identifier and message are the last error's, as for any error.
  EXPECT_EQ(type("try, tp_fail(); catch, [m, id] = lasterr; disp(id), disp(m), end"),
            "testplug:failed\nThe test plug-in failed on request\n");
  // Statuses handed back by the engine's accessors are reported by the engine,
  // naming the plug-in's built-in; so are the row's argument limits.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"tp_reverse(5)", "Wrong type 'tp_reverse'\n"},
      {"tp_sumprod(1, [1 2])", "Non-scalar argument 'tp_sumprod'\n"},
      {"tp_sumprod(1)", "Wrong number of input arguments (1) for function 'tp_sumprod'\n"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(type(k.line, &errors), "") << k.line;
    EXPECT_EQ(errors, k.error) << k.line;
  }
}

// The engine sets the value kind of the row it calls on every path: the
// constructor, the dump hook of dumpvar and the class hook called by class
// word each read the box through getExtensionBlock, which answers only for
// the kind of the row being called.
TEST_F(Plugin, HooksOfAClassReachItsOwnValues) {
  std::string errors;
  EXPECT_EQ(type("b = tp_box(2.5); x = tp_peek(b)", &errors), type("x = 2.5")) << errors;
  EXPECT_EQ(errors, "");
  const std::string dump = type("dumpvar(b)", &errors);
  EXPECT_NE(dump.find("tp_box(2.5)"), std::string::npos) << dump << errors;
  // The dump runs as source and gives the box back.
  EXPECT_EQ(type("c = eval(dumpvar(tp_box(-4))); x = tp_peek(c)", &errors), type("x = -4")) << errors;
  // A value of another kind is not the class's own.
  type("tp_peek(5)", &errors);
  EXPECT_EQ(errors, "Wrong type 'tp_peek'\n");
}

// Option sets of the plug-in's own table through slots 85 to 89.
TEST_F(Plugin, OptionSetsThroughTheVector) {
  std::string errors;
  // Defaults in table order, the hidden option left out, the text option
  // without a default as ''.
  EXPECT_EQ(type("disp(fieldnames(tp_set()))", &errors),
            type("disp({'Queue', 'Proto', 'TextMode', 'Window', 'Limits', 'Extra', 'Items', 'Font', 'Host'})"))
      << errors;
  EXPECT_EQ(type("o = tp_set(); t = {o.Queue, o.Proto, o.TextMode, o.Window, o.Limits, o.Extra, o.Font, o.Host}"),
            type("t = {5, 'tcp', true, [1 2 3 4], [-1 1], [], '', 'localhost'}"));
  EXPECT_EQ(type("v = {class(o.Items), isempty(o.Items)}", &errors), type("v = {'list', true}")) << errors;

  const struct {
    const char* line;  // the value shown
    const char* same;  // shows the same
  } reads[] = {
      // Amending: a name given twice ends with the later value; a field the
      // table does not know survives; a new option is appended.
      {"o.other = 'x'; p = tp_set(o, 'Queue', 1, 'Queue', 2); v = {p.Queue, p.other}", "v = {2, 'x'}"},
      {"v = tp_set(o) === o", "v = true"},
      // Values replaced in place by smaller and larger ones; the fields
      // behind them move with the data.
      {"p = tp_set(o, 'Window', 7, 'Proto', 'a longer text'); v = {p.Window, p.Proto, p.Host, p.other}",
       "v = {7, 'a longer text', 'localhost', 'x'}"},
      {"f = fieldnames(tp_set('Running', false)); v = f{end}", "v = 'Running'"},
      {"v = tp_set('Queue', 9, 'Proto', 'udp'); v = {v.Queue, v.Proto}", "v = {9, 'udp'}"},
      // Reading: [] in the set or in place of the set means the default; a
      // type-0 default is the table's, other types take the caller's (-7).
      {"q = o; q.Queue = []; v = tp_optnum(q, 'Queue')", "v = 5"},
      {"v = tp_optnum([], 'Queue')", "v = 5"},
      {"v = tp_optnum([], 'Extra')", "v = -7"},
      {"v = tp_optnum(tp_set('Queue', true), 'Queue')", "v = 1"},
      {"v = tp_optnum(tp_set('Queue', 'a'), 'Queue')", "v = 97"},
      {"v = tp_optnum(tp_set('Queue', 3 + 4i), 'Queue')", "v = 3"},
      {"v = tp_optval([], 'Window')", "v = [1 2 3 4]"},
      {"v = tp_optval([], 'Host')", "v = 'localhost'"},
      {"v = tp_optval(tp_set('Font', 'mono'), 'Font')", "v = 'mono'"},
      {"v = tp_optbool(tp_set('TextMode', NaN), 'TextMode')", "v = true"},
      {"v = tp_optbool(tp_set('TextMode', 0), 'TextMode')", "v = false"},
      {"v = tp_optbool([], 'Extra')", "v = true"},
      {"v = tp_scalar('')", "v = -1"},
      {"v = tp_scalar(int8(-3))", "v = -3"},
  };
  for (const auto& k : reads) {
    EXPECT_EQ(type(k.line, &errors), type(k.same)) << k.line << "\n" << errors;
    EXPECT_EQ(errors, "") << k.line;
  }

  const struct {
    const char* line;
    const char* error;  // the start of the message
  } failures[] = {
      {"tp_set(5)", "Wrong type"},  // odd call: the first argument must be a set
      {"tp_set('Queue')", "Wrong type"},
      {"tp_set(o, 'Queue')", "Wrong type"},      // even call: o is a name
      {"tp_set('queue', 5)", "Unknown option"},  // exact names only
      {"tp_set('Que', 5)", "Unknown option"},
      {"tp_optnum(tp_set('Queue', [1 2 3]), 'Queue')", "Bad size"},
      {"tp_optnum([], 'Nothing')", "Undefined structure field"},
      {"tp_optval([], 'Font')", "Undefined structure field"},  // no default
      {"tp_optnum(5, 'Queue')", "Wrong type"},
      {"tp_scalar({1})", "Wrong type"},
  };
  for (const auto& k : failures) {
    EXPECT_EQ(type(k.line, &errors), "") << k.line;
    EXPECT_EQ(errors.rfind(k.error, 0), 0u) << k.line << ": " << errors;
  }
}

}  // namespace
