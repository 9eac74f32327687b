// The socket class as a program uses it, against peers written in Python on
// the loopback address (ephemeral ports, no outside network): an ORV client
// against a Python server, an ORV server against a Python client, UDP both
// ways, and the argument and error rules through typed lines.
#include <gtest/gtest.h>

#include <string>

#include "engine/status.h"
#include "io/sockets.h"
#include "tests/io/net_peer.h"

namespace {

struct SocketsTest : DeviceTest {
  void SetUp() override {
    DeviceTest::SetUp();
    initSockets(c);
  }
  void TearDown() override {
    closeAllSockets(c);
  }
};

// The server reports the bytes it received (as Python's repr of bytes),
// then sends lines with every kind of line end and closes.
const char* const kLineServer = R"(
import socket
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1); s.settimeout(20)
print(s.getsockname()[1], flush=True)
c, _ = s.accept(); c.settimeout(20)
got = b''
while not got.endswith(b'END'):
    d = c.recv(100)
    if not d: break
    got += d
print(repr(got), flush=True)
c.sendall(b'one\r\ntwo\rthree\nfour')
c.close()
)";

TEST_F(SocketsTest, TextModeClientConvertsLineEndsBothWaysAndSeesTheClose) {
  PythonPeer peer(kLineServer);
  ASSERT_GT(peer.port, 0);
  ASSERT_EQ(type("s = socketnew('127.0.0.1', " + std::to_string(peer.port) + ");"), 0) << out();
  // LF gains a CR, CR LF stays as it is, also when its LF comes in the
  // next write; the stream layer's own line end (CR LF) is not doubled.
  ASSERT_EQ(type("fprintf(s, 'a\\nb\\r\\nc\\r'); fprintf(s, '\\nd'); fprintf(s, 'END');"), 0) << out();
  ASSERT_EQ(type("l1 = fgetl(s); l2 = fgetl(s); l3 = fgetl(s); l4 = fgetl(s); "
                 "disp({l1, l2, l3, l4}); e = feof(s)"),
            0)
      << out();
  EXPECT_EQ(out(), " {'one','two','three','four'}\ne =\ntrue\n");
  EXPECT_EQ(peer.report(), "b'a\\r\\nb\\r\\nc\\r\\ndEND'\n");
  // After the close a read answers end of file.
  EXPECT_NE(type("x = fgetl(s)"), 0);
  EXPECT_EQ(out(), "End of file 'fgetl'\n");
  ASSERT_EQ(type("fclose(s);"), 0);
}

// The client connects after a while, so the accept first answers 222; the
// server sends 1 MB in one binary write to a client that reads slowly (the
// send buffer fills and the write waits for room), then reads the binary
// bytes the client sends back (no line-end conversion) and sees its reset.
const char* const kSlowClient = R"(
import socket, sys, time, struct
print(0, flush=True)
time.sleep(0.3)
c = socket.socket()
c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
c.settimeout(20)
c.connect(('127.0.0.1', int(sys.argv[1])))
got = 0
while got < 400000:
    d = c.recv(4096)
    if not d: break
    got += len(d)
    time.sleep(0.0005)
print(got, flush=True)
c.sendall(bytes([13, 10, 0, 255, 13]))
time.sleep(0.3)
c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
c.close()
)";

TEST_F(SocketsTest, ServerAcceptsAfterRetriesAndMovesBinaryData) {
  const int port = freeLoopbackPort();
  ASSERT_EQ(type("srv = socketservernew(" + std::to_string(port) + ", socketset('TextMode', false));"), 0) << out();
  PythonPeer peer(kSlowClient, std::to_string(port));
  ASSERT_EQ(type("c = socketaccept(srv); n = fwrite(c, zeros(1, 4e5, 'uint8'), 'uint8');"), 0) << out();
  EXPECT_EQ(out(), "");
  ASSERT_EQ(type("b = []; while length(b) < 5, b = [b; fread(c)]; end; disp(b')"), 0) << out();
  EXPECT_EQ(out(), "    13    10     0   255    13\n");
  EXPECT_EQ(peer.report().substr(0, 7), "400000\n");
  // The reset reaches the next reads as a failure.
  EXPECT_NE(type("while true, fread(c); end"), 0);
  EXPECT_EQ(out(), "Read/write error 'fread'\n");
  ASSERT_EQ(type("fclose(c); fclose(srv);"), 0);
}

