// The older extension interface through the language: a plain-C library
// (old_plugin.c) whose functions use every callback, reached as rows the
// loader registered and through extload, exteval and extunload.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "compiler/entry.h"
#include "compiler/library.h"
#include "compiler/maintable.h"
#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/frames.h"
#include "engine/status.h"
#include "engine/vm.h"
#include "extensions/common/orv_extension.h"
#include "host/extension_loader.h"
#include "tests/engine/test_host.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kBlockBytes = 1 << 20;

class OldInterface : public ::testing::Test {
 protected:
  fs::path folder;
  void* block = std::aligned_alloc(16, size_t(kBlockBytes));
  EngineContext* ctx = nullptr;
  TestHost* host = nullptr;

  void SetUp() override {
    char pattern[] = "/tmp/orv-oldextXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = fs::path(pattern) / "ORVExt";
    fs::create_directory(folder);
    fs::copy_file(ORV_OLD_PLUGIN_PATH, folder / "my.ext.so");
    fs::copy_file(ORV_OLD_PLUGIN_PATH, folder / "oldplug.so");
    fs::copy_file(ORV_TEST_PLUGIN_PATH, folder / "testplug.so");
    ASSERT_EQ(initEngineContext(block, kBlockBytes, &ctx), 0);
    host = new TestHost(ctx);
    ASSERT_EQ(registerFunctionTable(ctx, librarySourceTable(), false), 0);
    ASSERT_EQ(registerFunctionTable(ctx, engineBuiltinTable(), false), 0);
    ASSERT_EQ(registerFunctionTable(ctx, extensionSlotRows(), false), 0);
    setExtensionFolder(folder.string());
    setCompileOptions(ctx, 4, false);
    setEmitLineInfo(ctx, true);
    initBaseWorkspace(ctx);
  }
  void TearDown() override {
    // The slots are the process's: leave them free for the next test.
    for (int k = 0; k < kExtensionSlots; ++k) type("try, extunload(" + std::to_string(k) + "); end");
    delete host;
    std::free(block);
    fs::remove_all(folder.parent_path());
  }

  // Registers the rows of my.ext.so, as the start-up scan of a folder
  // holding only that library does.
  void loadRows() {
    const fs::path only = folder.parent_path() / "only";
    fs::create_directory(only);
    fs::copy_file(folder / "my.ext.so", only / "my.ext.so");
    ASSERT_EQ(loadExtensions(ctx, 97, only.c_str(), false), stOk);
    host->clearOutput();
  }

  std::string type(const std::string& line, std::string* errors = nullptr) {
    host->typeLine(line);
    if (errors) *errors = host->text(2);
    return host->text(1);
  }
  // The identifier of the error a line raises, "" when it raises none.
  std::string errorOf(const std::string& line) {
    return type("try, " + line + "; disp(''), catch, [m, id] = lasterr; disp(id), end");
  }

  struct Same {
    std::string line, same;  // the line shows what `same` shows, without errors
  };
  struct Fails {
    std::string line, id;  // the line raises the error of that identifier
  };
  void expectSame(std::initializer_list<Same> cases) {
    for (const Same& k : cases) {
      std::string errors;
      EXPECT_EQ(type(k.line, &errors), type(k.same)) << k.line << "\n" << errors;
      EXPECT_EQ(errors, "") << k.line;
    }
  }
  void expectErrors(std::initializer_list<Fails> cases) {
    for (const Fails& k : cases) EXPECT_EQ(errorOf(k.line), k.id + "\n") << k.line;
  }
};

