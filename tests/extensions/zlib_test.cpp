// The ZLib extension as a user meets it: OrvPad's start-up loads it from the
// ORVExt folder beside the program, and typed lines call its built-ins.
// Python's zlib (run by the tests) is the other side of every stream: it
// writes streams made with other settings and checks what deflate and zwrite
// wrote.
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "tests/extensions/run_command.h"
#include "tests/host/host_fixture.h"

namespace {

const std::string kPeer = std::string(ORV_EXTENSION_TEST_DIR) + "/zlib_peer.py";

// A host whose ORVExt folder holds the ZLib library.
struct ZlibHost {
  HostFixture f;
  std::string dir;  // a folder for the test's files

  explicit ZlibHost(const char* mem = nullptr, bool banners = false) {
    const std::string ext = f.path("ORVExt");
    EXPECT_EQ(::mkdir(ext.c_str(), 0755), 0);
    EXPECT_EQ(::symlink(ORV_ZLIB_LIBRARY, (ext + "/zlib.so").c_str()), 0);
    dir = f.path("files");
    EXPECT_EQ(::mkdir(dir.c_str(), 0755), 0);
    if (mem) f.setting("mem", mem);
    f.setting("hideextmsg", banners ? "0" : "1");
    f.start();
  }
  // The output of one typed line (values and errors, in order).
  std::string out(const std::string& line) {
    f.takeOutput();
    f.type(line);
    return f.takeOutput();
  }
  std::string file(const std::string& name) const { return dir + "/" + name; }
  // A line that opens the file as descriptor `var`.
  std::string open(const char* var, const std::string& name, const char* mode = "r") const {
    return std::string(var) + " = fopen('" + file(name) + "', '" + mode + "');";
  }
  // The file's bytes as a uint8 row `var` (empty for an empty file).
  std::string load(const char* var, const std::string& name) const {
    return open("lf", name) + " " + var + " = uint8([]); try, " + var + " = uint8(fread(lf)'); end, fclose(lf);";
  }
  bool peer(const char* mode, std::string* output) const {
    return runCommand("/usr/bin/python3 " + kPeer + " " + mode + " " + dir, output) == 0;
  }
};

TEST(ZlibExtension, BannerNamesTheZlibOfThisBuildWhenMessagesShow) {
  ZlibHost shown(nullptr, true);
  EXPECT_NE(shown.f.window.appended.find("ZLib extension (based on zlib " ZLIB_VERSION
                                          "): deflate, inflate, zread, zwrite\n"),
            std::string::npos)
      << shown.f.window.appended;
  ZlibHost hidden;
  EXPECT_EQ(hidden.f.window.appended.find("ZLib extension"), std::string::npos) << hidden.f.window.appended;
  // Loaded all the same.
  EXPECT_EQ(hidden.out("v = class(deflate('x'))"), hidden.out("v = 'char'"));
}

TEST(ZlibExtension, InMemoryRoundTripsAndTheBytesOfEachClass) {
  ZlibHost h;
  const struct {
    const char* line;
    const char* same;
  } cases[] = {
      {"y = inflate(deflate(uint8([0 1 2 255 128]))); v = {class(y), size(y), double(y)}",
       "v = {'uint8', [1 5], [0 1 2 255 128]}"},
      {"y = inflate(deflate('a text, a text, a text')); v = {class(y), y}", "v = {'char', 'a text, a text, a text'}"},
      {"v = class(deflate('abc'))", "v = 'char'"},
      {"v = class(deflate([1 2 3]))", "v = 'uint8'"},
      // Doubles go through int to their low byte: 300 is 44; NaN 0; the
      // infinities and values beyond the int range saturate.
      {"v = inflate(deflate([1 2 300])) === uint8([1 2 44])", "v = true"},
      {"v = inflate(deflate([-1 NaN Inf -Inf 3.9 -3.9 1e10])) === uint8([255 0 255 0 3 253 255])", "v = true"},
      // Only the real part of complex data; the low byte of wider elements.
      {"v = inflate(deflate([1+2i 3])) === uint8([1 3])", "v = true"},
      {"v = inflate(deflate(int16([263 -1]))) === uint8([7 255])", "v = true"},
      {"v = inflate(deflate(uint32([65536+513 7]))) === uint8([1 7])", "v = true"},
      {"v = inflate(deflate(int64([-2 9]))) === uint8([254 9])", "v = true"},
      {"v = inflate(deflate([true false true])) === uint8([1 0 1])", "v = true"},
      {"v = inflate(deflate(char(321)))", "v = 'A'"},
      // Shapes do not survive: the result is a row.
      {"v = size(inflate(deflate(uint8([1 2; 3 4]))))", "v = [1 4]"},
      // The argument's bytes are narrowed in its own storage, not in the
      // variable that was passed.
      {"x = [1 2 300]; d = deflate(x); v = x", "v = [1 2 300]"},
      // Empty data make a stream of their own.
      {"y = inflate(deflate(uint8([]))); v = {class(y), isempty(y)}", "v = {'uint8', true}"},
      {"y = inflate(deflate('')); v = {class(y), isempty(y)}", "v = {'char', true}"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.out(c.line), h.out(c.same)) << c.line;
  // The group is one that sandboxed code may call.
  EXPECT_EQ(h.out("sandbox('disp(inflate(deflate(''sandboxed'')))')"), "sandboxed\n");
}

TEST(ZlibExtension, ArgumentErrorsAndTheLibrarysOwnIdentifiers) {
  ZlibHost h;
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"inflate(uint8([1 2 3]))", "Cannot uncompress data\n"},
      {"inflate('')", "Cannot uncompress data\n"},
      {"deflate({1})", "Wrong type 'deflate'\n"},
      {"inflate(single(1))", "Wrong type 'inflate'\n"},
      {"zwrite(1, 'ab')", "Wrong type 'zwrite'\n"},
      {"zwrite(1, [1 2])", "Wrong type 'zwrite'\n"},
      {"zwrite(1.5, uint8(1))", "Wrong type 'zwrite'\n"},
      {"zread('a')", "Wrong type 'zread'\n"},
      {"zread(3, 1.5)", "Wrong type 'zread'\n"},
      {"zwrite(99, uint8([1 2]))", "Bad file ID 'zwrite'\n"},
      {"zread(99)", "Bad file ID 'zread'\n"},
      {"deflate(1, 2)", "Wrong number of input arguments (2) for function 'deflate'\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.out(c.line), c.error) << c.line;
  EXPECT_EQ(h.out("try, inflate(uint8([120 156 1 2])); catch, [m, id] = lasterr; disp(id), disp(m), end"),
            "zlib:uncompress\nCannot uncompress data\n");
}

// Streams of Python's zlib, made with every level, strategy, a small window
// and many flushed blocks, inflated by inflate (from the bytes fread gives:
// doubles) and by zread (from the file, all of it consumed); then deflate and
// zwrite write streams of the same data, which Python inflates.
TEST(ZlibExtension, StreamsOfPythonsZlibBothWays) {
  ZlibHost h;
  std::string output;
  ASSERT_TRUE(h.peer("write", &output)) << output;
  const char* names[] = {"text", "random", "zeros", "empty", "one"};
  const char* kinds[] = {"level0", "level1", "level6", "level9", "huffman", "rle", "fixed", "smallwindow", "blocks"};
  for (const char* name : names) {
    ASSERT_EQ(h.out(h.load("d", std::string(name) + ".bin")), "") << name;
    for (const char* kind : kinds) {
      const std::string stream = std::string(name) + "_" + kind + ".z";
      const std::string line = h.open("f", stream) + " z = fread(f)'; fclose(f); " + h.open("g", stream) +
                               " [y, c] = zread(g); fclose(g); v = {inflate(z) === d, y === d, c == length(z)}";
      EXPECT_EQ(h.out(line), h.out("v = {true, true, true}")) << stream;
    }
    const std::string write = h.open("f", std::string("orv_") + name + ".z", "w") + " fwrite(f, deflate(d)); fclose(f); " +
                              h.open("g", std::string("orv_") + name + ".zw", "w") +
                              " k = zwrite(g, d); fclose(g); " + h.load("w", std::string("orv_") + name + ".zw") +
                              " v = k == length(w)";
    EXPECT_EQ(h.out(write), h.out("v = true")) << name;
  }
  EXPECT_TRUE(h.peer("check", &output)) << output;
  EXPECT_NE(output.find("10 passed, 0 failed"), std::string::npos) << output;
}

// zwrite then zread through a file: the limit, consumed, the bytes behind a
// stream, and inputs that are not whole zlib streams.
TEST(ZlibExtension, ReadingStreamsFromAFile) {
  ZlibHost h;
  std::string output;
  ASSERT_TRUE(h.peer("write", &output)) << output;
  ASSERT_EQ(h.out(h.load("t", "text.bin") + " " + h.load("s", "trailing.z")), "");
  const struct {
    const char* line;
    const char* same;
  } cases[] = {
      // A stream written behind a header, read back with its length as the
      // limit: consumed is that length, and the bytes behind it stay unread.
      {"x = uint8(mod((1:5000) .^ 2, 256)); f = fopen('@/a.z', 'w'); fwrite(f, 'HEAD'); k = zwrite(f, x); "
       "fwrite(f, 'TAIL'); fclose(f); f = fopen('@/a.z'); h = fread(f, 4)'; [y, c] = zread(f, k); r = fread(f)'; "
       "fclose(f); v = {char(h), y === x, c == k, char(r)}",
       "v = {'HEAD', true, true, 'TAIL'}"},
      // Without a limit the reading ends with the stream: consumed counts
      // the stream's bytes only, those behind it were fetched with it.
      {"f = fopen('@/trailing.z'); [y, c] = zread(f); try, r = fread(f)'; catch, r = 'none'; end, fclose(f); "
       "v = {y === t, c, r}",
       "v = {true, length(s) - 14, 'none'}"},
      {"f = fopen('@/trailing.z'); [y, c] = zread(f, 100000); fclose(f); v = {y === t, c}",
       "v = {true, length(s) - 14}"},
      // zread(fd, 0) reads nothing; an empty file answers an empty array.
      {"f = fopen('@/trailing.z'); [y, c] = zread(f, 0); r = fread(f)'; fclose(f); "
       "v = {class(y), isempty(y), c, r === double(s)}",
       "v = {'uint8', true, 0, true}"},
      {"f = fopen('@/e.z', 'w'); fclose(f); f = fopen('@/e.z'); [y, c] = zread(f); fclose(f); "
       "v = {class(y), isempty(y), c}",
       "v = {'uint8', true, 0}"},
      // zwrite of no data writes the stream of no data; as a statement it
      // answers nothing.
      {"f = fopen('@/n.z', 'w'); k = zwrite(f, uint8([])); fclose(f); f = fopen('@/n.z'); y = zread(f); fclose(f); "
       "v = {k, isempty(y)}",
       "v = {8, true}"},
      {"f = fopen('@/n.z', 'w'); zwrite(f, logical([1 0])); fclose(f); f = fopen('@/n.z'); y = zread(f); "
       "fclose(f); v = y",
       "v = uint8([1 0])"},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    for (size_t at; (at = line.find("'@/")) != std::string::npos;) line.replace(at, 3, "'" + h.dir + "/");
    EXPECT_EQ(h.out(line), h.out(c.same)) << c.line;
  }
  // Inputs that are not a whole zlib stream fail in both built-ins: a limit
  // that cuts the stream, files cut short, a wrong check sum, a stream that
  // needs a dictionary, raw deflate and gzip framing.
  const struct {
    const char* file;
    int limit;
  } bad[] = {{"trailing.z", 20}, {"cut.z", -1},  {"cutcheck.z", -1}, {"badcheck.z", -1},
             {"dictionary.z", -1}, {"raw.z", -1}, {"gzip.z", -1}};
  for (const auto& b : bad) {
    const std::string limit = b.limit >= 0 ? ", " + std::to_string(b.limit) : "";
    EXPECT_EQ(h.out(h.open("f", b.file) + " y = zread(f" + limit + ");"), "Unknown error 'zread'\n") << b.file;
    h.out("fclose(f);");
    if (b.limit < 0) {
      EXPECT_EQ(h.out(h.load("z", b.file) + " inflate(z)"), "Cannot uncompress data\n") << b.file;
    }
  }
}

// A small engine: results that do not fit in the free data space fail with
// the library's errors, and zwrite writes a stream larger than that space
// in several pieces.
TEST(ZlibExtension, ResultsBeyondTheFreeDataSpace) {
  ZlibHost h("1");
  std::string output;
  ASSERT_TRUE(h.peer("write", &output)) << output;
  // Ten million bytes from a stream of ten thousand.
  EXPECT_EQ(h.out(h.load("z", "huge.z") + " inflate(z)"), "Cannot uncompress data\n");
  EXPECT_EQ(h.out(h.open("f", "huge.z") + " y = zread(f);"), "Unknown error 'zread'\n");
  h.out("fclose(f);");
  // Bytes that do not compress, as many as the free space holds once.
  const std::string random =
      "r = zeros(1, 90000, 'uint8'); for k = 1:1000:90000, r(k:k+999) = uint8(floor(rand(1, 1000) * 256)); end";
  EXPECT_EQ(h.out(random), "");
  EXPECT_EQ(h.out("try, deflate(r); catch, [m, id] = lasterr; disp(id), disp(m), end"),
            "zlib:compress\nCannot compress data\n");
  // The stream is larger than the free space was (deflate could not hold it):
  // zwrite wrote it in pieces, and with r cleared zread has the room.
  EXPECT_EQ(h.out(h.open("g", "big.zw", "w") + " n = zwrite(g, r); fclose(g); a = 0; for k = 1:1000:90000, "
                  "a = a + sum(double(r(k:k+999)) .* (k:k+999)); end, clear r, " + h.open("g", "big.zw") +
                  " [r, c] = zread(g); fclose(g); b = 0; for k = 1:1000:90000, "
                  "b = b + sum(double(r(k:k+999)) .* (k:k+999)); end, v = {n > 90000, c == n, length(r), a == b}"),
            h.out("v = {true, true, 90000, true}"));
}

// Mutated streams (a byte changed, a run of bytes replaced, the stream cut
// anywhere) fail with the library's error or, rarely, still decode; never
// anything else. Run under the sanitizer build, this is the check that no
// input reads or writes outside its buffers.
TEST(ZlibExtension, MutatedStreamsFailCleanly) {
  ZlibHost h;
  const char* mutate =
      "n = length(y); m = mod(k, 3); if m == 0, p = floor(rand * n) + 1; "
      "y(p) = bitxor(y(p), uint8(floor(rand * 255) + 1)); elseif m == 1, y = y(1:floor(rand * n)); "
      "else, p = floor(rand * n) + 1; q = min(n, p + floor(rand * 8)); "
      "y(p:q) = uint8(floor(rand(1, q - p + 1) * 256)); end,";
  const std::string memory = std::string("s = deflate(uint8(mod((1:3000) .* (1:3000), 251))); bad = 0; failed = 0; ") +
                             "for k = 1:3000, y = s; " + mutate +
                             " try, z = inflate(y); catch, failed = failed + 1; [msg, id] = lasterr; "
                             "if ~strcmp(id, 'zlib:uncompress'), bad = bad + 1; end, end, end, v = {bad, failed > 2900}";
  EXPECT_EQ(h.out(memory), h.out("v = {0, true}"));
  const std::string file = h.file("m.z");
  const std::string stream = std::string("bad = 0; failed = 0; for k = 1:600, y = s; ") + mutate + " f = fopen('" +
                             file + "', 'w'); fwrite(f, y); fclose(f); f = fopen('" + file +
                             "'); try, z = zread(f); catch, failed = failed + 1; [msg, id] = lasterr; "
                             "if ~strcmp(id, 'ORV:unknown'), bad = bad + 1; end, end, fclose(f); end, "
                             "v = {bad, failed > 580}";
  EXPECT_EQ(h.out(stream), h.out("v = {0, true}"));
}

}  // namespace
