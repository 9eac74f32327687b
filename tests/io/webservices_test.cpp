// The web-service built-ins as a program uses them: xmlrpccall against
// Python's SimpleXMLRPCServer and against scripted HTTP peers (slow, split
// answers), an XML-RPC server written in ORV answering Python's
// ServerProxy, and soapcall against a small SOAP 1.1 server. Every peer runs
// on 127.0.0.1 with a port of its own and ends by itself.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/status.h"
#include "engine/wiring.h"
#include "io/sockets.h"
#include "io/webservices.h"
#include "tests/io/net_peer.h"

namespace {

// Runs lines of ORV through type() in an engine whose sockets talk to a Python peer on this
// machine, and compares the status and the exact text from out(). A peer prints its port as its
// first line, so the tests that call one check peer.port before they build a URL. What the peer
// saw is compared at the end, through report(). Later tests also install a timer and break keys
// and count the process's open descriptors, to show that a waiting call neither blocks other
// threads nor leaves a socket behind.
struct WebServicesTest : DeviceTest {
  void SetUp() override {
    DeviceTest::SetUp();
    initSockets(c);
  }
  void TearDown() override {
    closeAllSockets(c);
    closeAllClientSockets();
  }
};

// Port 0 lets the kernel choose a free port, and the flushed print hands it over before the first
// request. The program handles at most as many requests as its argument says, and the 20 s
// time-out lets it end if one does not come. echo returns a lone argument as it is, not wrapped in
// a list.
const char* const kXmlRpcServer = R"(
from xmlrpc.server import SimpleXMLRPCServer
import sys
s = SimpleXMLRPCServer(('127.0.0.1', 0), logRequests=False, allow_none=False)
s.timeout = 20
def boom(): raise Exception('it broke')
s.register_function(lambda *a: list(a) if len(a) != 1 else a[0], 'echo')
s.register_function(lambda a, b: a + b, 'add')
s.register_function(boom, 'boom')
print(s.server_address[1], flush=True)
for i in range(int(sys.argv[1])):
    s.handle_request()
)";

// The argument "4" covers the four calls below: add, echo, boom and nosuch. A call added here
// needs a higher count, or the server is gone before it arrives.
TEST_F(WebServicesTest, XmlRpcCallsCarryEveryKindOfValueThereAndBack) {
  PythonPeer peer(kXmlRpcServer, "4");
  ASSERT_GT(peer.port, 0);
  const std::string url = "'http://127.0.0.1:" + std::to_string(peer.port) + "/RPC2'";
  ASSERT_EQ(type("r = xmlrpccall(" + url + ", 'add', [], 2, 3.5)"), 0) << out();
  EXPECT_EQ(out(), "r =\n       5.5\n");
  // The structure is the only argument, so echo gives the same structure back. Its text holds a
  // two-byte UTF-8 character and characters that XML must escape, and f is a row of six numbers
  // that can pass as a date and time. Showing class(t.a) and class(t.e) proves that the integer
  // types survive, which the numbers alone would not.
  ASSERT_EQ(type("s.a = int32(7); s.b = 'caf\xc3\xa9 <&>'; s.c = true; s.d = {1.25, 'x'}; s.e = uint8([0 1 255]); "
                 "s.f = [2024 2 29 23 59 58]; t = xmlrpccall(" + url + ", 'echo', [], s); "
                 "disp(class(t.a)); disp(t.a); disp(t.b); disp(t.c); disp(t.d{1}); disp(t.d{2}); "
                 "disp(class(t.e)); disp(t.e); disp(t.f)"),
            0)
      << out();
  EXPECT_EQ(out(),
            "int32\n           7int32\ncaf\xc3\xa9 <&>\ntrue\n      1.25\nx\nuint8\n1x3 uint8 array\n   0   1 255\n"
            "  2024     2    29    23    59    58\n");
  // A fault from the server makes the call fail, and the fault string becomes the error text.
  // Python's server builds that string from the exception's class, a colon and its message.
  EXPECT_NE(type("xmlrpccall(" + url + ", 'boom')"), 0);
  EXPECT_EQ(out(), "<class 'Exception'>:it broke\n");
  EXPECT_NE(type("xmlrpccall(" + url + ", 'nosuch')"), 0);
  EXPECT_EQ(out(), "<class 'Exception'>:method \"nosuch\" is not supported\n");
  peer.report();
}

