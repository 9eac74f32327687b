// Source libraries: the header scan, use lists, reading through the source
// hooks with include expansion, loading, function sources, the library path
// with the engine's file reader and the path built-in, and whole libraries
// of the fixture folder (tests/libraries) used from the command line.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/library.h"
#include "compiler/sandbox.h"
#include "tests/compiler/library_fixture.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Header scan

// Every header of a text as "[.][class::]name@line", and the final status.
std::string headersOf(EngineContext* c, const std::string& text, bool requireHeaders, int32_t* status) {
  int32_t position = -1, line = 1;
  bool isPrivate = false;
  std::string out;
  for (;;) {
    const char *name = nullptr, *cls = nullptr;
    int32_t nameLength = 0, classLength = 0;
    const int32_t st = findFunctionHeader(c, text.data(), int32_t(text.size()), &position, &line, &name,
                                          &nameLength, &cls, &classLength, &isPrivate, requireHeaders);
    if (st != stOk) {
      *status = st;
      return out;
    }
    const std::string at = text.substr(size_t(position));
    EXPECT_TRUE(at.rfind("function", 0) == 0 || at.rfind("define", 0) == 0) << at;
    if (!out.empty()) out += ' ';
    if (isPrivate) out += '.';
    if (classLength > 0) out += std::string(cls, size_t(classLength)) + "::";
    out += std::string(name, size_t(nameLength)) + "@" + std::to_string(line);
  }
}

struct LibHeaderScanTest : ::testing::Test {
  EngineBlock e{1 << 20};
  EngineContext* c = e.ctx;
  TestHost host{c};
};

TEST_F(LibHeaderScanTest, HeadersAsTheCompilerSplitsStatements) {
  struct Case {
    const char* text;
    bool requireHeaders;
    const char* headers;
  } cases[] = {
      // Every header form, methods and constants.
      {"function f\nfunction y = g(x)\nfunction [a, b] = h(x)\nfunction (a, b) = k\n"
       "function [a b] = cls::m(x)\nfunction cls::n\ndefine c = 3\nfunction y = ...\n  late(x)\n",
       true, "f@1 g@2 h@3 k@4 cls::m@5 cls::n@6 c@7 late@8"},
      // private / public; "private function" on one line is seen and private.
      {"function a\nprivate\nfunction b\npublic\nfunction c\nprivate function d(x)\nfunction e\n"
       "public function q\n",
       true, "a@1 .b@3 c@5 .d@6 .e@7 q@8"},
      // A header after ';' or ',' starts a statement of its own.
      {"x = 1; function f(x)\n", false, "f@1"},
      {"function y = g(x), y = 2*x; function h\n", true, "g@1 h@1"},
      // Strings, comments and continued statements hide no header.
      {"function a\n  s = 'x; function b';\n  % function c\n  /* function d\n */ t = 1;\n"
       "  u = [1 2\n3 4]; v = a' ; w = 'it''s; function z';\nfunction e\n",
       true, "a@1 e@8"},
      // use lines are skipped, "endfunction" ends a body.
      {"use a, b\nuseifexists c\n\nfunction f\n  x = 1;\nendfunction\n% a comment\nfunction g\n", true, "f@4 g@8"},
      // Statements outside functions are skipped when headers are optional.
      {"x = 1\ny = [1, 2]\nfunction f\n", false, "f@3"},
  };
  for (const Case& k : cases) {
    int32_t status = 0;
    EXPECT_EQ(headersOf(c, k.text, k.requireHeaders, &status), k.headers) << k.text;
    EXPECT_EQ(status, stEof) << k.text;
  }
}

TEST_F(LibHeaderScanTest, ErrorsWithTheirLinesStoredOrOnlyAnswered) {
  struct Case {
    const char* text;
    int32_t status;
    int32_t line;
    bool stored;
  } cases[] = {
      {"function f\nendfunction\nx = 1\n", stExpectedFunHeader, 3, true},
      {"\n\nfunction\n", stBadFunHeader, 3, true},
      {"function = f\n", stBadFunHeader, 1, true},
      {"function [a] = \n", stBadFunHeader, 1, true},
      {"function (a, b\n", stBadFunHeader, 1, false},  // a malformed output list is only answered
      {"function [a] f\n", stBadFunHeader, 1, false},
      {"function f\ndefine 3x = 1\n", stBadDefinition, 2, true},
      {"function f\n  include other\n", stIncludeNotPermitted, 2, true},
  };
  for (const Case& k : cases) {
    discardPendingError(c);
    int32_t status = 0;
    headersOf(c, k.text, true, &status);
    EXPECT_EQ(status, k.status) << k.text;
    EXPECT_EQ(c->errorLine, k.line) << k.text;
    EXPECT_EQ(c->pendingError > 0, k.stored) << k.text;
  }
  // Typed text names no file: the location is " (;line)" for lines above 1.
  discardPendingError(c);
  int32_t status = 0;
  headersOf(c, "function f\nendfunction\nx = 1\n", true, &status);
  EXPECT_STREQ(errorBlockText(c, c->pendingError), "Function header expected (;3)");
  // Without a context nothing is recorded.
  int32_t position = -1;
  EXPECT_EQ(findFunctionHeader(nullptr, "x\n", 2, &position, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               true),
            stExpectedFunHeader);
}

