// The Arrpack library in a running engine: its banner, the exact bytes of
// the files it writes, files decoded back into the values they were made
// from, level-4 files, and the errors of both built-ins.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/arrpack/arrpack_fixture.h"
#include "tests/arrpack/mat_builder.h"

namespace {

class Arrpack : public ArrpackEngine {
 protected:
  std::string folder = ::testing::TempDir();

  // The identifier of the error a line raises, "" when it raises none.
  std::string errorOf(const std::string& line) {
    return type("try, " + line + "; catch, [m, id] = lasterr; disp(id), end");
  }
  std::string messageOf(const std::string& line) {
    return type("try, " + line + "; catch, [m, id] = lasterr; disp(m), end");
  }
  // The bytes arrpackencode(fd, s) writes to a file.
  std::string encodedFile(const std::string& name) {
    const std::string path = folder + "/" + name;
    type("fd = fopen('" + path + "', 'w'); arrpackencode(fd, s); fclose(fd);");
    return readFile(path);
  }
  // Decodes a file through a descriptor into r (and skipped).
  std::string decodeFile(const std::string& path, const std::string& extra = "") {
    std::string errors;
    type("fd = fopen('" + path + "', 'r'); [r, skipped] = arrpackdecode(fd" + extra + "); fclose(fd);", &errors);
    return errors;
  }
  std::string pathOf(const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    writeFile(path, bytes);
    return path;
  }
};

TEST_F(Arrpack, InstallsItsTableAndBanner) {
  EXPECT_EQ(loadStatus, 0);
  EXPECT_EQ(banner, "Arrpack extension: arrpackdecode, arrpackencode\n");
}

// The layout of one 2 x 3 double variable, byte for byte.
TEST_F(Arrpack, EncodesALittleEndianLevel5File) {
  type("s.x = [1 2 3; 4 5 6];");
  MatBuilder m;
  m.header("ORV 4.2 MAT-file");
  m.word(14).word(96);                  // miMATRIX and its size
  m.word(6).word(8).word(6).word(0);    // flags: double
  m.word(5).word(8).word(2).word(3);    // two dimensions: no padding
  m.word(65536 + 1).text("x   ");       // small name element, blanks
  m.word(9).word(48);
  for (double v : {1, 4, 2, 5, 3, 6}) m.number(v);
  const std::string file = encodedFile("x.mat");
  EXPECT_EQ(file.size(), 232u);
  EXPECT_EQ(file, m.bytes);
  EXPECT_EQ(file.substr(0, 16), "ORV 4.2 MAT-file");
  EXPECT_EQ(file.substr(16, 108), std::string(108, ' '));
}

TEST_F(Arrpack, EncodesNamesFlagsPaddingAndDimensions) {
  // A 7-character name, a complex field, a logical and a char field, a 3-D
  // array (odd dimension count: zero padding).
  type("s.longnam = 1; s.z = [1+2i, -3i]; s.b = [true false true]; s.t = 'abc'; s.q = int16(zeros(1, 1, 3));");
  MatBuilder m;
  m.header("ORV 4.2 MAT-file");
  m.word(14).word(16 + 16 + 16 + 16);
  m.word(6).word(8).word(6).word(0).word(5).word(8).word(1).word(1);
  m.word(1).word(7).text("longnam ");
  m.word(9).word(8).number(1);
  m.word(14).word(16 + 16 + 8 + 24 + 24);
  m.word(6).word(8).word(6 | 0x800).word(0).word(5).word(8).word(1).word(2);
  m.word(65536 + 1).text("z   ");
  m.word(9).word(16).number(1).number(0);
  m.word(9).word(16).number(2).number(-3);
  m.word(14).word(16 + 16 + 8 + 16);
  m.word(6).word(8).word(6 | 0x200).word(0).word(5).word(8).word(1).word(3);
  m.word(65536 + 1).text("b   ");
  m.word(2).word(3).text(std::string("\1\0\1", 3) + "     ");
  m.word(14).word(16 + 16 + 8 + 16);
  m.word(6).word(8).word(4).word(0).word(5).word(8).word(1).word(3);
  m.word(65536 + 1).text("t   ");
  m.word(4).word(6).text(std::string("a\0b\0c\0", 6) + "  ");
  m.word(14).word(16 + 24 + 8 + 16);
  m.word(6).word(8).word(10).word(0).word(5).word(12).word(1).word(1).word(3).word(0);
  m.word(65536 + 1).text("q   ");
  m.word(3).word(6).text(std::string(6, '\0') + "  ");
  EXPECT_EQ(encodedFile("mixed.mat"), m.bytes);
  // An empty structure is the header alone.
  type("s = struct();");
  EXPECT_EQ(encodedFile("empty.mat").size(), 128u);
}

// arrpackdecode(arrpackencode(s)) gives back every field, from the uint8
// bytes and from the same bytes as a double vector.
TEST_F(Arrpack, DecodesWhatItEncodes) {
  const char* values[] = {
      "[1 2 3; 4 5 6]", "-0.5", "[Inf -Inf 1e-310 -1e300]", "[1+2i 3-4i; 5 6i]", "'text'", "['ab'; 'cd']",
      "[true false; false true]", "int8([-128 127 0])", "uint8([0 255; 1 2])", "int16([-32768; 32767])",
      "uint16([65535 7])", "int32([-2147483648 2147483647])", "uint32([4294967295 0 1])",
      "reshape(1:24, [2 3 4])", "int16(reshape(-5:6, [3 2 2]))", "reshape('abcdefgh', [2 2 2])",
  };
  for (const char* v : values) {
    type(std::string("s = struct(); s.field = ") + v + "; s.second = 7;");
    const std::string expected = type("x = s.field, k = class(x), n = size(x), y = s.second");
    for (const char* source : {"arrpackencode(s)", "double(arrpackencode(s))"}) {
      std::string errors;
      const std::string got =
          type(std::string("r = arrpackdecode(") + source + "); x = r.field, k = class(x), n = size(x), y = r.second",
               &errors);
      EXPECT_EQ(got, expected) << v << " from " << source << "\n" << errors;
    }
  }
}

TEST_F(Arrpack, EncoderErrors) {
  EXPECT_EQ(errorOf("s.a = single(1); arrpackencode(s)"), "ORV:wrongType\n");
  EXPECT_EQ(errorOf("s = struct(); s.c = {1}; arrpackencode(s)"), "ORV:wrongType\n");
  EXPECT_EQ(errorOf("s = struct(); x = arrpackencode(1, s)"), "ORV:tooManyArgout\n");
  EXPECT_EQ(errorOf("s = struct(); arrpackencode(-1, s)"), "ORV:badFileID\n");
  // A file larger than half of the free space.
  EXPECT_EQ(errorOf("s = struct(); s.big = zeros(1, 200000); x = arrpackencode(s)"), "ORV:dataOverflow\n");
}

TEST_F(Arrpack, DecoderArgumentErrors) {
  EXPECT_EQ(errorOf("arrpackdecode(1:100)"), "ORV:badArg\n");
  EXPECT_EQ(errorOf("arrpackdecode(uint16(1:200))"), "ORV:wrongType\n");
  EXPECT_EQ(errorOf("arrpackdecode(struct())"), "ORV:wrongType\n");
  EXPECT_EQ(errorOf("arrpackdecode(uint8(1:200), struct())"), "ORV:wrongType\n");
  // Neither level: no mark, no level-4 type word.
  EXPECT_EQ(errorOf("arrpackdecode(uint8(200 * ones(1, 200)))"), "ORV:badArg\n");
}

// Level-4 files, in both byte orders, with text, complex and every type digit.
TEST_F(Arrpack, DecodesLevel4Files) {
  for (bool big : {false, true}) {
    MatBuilder m(big);
    m.level4(1, 1, 3, false, "t", {'a', 'b', 'c'});
    m.level4(0, 2, 2, true, "z", {1, 3, 2, 4, 10, 30, 20, 40});
    m.level4(10, 1, 2, false, "s", {0.5, -2});
    m.level4(20, 1, 2, false, "i", {-7, 70000});
    m.level4(30, 1, 1, false, "h", {-300});
    m.level4(40, 1, 1, false, "u", {65535});
    m.level4(50, 2, 1, false, "b", {255, 3});
    const std::string path = pathOf(big ? "v4be.mat" : "v4le.mat", m.bytes);
    EXPECT_EQ(decodeFile(path), "") << big;
    EXPECT_EQ(type("t = r.t, k = class(t), z = r.z, s = r.s, i = r.i, h = r.h, u = r.u, b = r.b, skipped"),
              type("t = 'abc', k = 'char', z = [1+10i 2+20i; 3+30i 4+40i], s = [0.5 -2], i = [-7 70000], "
                   "h = -300, u = 65535, b = [255; 3], skipped = false"))
        << big;
  }
}

TEST_F(Arrpack, Level4Refusals) {
  MatBuilder m;
  m.level4(0, 1, 1, false, "a", {1});
  m.level4(0, 1, 1, false, std::string(40, 'n'), {2});
  m.level4(0, 1, 1, false, "c", {3});
  const std::string path = pathOf("longname.mat", m.bytes);
  EXPECT_EQ(decodeFile(path), "Name too long 'arrpackdecode'\n");
  // With skip decoding stops at the long name.
  EXPECT_EQ(decodeFile(path, ", true"), "");
  EXPECT_EQ(type("a = r.a, f = isfield(r, 'c'), skipped"), type("a = 1, f = false, skipped = true"));

  MatBuilder sparse;
  sparse.level4(0, 1, 1, false, "a", {1});
  sparse.level4(2, 1, 3, false, "sp", {1, 1, 5});
  const std::string sparsePath = pathOf("sparse4.mat", sparse.bytes);
  EXPECT_EQ(decodeFile(sparsePath), "Unsupported type in MAT-file v4\n");
  EXPECT_EQ(decodeFile(sparsePath, ", true"), "");
  EXPECT_EQ(type("a = r.a, skipped"), type("a = 1, skipped = true"));

  // A later type word in neither range is refused also with skip.
  MatBuilder other = m;
  other.bytes = MatBuilder().level4(0, 1, 1, false, "a", {1}).bytes + std::string(20, '\x7f');
  const std::string otherPath = pathOf("format4.mat", other.bytes);
  EXPECT_EQ(decodeFile(otherPath, ", true"), "Unsupported number format in MAT-file v4\n");
}

// A level-5 variable of any class, dimensions and data element.
void addVariable(MatBuilder& m, int32_t cls, const std::vector<int32_t>& dims, const std::string& name,
                 int32_t dataType, const std::string& data) {
  const size_t at = m.bytes.size();
  m.word(14).word(0);
  m.word(6).word(8).word(cls).word(0);
  m.word(5).word(4 * int64_t(dims.size()));
  for (int32_t d : dims) m.word(d);
  if (dims.size() % 2) m.word(0);
  m.word(int64_t(name.size()) * 65536 + 1).text(name + std::string(4 - name.size(), ' '));
  m.word(dataType).word(int64_t(data.size())).text(data + std::string((8 - data.size() % 8) % 8, ' '));
  m.patchWord(at + 4, int32_t(m.bytes.size() - at - 8));
}

// Content the decoder refuses between two doubles: the error without skip;
// with skip the doubles are decoded and the second output is true.
TEST_F(Arrpack, Level5UnsupportedContent) {
  const std::string eight(8, '\0');
  const struct {
    int32_t cls;
    std::vector<int32_t> dims;
    int32_t dataType;
    const char* error;
  } cases[] = {
      {5, {1, 1}, 5, "Sparse matrix not supported in MAT-file\n"},
      {16, {1, 1}, 9, "Function not supported in MAT-file\n"},
      {17, {1, 1}, 9, "Opaque type not supported in MAT-file\n"},
      {14, {1, 1}, 12, "64-bit integers not supported in MAT-file\n"},
      {15, {1, 1}, 13, "64-bit integers not supported in MAT-file\n"},
      {1, {1, 1}, 9, "Bad argument 'arrpackdecode'\n"},
      {2, {1, 1}, 9, "Bad argument 'arrpackdecode'\n"},
      {6, std::vector<int32_t>(17, 1), 9, "Bad argument 'arrpackdecode'\n"},
      {0, {1, 1}, 15, "No support for gzip compression in MAT-file\n"},  // a compressed element
  };
  for (const auto& k : cases) {
    MatBuilder m;
    m.header();
    m.level5Double("a", 1);
    if (k.dataType == 15) m.word(15).word(8).text(eight);
    else addVariable(m, k.cls, k.dims, "x", k.dataType, eight);
    m.level5Double("c", 3);
    const std::string path = pathOf("unsupported.mat", m.bytes);
    EXPECT_EQ(decodeFile(path), k.error) << k.cls;
    EXPECT_EQ(decodeFile(path, ", true"), "") << k.cls;
    EXPECT_EQ(type("a = r.a, c = r.c, f = isfield(r, 'x'), skipped"),
              type("a = 1, c = 3, f = false, skipped = true"))
        << k.cls;
  }
  EXPECT_EQ(errorOf("fd = fopen('" + folder + "/unsupported.mat', 'r'); r = arrpackdecode(fd)"),
            "arrpack:notSupported\n");
  type("fclose(fd);");

  // 64-bit data under the double class are converted like the others.
  MatBuilder m;
  m.header();
  MatBuilder data;
  data.raw(uint64_t(-5), 8).raw(7, 8);
  addVariable(m, 6, {1, 2}, "x", 12, data.bytes);
  EXPECT_EQ(decodeFile(pathOf("int64data.mat", m.bytes)), "");
  EXPECT_EQ(type("x = r.x, k = class(x)"), type("x = [-5 7], k = class(x)"));
  // A file cut inside a variable.
  EXPECT_EQ(decodeFile(pathOf("cut.mat", m.bytes.substr(0, m.bytes.size() - 3))), "Bad argument 'arrpackdecode'\n");
}

// Files GNU Octave wrote (tests/arrpack/data/make_octave_files.sh), and
// their big-endian copies: each variable decodes to the value the script
// gave it, single precision as double.
TEST_F(Arrpack, DecodesFilesWrittenByOctave) {
  const struct {
    const char* name;
    const char* value;
  } vars[] = {
      {"d", "[0.5 -1.25 3; 1e-310 -Inf 2^60]"},
      {"w", "[1 2 300; 4 5 6]"},
      // The language's reshape fills rows first: pages [1 3 5; 2 4 6] / 4 and
      // [7 9 11; 8 10 12] / 4, as Octave's reshape(1:12, [2 3 2]) / 4.
      {"e3", "reshape([1 3 5 2 4 6 7 9 11 8 10 12], [2 3 2]) / 4"},
      {"z", "[1+2i, -3.5i; 4, 5-6i]"},
      {"c", "['abc'; 'xyz']"},
      {"l", "logical([1 0; 0 1])"},
      {"i8", "int8([-128 127 5])"},
      {"u8", "uint8([0 255; 7 8])"},
      {"i16", "int16([-32768; 32767])"},
      {"u16", "uint16([65535 1])"},
      {"i32", "int32([-2147483648 2147483647])"},
      {"u32", "uint32([4294967295 3])"},
      {"sgl", "[1.5 -2]"},
      {"a_rather_long_variable_name", "42"},
  };
  for (const char* file : {"octave_v6.mat", "octave_v6_be.mat", "octave_v4.mat", "octave_v4_be.mat"}) {
    const bool level4 = std::strstr(file, "v4") != nullptr;
    EXPECT_EQ(decodeFile(std::string(ORV_ARRPACK_DATA) + "/" + file), "") << file;
    EXPECT_EQ(type("skipped"), type("skipped = false")) << file;
    for (const auto& v : vars) {
      const bool inFile = !level4 || (std::strlen(v.name) == 1 && std::strchr("dwzc", v.name[0]) != nullptr);
      EXPECT_EQ(type(std::string("f = isfield(r, '") + v.name + "')"), inFile ? "f =\ntrue\n" : "f =\nfalse\n")
          << file << " " << v.name;
      if (!inFile) continue;
      EXPECT_EQ(type(std::string("x = r.") + v.name + ", k = class(x)"),
                type(std::string("x = ") + v.value + ", k = class(x)"))
          << file << " " << v.name;
    }
  }
  // A sparse variable is refused, or passed over with skip.
  for (const char* file : {"octave_sparse_v6.mat", "octave_sparse_v6_be.mat"}) {
    const std::string path = std::string(ORV_ARRPACK_DATA) + "/" + file;
    EXPECT_EQ(decodeFile(path), "Sparse matrix not supported in MAT-file\n") << file;
    EXPECT_EQ(decodeFile(path, ", true"), "") << file;
    EXPECT_EQ(type("a = r.a, b = r.b, f = isfield(r, 'sp'), skipped"),
              type("a = 1, b = 2, f = false, skipped = true"))
        << file;
  }
}

// GNU Octave loads a file that arrpackencode wrote, with the same values.
TEST_F(Arrpack, OctaveLoadsWhatItEncodes) {
  if (std::system("command -v octave-cli > /dev/null 2>&1") != 0) GTEST_SKIP() << "octave-cli is not installed";
  type("s = struct(); s.d = [1.5 -2 3; 4 5 6e-300]; s.z = [1+2i; -3i]; s.c = ['ab'; 'cd']; s.l = [true false];"
       "s.i8 = int8([-5 7]); s.u16 = uint16([65535 0]); s.i32 = int32(-2147483648); s.u32 = uint32(4294967295);"
       "s.e3 = reshape(1:8, [2 2 2]); s.name_of_nine = 9; s.i64 = int64(-3);");
  const std::string path = folder + "/for_octave.mat";
  writeFile(path, encodedFile("for_octave.mat"));
  const std::string script =
      "s = load('-mat', '" + path + "'); f = fieldnames(s); "
      "for k = 1:numel(f), v = s.(f{k}); printf('%s %s %s:', f{k}, class(v), mat2str(size(v))); "
      "if ischar(v), printf(' %d', double(v(:))); elseif iscomplex(v), printf(' %.17g%+.17gi', [real(v(:)) imag(v(:))].'); "
      "else printf(' %.17g', double(v(:))); end; printf('\\n'); end";
  const std::string command = "octave-cli --no-gui --quiet --eval \"" + script + "\" 2>/dev/null";
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char b[4096];
    for (size_t n; (n = std::fread(b, 1, sizeof b, p)) > 0;) out.append(b, n);
    ::pclose(p);
  }
  EXPECT_EQ(out,
            "d double [2 3]: 1.5 4 -2 5 3 6.0000000000000005e-300\n"
            "z double [2 1]: 1+2i 0-3i\n"
            "c char [2 2]: 97 99 98 100\n"
            "l logical [1 2]: 1 0\n"
            "i8 int8 [1 2]: -5 7\n"
            "u16 uint16 [1 2]: 65535 0\n"
            "i32 int32 [1 1]: -2147483648\n"
            "u32 uint32 [1 1]: 4294967295\n"
            // Element (r, c, p) is the same: pages [1 2; 3 4] and [5 6; 7 8].
            "e3 double [2 2 2]: 1 3 2 4 5 7 6 8\n"
            "name_of_nine double [1 1]: 9\n"
            "i64 int64 [1 1]: -3\n");
}

}  // namespace