// A peer that answers with the head and the body in two writes, a pause
// between them; then one that never answers.
const char* const kSplitServer = R"(
import socket, time
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(2); s.settimeout(20)
print(s.getsockname()[1], flush=True)
body = b'<?xml version="1.0"?><methodResponse><params><param><value><i4>42</i4></value></param></params></methodResponse>'
c, _ = s.accept(); c.settimeout(20)
req = b''
while b'</methodCall>' not in req: req += c.recv(4096)
c.sendall(b'HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: ' + str(len(body)).encode() + b'\r\n\r\n')
time.sleep(0.7)
c.sendall(body)
time.sleep(0.5)
c.close()
c, _ = s.accept()
time.sleep(3)
c.close()
)";

// The times depend on each other. The body comes 0.7 s after the head, inside the 1.5 s limit, so
// the first call succeeds. The second connection is held open for 3 s, twice the limit, so the
// client gives up before the peer's close could end the wait in another way.
TEST_F(WebServicesTest, AnAnswerInPiecesIsWaitedForAndASilentServerTimesOut) {
  PythonPeer peer(kSplitServer);
  ASSERT_GT(peer.port, 0);
  const std::string opts = "xmlrpccallset('Server', '127.0.0.1', 'Port', " + std::to_string(peer.port) +
                           ", 'Timeout', 1.5)";
  // The answer is complete at its Content-Length, before the peer closes.
  ASSERT_EQ(type("r = xmlrpccall('/x', 'm', " + opts + ")"), 0) << out();
  EXPECT_EQ(out(), "r =\n          42int32\n");
  EXPECT_NE(type("xmlrpccall('/x', 'm', " + opts + ")"), 0);
  EXPECT_EQ(out(), "Timeout 'xmlrpccall'\n");
  peer.report();
}

TEST_F(WebServicesTest, UrlsAndArgumentsAreChecked) {
  // The cases fail at different stages: the URL's form and scheme, a port above 65535, an
  // argument's type, name lookup (the domain .invalid is reserved and does not resolve), and the
  // connection itself, to a port with no listener. None needs a peer.
  const struct {
    std::string line, message;
  } cases[] = {
      {"xmlrpccall('', 'm')", "Bad argument 'xmlrpccall'\n"},
      {"xmlrpccall('http://127.0.0.1:80x/', 'm')", "Bad argument 'xmlrpccall'\n"},
      {"xmlrpccall('https://127.0.0.1/', 'm')", "Bad argument 'xmlrpccall'\n"},
      {"xmlrpccall('ftp://127.0.0.1/', 'm')", "Bad argument 'xmlrpccall'\n"},
      {"xmlrpccall('http://127.0.0.1:70000/', 'm')", "Bad argument 'xmlrpccall'\n"},
      {"xmlrpccall('http://127.0.0.1/', 5)", "Wrong type 'xmlrpccall'\n"},
      {"xmlrpccall('http://no-such-host.invalid/', 'm')", "Cannot resolve host name\n"},
      {"xmlrpccall('http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/', 'm')", "Connection refused\n"},
      {"xmlrpccall('/x', 'm', xmlrpccallset('Port', -3))", "Bad argument 'xmlrpccall'\n"},
      {"soapcall('http://127.0.0.1/', 'm', 5, '')", "Wrong type 'soapcall'\n"},
  };
  for (const auto& k : cases) {
    EXPECT_NE(type(k.line), 0) << k.line;
    EXPECT_EQ(out(), k.message) << k.line;
  }
}

// The ORV side is the server: it accepts, reads the call (which Python's
// client sends in pieces over HTTP/1.1), answers and closes.
const char* const kProxyClient = R"(
import xmlrpc.client, sys, time
print(0, flush=True)
url = 'http://127.0.0.1:%s/calc' % sys.argv[1]
for attempt in range(100):
    try:
        print(xmlrpc.client.ServerProxy(url).add(2, 'caf\u00e9'), flush=True)
        break
    except ConnectionRefusedError:
        time.sleep(0.05)
)";

