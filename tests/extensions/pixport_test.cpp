// The Pixport extension as a user meets it: OrvPad's start-up loads it from
// the ORVExt folder beside the program, and typed lines call imageread,
// imagewrite and imageset. ImageMagick is the other side: it writes the
// images that imageread reads (every colour type, bit depth and interlacing
// of PNG, baseline and progressive JPEG) and reads the ones imagewrite
// writes; the tests that need it say so and pass without it. Hostile files
// (mutated, truncated, with huge dimensions) must give errors and nothing
// else, which the sanitizer build checks.
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>  // before jpeglib.h
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "engine/builtin.h"
#include "tests/extensions/run_command.h"
#include "tests/host/host_fixture.h"

namespace {

bool haveImageMagick() { return fileExists("/usr/bin/convert") && fileExists("/usr/bin/identify"); }

// A host whose ORVExt folder holds the Pixport library.
struct PixHost {
  HostFixture f;
  std::string dir;

  explicit PixHost(bool banners = false) {
    const std::string ext = f.path("ORVExt");
    EXPECT_EQ(::mkdir(ext.c_str(), 0755), 0);
    EXPECT_EQ(::symlink(ORV_PIXPORT_LIBRARY, (ext + "/pixport.so").c_str()), 0);
    dir = f.path("files");
    EXPECT_EQ(::mkdir(dir.c_str(), 0755), 0);
    f.setting("hideextmsg", banners ? "0" : "1");
    f.start();
  }
  // The output of one typed line; "@/" in it stands for the test's folder.
  std::string out(std::string line) {
    for (size_t at; (at = line.find("@/")) != std::string::npos;) line.replace(at, 2, dir + "/");
    f.takeOutput();
    f.type(line);
    return f.takeOutput();
  }
  std::string file(const std::string& name) const { return dir + "/" + name; }
  // The command's output, or a failure naming it.
  bool run(const std::string& command, std::string* output) const {
    return runCommand("cd " + dir + " && " + command, output) == 0;
  }
};

// ORV text that reads the image `name` into A and sets v to its samples in
// the order of ImageMagick's raw files (pixel by pixel, row by row; x(:)
// runs along the rows).
std::string readSamples(const std::string& name) {
  return "f = fopen('@/" + name + "'); A = imageread(f); fclose(f); v = []; "
         "for k = 1:size(A, 3), p = double(A(:, :, k)); v = [v; p(:)']; end, v = v'; v = v(:)';";
}

// ...and r to the bytes of the raw file `raw` (16-bit samples most
// significant byte first when wide).
std::string readRaw(const std::string& raw, bool wide) {
  return " g = fopen('@/" + raw + "'); r = fread(g)'; fclose(g);" +
         std::string(wide ? " r = r(1:2:end) * 256 + r(2:2:end);" : "");
}

TEST(PixportExtension, BannerNamesTheLibrariesOfThisBuild) {
  PixHost shown(true);
  char jpeg[64];
  std::snprintf(jpeg, sizeof jpeg, "libjpeg-turbo %d.%d.%d, jpeglib 6b", LIBJPEG_TURBO_VERSION_NUMBER / 1000000,
                LIBJPEG_TURBO_VERSION_NUMBER / 1000 % 1000, LIBJPEG_TURBO_VERSION_NUMBER % 1000);
  const std::string banner = std::string("Pixport extension: imageread, imagewrite, imageset\n PNG support is based on libpng ") +
                             PNG_LIBPNG_VER_STRING + " and zlib " + ZLIB_VERSION +
                             ", JPEG on the work of the Independent JPEG Group (" + jpeg + ")\n";
  EXPECT_NE(shown.f.window.appended.find(banner), std::string::npos) << shown.f.window.appended;
  PixHost hidden;
  EXPECT_EQ(hidden.f.window.appended.find("Pixport"), std::string::npos) << hidden.f.window.appended;
}

// imagewrite then imageread, and the options.
TEST(PixportExtension, WrittenImagesReadBack) {
  PixHost h;
  const struct {
    const char* line;
    const char* same;
  } cases[] = {
      {"f = fopen('@/z.png', 'w'); imagewrite(f, zeros(2, 3)); fclose(f); f = fopen('@/z.png'); A = imageread(f); "
       "fclose(f); v = {class(A), size(A), double(A)}",
       "v = {'uint8', [2 3], zeros(2, 3)}"},
      // Doubles: below 0 is 0, above 1 255, else x * 255 truncated; NaN 0.
      {"f = fopen('@/c.png', 'w'); imagewrite(f, [0.5 1 1.5 -0.2 NaN 0.999]); fclose(f); f = fopen('@/c.png'); "
       "A = imageread(f); fclose(f); v = double(A)",
       "v = [127 255 255 0 0 254]"},
      {"B = reshape((0:29) / 29, [2 5 3]); f = fopen('@/rgb.png', 'w'); imagewrite(f, B); fclose(f); "
       "f = fopen('@/rgb.png'); A = imageread(f); fclose(f); v = {class(A), size(A), double(A) === floor(B * 255)}",
       "v = {'uint8', [2 5 3], true}"},
      {"B = uint16([0 258 65535; 1 40000 7]); f = fopen('@/w.png', 'w'); imagewrite(f, B); fclose(f); "
       "f = fopen('@/w.png'); A = imageread(f); fclose(f); v = {class(A), A === B}",
       "v = {'uint16', true}"},
      {"B = uint16(reshape(1000 * (1:18), [2 3 3])); f = fopen('@/w3.png', 'w'); imagewrite(f, B); fclose(f); "
       "f = fopen('@/w3.png'); A = imageread(f); fclose(f); v = {class(A), A === B}",
       "v = {'uint16', true}"},
      {"B = logical([1 0 1; 0 1 1]); f = fopen('@/l.png', 'w'); imagewrite(f, B); fclose(f); "
       "f = fopen('@/l.png'); A = imageread(f); fclose(f); v = double(A)",
       "v = [1 0 1; 0 1 1]"},
      // JPEG at quality 100: the rows in their order, within JPEG's loss.
      {"B = uint8(cat(3, [20 30 40 50 60; 200 210 220 230 240], [25 35 45 55 65; 190 200 210 220 230], "
       "[30 40 50 60 70; 180 190 200 210 220])); f = fopen('@/q.jpg', 'w'); "
       "imagewrite(f, B, imageset('Type', 'JPG', 'Quality', 100)); fclose(f); f = fopen('@/q.jpg'); "
       "A = imageread(f); fclose(f); v = {class(A), size(A), max(abs(double(A(:)) - double(B(:)))) < 16}",
       "v = {'uint8', [2 5 3], true}"},
      {"B = uint8(kron([0 255; 255 0], ones(8))); f = fopen('@/g.jpg', 'w'); "
       "imagewrite(f, B, imageset('Type', 'jpeg', 'Progressive', true)); fclose(f); f = fopen('@/g.jpg'); "
       "A = imageread(f); fclose(f); v = {class(A), size(A), max(abs(double(A(:)) - double(B(:)))) < 40}",
       "v = {'uint8', [16 16], true}"},
      {"o = imageset(); v = {o.Type, o.Quality, o.Progressive}", "v = {'png', 80, false}"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.out(c.line), h.out(c.same)) << c.line;
  // The first bytes tell the formats apart.
  EXPECT_EQ(readWholeFile(h.file("q.jpg")).substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(readWholeFile(h.file("z.png")).substr(1, 3), "PNG");
}

TEST(PixportExtension, ArgumentErrors) {
  PixHost h;
  writeWholeFile(h.file("empty"), "");
  writeWholeFile(h.file("text"), "neither a PNG nor a JPEG file");
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"imageread(1.5)", "Wrong type 'imageread'\n"},
      {"imageread('a')", "Wrong type 'imageread'\n"},
      {"imageread(99)", "Bad file ID 'imageread'\n"},
      {"f = fopen('@/empty'); imageread(f)", "End of file 'imageread'\n"},
      // Not an image: the JPEG decoder refuses it.
      {"f = fopen('@/text'); imageread(f)", "Not enough memory 'imageread'\n"},
      {"imagewrite(1.5, zeros(2))", "Bad argument 'imagewrite'\n"},
      {"imagewrite(1, zeros(2, 3, 2))", "Bad size 'imagewrite'\n"},
      {"imagewrite(1, zeros(2, 3, 4))", "Bad size 'imagewrite'\n"},
      {"imagewrite(1, zeros(2, 3, 0))", "Bad size 'imagewrite'\n"},
      {"imagewrite(1, zeros(2, 2, 3, 2))", "Bad size 'imagewrite'\n"},
      {"imagewrite(1, zeros(0, 3))", "Bad size 'imagewrite'\n"},
      {"imagewrite(1, int8([1 2]))", "Wrong type 'imagewrite'\n"},
      {"imagewrite(1, uint32([1 2]))", "Wrong type 'imagewrite'\n"},
      {"imagewrite(1, uint16([1 2]), imageset('Type', 'jpg'))", "Wrong type 'imagewrite'\n"},
      {"imagewrite(1, {1})", "Wrong type 'imagewrite'\n"},
      {"imagewrite(1, zeros(2), imageset('Type', 'bmp'))", "Unknown option 'imagewrite'\n"},
      {"imagewrite(99, zeros(2))", "Bad file ID 'imagewrite'\n"},
      {"imagewrite(99, zeros(2), imageset('Type', 'jpeg'))", "Bad file ID 'imagewrite'\n"},
      {"imageset('Colour', 1)", "Unknown option 'imageset'\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.out(c.line), c.error) << c.line;
}

// Images written by ImageMagick, read by imageread and compared with
// ImageMagick's own raw samples of them.
TEST(PixportExtension, ImagesOfImageMagickRead) {
  if (!haveImageMagick()) GTEST_SKIP() << "ImageMagick (convert, identify) is not installed";
  PixHost h;
  std::string output;
  // A small picture with every colour: a gradient with a circle.
  ASSERT_TRUE(h.run("convert -size 13x7 gradient:red-blue -fill '#40c080' -draw 'circle 6,3 6,6' src.png", &output))
      << output;
  const struct {
    const char* make;  // the image, from src.png
    const char* file;
    const char* raw;   // ImageMagick's samples of it
    const char* shape;
    bool wide;
    int tolerance;
  } cases[] = {
      {"convert src.png PNG24:a.png", "a.png", "rgb", "[7 13 3]", false, 0},
      {"convert src.png -alpha set -channel A -evaluate set 50% +channel PNG32:a.png", "a.png", "rgb", "[7 13 3]",
       false, 0},
      {"convert src.png -colorspace Gray PNG8:a.png", "a.png", "rgb", "[7 13 3]", false, 0},
      {"convert src.png -colorspace Gray -depth 8 a.png", "a.png", "gray", "[7 13]", false, 0},
      {"convert src.png -colors 5 PNG8:a.png", "a.png", "rgb", "[7 13 3]", false, 0},
      {"convert src.png -colorspace Gray -depth 1 a.png", "a.png", "gray", "[7 13]", false, 0},
      {"convert src.png -colorspace Gray -depth 4 a.png", "a.png", "gray", "[7 13]", false, 0},
      {"convert src.png -depth 16 PNG48:a.png", "a.png", "rgb", "[7 13 3]", true, 0},
      {"convert src.png -colorspace Gray -depth 16 a.png", "a.png", "gray", "[7 13]", true, 0},
      {"convert src.png -interlace PNG PNG24:a.png", "a.png", "rgb", "[7 13 3]", false, 0},
      {"convert src.png -quality 90 a.jpg", "a.jpg", "rgb", "[7 13 3]", false, 3},
      {"convert src.png -colorspace Gray -quality 90 a.jpg", "a.jpg", "gray", "[7 13]", false, 3},
      {"convert src.png -interlace JPEG -quality 90 a.jpg", "a.jpg", "rgb", "[7 13 3]", false, 3},
  };
  for (const auto& c : cases) {
    const std::string raw = std::string(c.raw) + ":a.raw";
    ASSERT_TRUE(h.run(std::string(c.make) + " && convert " + c.file + " -alpha off -depth " +
                          (c.wide ? "16 -endian MSB " : "8 ") + raw,
                      &output))
        << c.make << "\n"
        << output;
    const std::string line = readSamples(c.file) + readRaw("a.raw", c.wide) +
                             " v = {class(A), size(A), max(abs(v - r)) <= " + std::to_string(c.tolerance) + "}";
    EXPECT_EQ(h.out(line), h.out(std::string("v = {'") + (c.wide ? "uint16" : "uint8") + "', " + c.shape + ", true}"))
        << c.make;
  }
}

// Images written by imagewrite, read by ImageMagick: the format it sees and
// its raw samples.
TEST(PixportExtension, ImagesReadByImageMagick) {
  if (!haveImageMagick()) GTEST_SKIP() << "ImageMagick (convert, identify) is not installed";
  PixHost h;
  // Samples of a 6 x 9 picture, and e their bytes in ImageMagick's raw order.
  ASSERT_EQ(h.out("x = ones(6, 1) * (0:8); y = (0:5)' * ones(1, 9); R = (x + 9 * y) / 53; G = 1 - R; B = x / 8 * 0.75;"), "");
  const struct {
    const char* image;  // ORV expression
    const char* options;
    const char* file;
    const char* identify;  // %m %w %h %z, then the interlace
    const char* raw;
    bool wide;
    int tolerance;
  } cases[] = {
      {"R", "imageset()", "g.png", "PNG 9 6 8 PNG", "gray", false, 0},
      {"cat(3, R, G, B)", "imageset()", "c.png", "PNG 9 6 8 PNG", "rgb", false, 0},
      {"uint8(floor(255 * cat(3, R, G, B)))", "imageset()", "u.png", "PNG 9 6 8 PNG", "rgb", false, 0},
      {"uint16(floor(65535 * cat(3, R, G, B)))", "imageset()", "w.png", "PNG 9 6 16 PNG", "rgb", true, 0},
      {"uint16(floor(65535 * R))", "imageset()", "wg.png", "PNG 9 6 16 PNG", "gray", true, 0},
      // Colour JPEG halves the chroma resolution: a looser bound, still far
      // below what swapped pages or rows would give.
      {"cat(3, R, G, B)", "imageset('Type', 'jpeg', 'Quality', 95)", "c.jpg", "JPEG 9 6 8 None", "rgb", false, 40},
      {"uint8(floor(255 * R))", "imageset('Type', 'jpg', 'Quality', 95)", "g.jpg", "JPEG 9 6 8 None", "gray", false,
       12},
      {"cat(3, R, G, B)", "imageset('Type', 'jpeg', 'Quality', 95, 'Progressive', 1)", "p.jpg", "JPEG 9 6 8 JPEG",
       "rgb", false, 40},
  };
  for (const auto& c : cases) {
    // The expected samples in raw order, as bytes.
    const std::string line =
        std::string("I = ") + c.image + "; f = fopen('@/" + c.file + "', 'w'); imagewrite(f, I, " + c.options +
        "); fclose(f); if isa(I, 'double'), I = floor(255 * I); end, v = []; for k = 1:size(I, 3), "
        "p = double(I(:, :, k)); v = [v; p(:)']; end, v = v'; v = v(:)'; " +
        (c.wide ? "v = [floor(v / 256); mod(v, 256)]; v = v'; v = v(:)'; " : "") +
        "g = fopen('@/e.raw', 'w'); fwrite(g, uint8(v)); fclose(g);";
    ASSERT_EQ(h.out(line), "") << c.file;
    std::string output;
    ASSERT_TRUE(h.run(std::string("identify -format '%m %w %h %z %[interlace]' ") + c.file, &output)) << output;
    EXPECT_EQ(output, c.identify) << c.file;
    ASSERT_TRUE(h.run(std::string("convert ") + c.file + " -depth " + (c.wide ? "16 -endian MSB " : "8 ") + c.raw +
                          ":m.raw",
                      &output))
        << output;
    const std::string mine = readWholeFile(h.file("e.raw")), theirs = readWholeFile(h.file("m.raw"));
    ASSERT_EQ(mine.size(), theirs.size()) << c.file;
    int worst = 0;
    for (size_t i = 0; i < mine.size(); ++i) worst = std::max(worst, std::abs(int(uint8_t(mine[i])) - int(uint8_t(theirs[i]))));
    EXPECT_LE(worst, c.tolerance) << c.file;
  }
}

// A descriptor that answers one byte a call (as a socket or a serial port
// may); once its bytes run out it answers no bytes, or "no data yet". A PNG
// read through it has its pixels exact; a PNG cut short fails instead of
// decoding bytes that never came: no bytes is the end of the data, and a
// wait cannot be resumed inside the decoder, so it is a read error (not a
// request to run imageread again, whose argument is gone).
std::string gTrickle;
size_t gTrickleAt = 0;
int32_t gTrickleEnd = 0;  // the answer once the bytes run out
constexpr int32_t kTrickleFd = 5000;

int32_t trickleRead(EngineContext*, int32_t fd, char* buffer, int32_t length, int32_t* count, EntryData) {
  if (fd != kTrickleFd) return ORV_ST_BAD_FILE_ID;
  *count = 0;
  if (gTrickleAt >= gTrickle.size() || length <= 0) return gTrickleEnd;
  buffer[0] = gTrickle[gTrickleAt++];
  *count = 1;
  return 0;
}

const BuiltinEntry kTrickleTable[] = {
    ORV_HOOK_ROW("+read", read, &trickleRead, 0),
    ORV_END_ROW,
};

TEST(PixportExtension, ShortReadsAreFilledAndAWaitFails) {
  PixHost h;
  ASSERT_EQ(registerFunctionTable(h.f.host->engine, kTrickleTable, true), 0);
  ASSERT_EQ(h.out("B = uint8(reshape(mod((1:60) * 53, 256), [4 5 3])); f = fopen('@/t.png', 'w'); imagewrite(f, B); "
                  "fclose(f); f = fopen('@/t.jpg', 'w'); imagewrite(f, B, imageset('Type', 'jpg')); fclose(f);"),
            "");
  gTrickle = readWholeFile(h.file("t.png"));
  gTrickleAt = 0;
  EXPECT_EQ(h.out("A = imageread(5000); v = A === B"), h.out("v = true"));
  gTrickle = readWholeFile(h.file("t.jpg"));
  gTrickleAt = 0;
  EXPECT_EQ(h.out("A = imageread(5000); f = fopen('@/t.jpg'); J = imageread(f); fclose(f); v = A === J"),
            h.out("v = true"));
  // Cut short: the rest never comes.
  gTrickle = readWholeFile(h.file("t.png")).substr(0, 60);
  for (const int32_t end : {0, int32_t(ORV_ST_RETRY_LATER), int32_t(ORV_ST_EOF)}) {
    gTrickleAt = 0;
    gTrickleEnd = end;
    EXPECT_EQ(h.out("x = 7; imageread(5000)"),
              end == ORV_ST_RETRY_LATER ? "Read/write error 'imageread'\n" : "End of file 'imageread'\n");
    EXPECT_EQ(h.out("v = {x, 8}"), h.out("v = {7, 8}"));
  }
}

// ---------------------------------------------------------------------------
// Hostile files

// PNG's CRC-32 of n bytes.
uint32_t crcOf(const std::string& bytes, size_t at, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= uint8_t(bytes[at + i]);
    for (int b = 0; b < 8; ++b) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

void putBig32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = char(v >> (24 - 8 * i));
}
uint32_t big32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | uint8_t(s[at + i]);
  return v;
}

// The CRC of every whole chunk made right again, so that a mutation reaches
// the decoder behind the checksum.
void fixPngCrcs(std::string* s) {
  for (size_t at = 8; at + 12 <= s->size();) {
    const uint32_t n = big32(*s, at);
    if (n > s->size() - at - 12) break;
    putBig32(s, at + 8 + n, crcOf(*s, at + 4, n + 4));
    at += 12 + n;
  }
}

// Ends with "ok": every file answered, with a value or with an error.
std::string readEach(PixHost& h, int n) {
  return h.out("for k = 0:" + std::to_string(n - 1) + ", f = fopen(sprintf('@/m%d', k)); try, A = imageread(f); "
               "catch, end, fclose(f); end, disp('ok')");
}

TEST(PixportExtension, HostileFilesGiveErrors) {
  PixHost h;
  ASSERT_EQ(h.out("x = ones(15, 1) * (0:20); y = (0:14)' * ones(1, 21); R = mod(x .* y, 17) / 16; C = cat(3, R, 1 - R, R .^ 2); "
                  "f = fopen('@/s0', 'w'); imagewrite(f, R); fclose(f); f = fopen('@/s1', 'w'); imagewrite(f, C); "
                  "fclose(f); f = fopen('@/s2', 'w'); imagewrite(f, uint16(65535 * C)); fclose(f); "
                  "f = fopen('@/s3', 'w'); imagewrite(f, C, imageset('Type', 'jpg')); fclose(f); "
                  "f = fopen('@/s4', 'w'); imagewrite(f, R, imageset('Type', 'jpg', 'Progressive', 1)); fclose(f);"),
            "");
  std::vector<std::string> seeds;
  for (int i = 0; i < 5; ++i) seeds.push_back(readWholeFile(h.file("s" + std::to_string(i))));

  // Dimensions far beyond the data stack, in valid headers: refused by size
  // before anything of that size is allocated.
  const struct {
    int seed;
    uint32_t width, height;
  } huge[] = {{0, 1000000, 1000000}, {1, 999999, 3}, {2, 1 << 30, 1 << 30}, {0, 0, 5}};
  int n = 0;
  for (const auto& c : huge) {
    std::string s = seeds[size_t(c.seed)];
    putBig32(&s, 16, c.width);
    putBig32(&s, 20, c.height);
    fixPngCrcs(&s);
    writeWholeFile(h.file("m" + std::to_string(n++)), s);
  }
  {
    std::string s = seeds[3];
    const size_t sof = s.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    s[sof + 5] = s[sof + 7] = char(0xFD);  // 65000 x 65000
    s[sof + 6] = s[sof + 8] = char(0xE8);
    writeWholeFile(h.file("m" + std::to_string(n++)), s);
  }
  for (int k = 0; k < n; ++k) {
    const std::string line = "f = fopen('@/m" + std::to_string(k) + "'); try, A = imageread(f); v = 'read'; "
                             "catch, v = lasterr; end, fclose(f); disp(v)";
    const std::string answer = h.out(line);
    EXPECT_TRUE(answer == "Data stack overflow 'imageread'\n" || answer == "Not enough memory 'imageread'\n")
        << k << ": " << answer;
  }

  // Mutations: bytes changed, inserted, removed, the file cut short.
  std::mt19937 random(20261227);
  const int count = 3000;
  for (int k = 0; k < count; ++k) {
    const size_t which = size_t(k) % seeds.size();
    std::string s = seeds[which];
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits && s.size() > 9; ++e) {
      const size_t at = 8 + random() % (s.size() - 8);
      switch (random() % 4) {
        case 0: s[at] = char(random()); break;
        case 1: s[at] = char(uint8_t(s[at]) ^ (1u << (random() % 8))); break;
        case 2: s.insert(at, 1 + random() % 8, char(random())); break;
        default: s.erase(at, 1 + random() % 8); break;
      }
    }
    if (random() % 3 == 0) s.resize(8 + random() % (s.size() - 7));
    if (which < 3 && random() % 4 != 0) fixPngCrcs(&s);
    writeWholeFile(h.file("m" + std::to_string(k)), s);
  }
  EXPECT_EQ(readEach(h, count), "ok\n");
  // Every cut of a small PNG and a small JPEG.
  for (int which : {1, 4}) {
    const std::string& s = seeds[size_t(which)];
    for (size_t k = 0; k < s.size(); ++k) writeWholeFile(h.file("m" + std::to_string(k)), s.substr(0, k));
    EXPECT_EQ(readEach(h, int(s.size())), "ok\n");
  }
}

}  // namespace
