// linkopen and urldownload as a user meets them: OrvPad's start-up loads the
// two libraries from the ORVExt folder beside the program and typed lines
// call them. Downloads go to a loopback HTTP server that the test starts
// (loopback_server.py); linkopen starts a recording opener that the test
// writes and names through ORV_OPENER.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/host/host_fixture.h"

namespace {

// The server of loopback_server.py, killed at the end.
struct LoopbackServer {
  pid_t pid = -1;
  int port = 0;
  LoopbackServer() {
    int out[2];
    if (::pipe(out) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      const std::string script = std::string(ORV_EXTENSION_TEST_DIR) + "/loopback_server.py";
      ::execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    char line[32] = {};
    size_t used = 0;
    while (used + 1 < sizeof line) {
      const ssize_t n = ::read(out[0], line + used, 1);
      if (n <= 0 || line[used] == '\n') break;
      ++used;
    }
    ::close(out[0]);
    port = std::atoi(line);
  }
  ~LoopbackServer() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

// A loopback port that nobody listens on (bound, then closed).
int refusedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// A typed line and what it must show: the output of the line `same`, or the
// text after "=".
struct LineCase {
  std::string line;
  const char* same;
};

// A host whose ORVExt folder holds both libraries.
struct UrlHost {
  HostFixture f;
  explicit UrlHost(const char* mem = nullptr, bool banners = false) {
    const std::string ext = f.path("ORVExt");
    EXPECT_EQ(::mkdir(ext.c_str(), 0755), 0);
    EXPECT_EQ(::symlink(ORV_LINKOPEN_LIBRARY, (ext + "/linkopen.so").c_str()), 0);
    EXPECT_EQ(::symlink(ORV_NETFETCH_LIBRARY, (ext + "/netfetch.so").c_str()), 0);
    if (mem) f.setting("mem", mem);
    f.setting("hideextmsg", banners ? "0" : "1");
    f.start();
  }
  // What a line shows; "=text" stands for the text itself.
  std::string expected(const char* same) { return same[0] == '=' ? std::string(same + 1) : out(same); }
  template <size_t N>
  void check(const LineCase (&cases)[N]) {
    for (const LineCase& c : cases) EXPECT_EQ(out(c.line), expected(c.same)) << c.line;
  }
  std::string out(const std::string& line) {
    f.takeOutput();
    f.type(line);
    return f.takeOutput();
  }
};

TEST(UrlExtensions, BannersAndTheirRows) {
  UrlHost h(nullptr, true);
  EXPECT_NE(h.f.window.appended.find("Linkopen extension: linkopen\n"), std::string::npos) << h.f.window.appended;
  EXPECT_NE(h.f.window.appended.find("Netfetch extension: urldownload\n"), std::string::npos) << h.f.window.appended;
  // The libraries load without a network; their argument errors need none.
  const LineCase cases[] = {
      {"linkopen(42)", "=Wrong type 'linkopen'\n"},
      {"urldownload('http://127.0.0.1/', 1)", "=Not supported 'urldownload'\n"},
      {"urldownload('')", "=Bad size 'urldownload'\n"},
      {"urldownload(42)", "=Wrong type 'urldownload'\n"},
  };
  h.check(cases);
}

TEST(UrlExtensions, DownloadsWholeResourcesAndRefusals) {
  LoopbackServer server;
  ASSERT_GT(server.port, 0);
  UrlHost h;
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/";
  const LineCase cases[] = {
      // 5000 bytes written in pieces, every byte value, in order.
      {"x = urldownload('" + server.url("/body/5000") + "'); v = {class(x), size(x), double(x) === mod(0:4999, 256)}",
       "v = {'char', [1 5000], true}"},
      {"x = urldownload('" + server.url("/stream/3000") + "'); v = {size(x), double(x) === mod(0:2999, 256)}",
       "v = {[1 3000], true}"},
      {"x = urldownload('" + server.url("/moved") + "'); v = {size(x), double(x) === mod(0:4999, 256)}",
       "v = {[1 5000], true}"},
      {"x = urldownload('" + server.url("/body/0") + "'); v = isempty(x)", "v = true"},
      // The server's refusals are errors, not their pages.
      {"x = urldownload('" + server.url("/missing") + "')", "=File not found 'urldownload'\n"},
      {"x = urldownload('" + server.url("/loop") + "')", "=File not found 'urldownload'\n"},
      {"x = urldownload('" + refused + "')", "=File not found 'urldownload'\n"},
      {"x = urldownload('gopher://127.0.0.1/')", "=File not found 'urldownload'\n"},
      {"x = urldownload('not an address')", "=File not found 'urldownload'\n"},
      // A transfer that breaks after data came.
      {"x = urldownload('" + server.url("/cut") + "')", "=Read/write error 'urldownload'\n"},
      // A NUL would cut the address short: refused, not fetched elsewhere.
      {"x = urldownload(['" + server.url("/body/5000") + "' char(0) 'x'])", "=Bad argument 'urldownload'\n"},
  };
  h.check(cases);
}

TEST(UrlExtensions, AResourceLargerThanTheFreeSpaceIsRefused) {
  LoopbackServer server;
  ASSERT_GT(server.port, 0);
  UrlHost h("1");
  // With and without a length announced beforehand; the space is there for
  // a smaller resource afterwards.
  for (const char* path : {"/body/3000000", "/stream/3000000"}) {
    EXPECT_EQ(h.out(std::string("x = urldownload('") + server.url(path) + "')"), "Data stack overflow 'urldownload'\n") << path;
  }
  EXPECT_EQ(h.out("x = urldownload('" + server.url("/body/5000") + "'); v = size(x)"), h.out("v = [1 5000]"));
}

TEST(UrlExtensions, TheBreakKeysStopADownload) {
  LoopbackServer server;
  ASSERT_GT(server.port, 0);
  UrlHost h;
  // The keys go down once the download waits for the stalled server (held
  // before the line, they would stop it before urldownload is called).
  std::thread press([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::atomic_ref<bool>(h.f.keys.held[0]).store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string stopped = h.out("x = urldownload('" + server.url("/slow") + "')");
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  press.join();
  h.f.keys.held[0] = false;
  EXPECT_EQ(stopped, "Execution halted\n");
  EXPECT_LT(seconds, 20.0);
  // The request was made: the download itself was stopped.
  EXPECT_EQ(h.out("v = urldownload('" + server.url("/visits") + "')"), h.out("v = '1'"));
}

TEST(UrlExtensions, LinkopenPassesTheTextAsOneArgument) {
  TempFolder dir;
  const std::string record = dir.path + "/argument";
  const std::string opener = dir.path + "/opener";
  // The opener writes its argument count and its first argument.
  writeWholeFile(opener, "#!/bin/sh\nprintf '%s:%s' \"$#\" \"$1\" > \"" + record + ".tmp\"\nmv \"" + record +
                             ".tmp\" \"" + record + "\"\n");
  ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
  ::setenv("ORV_OPENER", opener.c_str(), 1);
  UrlHost h;
  auto recorded = [&] {
    for (int i = 0; i < 500 && !fileExists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string s = readWholeFile(record);
    ::unlink(record.c_str());
    return s;
  };
  const std::string text = "http://example.org/a b?x=1&y=$(touch " + dir.path + "/pwned);`id` | cat 'q' \"r\"";
  std::string quoted;
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  EXPECT_EQ(h.out("v = linkopen('" + quoted + "')"), h.out("v = true"));
  EXPECT_EQ(recorded(), "1:" + text);
  EXPECT_FALSE(fileExists(dir.path + "/pwned"));
  // Characters beyond ASCII arrive as UTF-8; as a statement nothing is shown.
  EXPECT_EQ(h.out("linkopen(['caf' char(233) ' ' char(8364)])"), "");
  EXPECT_EQ(recorded(), "1:caf\xc3\xa9 \xe2\x82\xac");
  // A NUL cannot be passed in an argument: nothing is started.
  EXPECT_EQ(h.out("v = linkopen(['a' char(0) 'b'])"), h.out("v = false"));
  EXPECT_FALSE(fileExists(record));
  // An opener that cannot be started answers false.
  ::setenv("ORV_OPENER", (dir.path + "/no-such-opener").c_str(), 1);
  EXPECT_EQ(h.out("v = linkopen('x')"), h.out("v = false"));
  ::unsetenv("ORV_OPENER");
}

}  // namespace