// The listening socket exists before the client starts, so the connection can wait in the queue
// until socketaccept takes it. The client prints 0 in place of a port, because a peer's first line
// is read as one; its second line is the answer it got.
TEST_F(WebServicesTest, AServerWrittenInOrvAnswersAStandardClient) {
  const int port = freeLoopbackPort();
  ASSERT_EQ(type("srv = socketservernew(" + std::to_string(port) + ");"), 0) << out();
  PythonPeer peer(kProxyClient, std::to_string(port));
  ASSERT_EQ(type("c = socketaccept(srv); [m, p, path] = xmlrpcreadcall(c); "
                 "xmlrpcwriteresponse(c, sprintf('%s %d %s %s', m, p{1}, p{2}, path)); fclose(c);"),
            0)
      << out();
  EXPECT_EQ(out(), "");
  EXPECT_EQ(peer.report(), "add 2 caf\xc3\xa9 /calc\n");
  ASSERT_EQ(type("fclose(srv);"), 0);
}

// The pattern finds a and b only when their tags carry an attribute, so parameters sent without a
// type would not be found. A divisor of 0 gives status 500 with a fault, otherwise the integer
// quotient comes back. Each request's SOAPAction is printed for report() to return.
const char* const kSoapServer = R"(
import http.server, re, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers['Content-Length'])).decode()
        action = self.headers.get('SOAPAction')
        a = [int(x) for x in re.findall(r'<[ab] [^>]*>(-?\d+)</', body)]
        if 'Divide' in body and a[1] == 0:
            code, xml = 500, ('<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode>'
                              '<faultstring>division by zero</faultstring></SOAP-ENV:Fault>')
        else:
            code, xml = 200, ('<m:DivideResponse xmlns:m="urn:calc"><Result xsi:type="xsd:int">%d</Result>'
                              '</m:DivideResponse>' % (a[0] // a[1]))
        env = ('<?xml version="1.0"?><SOAP-ENV:Envelope '
               'xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" '
               'xmlns:xsi="http://www.w3.org/1999/XMLSchema-instance" '
               'xmlns:xsd="http://www.w3.org/1999/XMLSchema"><SOAP-ENV:Body>%s</SOAP-ENV:Body>'
               '</SOAP-ENV:Envelope>' % xml).encode()
        self.send_response(code)
        self.send_header('Content-Type', 'text/xml')
        self.send_header('Content-Length', str(len(env)))
        self.end_headers()
        self.wfile.write(env)
        print(action, flush=True)
    def log_message(self, *a): pass
s = http.server.HTTPServer(('127.0.0.1', 0), H); s.timeout = 20
print(s.server_address[1], flush=True)
for i in range(2): s.handle_request()
)";

TEST_F(WebServicesTest, SoapCallsReadResultsAndFaults) {
  PythonPeer peer(kSoapServer);
  ASSERT_GT(peer.port, 0);
  const std::string url = "'http://127.0.0.1:" + std::to_string(peer.port) + "/soap'";
  ASSERT_EQ(type("p.a = int32(17); p.b = int32(5); q = soapcall(" + url +
                 ", 'Divide', 'urn:calc', 'urn:calc#Divide', [], p)"),
            0)
      << out();
  EXPECT_EQ(out(), "q =\n           3int32\n");
  // p keeps a = 17 from the earlier line, so only the divisor changes. The fault comes with status
  // 500, yet the error text must be the fault string and not an HTTP error.
  EXPECT_NE(type("p.b = int32(0); soapcall(" + url + ", 'Divide', 'urn:calc', 'urn:calc#Divide', [], p)"), 0);
  EXPECT_EQ(out(), "division by zero\n");
  EXPECT_EQ(peer.report(), "\"urn:calc#Divide\"\n\"urn:calc#Divide\"\n");
}

// A server that answers after a long pause, and one that never does.
const char* const kLateServer = R"(
import socket, time
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(2); s.settimeout(20)
print(s.getsockname()[1], flush=True)
body = b'<?xml version="1.0"?><methodResponse><params><param><value>late</value></param></params></methodResponse>'
c, _ = s.accept(); c.settimeout(20)
req = b''
while b'</methodCall>' not in req: req += c.recv(4096)
time.sleep(1.5)
c.sendall(b'HTTP/1.0 200 OK\r\nContent-Length: ' + str(len(body)).encode() + b'\r\n\r\n' + body)
c.close()
c, _ = s.accept(); c.settimeout(5)
try:
    req = b''
    while b'</methodCall>' not in req: req += c.recv(4096)
    print('closed' if c.recv(100) == b'' else 'data', flush=True)
except socket.timeout:
    print('still open', flush=True)
)";