// UDP both ways: the ORV socket sends to a Python socket, which answers to
// the sender's address; the datagram is read whole.
const char* const kUdpEcho = R"(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); s.settimeout(20)
print(s.getsockname()[1], flush=True)
d, a = s.recvfrom(100)
print(repr(d), flush=True)
s.sendto(d.upper(), a)
s.sendto(b'x' * 300, a)
)";

TEST_F(SocketsTest, UdpDatagramsGoBothWays) {
  PythonPeer peer(kUdpEcho);
  ASSERT_GT(peer.port, 0);
  ASSERT_EQ(type("u = socketnew('127.0.0.1', " + std::to_string(peer.port) +
                 ", socketset('Proto', 'UDP', 'TextMode', false)); fprintf(u, 'hello udp');"),
            0)
      << out();
  ASSERT_EQ(type("r = ''; while isempty(r), r = char(fread(u)'); end; disp(r)"), 0) << out();
  EXPECT_EQ(out(), "HELLO UDP\n");
  EXPECT_EQ(peer.report(), "b'hello udp'\n");
  // A datagram longer than the read asks for is refused, not cut.
  EXPECT_NE(type("while true, fread(u, 100); end"), 0);
  EXPECT_EQ(out(), "Read/write error 'fread'\n");
  // A UDP socket changes its peer; a TCP one cannot, and accepts nothing.
  ASSERT_EQ(type("socketconnect(u, '127.0.0.1', 9);"), 0) << out();
  EXPECT_NE(type("socketaccept(u)"), 0);
  EXPECT_EQ(out(), "Read/write error 'socketaccept'\n");
}

TEST_F(SocketsTest, ArgumentsAndPlatformFailuresGiveTheirErrors) {
  const int closedPort = freeLoopbackPort();
  const struct {
    std::string line, message;
  } cases[] = {
      {"socketnew('', 80)", "Bad argument 'socketnew'\n"},
      {"socketnew(5, 80)", "Wrong type 'socketnew'\n"},
      {"socketnew('127.0.0.1', [80 81])", "Bad size 'socketnew'\n"},
      {"socketnew('127.0.0.1', 70000)", "Bad argument 'socketnew'\n"},
      {"socketnew('127.0.0.1', -1)", "Bad argument 'socketnew'\n"},
      {"socketnew('127.0.0.1', 80, socketset('Proto', 'sctp'))", "Unknown option 'socketnew'\n"},
      {"socketnew('no-such-host.invalid', 80)", "Cannot resolve host name\n"},
      {"socketnew('127.0.0.1', " + std::to_string(closedPort) + ")", "Connection refused\n"},
      {"gethostbyname('no-such-host.invalid')", "Cannot resolve host name\n"},
      {"gethostbyname('')", "Bad argument 'gethostbyname'\n"},
      {"socketaccept(1)", "Bad file ID 'socketaccept'\n"},
      {"socketsetopt(1.5)", "Wrong type 'socketsetopt'\n"},
  };
  for (const auto& k : cases) {
    EXPECT_NE(type(k.line), 0) << k.line;
    EXPECT_EQ(out(), k.message) << k.line;
  }
  ASSERT_EQ(type("a = gethostbyname('127.0.0.1'), n = ischar(gethostname)"), 0);
  EXPECT_EQ(out(), "a =\n127.0.0.1\nn =\ntrue\n");
}

TEST_F(SocketsTest, TheSeventeenthSocketIsRefusedAndAnAcceptWithoutSlotCloses) {
  const int port = freeLoopbackPort();
  const std::string p = std::to_string(port);
  ASSERT_EQ(type("srv = socketservernew(" + p + ", socketset('ListenQueue', 1000)); f = zeros(1, 15); "
                 "for k = 1:15, f(k) = socketnew('127.0.0.1', " + p + "); end"),
            0)
      << out();
  EXPECT_NE(type("socketnew('127.0.0.1', " + p + ")"), 0);
  EXPECT_EQ(out(), "Too many open files 'socketnew'\n");
  // A connection is pending; with no slot free it is closed, and its
  // client end sees the close.
  EXPECT_NE(type("socketaccept(srv)"), 0);
  EXPECT_EQ(out(), "Too many open files 'socketaccept'\n");
  EXPECT_NE(type("fclose(srv); x = fgetl(f(1))"), 0);
  EXPECT_EQ(out(), "End of file 'fgetl'\n");
  ASSERT_EQ(type("disp(feof(f(1)))"), 0);
  EXPECT_EQ(out(), "true\n");
  ASSERT_EQ(type("fclose('all');"), 0) << out();
}

}  // namespace