TEST_F(LibHeaderScanTest, ScriptTexts) {
  EXPECT_EQ(isScriptText(c, "use a\ninclude b\nx = 1\n", 21), 1);
  EXPECT_EQ(isScriptText(c, "use a\n% c\nfunction f\n", 21), 0);
  EXPECT_EQ(isScriptText(c, "private\nfunction f\n", 19), 0);
  EXPECT_EQ(isScriptText(c, "", 0), 1);
}

// ---------------------------------------------------------------------------
// Use lists, reading and loading (sources served from memory)

struct LibLoaderTest : ::testing::Test {
  LibraryEngine engine;
  EngineContext* c = engine.c;
  MemoryLibraries files{c};

  int32_t newLibrary(const char* name) {
    int32_t index = -1;
    EXPECT_EQ(addLibraryEntry(c, name, -1, true, &index), 0);
    return index;
  }
  int32_t useLines(int32_t lib, const std::string& text, bool uncompile = false, bool reload = false) {
    return processUseLines(c, lib, text.data(), int32_t(text.size()), 1, uncompile, reload);
  }
  int32_t load(int32_t lib, const std::string& text) {
    return loadSourceLibrary(c, lib, text.data(), int32_t(text.size()), 1, false, false);
  }
  int32_t word2(int32_t row) { return functionEntry(c, row)->word2; }
  std::string pending() { return errorBlockText(c, c->pendingError); }

  // readSourceFile into a buffer of the given size.
  int32_t read(const char* name, int32_t depth, std::string* text, int32_t capacity = 4096) {
    std::vector<char> buffer(size_t(capacity) + 1);
    int32_t n = -1, line = 0;
    const int32_t st = readSourceFile(c, name, -1, ".orl", true, depth, buffer.data(), capacity, &n, &line);
    if (st == stOk) *text = std::string(buffer.data(), size_t(n));
    return st;
  }
};

