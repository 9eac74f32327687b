// Shared by the device tests (sockets, web services, serial ports): a
// fixture that runs typed lines as the host does, and for the network
// tests a peer process: /usr/bin/python3 runs a script that
// binds an ephemeral port on 127.0.0.1 (or does the client side) and prints
// the port as its first line; what it prints after that is its report,
// read when the test is done with it. The script must end by itself (every
// wait in it has a time-out), so a failing test cannot hang on it.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "compiler/entry.h"
#include "compiler/maintable.h"
#include "engine/frames.h"
#include "engine/status.h"
#include "engine/vm.h"
#include "io/netlayer.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"

struct PythonPeer {
  std::FILE* pipe = nullptr;
  int port = -1;
  explicit PythonPeer(const std::string& script, const std::string& arguments = "") {
    const std::string path = "/tmp/orv_net_peer_" + std::to_string(::getpid()) + "_" +
                             std::to_string(reinterpret_cast<uintptr_t>(this)) + ".py";
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
      std::fputs(script.c_str(), f);
      std::fclose(f);
    }
    pipe = ::popen(("/usr/bin/python3 -u " + path + " " + arguments + " 2>&1").c_str(), "r");
    char line[64] = {};
    if (pipe && std::fgets(line, sizeof line, pipe)) port = std::atoi(line);
    std::remove(path.c_str());
  }
  // Everything the peer printed after its port, once it has ended.
  std::string report() {
    std::string text;
    if (!pipe) return text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
    pipe = nullptr;
    return text;
  }
  ~PythonPeer() {
    if (pipe) ::pclose(pipe);
  }
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;
};

// A port that was free a moment ago on 127.0.0.1 (for servers written in
// ORV, which cannot ask for an ephemeral port and learn it).
inline int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// One typed line run as the host runs it, for at most `seconds` of wall
// time while the machine retries (222 leaves it suspended); its last answer.
inline int32_t typeLine(EngineContext* c, const std::string& line, double seconds = 20) {
  int32_t st = executeCommandLine(c, line.data(), int32_t(line.size()), true);
  const double end = netTickSeconds() + seconds;
  while ((st == stSuspended || (st == stOk && c->pc.kind != 0)) && netTickSeconds() < end) st = runCode(c, 1);
  if (st != stOk && st != stDebugging) unwindFrames(c, -1);
  return st;
}

// An engine with the main table, the test host capturing descriptors 1 and
// 2, and typed lines run as the host runs them.
struct DeviceTest : ::testing::Test {
  EngineBlock engine{40 << 20};
  EngineContext* c = engine.ctx;
  TestHost host{c, false, leLF};
  void SetUp() override {
    ASSERT_EQ(engine.status, 0);
    ASSERT_EQ(registerFunctionTable(c, engineBuiltinTable(), false), 0);
    initBaseWorkspace(c);
  }
  int32_t type(const std::string& line) { return typeLine(c, line); }
  // What descriptors 1 and 2 received since the last call.
  std::string out() {
    std::string t = host.text(1) + host.text(2);
    host.clearOutput();
    return t;
  }
};
