// The file class through its rows, checked from outside: the bytes that
// land on disk are read back with the C++ library and with od, and files the
// test writes itself are read through the class.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "io/files.h"
#include "tests/engine/engine_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of a file as an independent reader sees them: od's decimal dump.
std::vector<int> odBytes(const fs::path& p) {
  std::vector<int> bytes;
  const std::string command = "od -An -v -tu1 '" + p.string() + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return bytes;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  ::pclose(pipe);
  std::istringstream in(text);
  for (int b; in >> b;) bytes.push_back(b);
  return bytes;
}

void putBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

struct FilesTest : ::testing::Test {
  EngineBlock engine{1 << 20};
  EngineContext* c = engine.ctx;
  fs::path folder;
  void SetUp() override {
    ASSERT_EQ(engine.status, 0);
    setTextEncoding(c, 'u');
    folder = fs::temp_directory_path() / ("orv_files_test_" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    closeAllFiles(c);
    setFilePolicy(0, 0);
    fs::remove_all(folder);
  }
  // fopen(name, mode) as the language calls it: the descriptor, or the status.
  int32_t open(const std::string& name, const char* mode) {
    EXPECT_EQ(pushUtf8Text(c, -1, name.c_str()), 0);  // the characters the user typed
    EXPECT_EQ(pushText(c, -1, mode), 0);
    const int32_t st = fopenBuiltin(c, 2, 1, 0);
    if (st != stOk) {
      dropValues(c, 0, 2);
      return -st;
    }
    double fd = 0;
    EXPECT_EQ(popRealScalar(c, &fd), 0);
    return int32_t(fd);
  }
  std::string path(const char* name) { return (folder / name).string(); }
};

TEST_F(FilesTest, TextModeWritesEveryLineEndAsOneLf) {
  const struct {
    std::string written, stored;
  } cases[] = {
      {std::string("a\nb\r\nc\n\n", 8), "a\nb\nc\n\n"},
      {"x\ry\n\rz", "x\ny\nz"},  // CR alone, and an LF CR pair
      {"\r\r\n\n", "\n\n\n"},    // equal bytes in a row are two line ends
      {"no line end", "no line end"},
  };
  for (const auto& k : cases) {
    const int32_t fd = open(path("t.txt"), "wt");
    ASSERT_GE(fd, kFirstFileId);
    ASSERT_EQ(fileWrite(c, fd, k.written.data(), int32_t(k.written.size()), 0), 0);
    ASSERT_EQ(fileClose(c, fd, 0), 0);
    EXPECT_EQ(fileBytes(path("t.txt")), k.stored) << k.written;
  }
  // Binary mode stores the bytes as they are.
  const int32_t fd = open(path("b.bin"), "w");
  ASSERT_EQ(fileWrite(c, fd, "a\r\nb\r", 5, 0), 0);
  ASSERT_EQ(fileClose(c, fd, 0), 0);
  EXPECT_EQ(fileBytes(path("b.bin")), "a\r\nb\r");
}

// What lands on disk, read back by od: text mode stores every line end as
// one LF; binary mode stores all 256 byte values as they are.
TEST_F(FilesTest, AnIndependentReaderSeesTheStoredBytes) {
  const int32_t fd = open(path("od.txt"), "wt");
  ASSERT_GE(fd, kFirstFileId);
  const std::string text("a\nb\r\nc\rd\n\re\r\r");
  ASSERT_EQ(fileWrite(c, fd, text.data(), int32_t(text.size()), 0), 0);
  ASSERT_EQ(fileClose(c, fd, 0), 0);
  EXPECT_EQ(odBytes(path("od.txt")), (std::vector<int>{'a', 10, 'b', 10, 'c', 10, 'd', 10, 'e', 10, 10}));

  std::string all;
  std::vector<int> values;
  for (int b = 0; b < 256; ++b) {
    all += char(b);
    values.push_back(b);
  }
  const int32_t bin = open(path("od.bin"), "wb");
  ASSERT_GE(bin, kFirstFileId);
  ASSERT_EQ(fileWrite(c, bin, all.data(), int32_t(all.size()), 0), 0);
  ASSERT_EQ(fileClose(c, bin, 0), 0);
  EXPECT_EQ(odBytes(path("od.bin")), values);
}

TEST_F(FilesTest, TextModeReadsCrLfAndCrAsLfAcrossReads) {
  putBytes(path("r.txt"), "x\r\ny\rz\n\r");
  // Read in pieces of every size: the result never depends on where a read
  // ends, also when a CR ends one read and its LF starts the next.
  for (int32_t piece = 1; piece <= 9; ++piece) {
    const int32_t fd = open(path("r.txt"), "rt");
    ASSERT_GE(fd, kFirstFileId);
    std::string got;
    int32_t st = 0;
    for (int guard = 0; guard < 50; ++guard) {
      char buffer[16];
      int32_t count = -1;
      st = fileRead(c, fd, buffer, piece, &count, 0);
      if (st != stOk) break;
      ASSERT_GT(count, 0);
      got.append(buffer, size_t(count));
    }
    EXPECT_EQ(st, stEof) << piece;
    EXPECT_EQ(got, "x\ny\nz\n\n") << piece;
    ASSERT_EQ(fileClose(c, fd, 0), 0);
  }
}

TEST_F(FilesTest, ModesSeeksAndTheTable) {
  putBytes(path("m.bin"), "0123456789");
  // 'r', '' and 'r+' read; 'a' appends; anything else writes anew.
  int32_t fd = open(path("m.bin"), "");
  char buffer[32];
  int32_t count = 0;
  ASSERT_EQ(fileRead(c, fd, buffer, 32, &count, 0), 0);
  EXPECT_EQ(count, 10);
  int32_t value = 0;
  EXPECT_EQ(fileIoControl(c, fd, iocEndOfFile, &value, 0), 0);
  EXPECT_NE(value, 0);
  value = -3;
  EXPECT_EQ(fileIoControl(c, fd, iocSeekEnd, &value, 0), 0);
  EXPECT_EQ(fileIoControl(c, fd, iocTell, &value, 0), 0);
  EXPECT_EQ(value, 7);
  value = -8;
  EXPECT_EQ(fileIoControl(c, fd, iocSeekCurrent, &value, 0), stIoErr);
  EXPECT_EQ(fileWrite(c, fd, "x", 1, 0), stIoErr);  // opened for reading
  EXPECT_EQ(fileIoControl(c, fd, iocFlush, &value, 0), 0);
  EXPECT_EQ(fileIoControl(c, fd, iocPrepareRead, &value, 0), stIllegal);
  ASSERT_EQ(fileClose(c, fd, 0), 0);
  // A closed descriptor, and one outside the block, belong to another device.
  EXPECT_EQ(fileRead(c, fd, buffer, 1, &count, 0), stBadFileID);
  EXPECT_EQ(fileClose(c, 5, 0), stBadFileID);

  fd = open(path("m.bin"), "a");
  ASSERT_EQ(fileWrite(c, fd, "ab", 2, 0), 0);
  ASSERT_EQ(fileClose(c, fd, 0), 0);
  EXPECT_EQ(fileBytes(path("m.bin")), "0123456789ab");
  fd = open(path("m.bin"), "x");
  ASSERT_EQ(fileClose(c, fd, 0), 0);
  EXPECT_EQ(fileBytes(path("m.bin")), "");

  // 32 slots; the 33rd open is refused; -1 closes them all.
  int32_t first = 0;
  for (int32_t i = 0; i < kFileSlots; ++i) {
    const int32_t d = open(path("m.bin"), "r");
    if (i == 0) first = d;
    EXPECT_EQ(d, first + i);
  }
  EXPECT_EQ(open(path("m.bin"), "r"), -stTooManyOpenFiles);
  EXPECT_EQ(fileClose(c, -1, 0), 0);
  EXPECT_EQ(open(path("m.bin"), "r"), first);
  EXPECT_EQ(open(path("missing.txt"), "r"), -1);
}

TEST_F(FilesTest, NonAsciiNamesAreUtf8AndPipeMarksAreDropped) {
  const int32_t fd = open(path("\xce\xa9.txt"), "w");  // the name holds the one character Omega ...
  ASSERT_GE(fd, kFirstFileId);
  ASSERT_EQ(fileClose(c, fd, 0), 0);
  EXPECT_TRUE(fs::exists(folder / u8"\u03a9.txt"));  // ... is the file of that name
  putBytes(path("log"), "L");
  for (const std::string& name : {"|" + path("log"), path("log") + "|"}) {
    const int32_t d = open(name, "r");
    EXPECT_GE(d, kFirstFileId) << name;
    fileClose(c, d, 0);
  }
}

TEST_F(FilesTest, ThePolicyRefusesNamesByLevel) {
  const struct {
    int32_t level;
    const char* name;
    bool pipe;
    int32_t answer;
  } cases[] = {
      {0, "/etc/x", true, 0},        {1, "x", true, stIoErr}, {1, "/x/../y", false, 0},   {2, "/x", false, stIoErr},
      {2, "a/../b", false, stIoErr}, {2, "a/b", false, 0},    {3, "a/b", false, stIoErr}, {3, "ab", false, 0},
      {4, "ab", false, stIoErr},     {5, "/x/..", true, 0},
  };
  for (const auto& k : cases) EXPECT_EQ(checkFilePolicy(k.level, k.name, k.pipe), k.answer) << k.level << k.name;
  // Reading modes follow the read level, the others the write level.
  setFilePolicy(4, 0);
  EXPECT_EQ(open(path("p.txt"), "r"), -stIoErr);
  const int32_t fd = open(path("p.txt"), "w");
  EXPECT_GE(fd, kFirstFileId);
  relaxReadPolicy(true);
  EXPECT_EQ(open("|p.txt", "r"), -stIoErr);  // lowered to 1: a pipe mark is still refused
  relaxReadPolicy(false);
  EXPECT_EQ(open(path("p.txt"), "r"), -stIoErr);
}

}  // namespace
