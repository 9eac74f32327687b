#include "platform/services.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

std::string executableFolder() {
  const char* home = std::getenv("ORVPAD_HOME");
  if (home && *home) {
    std::string folder = home;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n > 0) {
    path.resize(size_t(n));
    const size_t slash = path.rfind('/');
    if (slash == 0) return "/";
    if (slash != std::string::npos) return path.substr(0, slash);
  }
  return ".";
}

bool initSockets() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  return true;
}

bool writeAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    length -= size_t(n);
  }
  return true;
}

namespace {
volatile sig_atomic_t gTerminationRequested = 0;
void onTermination(int) { gTerminationRequested = 1; }
}  // namespace

void installTerminationHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction a {};
  a.sa_handler = &onTermination;
  sigemptyset(&a.sa_mask);
  a.sa_flags = 0;  // no restart: a read waiting for input returns at once
  sigaction(SIGTERM, &a, nullptr);
  sigaction(SIGHUP, &a, nullptr);
}

bool terminationRequested() { return gTerminationRequested != 0; }
