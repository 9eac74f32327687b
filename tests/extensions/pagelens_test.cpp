// The mapped-file class as a user sees it: the library installed as the host
// installs it, then typed lines over files in a scratch folder, with the
// bytes of written files read back from the file itself.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiler/entry.h"
#include "compiler/library.h"
#include "compiler/maintable.h"
#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/frames.h"
#include "engine/vm.h"
#include "tests/engine/test_host.h"

namespace {

namespace fs = std::filesystem;
using InstallFn = int32_t (*)(EngineContext*, int32_t, const BuiltinEntry**);

constexpr int64_t kBlockBytes = 1 << 20;

class Pagelens : public ::testing::Test {
 protected:
  void* handle = dlopen(ORV_PAGELENS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  void* block = std::aligned_alloc(16, size_t(kBlockBytes));
  EngineContext* ctx = nullptr;
  TestHost* host = nullptr;
  fs::path dir;

  void SetUp() override {
    ASSERT_NE(handle, nullptr) << dlerror();
    ASSERT_EQ(initEngineContext(block, kBlockBytes, &ctx), 0);
    host = new TestHost(ctx);
    (void)registerFunctionTable(ctx, librarySourceTable(), false);  // the test checks the effect, not the answer
    (void)registerFunctionTable(ctx, engineBuiltinTable(), false);
    auto install = reinterpret_cast<InstallFn>(dlsym(handle, "InstallORVExtensions"));
    ASSERT_NE(install, nullptr);
    const BuiltinEntry* table = nullptr;
    (void)install(ctx, 97, &table);  // the banner is checked below
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(registerFunctionTable(ctx, table, true), 0);
    setCompileOptions(ctx, 4, false);
    setEmitLineInfo(ctx, true);
    initBaseWorkspace(ctx);
    dir = fs::temp_directory_path() / ("pagelens_test_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    delete host;
    std::free(block);
    if (handle) dlclose(handle);
    fs::remove_all(dir);
  }

  std::string file(const std::string& name) const { return (dir / name).string(); }
  void writeFile(const std::string& name, const std::vector<unsigned char>& bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::vector<unsigned char> readFile(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // One typed line; its output on descriptor 1 (errors, if asked, on 2).
  std::string type(const std::string& line, std::string* errors = nullptr) {
    host->typeLine(line);
    if (errors) *errors = host->text(2);
    return host->text(1);
  }
  // The identifier of the error a statement raises ("" when none).
  std::string errorOf(const std::string& statement) {
    return type("try, " + statement + "; disp('none'), catch, [msg, id] = lasterr; disp(id), end");
  }
  // "var = obj(idx)" and "obj(idx) = v" as calls of the class's methods with
  // an index structure.
  static std::string ref(const std::string& var, const std::string& obj, const std::string& idx) {
    return "ix.type = '()'; ix.subs = {" + idx + "}; " + var + " = subsref(" + obj + ", ix)";
  }
  static std::string asg(const std::string& obj, const std::string& idx, const std::string& v) {
    return "ix.type = '()'; ix.subs = {" + idx + "}; " + obj + " = subsasgn(" + obj + ", ix, " + v + ");";
  }
  // Binds var to the quoted path of a file of the scratch folder.
  void name(const std::string& var, const std::string& base) { type(var + " = '" + file(base) + "';"); }
};

TEST_F(Pagelens, InstallsWithItsBanner) {
  EXPECT_EQ(host->text(1), "Pagelens extension: pagelens, munmap, subsref, subsasgn, beginning, end, length, disp\n");
}

// Every type the constructor takes, both byte orders: the elements read at
// known places of a fixed file, with the class of the result.
TEST_F(Pagelens, ReadsEveryTypeInBothByteOrders) {
  writeFile("fixed.bin", {1, 2, 3, 4, 0x80, 0xFF, 0xFE, 0x7F});
  name("f", "fixed.bin");
  struct Case {
    const char* type;
    const char* index;
    const char* expected;
  };
  const Case cases[] = {
      {"''", "[0 5]", "uint8([1 255])"},
      {"'uint8'", "[0 5]", "uint8([1 255])"},
      {"'char'", "[0 1]", "char([1 2])"},
      {"'int8'", "[4 5 7]", "int8([-128 -1 127])"},
      {"'uint16'", "[0 3]", "uint16([513 32766])"},
      {"'uint16;l'", "3", "uint16(32766)"},
      {"'uint16;b'", "[0 3]", "uint16([258 65151])"},
      {"'int16'", "3", "int16(32766)"},
      {"'int16;l'", "2", "int16(-128)"},
      {"'int16;b'", "3", "int16(-385)"},
      {"'uint32'", "0", "uint32(67305985)"},
      {"'uint32;l'", "1", "uint32(2147417984)"},
      {"'uint32;b'", "[0 1]", "uint32([16909060 2164260479])"},
      {"'int32'", "1", "int32(2147417984)"},
      {"'int32;l'", "1", "int32(2147417984)"},
      {"'int32;b'", "1", "int32(-2130706817)"},
  };
  for (const Case& c : cases) {
    std::string errors;
    const std::string got = type(std::string("m = pagelens(f, 8, ") + c.type + "); " + ref("x", "m", c.index), &errors);
    EXPECT_EQ(errors, "") << c.type;
    EXPECT_EQ(got, type(std::string("x = ") + c.expected)) << c.type;
    EXPECT_EQ(type("disp(class(x))"), type(std::string("disp(class(") + c.expected + "))")) << c.type;
    type("munmap(m)");
  }
  // The subscript's shape is the result's; an empty subscript gives an empty result.
  EXPECT_EQ(type("m = pagelens(f, 8); " + ref("x", "m", "[0 2; 1 3]")), type("x = uint8([1 3; 2 4])"));
  EXPECT_EQ(type(ref("x", "m", "zeros(0, 3)") + "; disp(isempty(x))"), type("disp(true)"));
  // The file is unchanged by reading.
  EXPECT_EQ(readFile("fixed.bin"), (std::vector<unsigned char>{1, 2, 3, 4, 0x80, 0xFF, 0xFE, 0x7F}));
}

// Writes go straight into the file, in the type's byte order, each value
// truncated toward zero with its low bytes kept.
TEST_F(Pagelens, WritesReachTheFile) {
  name("f", "new.bin");
  std::string errors;
  type("m = pagelens(f, 8, 'int16;b', 'w'); " + asg("m", "0", "258"), &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(type(ref("x", "m", "0")), type("x = int16(258)"));
  type(asg("m", "[1 2]", "[-2 32767.9]") + asg("m", "7", "-1"), &errors);
  EXPECT_EQ(errors, "");
  type("munmap(m)");
  EXPECT_EQ(readFile("new.bin"),
            (std::vector<unsigned char>{1, 2, 0xFF, 0xFE, 0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));

  // A shorter file is grown; one value fills every index; uint8 keeps low bytes.
  writeFile("grow.bin", {9, 9});
  name("g", "grow.bin");
  type("m = pagelens(g, 6, 'uint8', 'write'); " + asg("m", "2:5", "7") + asg("m", "0:1", "[300 -1.7]"), &errors);
  EXPECT_EQ(errors, "");
  type("munmap(m)");
  EXPECT_EQ(readFile("grow.bin"), (std::vector<unsigned char>{44, 255, 7, 7, 7, 7}));

  // Little-endian 4-byte elements, characters, big-endian 4-byte elements.
  type("m = pagelens(g, 1, 'uint32;l', 'w'); " + asg("m", "0", "16909060") + " munmap(m)", &errors);
  type("m = pagelens(g, 6, 'char', 'w'); " + asg("m", "4:5", "'AB'") + " munmap(m)", &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(readFile("grow.bin"), (std::vector<unsigned char>{4, 3, 2, 1, 'A', 'B'}));
  type("m = pagelens(g, 1, 'int32;b', 'w'); " + asg("m", "0", "-2") + " munmap(m)", &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(readFile("grow.bin"), (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFE, 'A', 'B'}));
}

TEST_F(Pagelens, DispAndLength) {
  writeFile("short.bin", {10, 20, 30, 40});
  writeFile("big.bin", std::vector<unsigned char>(200, 0));
  name("s", "short.bin");
  name("b", "big.bin");
  EXPECT_EQ(type("m = pagelens(b, 100, 'uint16'); disp(m)"),
            "memory-mapped file read-only  type=uint16;l length=100\n");
  EXPECT_EQ(type("m = pagelens(b, 5, 'uint8', 'w'); disp(m)"), "memory-mapped file read-write type=uint8 length=5\n");
  EXPECT_EQ(type("m = pagelens(b, 3, 'int32;b', 'r', 2); disp(m)"),
            "memory-mapped file read-only  type=int32;b length=3\n");
  EXPECT_EQ(type("m = pagelens(b, 7, 'char'); disp(m)"), "memory-mapped file read-only  type=char length=7\n");
  // Read mode takes the shorter file: 10 elements asked, 4 there.
  EXPECT_EQ(type("m = pagelens(s, 10); n = length(m)"), type("n = 4"));
  EXPECT_EQ(type(ref("x", "m", "3")), type("x = uint8(40)"));
  EXPECT_EQ(errorOf(ref("x", "m", "4")), "ORV:indexOutOfRange\n");
  // Two-byte elements over an odd number of bytes: the whole ones only.
  writeFile("odd.bin", {1, 0, 2, 0, 3});
  name("o", "odd.bin");
  EXPECT_EQ(type("m = pagelens(o, 4, 'int16'); n = length(m), " + ref("x", "m", "1")), type("n = 2, x = int16(2)"));
}

TEST_F(Pagelens, BadArgumentsAndIndices) {
  writeFile("four.bin", {1, 2, 3, 4});
  writeFile("empty.bin", {});
  name("f", "four.bin");
  name("e", "empty.bin");
  name("missing", "missing.bin");
  name("folder", "");
  type("m = pagelens(f, 4, 'uint8', 'w'); r = pagelens(f, 4, 'uint8', 'r');");
  struct Case {
    std::string statement;
    const char* id;
  };
  const Case cases[] = {
      {ref("x", "m", "4"), "indexOutOfRange"},
      {ref("x", "m", "-1"), "indexOutOfRange"},
      {ref("x", "m", "Inf"), "indexOutOfRange"},
      {ref("x", "m", "-Inf"), "indexOutOfRange"},
      {ref("x", "m", "2^31"), "indexOutOfRange"},
      {ref("x", "m", "1e300"), "indexOutOfRange"},
      {ref("x", "m", "[0 1 4]"), "indexOutOfRange"},
      {ref("x", "m", "1.5"), "nonIntegerIndex"},
      {ref("x", "m", "NaN"), "nonIntegerIndex"},
      {ref("x", "m", "1, 2"), "wrongNumInd"},
      {ref("x", "m", ""), "wrongNumInd"},
      {"ix.type = '{}'; ix.subs = {0}; x = subsref(m, ix)", "wrongVarType"},
      {asg("m", "4", "1"), "indexOutOfRange"},
      {asg("m", "[0 1 -1]", "1"), "indexOutOfRange"},
      {asg("m", "0.5", "1"), "nonIntegerIndex"},
      {asg("m", "0:1", "[1 2 3]"), "incompSize"},
      {asg("m", "0, 1", "1"), "wrongNumInd"},
      {asg("r", "0", "1"), "ioErr"},
      {"pagelens(f, 0)", "badArg"},
      {"pagelens(f, -3)", "badArg"},
      {"pagelens(f, 1.5)", "badArg"},
      {"pagelens(f, NaN)", "badArg"},
      {"pagelens(f, Inf)", "badArg"},
      {"pagelens(f, 2^31)", "badArg"},
      {"pagelens(f, 4, 'uint8', 'r', 0)", "badArg"},
      {"pagelens(f, 4, 'uint8', 'r', 2.5)", "badArg"},
      {"pagelens('', 4)", "badArg"},
      {"pagelens(f, 4, 'UINT8')", "unknownOpt"},
      {"pagelens(f, 4, 'int64')", "unknownOpt"},
      {"pagelens(f, 4, 'uint16;x')", "unknownOpt"},
      {"pagelens(f, 4, 'uint8', 'a')", "unknownOpt"},
      {"pagelens(missing, 4)", "fileNotFound"},
      {"pagelens(e, 4)", "OS"},
      {"pagelens(folder, 4)", "OS"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.statement), std::string("ORV:") + c.id + "\n") << c.statement;
  // Nothing was written by the refused assignments, and no file was created
  // by a read-mode open.
  EXPECT_EQ(readFile("four.bin"), (std::vector<unsigned char>{1, 2, 3, 4}));
  EXPECT_FALSE(fs::exists(file("missing.bin")));
  // The empty mode text is read mode; the mapping still works after the errors.
  EXPECT_EQ(type("q = pagelens(f, 4, 'uint8', ''); disp(q)"), "memory-mapped file read-only  type=uint8 length=4\n");
  EXPECT_EQ(type(ref("x", "m", "3")), type("x = uint8(4)"));
}

// The index syntax reaches the class's methods: m(i) and m(i) = v with
// 0-based indices through a variable, a structure field and a cell element,
// end and beginning inside the index, and the methods' errors as they are
// when called by name.
TEST_F(Pagelens, IndexSyntaxCallsTheMethods) {
  writeFile("data.bin", {10, 20, 30, 40, 50, 60});
  name("f", "data.bin");
  std::string errors;
  EXPECT_EQ(type("m = pagelens(f, 6, 'uint8', 'w'); x = m(1), y = m([0 5; 2 3])", &errors),
            type("x = uint8(20), y = uint8([10 60; 30 40])"));
  EXPECT_EQ(errors, "");
  EXPECT_EQ(type("a = m(end), b = m(beginning), c = m(end-2:end), n = m(end) - m(beginning)"),
            type("a = uint8(60), b = uint8(10), c = uint8([40 50 60]), n = uint8(50)"));
  type("m(0) = 11; m([1 2]) = [21 31]; m(end) = 300; m(end-1) = m(beginning) + 1;", &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(readFile("data.bin"), (std::vector<unsigned char>{11, 21, 31, 40, 12, 44}));
  // Copies inside a structure and a cell map the same file.
  type("s.inner = m; s.inner(3) = 7; c = {m}; x = c{1}(3);", &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(type("x"), type("x = uint8(7)"));
  EXPECT_EQ(readFile("data.bin")[3], 7);
  EXPECT_EQ(type("t = 0; for i = 0:length(m)-1, t = t + double(m(i)); end, t"), type("t = 126"));
  // The methods' errors, and nothing written by a refused assignment.
  struct Case {
    const char* statement;
    const char* id;
  };
  const Case cases[] = {
      {"x = m(6)", "indexOutOfRange"},
      {"x = m(end+1)", "indexOutOfRange"},
      {"x = m(-1)", "indexOutOfRange"},
      {"x = m(0.5)", "nonIntegerIndex"},
      {"x = m(1, 2)", "wrongNumInd"},
      {"x = m{1}", "wrongVarType"},
      {"m(6) = 1", "indexOutOfRange"},
      {"m(0:1) = [1 2 3]", "incompSize"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.statement), std::string("ORV:") + c.id + "\n") << c.statement;
  EXPECT_EQ(readFile("data.bin"), (std::vector<unsigned char>{11, 21, 31, 7, 12, 44}));
  type("r = pagelens(f, 6);");
  EXPECT_EQ(errorOf("r(0) = 1"), "ORV:ioErr\n");
  // A method called for a built-in leaves no name behind for a later error.
  type("n = length(r); x = r(6);", &errors);
  EXPECT_EQ(errors, "Index out of range\n");
  type("munmap(m)");
  for (const char* statement : {"x = m(0)", "m(0) = 1", "x = m(end)", "x = s.inner(0)", "x = c{1}(0)"})
    EXPECT_EQ(errorOf(statement), "ORV:ioErr\n") << statement;
  EXPECT_EQ(type("x = r(end)"), type("x = uint8(44)"));
}

// A file cut short by another program while it is mapped: reading or
// writing refuses with ioErr (touching the pages past its end would stop
// the process); grown back, the mapping works again.
TEST_F(Pagelens, AFileCutShortWhileMappedIsRefused) {
  writeFile("cut.bin", std::vector<unsigned char>(8192, 3));
  name("f", "cut.bin");
  type("m = pagelens(f, 8192, 'uint8', 'w'); r = pagelens(f, 8192);");
  fs::resize_file(file("cut.bin"), 0);
  for (const char* statement : {"x = m(0)", "x = r(8191)", "m(1) = 5", "x = m(end)"})
    EXPECT_EQ(errorOf(statement), "ORV:ioErr\n") << statement;
  EXPECT_EQ(type("n = length(m)"), type("n = 8192"));
  fs::resize_file(file("cut.bin"), 8192);
  std::string errors;
  EXPECT_EQ(type("m(1) = 5; x = r(0:1)", &errors), type("x = uint8([0 5])"));
  EXPECT_EQ(errors, "");
}

// munmap releases the mapping for the value and every copy of it; a later
// mapping in the same slot is not mistaken for the old one.
TEST_F(Pagelens, CopiesAfterUnmapAreRefused) {
  writeFile("data.bin", {5, 6, 7, 8});
  name("f", "data.bin");
  type("m = pagelens(f, 4, 'uint8', 'w'); c = m; s.inner = m;");
  type("munmap(m)");
  for (const std::string& statement : {ref("x", "m", "0"), ref("x", "c", "0"), asg("c", "0", "1"),
                                       ref("x", "s.inner", "1"), std::string("length(c)"), std::string("disp(c)"),
                                       std::string("munmap(c)"), std::string("munmap(m)")})
    EXPECT_EQ(errorOf(statement), "ORV:ioErr\n") << statement;
  std::string errors;
  type("n = pagelens(f, 4); " + ref("x", "n", "1"), &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(errorOf(ref("x", "c", "1")), "ORV:ioErr\n");
  EXPECT_EQ(type(ref("y", "n", "0:3")), type("y = uint8([5 6 7 8])"));
  EXPECT_EQ(readFile("data.bin"), (std::vector<unsigned char>{5, 6, 7, 8}));
}

}  // namespace