TEST_F(LibLoaderTest, UseListsInOrderOfUseNewestLast) {
  const int32_t lib = newLibrary("main");
  EXPECT_EQ(useLines(lib, "use a, b\n"), 0);
  EXPECT_EQ(engine.useList(lib), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(word2(engine.library("a")), kLoadPending);
  // A library used again moves to the newest place; every statement counts,
  // a bare use is ignored, comments and continuations are read.
  EXPECT_EQ(useLines(lib, "function f\n  x = 1; use a % again\n  use\n  use c, ...\n     d;\n"), 0);
  EXPECT_EQ(engine.useList(lib), (std::vector<std::string>{"b", "a", "c", "d"}));
  // useifexists skips a library that no hook finds; the probe reads nothing.
  files.files["e.orl"] = "function e1\n";
  files.asked.clear();
  EXPECT_EQ(useLines(lib, "useifexists gone, e\n"), 0);
  EXPECT_EQ(engine.useList(lib), (std::vector<std::string>{"b", "a", "c", "d", "e"}));
  EXPECT_EQ(files.asked, (std::vector<std::string>{"?gone.orl", "?e.orl"}));
  EXPECT_EQ(engine.library("gone"), -1);
  // A use inside a string is none.
  EXPECT_EQ(useLines(lib, "s = 'x; use zz';\n"), 0);
  EXPECT_EQ(engine.library("zz"), -1);
}

TEST_F(LibLoaderTest, MalformedUseListsAnswerBadLibName) {
  const int32_t lib = newLibrary("main");
  struct Case {
    const char* text;
    int32_t line;
  } cases[] = {{"use 3a\n", 1}, {"x = 1\n\nuse a b\n", 3}, {"use a,\n", 1}, {"use a, (b)\n", 1}};
  for (const Case& k : cases) {
    discardPendingError(c);
    EXPECT_EQ(useLines(lib, k.text), stBadLibName) << k.text;
    EXPECT_EQ(c->errorLine, k.line) << k.text;
    EXPECT_EQ(pending(),
              k.line > 1 ? "Bad library name in \"use\" statement (;3)" : "Bad library name in \"use\" statement")
        << k.text;
  }
  EXPECT_EQ(useLines(lib, "use abcdefghijklmnopqrstuvwxyzabcdefg\n"), stNameTooLong);
  EXPECT_EQ(pending(), "Name too long 'abcdefghijklmnopqrstuvwxyzabcdefg'");
}

TEST_F(LibLoaderTest, ReusingUncompilesAndWithReloadSendsBackToBeRead) {
  files.files["lib1.orl"] = "function y = f(x)\n  y = x + 1;\n";
  const int32_t cli = newLibrary("_cli");
  ASSERT_EQ(load(cli, "use lib1"), 0);
  const int32_t f = engine.function("f");
  ASSERT_GE(f, 0);
  EXPECT_EQ(word2(f), 0);  // registered, not compiled
  ASSERT_EQ(compileFunction(c, f, nullptr, 0, false, 1, false), 0);
  EXPECT_GT(word2(f), 0);
  const int32_t lib1 = engine.library("lib1");
  EXPECT_EQ(useLines(cli, "use lib1", true, false), 0);
  EXPECT_EQ(word2(f), 0);
  EXPECT_EQ(word2(lib1), 0);  // loaded still
  ASSERT_EQ(compileFunction(c, f, nullptr, 0, false, 1, false), 0);
  EXPECT_EQ(useLines(cli, "use lib1", true, true), 0);
  EXPECT_EQ(word2(f), 0);
  EXPECT_EQ(word2(lib1), kLoadPending);
  // The command-line library is never uncompiled by a use.
  int32_t g = -1;
  ASSERT_EQ(addFunctionEntry(c, "g", 1, nullptr, 0, cli, false, &g), 0);
  const std::string source = "function y = g(x)\n  y = x;\n";
  ASSERT_EQ(compileFunction(c, g, source.data(), int32_t(source.size()), true, 1, false), 0);
  EXPECT_EQ(useLines(newLibrary("other"), "use _cli", true, true), 0);
  EXPECT_GT(word2(g), 0);
  EXPECT_NE(word2(cli), kLoadPending);
}

TEST_F(LibLoaderTest, ReadingAppendsALineEndDropsTheSignatureExpandsIncludes) {
  files.files["plain.orl"] = "a = 1";
  files.files["bom.orl"] =
      "\xEF\xBB\xBF"
      "function f\n";
  files.files["main.orl"] =
      "use q\ninclude inc1\nfunction g\ninclude inc1; x = 2\ninclude inc2 % a comment\ny = 3\n";
  files.files["inc1.orl"] = "function f\n  y = 1;";
  files.files["inc2.orl"] = "include inc1\nz = 4\n";
  std::string text;
  EXPECT_EQ(read("plain", 4, &text), 0);
  EXPECT_EQ(text, "a = 1\n");
  EXPECT_EQ(read("plain", -1, &text), 0);
  EXPECT_EQ(text, "a = 1");  // not expanded, no line end added
  EXPECT_EQ(read("bom", 4, &text), 0);
  EXPECT_EQ(text, "function f\n");
  EXPECT_EQ(read("main", 4, &text), 0);
  EXPECT_EQ(text,
            "use q\nfunction f\n  y = 1;\nfunction g\nfunction f\n  y = 1;\n x = 2\n"
            "function f\n  y = 1;\nz = 4\ny = 3\n");
  // The buffer: too small for the expansion, or filled by the text itself.
  EXPECT_EQ(read("main", 4, &text, 80), stDataOverflow);
  EXPECT_EQ(read("plain", 4, &text, 5), stDataOverflow);
  EXPECT_EQ(read("plain", 4, &text, 6), 0);
}

TEST_F(LibLoaderTest, IncludeErrorsNameTheFileThatHoldsThem) {
  files.files["self.orl"] = "% comment\ninclude self\n";
  files.files["extra.orl"] = "function f\ninclude inc extra\n";
  files.files["noname.orl"] = "include\n";
  files.files["quoted.orl"] = "include 'inc'\n";
  files.files["missing.orl"] = "include nothere\n";
  files.files["inc.orl"] = "x = 1\n";
  std::string text;
  files.asked.clear();
  EXPECT_EQ(read("self", 4, &text), stIncludeDepth);
  EXPECT_EQ(files.asked.size(), 5u);  // the file itself and four levels of includes
  EXPECT_EQ(pending(), "Too many nested \"include\" statements in 'self' (self;2)");
  EXPECT_EQ(read("extra", 4, &text), stIncludeSyntax);
  EXPECT_EQ(pending(), "\"include\" not followed by a file name in 'extra' (extra;2)");
  EXPECT_EQ(read("noname", 4, &text), stIncludeSyntax);
  EXPECT_EQ(read("quoted", 4, &text), stIncludeSyntax);
  EXPECT_EQ(read("missing", 4, &text), stLibNotFound);
  EXPECT_EQ(pending(), "Library not found 'nothere'");
}

TEST_F(LibLoaderTest, SourceHooksAreAskedInRegistrationOrder) {
  // A hook registered behind declines nothing it does not have: the first
  // hook's 200 passes the request on.
  MemoryLibraries second{c, false};
  second.files["late.orl"] = "function late\n";
  std::string text;
  EXPECT_EQ(read("late", 4, &text), 0);
  EXPECT_EQ(text, "function late\n");
  EXPECT_EQ(files.asked.back(), "late.orl");
  EXPECT_EQ(second.asked.back(), "late.orl");
  // None has it: 126 for a library, 125 for a single-function file.
  EXPECT_EQ(read("nowhere", 4, &text), stLibNotFound);
  EXPECT_EQ(pending(), "Library not found 'nowhere'");
  char buffer[64];
  int32_t n = 0, line = 0;
  EXPECT_EQ(readSourceFile(c, "fn", 2, ".m", false, -1, buffer, 64, &n, &line), stSrcNotFound);
  EXPECT_EQ(pending(), "Source code not found 'fn'");
  // Names are cut at 32 characters.
  files.files["abcdefghijklmnopqrstuvwxyz012345.orl"] = "x\n";
  EXPECT_EQ(readSourceFile(c, "abcdefghijklmnopqrstuvwxyz0123456789", 36, ".orl", true, 4, buffer, 64, &n, &line),
            0);
}

TEST_F(LibLoaderTest, LoadingIsBreadthFirstAndSurvivesMissingFiles) {
  files.files["top.orl"] = "use mid, gone\nfunction t1\nprivate\nfunction t2\n";
  files.files["mid.orl"] = "use low\nfunction m1\nfunction k::m2\ndefine c1 = 5\n";
  files.files["low.orl"] = "function l1\n";
  const int32_t cli = newLibrary("_cli");
  EXPECT_EQ(load(cli, "use top"), stLibNotFound);
  EXPECT_EQ(pending(), "Library not found 'gone'");
  EXPECT_EQ(files.asked, (std::vector<std::string>{"top.orl", "mid.orl", "gone.orl", "low.orl"}));
  for (const char* name : {"top", "mid", "gone", "low"}) EXPECT_GE(word2(engine.library(name)), 0) << name;
  EXPECT_EQ(engine.useList(engine.library("top")), (std::vector<std::string>{"mid", "gone"}));
  EXPECT_EQ(engine.useList(engine.library("mid")), (std::vector<std::string>{"low"}));
  for (const char* name : {"t1", "t2", "m1", "c1", "l1"}) {
    const int32_t f = engine.function(name);
    ASSERT_GE(f, 0) << name;
    EXPECT_EQ(word2(f), 0) << name;
  }
  EXPECT_GE(engine.function("m2", "k"), 0);
  EXPECT_EQ(engine.function("m2"), -1);
  EXPECT_TRUE(entryIsPrivate(functionEntry(c, engine.function("t2"))));
  EXPECT_FALSE(entryIsPrivate(functionEntry(c, engine.function("t1"))));
  EXPECT_EQ(entryLibrary(functionEntry(c, engine.function("l1"))), engine.library("low"));
}

TEST_F(LibLoaderTest, ErrorsInALibraryFileNameTheFile) {
  files.files["bad.orl"] = "function a\n  x = 1\nendfunction\ny = 2\nfunction b\n";
  files.files["badlist.orl"] = "% uses\n\nuse ok, 9lives\n";
  files.files["badhead.orl"] = "function a\nfunction (x\n";
  const int32_t cli = newLibrary("_cli");
  EXPECT_EQ(load(cli, "use bad"), stExpectedFunHeader);
  EXPECT_EQ(pending(), "Function header expected (bad;4)");
  EXPECT_GE(engine.function("a"), 0);
  EXPECT_EQ(engine.function("b"), -1);
  EXPECT_EQ(load(cli, "use badlist"), stBadLibName);
  EXPECT_EQ(pending(), "Bad library name in \"use\" statement (badlist;3)");
  EXPECT_EQ(load(cli, "use badhead"), stBadFunHeader);
  EXPECT_EQ(pending(), "Bad function header (badhead;2)");
  // The hook's first line numbers the file's lines.
  files.firstLine = 10;
  files.files["bad2.orl"] = "x = 1\n";
  EXPECT_EQ(load(cli, "use bad2"), stExpectedFunHeader);
  EXPECT_EQ(pending(), "Function header expected (bad2;10)");
}

TEST_F(LibLoaderTest, FunctionSourcesStartAtTheirOwnHeader) {
  files.files["cls.orl"] = "% head\nfunction f\n  y = 1;\nfunction k::f\n  y = 2;\nfunction g\n";
  const int32_t cli = newLibrary("_cli");
  ASSERT_EQ(load(cli, "use cls"), 0);
  char buffer[256];
  int32_t n = 0, line = 0;
  ASSERT_EQ(getFunctionSource(c, engine.function("f"), buffer, 256, &n, &line), 0);
  EXPECT_EQ(std::string(buffer, size_t(n)), "function f\n  y = 1;\nfunction k::f\n  y = 2;\nfunction g\n");
  EXPECT_EQ(line, 2);
  ASSERT_EQ(getFunctionSource(c, engine.function("f", "k"), buffer, 256, &n, &line), 0);
  EXPECT_EQ(std::string(buffer, size_t(n)), "function k::f\n  y = 2;\nfunction g\n");
  EXPECT_EQ(line, 4);
  files.firstLine = 10;
  ASSERT_EQ(getFunctionSource(c, engine.function("g"), buffer, 256, &n, &line), 0);
  EXPECT_EQ(line, 15);
  // A header that went from the file; a function of library 0 (no "+readfn"
  // row: single-function files are not read).
  files.files["cls.orl"] = "function f\n";
  EXPECT_EQ(getFunctionSource(c, engine.function("g"), buffer, 256, &n, &line), stSrcNotFound);
  EXPECT_EQ(pending(), "Source code not found 'g'");
  int32_t solo = -1;
  ASSERT_EQ(addFunctionEntry(c, "solo", 4, nullptr, 0, 0, false, &solo), 0);
  EXPECT_EQ(getFunctionSource(c, solo, buffer, 256, &n, &line), stSrcNotFound);
  EXPECT_EQ(getFunctionSource(c, engine.library("cls"), buffer, 256, &n, &line), stUndefFunOrVar);
}

// Texts of library-like pieces in random order: every scan ends, with a
// status, and never reads or writes outside its text and buffer.
TEST_F(LibLoaderTest, RandomTextsAreScannedSafely) {
  const char* pieces[] = {"function", " f",          "(x",      ")",       "[",      "]",           "=",
                          "y",        " ",           "\n",      "\r",      ";",      ",",           "'",
                          "''",       "\\",          "%",       "/*",      "*/",     "//",          "...",
                          "use",      "useifexists", "include", "private", "public", "endfunction", "define",
                          "::",       "inc",         "{",       "}",       "3",      "\t"};
  uint32_t seed = 12345;
  auto next = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  files.files["inc.orl"] = "function g\n";
  const int32_t cli = newLibrary("_cli");
  for (int32_t round = 0; round < 1500; ++round) {
    std::string text;
    const uint32_t count = next() % 60;
    for (uint32_t i = 0; i < count; ++i) text += pieces[next() % (sizeof pieces / sizeof pieces[0])];
    int32_t status = 0;
    headersOf(c, text, (round & 1) != 0, &status);
    EXPECT_NE(status, stOk) << text;
    useLines(cli, text);
    files.files["rnd.orl"] = text;
    std::string expanded;
    read("rnd", 4, &expanded, 2048);
    // A text that uses libraries that do not exist leaves them loaded, empty.
    load(cli, text);
    discardPendingError(c);
  }
}

// ---------------------------------------------------------------------------
// The library path

std::vector<std::string> gTried;
int32_t recordingReader(const char* path, char*, int32_t, int32_t*) {
  gTried.push_back(path);
  return std::string(path).find("hit") != std::string::npos ? stOk : stFileNotFound;
}

struct LibPathTest : ::testing::Test {
  char keptSeparator = pathSeparator();
  char keptPath[kLibraryPathCapacity] = {};
  int32_t keptLength = getLibraryPath(keptPath, kLibraryPathCapacity);
  ~LibPathTest() override {
    setPathSeparator(keptSeparator);
    setLibraryPath(keptPath, keptLength);
  }
  std::string path() {
    char buffer[kLibraryPathCapacity];
    return std::string(buffer, size_t(getLibraryPath(buffer, kLibraryPathCapacity)));
  }
};

TEST_F(LibPathTest, EachEntryIsTriedInTurn) {
  const std::string longEntry(kMaxFullPath - 5, 'd');  // with "/x.orl" one character too many
  const std::string fitting(kMaxFullPath - 6, 'd');    // exactly kMaxFullPath characters
  struct Case {
    std::string path;
    char separator;
    std::vector<std::string> tried;
  } cases[] = {
      {"a;b", '\\', {"a\\x.orl", "b\\x.orl"}},
      {"a\\;b", '\\', {"a\\x.orl", "b\\x.orl"}},  // no second separator
      {";", '/', {"x.orl"}},                      // an empty entry: the bare name
      {"a;;b;", '/', {"a/x.orl", "x.orl", "b/x.orl"}},
      {"", '/', {}},
      {longEntry + ";b", '/', {"b/x.orl"}},  // a full path that does not fit is no file
      {fitting, '/', {fitting + "/x.orl"}},
  };
  for (const Case& k : cases) {
    setPathSeparator(k.separator);
    setLibraryPath(k.path.data(), int32_t(k.path.size()));
    gTried.clear();
    int32_t n = 0;
    EXPECT_EQ(searchLibraryPath("x", ".orl", nullptr, &recordingReader, nullptr, 0, &n), stFileNotFound) << k.path;
    EXPECT_EQ(gTried, k.tried) << k.path;
  }
  setPathSeparator('/');
  setLibraryPath("a;hit;c", -1);
  gTried.clear();
  char full[kFullPathBuffer];
  EXPECT_EQ(searchLibraryPath("x", nullptr, full, &recordingReader, nullptr, 0, nullptr), stOk);
  EXPECT_STREQ(full, "hit/x");
  EXPECT_EQ(gTried.size(), 2u);
}

TEST_F(LibPathTest, FunctionFilesAndExtensionLists) {
  setPathSeparator('/');
  setLibraryPath("a;hit", -1);
  gTried.clear();
  int32_t n = 5, found = 0;
  char buffer[8];
  EXPECT_EQ(searchFunctionFile(nullptr, "f", buffer, 8, &n, &found, &recordingReader), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(gTried, (std::vector<std::string>{"a/f.m", "hit/f.m"}));
  setLibraryPath("a", -1);
  n = 5;
  EXPECT_EQ(searchFunctionFile(nullptr, "f", buffer, 8, &n, &found, &recordingReader), stFileNotFound);
  EXPECT_EQ(n, 0);
  gTried.clear();
  EXPECT_EQ(searchWithExtensions(nullptr, "g", ".orl.m", &recordingReader), nullptr);
  EXPECT_EQ(gTried, (std::vector<std::string>{"a/g", "a/g.orl", "a/g.m"}));
  setLibraryPath("hit", -1);
  EXPECT_STREQ(searchWithExtensions(nullptr, "g", ".orl", &recordingReader), "hit/g");
}

TEST_F(LibPathTest, PathTextSetGotAndAppended) {
  const std::string big(2000, 'p');
  setLibraryPath(big.data(), int32_t(big.size()));
  EXPECT_EQ(path().size(), size_t(kLibraryPathCapacity - 1));
  char small[4];
  EXPECT_EQ(getLibraryPath(small, 4), 4);
  setLibraryPath("a", -1);
  EXPECT_EQ(appendLibraryPath("bc", -1), 5);
  EXPECT_EQ(path(), "a;bc");
  setLibraryPath(nullptr, 0);
  EXPECT_EQ(path(), "");
}

TEST_F(LibPathTest, TheEngineReaderWithItsTxtFallback) {
  const fs::path dir = fs::temp_directory_path() / ("orv_library_reader_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder.orl");
  std::ofstream(dir / "only.orl.txt") << "function y = t(x)\n";
  std::ofstream(dir / "both.orl") << "orl";
  std::ofstream(dir / "both.orl.txt") << "txt";
  char buffer[64];
  int32_t n = -7;
  EXPECT_EQ(readSourceFileFromDisk((dir / "only.orl").c_str(), buffer, 64, &n), 0);
  EXPECT_EQ(std::string(buffer, size_t(n)), "function y = t(x)\n");
  EXPECT_EQ(readSourceFileFromDisk((dir / "both.orl").c_str(), buffer, 64, &n), 0);
  EXPECT_EQ(std::string(buffer, size_t(n)), "orl");
  EXPECT_EQ(readSourceFileFromDisk((dir / "both.orl").c_str(), buffer, 2, &n), 0);
  EXPECT_EQ(n, 2);  // at most the capacity
  n = -7;
  EXPECT_EQ(readSourceFileFromDisk((dir / "only.orl").c_str(), nullptr, 0, &n), 0);
  EXPECT_EQ(n, -7);  // a probe leaves the length
  EXPECT_EQ(readSourceFileFromDisk((dir / "none.orl").c_str(), buffer, 64, &n), stFileNotFound);
  EXPECT_EQ(readSourceFileFromDisk((dir / "only.m").c_str(), buffer, 64, &n), stFileNotFound);
  EXPECT_EQ(readSourceFileFromDisk((dir / "folder.orl").c_str(), buffer, 64, &n), stFileNotFound);

  // Through the hook and the path: a full path too long for the buffer is
  // not found, never a shorter file that its first characters would name.
  std::ofstream(dir / "cutname") << "function y = cut(x)\n";
  std::string entry = dir.string();
  while (entry.size() + std::string("/cutname").size() < size_t(kMaxFullPath)) entry += "/.";
  entry.resize(size_t(kMaxFullPath) - std::string("/cutname").size(), '/');
  ASSERT_EQ(entry.size() + 8, size_t(kMaxFullPath));
  setLibraryPath(entry.data(), int32_t(entry.size()));
  EXPECT_EQ(readLibraryHook(nullptr, "cutname", ".orl", buffer, 64, &n, nullptr, 0), stFileNotFound);
  EXPECT_EQ(readLibraryHook(nullptr, "cutname", nullptr, buffer, 64, &n, nullptr, 0), stOk);
  const std::string paths = entry + ";" + dir.string();
  setLibraryPath(paths.data(), int32_t(paths.size()));
  EXPECT_EQ(readLibraryHook(nullptr, "only", ".orl", buffer, 64, &n, nullptr, 0), stOk);
  fs::remove_all(dir);
}

struct LibPathBuiltinTest : LibPathTest {
  LibraryEngine engine;
};

TEST_F(LibPathBuiltinTest, ShowsAndSetsThePath) {
  EXPECT_EQ(engine.type("path('')"), 0);
  EXPECT_EQ(path(), ";");
  EXPECT_EQ(engine.type("path('a', 'b;')"), 0);
  EXPECT_EQ(path(), "a;b;");
  EXPECT_EQ(engine.type("p = path('c')"), 0);
  EXPECT_EQ(engine.text("p"), "c;");
  EXPECT_EQ(engine.type("path('x;;y', '')"), 0);
  EXPECT_EQ(path(), "x;;y;");
  EXPECT_EQ(engine.type("q = path;"), 0);
  EXPECT_EQ(engine.text("q"), "x;;y;");
  EXPECT_EQ(engine.type("path"), 0);
  EXPECT_EQ(engine.output(), "x\n\ny\n");
  EXPECT_EQ(engine.errors(), "");
  // Refusals leave the path.
  EXPECT_EQ(engine.type("path(3)"), stWrongType);
  const std::string tooLong = "path('" + std::string(1023, 'z') + "')";
  EXPECT_EQ(engine.type(tooLong), stObjTooLarge);
  const std::string fits = "path('" + std::string(1022, 'z') + "')";
  EXPECT_EQ(engine.type(fits), 0);
  EXPECT_EQ(path(), std::string(1022, 'z') + ";");
  const std::string second = "path('a', '" + std::string(1021, 'z') + "')";
  EXPECT_EQ(engine.type(second), stObjTooLarge);
}

// ---------------------------------------------------------------------------
// Libraries of the fixture folder, used from the command line

struct LibFixtureTest : LibPathTest {
  LibraryEngine engine;
  LibFixtureTest() {
    setPathSeparator('/');
    const std::string folder = libraryFixtureFolder();
    setLibraryPath(folder.data(), int32_t(folder.size()));
  }
  // Types the line and expects it to run without an error.
  void run(const std::string& line) {
    EXPECT_EQ(engine.type(line), 0) << line << "\n" << engine.errors();
    EXPECT_EQ(engine.errors(), "") << line;
  }
};

TEST_F(LibFixtureTest, FunctionsOfALibraryAndOfWhatItUses) {
  run("use fixmain");
  struct Case {
    const char* line;
    std::vector<double> r;
  } cases[] = {
      {"r = twice(3);", {6}},
      {"r = withDefaults(1);", {4}},  // b = 2, c = a + 1
      {"r = withDefaults(1, 3);", {5}},
      {"r = withDefaults(1, 3, 7);", {10}},
      {"[n, m] = counts(1, 2, 3); r = [n, m];", {3, 2}},
      {"r = counts();", {0}},
      {"r = viaPrivate(2);", {201}},
      {"r = viaLinePrivate(5);", {-5}},
      {"r = viaHelpers(3);", {9}},
      {"r = afterPublic(1);", {0}},
      {"r = answer;", {42}},
      {"r = answer + 1;", {43}},
      {"r = shared(1);", {1001}},  // from the included file
  };
  for (const Case& k : cases) {
    run(k.line);
    EXPECT_EQ(engine.numbers("r"), k.r) << k.line;
  }
  // Private functions and the libraries used by fixmain are not visible from
  // the command line (use lists are not transitive).
  for (const char* name : {"hidden", "lineHidden", "helperSquare"}) {
    const std::string line = std::string("r = ") + name + "(1);";
    EXPECT_NE(engine.type(line), 0) << line;
    EXPECT_NE(engine.errors().find(std::string("function '") + name + "'\n"), std::string::npos) << engine.errors();
  }
  // A typed use reloads: the functions are compiled again from the file.
  const int32_t twice = engine.function("twice");
  ASSERT_GE(twice, 0);
  EXPECT_GT(functionEntry(engine.c, twice)->word2, 0);
  run("use fixmain");
  EXPECT_EQ(functionEntry(engine.c, twice)->word2, 0);
  run("r = twice(4);");
  EXPECT_EQ(engine.number("r"), 8);
}

// varargout filled element by element, and a class with its constructor and
// a method beside a plain function of the same name.
TEST_F(LibFixtureTest, VarargoutAndClasses) {
  run("use fixmain");
  run("[a, b, c] = spread(1, 2, 3); r = [a, b, c];");
  EXPECT_EQ(engine.numbers("r"), (std::vector<double>{10, 20, 30}));
  run("p = point(1, -2); r = norm1(p);");
  EXPECT_EQ(engine.number("r"), 3);
  run("r = norm1(5);");
  EXPECT_EQ(engine.number("r"), -1);
}

TEST_F(LibFixtureTest, ErrorsCarryTheLibraryAsTheirLocation) {
  run("use fixmain");
  // An unknown name in a library function is a call of a function whose
  // source cannot be found.
  EXPECT_NE(engine.type("r = unknownInBody(1);"), 0);
  EXPECT_NE(engine.errors().find("'undefinedThing' (fixmain/unknownInBody;43)\n"), std::string::npos)
      << engine.errors();
  EXPECT_NE(engine.type("r = mismatch(1);"), 0);
  EXPECT_EQ(engine.errors().rfind("Incompatible size", 0), 0u) << engine.errors();
  EXPECT_NE(engine.errors().find("(fixmain/mismatch;46)"), std::string::npos) << engine.errors();

  EXPECT_EQ(engine.type("use fixbroken"), stExpectedFunHeader);
  EXPECT_EQ(engine.errors(), "Function header expected (fixbroken;4)\n");
  EXPECT_EQ(engine.type("use fixnothere"), stLibNotFound);
  EXPECT_EQ(engine.errors(), "Library not found 'fixnothere'\n");
  // The library stays known with no functions; the others still work.
  EXPECT_GE(engine.library("fixnothere"), 0);
  run("r = twice(1);");
}

TEST_F(LibFixtureTest, TheReaderFallsBackOnTxt) {
  run("use fixtxtonly");
  run("r = fromTxt(2);");
  EXPECT_EQ(engine.number("r"), 6);
}

TEST_F(LibFixtureTest, FunctionsDefinedOnTheCommandLine) {
  // A typed definition is compiled at once into "_cli"; a use on the same
  // line loads the library.
  run("use fixmain\nfunction y = g(x), y = twice(x) + 1;");
  const int32_t g = engine.function("g");
  ASSERT_GE(g, 0);
  EXPECT_GT(functionEntry(engine.c, g)->word2, 0);
  EXPECT_EQ(entryLibrary(functionEntry(engine.c, g)), engine.library("_cli"));
  run("r = g(2);");
  EXPECT_EQ(engine.number("r"), 5);
  // A redefinition replaces it.
  run("function y = g(x), y = 0;");
  run("r = g(2);");
  EXPECT_EQ(engine.number("r"), 0);
  EXPECT_EQ(engine.type("function (y = h(x)"), stBadFunHeader);
}

}  // namespace