// The host's clock in real time (each state holds its last restart), and
// break keys that are held from a moment on.
double realTimer(void* state, int32_t, int32_t restart) {
  // The state is read before a restart overwrites it, so a restarting call still returns the time
  // since the previous restart. memcpy moves the double in and out because the state is plain
  // bytes.
  const double now = netTickSeconds();
  double start = 0;
  std::memcpy(&start, state, sizeof start);
  if (restart) std::memcpy(state, &now, sizeof now);
  return now - start;
}
double gBreakAt = 0;
bool breakKeys(void*) { return gBreakAt > 0 && netTickSeconds() > gBreakAt; }

TEST_F(WebServicesTest, OtherThreadsRunWhileACallWaitsAndTheBreakKeysStopIt) {
  alignas(8) static uint8_t states[3 * 8] = {};
  setHostTimer(c, &realTimer, states, 8);
  gBreakAt = 0;
  setAbortPoll(c, &breakKeys, nullptr);
  PythonPeer peer(kLateServer);
  ASSERT_GT(peer.port, 0);
  const std::string url = "'http://127.0.0.1:" + std::to_string(peer.port) + "/'";
  // The ticks come at about 0, 0.2 and 0.4 s, well before the server's answer at 1.5 s. All three
  // lines precede the result only if the thread runs while xmlrpccall waits.
  ASSERT_EQ(type("function tick(n), for k = 1:n, fprintf('tick %d\\n', k); threadsleep(0.2); end"), 0) << out();
  ASSERT_EQ(type("threadnew('tick', [], 3); r = xmlrpccall(" + url + ", 'm')"), 0) << out();
  EXPECT_EQ(out(), "tick 1\ntick 2\ntick 3\nr =\nlate\n");
  // The second call waits on a server that stays silent until the break
  // keys stop it; its socket is closed then, which the server sees.
  gBreakAt = netTickSeconds() + 0.5;
  const double start = netTickSeconds();
  EXPECT_NE(type("xmlrpccall(" + url + ", 'm')"), 0);
  // The keys count as held from 0.5 s on, so a return within 3 s comes from them and not from the
  // call's 5 s time-out.
  EXPECT_LT(netTickSeconds() - start, 3);
  // gBreakAt now lies in the past, so a poll left in place would report held keys to whatever runs
  // next.
  setAbortPoll(c, nullptr, nullptr);
  EXPECT_EQ(peer.report(), "closed\n");
}

// A server that takes one connection, reads whatever comes, never answers,
// and reports whether the client closed its socket (5 s of silence: not).
const char* const kSilentServer = R"(
import socket
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(2); s.settimeout(20)
print(s.getsockname()[1], flush=True)
c, _ = s.accept(); c.settimeout(5)
try:
    while c.recv(4096): pass
    print('closed', flush=True)
except socket.timeout:
    print('still open', flush=True)
)";

// The iterator's own descriptor is counted too, so only the difference between two counts means
// anything.
int32_t openDescriptors() {
  int32_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(WebServicesTest, AKilledThreadsWaitingCallHasItsSocketClosedAtOnce) {
  alignas(8) static uint8_t states[3 * 8] = {};
  setHostTimer(c, &realTimer, states, 8);
  PythonPeer peer(kSilentServer);
  ASSERT_GT(peer.port, 0);
  const std::string url = "'http://127.0.0.1:" + std::to_string(peer.port) + "/'";
  ASSERT_EQ(type("function callit(u), r = xmlrpccall(u, 'm'); disp(r)"), 0) << out();
  const int32_t before = openDescriptors();
  const double start = netTickSeconds();
  // The 0.5 s sleep gives the thread time to connect and send before it is killed. disp(r) must
  // not run, so the output is the word killed alone.
  ASSERT_EQ(type("id = threadnew('callit', [], " + url + "); threadsleep(0.5); threadkill(id); disp('killed')"), 0)
      << out();
  EXPECT_EQ(out(), "killed\n");
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(peer.report(), "closed\n");
  EXPECT_LT(netTickSeconds() - start, 4);  // well before the call's 5 s time-out
}

TEST_F(WebServicesTest, TheHostsCloseAllClosesEverySocket) {
  PythonPeer peer(kSilentServer);
  ASSERT_GT(peer.port, 0);
  const int32_t before = openDescriptors();
  ASSERT_EQ(type("s = socketnew('127.0.0.1', " + std::to_string(peer.port) + ");"), 0) << out();
  EXPECT_EQ(openDescriptors(), before + 1);
  wiredCloseAllSockets(c);
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_NE(type("fprintf(s, 'x')"), 0);
  EXPECT_EQ(peer.report(), "closed\n");
}

}  // namespace
