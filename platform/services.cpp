#include "platform/services.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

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

std::string openerProgram() {
  const char* name = std::getenv("ORV_OPENER");
  return name && *name ? std::string(name) : std::string("xdg-open");
}

// The opener is started by a child that forks it and ends at once, so that
// the opener is nobody's child to wait for. A close-on-exec pipe tells
// whether its exec succeeded: it closes without a word when it did, and
// carries the exec's errno when it did not.
bool startOpener(const std::string& text, std::string* error) {
  const std::string program = openerProgram();
  std::string argument = text;
  std::string name = program;
  char* argv[] = {name.data(), argument.data(), nullptr};
  auto fail = [&](int e) {
    *error = "cannot start " + program + ": " + std::strerror(e);
    return false;
  };
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno);
  const pid_t child = ::fork();
  if (child == 0) {
    const pid_t opener = ::fork();
    if (opener == 0) {
      ::execvp(argv[0], argv);
      const int e = errno;
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    ::_exit(opener < 0 ? 1 : 0);
  }
  const int forkError = errno;
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return fail(forkError);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ::close(report[0]);
    return fail(EAGAIN);  // the opener could not be forked
  }
  int e = 0;
  ssize_t n = 0;
  do n = ::read(report[0], &e, sizeof e);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == ssize_t(sizeof e)) return fail(e);
  return true;
}
