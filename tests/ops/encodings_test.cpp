// The encoding built-ins against independent tools: md5 against md5sum,
// base64encode and base64decode against GNU base64 (both ways, with the
// line feed after every 60 characters), utf8encode and utf8decode of text
// beyond U+FFFF against Python's codecs (/usr/bin/python3, run by the
// test), md5 of a descriptor whose device answers "no data yet" in the
// middle, and the calendar round trip of every second of a day.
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
#include "numeric/md5.h"
#include "ops/encodings.h"
#include "tests/engine/engine_fixture.h"

namespace {

namespace fs = std::filesystem;

// The standard output of a shell command.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

struct EncodingsTest : ::testing::Test {
  EngineBlock engine{8 << 20};
  EngineContext* c = engine.ctx;
  fs::path folder;
  void SetUp() override {
    ASSERT_EQ(engine.status, 0);
    setTextEncoding(c, 'u');
    folder = fs::temp_directory_path() / ("orv_encodings_test_" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  const BuiltinEntry* row(const char* name) {
    for (const BuiltinEntry* r = encodingRows(); r->name[0]; ++r)
      if (std::strcmp(r->name, name) == 0) return r;
    ADD_FAILURE() << name;
    return nullptr;
  }
  // Calls the named row on the value on top; the status.
  int32_t call(const char* name) { return row(name)->fn.builtin(c, 1, 1, row(name)->data); }

  int32_t pushBytes(const std::string& s) {
    const int32_t dims[2] = {1, int32_t(s.size())};
    void* d = nullptr;
    const int32_t st = pushNewTypedArray(c, 2, dims, 1, 1, &d);
    if (st == stOk && !s.empty()) std::memcpy(d, s.data(), s.size());
    return st;
  }
  int32_t pushUnits(const std::vector<uint16_t>& u) {
    const int32_t dims[2] = {1, int32_t(u.size())};
    uint16_t* d = nullptr;
    const int32_t st = pushNewCharArray(c, 2, dims, &d);
    if (st == stOk && !u.empty()) std::memcpy(d, u.data(), 2 * u.size());
    return st;
  }
  // The top value's elements (char units or bytes), popped.
  std::vector<uint32_t> popElements() {
    ArrayPlanes a;
    EXPECT_EQ(readArray(c, 0, &a), 0);
    std::vector<uint32_t> v;
    for (int64_t i = 0; i < a.count; ++i) {
      uint32_t w = 0;
      std::memcpy(&w, a.re + i * a.elementSize, size_t(a.elementSize));
      v.push_back(w);
    }
    dropValues(c, 0, 1);
    return v;
  }
  std::string popText() {
    std::string s;
    for (uint32_t u : popElements()) s.push_back(char(u));
    return s;
  }
  std::string randomBytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (char& ch : s) ch = char(rng() & 0xff);
    return s;
  }
  std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string p = (folder / name).string();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

TEST_F(EncodingsTest, Md5OfTextsAndBytesIsTheDigestOfMd5sum) {
  std::mt19937 rng(7);
  const size_t lengths[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 100003};
  for (size_t n : lengths) {
    const std::string bytes = randomBytes(rng, n);
    const std::string file = writeFile("m.bin", bytes);
    const std::string want = run("md5sum " + file).substr(0, 32);
    // (A one-element uint8 value is a descriptor number, not a byte.)
    if (n != 1) {
      ASSERT_EQ(pushBytes(bytes), 0);
      ASSERT_EQ(call("md5"), 0);
      EXPECT_EQ(popText(), want) << n << " bytes";
    }
    // A char array hashes the low 8 bits of its characters.
    std::vector<uint16_t> units;
    for (unsigned char ch : bytes) units.push_back(uint16_t(0x100 | ch));
    ASSERT_EQ(pushUnits(units), 0);
    ASSERT_EQ(call("md5"), 0);
    EXPECT_EQ(popText(), want) << n << " characters";
  }
}

TEST_F(EncodingsTest, TheDigestWithoutBlanksAndItsShortForms) {
  // md5UpdateSkipBlanks, in pieces of every size, against md5sum of the
  // text with its blanks, tabs and line ends removed.
  std::mt19937 rng(19);
  std::string text, kept;
  for (int i = 0; i < 700; ++i) {
    const char pool[] = "ab \t\n\rxyz0123456789";
    const char ch = pool[rng() % (sizeof pool - 1)];
    text += ch;
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') kept += ch;
  }
  const std::string want = run("md5sum " + writeFile("k.txt", kept)).substr(0, 32);
  for (size_t piece : {1, 7, 64, 700}) {
    Md5Context m;
    md5Init(&m);
    for (size_t k = 0; k < text.size(); k += piece)
      md5UpdateSkipBlanks(&m, reinterpret_cast<const uint8_t*>(text.data()) + k,
                          int64_t(std::min(piece, text.size() - k)));
    md5Final(&m);
    char hex[32], h8[8], h12[12];
    md5Hex(&m, hex);
    md5Hex8(&m, h8);
    md5Hex12(&m, h12);
    EXPECT_EQ(std::string(hex, 32), want) << piece;
    EXPECT_EQ(std::string(h8, 8), want.substr(0, 8));
    EXPECT_EQ(std::string(h12, 12), want.substr(0, 12));
  }
}

TEST_F(EncodingsTest, Base64MatchesGnuBase64BothWays) {
  std::mt19937 rng(11);
  for (size_t n : {0, 1, 2, 3, 44, 45, 46, 47, 90, 91, 200, 1001}) {
    const std::string bytes = randomBytes(rng, n);
    const std::string file = writeFile("b.bin", bytes);
    std::string want = run("base64 -w 60 " + file);
    if (!want.empty() && want.back() == '\n') want.pop_back();  // no line feed at the end here
    ASSERT_EQ(pushBytes(bytes), 0);
    ASSERT_EQ(call("base64encode"), 0);
    const std::string encoded = popText();
    EXPECT_EQ(encoded, want) << n << " bytes";
    // base64 decodes ours, and we decode base64's output with its line ends.
    const std::string encodedFile = writeFile("b.txt", encoded);
    EXPECT_EQ(run("base64 -d " + encodedFile), bytes) << n;
    const std::string wrapped = run("base64 -w 17 " + file);
    ASSERT_EQ(pushText(c, int32_t(wrapped.size()), wrapped.data()), 0);
    ASSERT_EQ(call("base64decode"), 0);
    EXPECT_EQ(popText(), bytes) << n;
  }
}

TEST_F(EncodingsTest, Utf8BeyondTheBasicPlaneMatchesPython) {
  // Code points from every length of sequence, the planes beyond U+FFFF
  // included; Python gives their UTF-8 bytes and UTF-16 units.
  std::mt19937 rng(13);
  std::vector<uint32_t> points = {0x41, 0xE9, 0x20AC, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
  for (int i = 0; i < 300; ++i) {
    const uint32_t ranges[4][2] = {{1, 0x7F}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0x10000, 0x10FFFF}};
    const auto& r = ranges[rng() % 4];
    points.push_back(r[0] + rng() % (r[1] - r[0] + 1));
  }
  std::string args;
  for (uint32_t p : points) args += " " + std::to_string(p);
  const std::string script =
      "import sys; s = ''.join(chr(int(a)) for a in sys.argv[1:]); "
      "print(s.encode('utf-8').hex()); print(s.encode('utf-16-le').hex())";
  const std::string out = run("/usr/bin/python3 -c \"" + script + "\"" + args);
  const size_t nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos) << out;
  auto fromHex = [](const std::string& h) {
    std::string b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(char(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
  };
  const std::string utf8 = fromHex(out.substr(0, nl));
  const std::string utf16 = fromHex(out.substr(nl + 1, out.find('\n', nl + 1) - nl - 1));
  std::vector<uint16_t> units(utf16.size() / 2);
  std::memcpy(units.data(), utf16.data(), utf16.size());

  ASSERT_EQ(pushUnits(units), 0);
  ASSERT_EQ(call("utf8encode"), 0);
  EXPECT_EQ(popText(), utf8);
  ASSERT_EQ(pushBytes(utf8), 0);
  ASSERT_EQ(call("utf8decode"), 0);
  const std::vector<uint32_t> decoded = popElements();
  EXPECT_EQ(decoded, std::vector<uint32_t>(units.begin(), units.end()));
}

// A device that serves a message in chunks and has no data yet at chosen
// reads: descriptor 777, "+read" answering 0 with no bytes (not ready),
// then the next chunk, then the end.
struct ScriptedDevice {
  static inline std::string message;
  static inline size_t position = 0;
  static inline int32_t calls = 0;
  static inline std::vector<int32_t> notReadyAt;
  static int32_t read(EngineContext*, int32_t fd, char* buffer, int32_t length, int32_t* count, EntryData) {
    if (fd != 777) return stBadFileID;
    const int32_t call = calls++;
    *count = 0;
    for (int32_t k : notReadyAt)
      if (k == call) return stOk;  // no data yet
    if (position >= message.size()) return stEof;
    const size_t n = std::min<size_t>({size_t(length), message.size() - position, 1000});
    std::memcpy(buffer, message.data() + position, n);
    position += n;
    *count = int32_t(n);
    return stOk;
  }
};

TEST_F(EncodingsTest, Md5OfADescriptorKeepsItsProgressWhenTheDeviceIsNotReady) {
  static const BuiltinEntry rows[] = {
      makeBuiltinEntry("@scripted", BuiltinFn{}, 0, 0, 0, 0, 0),
      makeBuiltinEntry("+read", entryFn(&ScriptedDevice::read), 0, 1, 0, 0, 0),
      BuiltinEntry{},
  };
  ASSERT_EQ(registerFunctionTable(c, rows, false), 0);
  std::mt19937 rng(17);
  ScriptedDevice::message = randomBytes(rng, 5500);
  const std::string want = run("md5sum " + writeFile("d.bin", ScriptedDevice::message)).substr(0, 32);

  ScriptedDevice::position = 0;
  ScriptedDevice::calls = 0;
  ScriptedDevice::notReadyAt = {2, 3, 5};
  const int32_t depthBefore = c->descUsed;
  ASSERT_EQ(pushRealScalar(c, 777), 0);
  int32_t st = call("md5");
  int32_t retries = 0;
  while (st == stRetryLater && retries < 10) {
    ++retries;
    st = call("md5");  // the instruction run again with the same stack
  }
  ASSERT_EQ(st, 0);
  EXPECT_EQ(retries, 3);
  EXPECT_EQ(c->descUsed, depthBefore + 3);  // one value where the argument was
  EXPECT_EQ(popText(), want);

  // At the end from the start: the digest of the empty message.
  ScriptedDevice::notReadyAt = {};
  ASSERT_EQ(pushRealScalar(c, 777), 0);
  ASSERT_EQ(call("md5"), 0);
  EXPECT_EQ(popText(), "d41d8cd98f00b204e9800998ecf8427e");
  // A descriptor no device claims answers the stream's status.
  ASSERT_EQ(pushRealScalar(c, 778), 0);
  EXPECT_EQ(call("md5"), stBadFileID);
}

TEST_F(EncodingsTest, EverySecondOfADayComesBackFromItsJulianDate) {
  const int32_t dates[][3] = {{2000, 1, 1}, {2024, 2, 29}, {1858, 11, 17}, {-4000, 3, 1}};
  for (const auto& d : dates) {
    int32_t wrong = 0;
    for (int32_t s = 0; s < 86400; ++s) {
      const double fields[6] = {double(d[0]), double(d[1]), double(d[2]), double(s / 3600), double(s / 60 % 60),
                                double(s % 60)};
      for (double f : fields) ASSERT_EQ(pushRealScalar(c, f), 0);
      ASSERT_EQ(cal2julianBuiltin(c, 6, 1, 0), 0);
      ASSERT_EQ(julian2calBuiltin(c, 1, 1, 0), 0);
      int32_t rows = 0, cols = 0;
      double* re = nullptr;
      ASSERT_EQ(popMatrix(c, &rows, &cols, &re, nullptr), 0);
      ASSERT_EQ(rows * cols, 6);
      bool same = true;
      for (int k = 0; k < 6; ++k) same = same && re[k] == fields[k];
      if (!same && wrong++ < 3)
        ADD_FAILURE() << d[0] << "-" << d[1] << "-" << d[2] << " second " << s << " came back as " << re[0] << " "
                      << re[1] << " " << re[2] << " " << re[3] << ":" << re[4] << ":" << re[5];
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
