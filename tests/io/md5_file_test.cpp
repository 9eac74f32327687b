// md5 of a file descriptor through the file device, against md5sum: a file
// past 512 MiB, made sparse by the test (truncate), whose byte count no
// longer fits the 32 bits of a bit count, and the rest of a file after a
// read that took its first bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/builtin.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "io/files.h"
#include "ops/encodings.h"
#include "tests/engine/engine_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string md5sumOf(const std::string& path) {
  std::string out;
  FILE* p = ::popen(("md5sum " + path).c_str(), "r");
  if (!p) return out;
  char buf[128];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out.substr(0, 32);
}

struct Md5FileTest : ::testing::Test {
  EngineBlock engine{8 << 20};
  EngineContext* c = engine.ctx;
  fs::path folder;
  void SetUp() override {
    ASSERT_EQ(engine.status, 0);
    setTextEncoding(c, 'u');
    ASSERT_EQ(registerFunctionTable(c, fileRows(), false), 0);
    folder = fs::temp_directory_path() / ("orv_md5_file_test_" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    closeAllFiles(c);
    fs::remove_all(folder);
  }
  int32_t open(const std::string& name) {
    EXPECT_EQ(pushUtf8Text(c, -1, name.c_str()), 0);
    EXPECT_EQ(pushText(c, -1, "r"), 0);
    EXPECT_EQ(fopenBuiltin(c, 2, 1, 0), 0);
    double fd = 0;
    EXPECT_EQ(popRealScalar(c, &fd), 0);
    return int32_t(fd);
  }
  // md5 of the descriptor: the digest text.
  std::string digest(int32_t fd) {
    EXPECT_EQ(pushRealScalar(c, fd), 0);
    EXPECT_EQ(md5Builtin(c, 1, 1, 0), 0);
    char* text = nullptr;
    int32_t len = 0;
    EXPECT_EQ(toCString(c, 0, &text, &len), 0);
    std::string s(text, size_t(len));
    dropValues(c, 0, 1);
    return s;
  }
};

TEST_F(Md5FileTest, ASparseFileBeyond512MiBHasTheDigestOfMd5sum) {
  const std::string path = (folder / "sparse.bin").string();
  {
    std::ofstream out(path, std::ios::binary);
    out << "head of the file";
  }
  // 512 MiB and a few bytes, mostly a hole, with bytes written at the end.
  const off_t size = (off_t(512) << 20) + 4099;
  ASSERT_EQ(::truncate(path.c_str(), size - 5), 0);
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "tail!";
  }
  ASSERT_EQ(fs::file_size(path), uintmax_t(size));
  const int32_t fd = open(path);
  ASSERT_GE(fd, kFirstFileId);
  EXPECT_EQ(digest(fd), md5sumOf(path));
}

TEST_F(Md5FileTest, TheRestOfAFileAfterAReadIsHashed) {
  const std::string path = (folder / "small.txt").string();
  std::ofstream(path, std::ios::binary) << "0123456789abcdef";
  const std::string restPath = (folder / "rest.txt").string();
  std::ofstream(restPath, std::ios::binary) << "6789abcdef";
  const int32_t fd = open(path);
  char buffer[6];
  int32_t count = 0;
  ASSERT_EQ(streamRead(c, fd, buffer, 6, 0, &count), 0);
  ASSERT_EQ(count, 6);
  EXPECT_EQ(digest(fd), md5sumOf(restPath));
  // Read to its end: the digest of the empty message.
  EXPECT_EQ(digest(fd), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