TEST_F(OldInterface, ScanRegistersTheRowsAtTheFrontUnderTheFilesName) {
  ASSERT_EQ(loadExtensions(ctx, 97, folder.c_str(), false), stOk);
  // The install function may use the record: one line from each copy.
  EXPECT_EQ(
      host->text(1),
      "Oldplug extension\nOldplug extension\nTestplug extension: tp_sumprod, tp_reverse, tp_fail, tp_version\n");
  // The older rows come before the current library's table.
  EXPECT_STREQ(builtinEntryAt(ctx, 0)->name, "@my");
  const BuiltinEntry* addmat = findBuiltinEntry(ctx, "addmat", nullptr, 0, nullptr);
  const BuiltinEntry* unbox = findBuiltinEntry(ctx, "unbox", nullptr, 0, nullptr);
  const BuiltinEntry* newarr = findBuiltinEntry(ctx, "newarr", nullptr, 0, nullptr);
  ASSERT_TRUE(addmat && unbox && newarr);
  EXPECT_EQ(addmat, builtinEntryAt(ctx, 1));
  EXPECT_EQ(addmat->classWord, -1);
  EXPECT_EQ(unbox->classWord, 1);  // "<unbox": a method, named without the '<'
  EXPECT_EQ(findBuiltinEntry(ctx, "<unbox", nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(newarr->minIn, 2);
  EXPECT_EQ(newarr->maxIn, 18);
  // The second copy's group follows the first's.
  int32_t index = -1;
  const BuiltinEntry* second = findBuiltinEntry(ctx, "@oldplug", nullptr, 0, &index);
  ASSERT_NE(second, nullptr);
  EXPECT_GT(index, 1);
  EXPECT_STREQ(builtinEntryAt(ctx, index + 1)->name, "addmat");
  EXPECT_NE(findBuiltinEntry(ctx, "tp_sumprod", nullptr, 0, nullptr), nullptr);
  host->clearOutput();
  shutdownExtensions(ctx);
  EXPECT_EQ(host->text(1), "Oldplug shut down\nOldplug shut down\n");
}

// Arguments are read by number, results are the values the function made,
// and callExtensionFunction keeps the first of them.
TEST_F(OldInterface, ArgumentsAndResults) {
  loadRows();
  expectSame({
      {"c = addmat([1 2; 3 4], [10 20; 30 40])", "c = [11 22; 33 44]"},
      {"c = addmat(1, 2i)", "c = 1 + 2i"},
      {"x = three()", "x = 1"},
      {"[a, b] = three()", "a = 2, b = 1"},
      {"[a, b, c] = three()", "a = 3, b = 2, c = 1"},
      {"c = late(10, 3)", "c = {7}"},
      {"x = scalar(uint32(4294967295))", "x = 4294967295"},
      {"x = scalar(int64(-5))", "x = -5"},
      {"x = scalar('a')", "x = 97"},
      {"x = scalar(true)", "x = 1"},
      {"x = scalar(single(2.5))", "x = 2.5"},
      {"[re, im] = scalar(3 + 4i)", "re = 3, im = 4"},
      {"[re, im] = scalar(single(1 - 2i))", "re = 1, im = -2"},
      {"[re, im] = scalar(int8(-3))", "re = -3, im = 0"},
      {"r = record(7, 8)", "r = [2 1 45 45 0 0 -1 1]"},
  });
  expectErrors({
      {"x = addmat([1 2], 3)", "oldplug:size"},
      {"x = nothing()", "ORV:tooManyArgout"},
      {"x = scalar([1 2])", "ORV:nonScalarArg"},
      {"x = scalar({1})", "ORV:wrongType"},
      {"x = echo(5)", "ORV:wrongType"},
      {"raise()", "oldplug:refused"},
  });
  EXPECT_EQ(type("try, raise(); catch, disp(lasterr), end"), "The old plug-in refused\n");
  EXPECT_EQ(type("x = echo('hi')"), "hi\n" + type("x = 2"));
}

TEST_F(OldInterface, WritingText) {
  loadRows();
  const struct {
    std::string line;
    std::string raw;  // the bytes that reach the host, its line end CR LF
  } cases[] = {
      {"write(1, 'xyz', 0, -1)", "xyz"},
      {"write(1, 'xyz', 0, 2)", "xy"},
      {"write(1, ['a' char(10) char(10) 'b' char(10)], 1, -1)", "a\r\n\r\nb\r\n"},
      {"write(1, ['a' char(10) 'b'], 0, -1)", "a\nb"},
      // A text measured from its end is written with line ends, an empty or
      // negative length with line ends writes nothing.
      {"write(1, ['ab' char(10)], 1, -1)", "ab\r\n"},
      {"write(1, 'xyz', 1, 0)", ""},
      {"write(2, 'e', 1, -1)", ""},
  };
  for (const auto& k : cases) {
    type(k.line + ";");
    EXPECT_EQ(host->raw[1], k.raw) << k.line;
  }
  EXPECT_EQ(host->raw[2], "e");
}

TEST_F(OldInterface, ClassesOfArgumentsAndNewArrays) {
  loadRows();
  expectSame({
      // [class, element size, ndims, dims...]
      {"d = argclass('ab')", "d = [4 2 2 1 2]"},
      {"d = argclass([true; false])", "d = [5 1 2 2 1]"},
      {"d = argclass([1 2 3])", "d = [2 8 2 1 3]"},
      {"d = argclass(1i)", "d = [3 8 2 1 1]"},
      {"d = argclass(single([1 2]))", "d = [2 4 2 1 2]"},
      {"d = argclass(int16([1; 2]))", "d = [0 2 2 2 1]"},
      {"d = argclass(uint64(1))", "d = [1 8 2 1 1]"},
      {"d = argclass(zeros(2, 3, 4))", "d = [2 8 3 2 3 4]"},
      // newarr(class, size, dims...): the elements 1, 2 ... row by row.
      {"a = newarr(0, 4, 1, 3)", "a = int32([1 2 3])"},
      {"a = newarr(1, 1, 2, 2)", "a = uint8([1 2; 3 4])"},
      {"a = newarr(1, 2, 2, 1)", "a = uint16([1; 2])"},
      {"a = newarr(2, 8, 2, 2)", "a = [1 2; 3 4]"},
      {"a = newarr(2, 4, 1, 2)", "a = single([1 2])"},
      {"a = newarr(4, 2, 1, 3)", "a = 'abc'"},
      {"a = newarr(5, 1, 1, 3)", "a = [false true false]"},
      {"a = newarr(2, 8, 1, 2, 2); s = size(a)", "s = [1 2 2]"},
      {"a = newarr(3, 8, 1, 2)", "a = complex([1 2], [0 0])"},
      {"a = newarr(3, 4, 1, 2); v = {class(a), real(a), imag(a) == 0}",
       "v = {'single', single([1 2]), [true true]}"},
  });
  expectErrors({
      {"d = argclass({1})", "ORV:wrongType"},
      {"a = newarr(0, 8, 1, 1)", "ORV:illegal"},  // no 64-bit integers
      {"a = newarr(4, 1, 1, 1)", "ORV:illegal"},
      {"a = newarr(9, 8, 1, 1)", "ORV:illegal"},
      {"a = twoqueries()", "ORV:badSize"},
  });
}

// A dimension of -1 asks how many steps of it fit; an array of that size
// can then be made in the scratch area, and one step more could not.
TEST_F(OldInterface, QueriedDimensionCountsBytesOfEachStep) {
  loadRows();
  const struct {
    int cls, size, other;
  } cases[] = {{2, 8, 3}, {3, 8, 2}, {0, 1, 5}, {1, 2, 7}, {2, 4, 1}, {5, 1, 9}, {4, 2, 3}};
  for (const auto& k : cases) {
    const std::string call = "[a, bytes] = fit(" + std::to_string(k.cls) + ", " + std::to_string(k.size) + ", " +
                             std::to_string(k.other) + ")";
    const int unit = k.size * k.other * (k.cls == 3 ? 2 : 1);
    std::string errors;
    // The number pushed first takes one unit; headers take at most three.
    const std::string check = call + "; n = size(a, 1); v = {size(a, 2), n * " + std::to_string(unit) +
                              " <= bytes, (n + 1) * " + std::to_string(unit) + " > bytes - 32}";
    EXPECT_EQ(type(check + ";disp(v)", &errors), type("disp({" + std::to_string(k.other) + ", true, true})"))
        << check << "\n"
        << errors;
  }
}

TEST_F(OldInterface, TemporaryBlockAndScratchArea) {
  loadRows();
  std::string errors;
  EXPECT_EQ(type("t = temp('hello')", &errors), type("t = 'hello'")) << errors;
  EXPECT_EQ(type("t = temp('')", &errors), type("t = ''")) << errors;
  // Two blocks lie one below the other at the end of the area.
  EXPECT_EQ(type("d = scratch(16, 24); v = d(1:2)"), type("v = [0 0]"));
  EXPECT_EQ(type("x = crowd(4)"), type("x = [0 1 2 3]"));
  expectErrors({
      {"x = tempbusy()", "ORV:illegal"},
      {"d = scratch(1e9, 1)", "ORV:dataOverflow"},
      {"d = scratch(1, 1e9)", "ORV:dataOverflow"},
      // A matrix that would reach into the block held fails.
      {"x = crowd(100)", "ORV:dataOverflow"},
  });
}

TEST_F(OldInterface, ListsAndStructures) {
  loadRows();
  const std::string longName(32, 'q');
  expectSame({
      // A char or logical argument is of kind 0, an array inside a list of kind 1.
      {"k = kinds(1, [1 2], int8(1), 'a', true, {1}, struct('a', 1), @sin)", "k = [1 1 1 0 0 2 3 0]"},
      {"w = walk({1, [2 3], 'ab', {4}, struct('q', 1), int8(5), true})", "w = [7 6 1 1 1 2 3 1 1]"},
      {"w = walk({})", "w = [0 0]"},
      {"[n, x] = fields(struct('b', 1, 'x', 7, '" + longName + "', 2))",
       "n = 'b,x," + longName.substr(0, 31) + "', x = 7"},
      {"s = struct('x', 1); s.x = {1}; k = field(s, 'x')", "k = 2"},
      {"c = build()", "c = {1 + 2i, struct('ok', 5)}"},
  });
  expectErrors({
      {"k = field(struct('x', 1), 'y')", "ORV:undefField"},
      {"k = field(5, 'x')", "ORV:wrongType"},
      {"w = walk(struct('a', 1))", "ORV:wrongType"},
      {"[n, x] = fields({1})", "ORV:wrongType"},
  });
}

TEST_F(OldInterface, StructureFieldsFromPairs) {
  loadRows();
  expectSame({
      // An even count: the template's copy with the pairs set.
      {"s = setpairs()", "s = struct('a', 1, 'b', 2)"},
      {"s = setpairs('b', 5)", "s = struct('a', 1, 'b', 5)"},
      {"s = setpairs('a', [1 2 3], 'b', 'text')", "s = struct('a', [1 2 3], 'b', 'text')"},
      // An odd count: the structure given first, the names checked against
      // the template; a field it lacks is appended.
      {"s = setin(struct('a', 0, 'z', 9), 'a', 7)", "s = struct('a', 7, 'z', 9)"},
      {"s = setin(struct('z', 9), 'b', 3)", "s = struct('z', 9, 'b', 3)"},
      {"s = setin(struct('z', 9))", "s = struct('z', 9)"},
      // The arguments are removed and nothing below them.
      {"x = 5; s = setin(struct('a', 0), 'a', 1); v = {x, s}", "v = {5, struct('a', 1)}"},
  });
  expectErrors({
      {"s = setpairs('c', 1)", "ORV:unknownOpt"},
      {"s = setin(struct('a', 0), 'z', 1)", "ORV:unknownOpt"},
      {"s = setin(5, 'a', 1)", "ORV:wrongType"},
      {"s = setpairs(5, 1)", "ORV:wrongType"},
  });
}

// Values of the library's own kind: made by the constructor row, read by the
// method row that the engine finds for them.
TEST_F(OldInterface, OwnValueKind) {
  loadRows();
  std::string errors;
  EXPECT_EQ(type("b = box(2.5); x = unbox(b)", &errors), type("x = 2.5")) << errors;
  EXPECT_EQ(errorOf("x = unbox(5)"), "ORV:wrongType\n");
}

bool alwaysStop(void*) { return true; }

TEST_F(OldInterface, InterruptPoll) {
  loadRows();
  EXPECT_EQ(type("x = poll()"), type("x = 1"));
  const BuiltinEntry* row = findBuiltinEntry(ctx, "poll", nullptr, 0, nullptr);
  ASSERT_NE(row, nullptr);
  auto fn = reinterpret_cast<ExtensionFunction>(row->data);
  setAbortPoll(ctx, &alwaysStop, nullptr);
  EXPECT_EQ(callExtensionFunction(ctx, fn, 0, 1), stHalted);
}

TEST_F(OldInterface, LoadEvaluateUnload) {
  std::string errors;
  EXPECT_EQ(type("s = extload('oldplug.so')", &errors), "Oldplug extension\n" + type("s = 0")) << errors;
  expectSame({
      {"x = exteval(s, 'addmat', [1 2], [3 4])", "x = [4 6]"},
      {"[a, b] = exteval(s, 'three')", "a = 2, b = 1"},
      // Names are compared with a leading '<' included.
      {"x = exteval(s, '<tag')", "x = 42"},
  });
  // A name with '/' is a path.
  EXPECT_EQ(type("t = extload('" ORV_OLD_PLUGIN_PATH "')"), "Oldplug extension\n" + type("t = 1"));
  EXPECT_EQ(type("x = exteval(t, 'scalar', int8(-7))"), type("x = -7"));
  expectErrors({
      {"x = exteval(s, 'tag')", "ORV:undefFun"},
      {"x = exteval(s, 'Addmat', 1, 2)", "ORV:undefFun"},
      {"x = exteval(s, 'addmat', 1)", "ORV:incorrectNargin"},
      {"exteval(s, '<tag')", "ORV:incorrectNargout"},
      {"x = exteval(s, 'nothing')", "ORV:tooManyArgout"},
      {"x = exteval(s, 5)", "ORV:wrongType"},
      {"x = exteval('s', 'three')", "ORV:wrongType"},
      {"x = exteval(16, 'three')", "ORV:badArg"},
      {"x = exteval(-1, 'three')", "ORV:badArg"},
      {"x = exteval(5, 'three')", "ORV:badArg"},  // a free slot
      {"x = extload(5)", "ORV:wrongType"},
      {"x = extload('')", "ORV:badArg"},
      {"x = extload('missing.so')", "ORV:ioErr"},
      {"x = extload('testplug.so')", "ORV:ioErr"},  // no InstallFn
      // A name without '/' is a file of the extension folder only.
      {"x = extload('libc.so.6')", "ORV:ioErr"},
      {"extunload(16)", "ORV:badArg"},
      {"extunload(5)", "ORV:badArg"},
      {"extunload('a')", "ORV:wrongType"},
      {"extunload([1 2])", "ORV:nonScalarArg"},
  });
  // The failed loads left their slots free.
  EXPECT_EQ(type("u = extload('oldplug.so')"), "Oldplug extension\n" + type("u = 2"));
  EXPECT_EQ(type("extunload(s)"), "Oldplug shut down\n");
  EXPECT_EQ(errorOf("x = exteval(s, 'three')"), "ORV:badArg\n");
  EXPECT_EQ(type("s = extload('oldplug.so')"), "Oldplug extension\n" + type("s = 0"));
}

TEST_F(OldInterface, SixteenSlots) {
  for (int k = 0; k < 16; ++k) type("extload('oldplug.so');");
  EXPECT_EQ(errorOf("x = extload('oldplug.so')"), "ORV:tooManyOpenFiles\n");
  type("extunload(9)");
  EXPECT_EQ(type("x = extload('oldplug.so')"), "Oldplug extension\n" + type("x = 9"));
}

TEST_F(OldInterface, SandboxedCodeMayNotLoadOrCall) {
  std::string errors;
  type("s = extload('oldplug.so');", &errors);
  ASSERT_EQ(errors, "");
  for (const char* code : {"extload(''oldplug.so'')", "exteval(0, ''three'')", "extunload(0)"}) {
    EXPECT_EQ(errorOf(std::string("sandbox('") + code + "')"), "ORV:secViolation\n") << code;
  }
  // Still loaded, still callable outside the sandbox.
  EXPECT_EQ(type("x = exteval(0, 'three')"), type("x = 1"));
}

}  // namespace
