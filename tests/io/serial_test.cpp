// The serial class against a pseudo-terminal pair made by the test: "COM1:"
// is mapped to the pair's terminal end, the test holds the other end as the
// device on the far side of the line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "engine/status.h"
#include "io/serial.h"
#include "tests/io/net_peer.h"

namespace {

struct SerialTest : DeviceTest {
  int master = -1;
  std::string terminal;
  void SetUp() override {
    DeviceTest::SetUp();
    resetSerialTable(c);
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    terminal = ptsname(master);
    // The far side takes bytes as they are.
    termios t;
    ASSERT_EQ(tcgetattr(master, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(master, TCSANOW, &t), 0);
    ASSERT_TRUE(setSerialPortPath(0, terminal.c_str()));
  }
  void TearDown() override {
    closeAllSerialPorts(c);
    setSerialPortPath(0, nullptr);
    if (master >= 0) ::close(master);
  }
  std::string farSideReads(size_t n) {
    std::string got;
    for (int i = 0; i < 100 && got.size() < n; ++i) {
      pollfd p = {master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char b[256];
      const ssize_t k = ::read(master, b, sizeof b);
      if (k > 0) got.append(b, size_t(k));
    }
    return got;
  }
  void farSideWrites(const std::string& bytes) { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
};

TEST_F(SerialTest, SettingsReachTheTerminalAndBytesGoBothWays) {
  ASSERT_EQ(type("d = serialdevopen('COM1:', 'b9600,T300,h,t,s1');"), 0) << out();
  // The line's settings as the driver holds them.
  const int probe = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(probe, 0);
  termios t;
  ASSERT_EQ(tcgetattr(probe, &t), 0);
  ::close(probe);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(t.c_cflag & PARENB, 0u);
  // Writes go out unconverted, also in text mode; reads turn CR and CR LF
  // into LF.
  ASSERT_EQ(type("fprintf(d, 'ab\\r\\n');"), 0) << out();
  EXPECT_EQ(farSideReads(4), "ab\r\n");
  farSideWrites("one\r\ntwo\rthree\n");
  ASSERT_EQ(type("a = fgetl(d), b = fgetl(d), e = fgetl(d)"), 0) << out();
  EXPECT_EQ(out(), "a =\none\nb =\ntwo\ne =\nthree\n");
  // Nothing more comes: the next line waits one time-out and fails.
  EXPECT_NE(type("fgetl(d)"), 0);
  EXPECT_EQ(out(), "Timeout 'fgetl'\n");
  ASSERT_EQ(type("closedevice(d);"), 0) << out();
}

TEST_F(SerialTest, AReadThatTimesOutKeepsTheBytesThatCame) {
  ASSERT_EQ(type("d = serialdevopen('COM1:', serialdevset('Timeout', 0.2, 'StopBits', 2));"), 0) << out();
  farSideWrites(std::string("\x01\x02\x03\x04", 4));
  ASSERT_EQ(type("x = fread(d, 10)'"), 0) << out();
  EXPECT_EQ(out(), "x =\n     1     2     3     4\n");
  // flushdevice throws pending input away.
  farSideWrites("zzz");
  ::usleep(50000);
  ASSERT_EQ(type("flushdevice(d); fprintf(d, 'k');"), 0) << out();
  EXPECT_EQ(farSideReads(1), "k");
  farSideWrites("q");
  ASSERT_EQ(type("y = char(fread(d, 1))"), 0) << out();
  EXPECT_EQ(out(), "y =\nq\n");
  ASSERT_EQ(type("closedevice(-1); fprintf(d, 'x')"), stBadFileID);
}

TEST_F(SerialTest, NamesOptionsAndRefusals) {
  ASSERT_EQ(type("n = serialdevname; disp(n{8}); disp(serialdevname(3)); e = isempty(devicename(9))"), 0);
  EXPECT_EQ(out(), "COM8:\nCOM3:\ne =\ntrue\n");
  setSerialPortPath(1, "/dev/orv-no-such-port");
  const struct {
    std::string line, message;
  } cases[] = {
      {"serialdevopen('com1:')", "Bad serial port name\n"},
      {"serialdevopen('COM9:')", "Bad serial port name\n"},
      {"serialdevopen('COM1:', serialdevset('BPS', 1000))", "Unsupported serial port speed\n"},
      {"serialdevopen('COM1:', 'b7200')", "Unsupported serial port speed\n"},
      {"serialdevopen('COM2:')", "Cannot open serial port\n"},
      {"serialdevopen('COM1:', serialdevset('Timeout', -1))", "Bad argument 'serialdevopen'\n"},
      {"serialdevopen(5)", "Wrong type 'serialdevopen'\n"},
      {"flushdevice(1)", "Bad file ID 'flushdevice'\n"},
  };
  for (const auto& k : cases) {
    EXPECT_NE(type(k.line), 0) << k.line;
    EXPECT_EQ(out(), k.message) << k.line;
  }
  setSerialPortPath(1, nullptr);
  // The device's own path serves as its name too; a port cannot seek.
  ASSERT_EQ(type("d = serialdevopen('" + terminal + "'); s = fseek(d, 0, 'bof')"), 0) << out();
  EXPECT_EQ(out(), "s =\n    -1\n");
}

}  // namespace
