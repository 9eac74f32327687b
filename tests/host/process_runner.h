// Running the program build/orvpad from a test: standard input from a text
// or a pipe, standard output and standard error captured (separately or
// together), extra environment variables, a time limit.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/host/host_fixture.h"

// The program: the build's orvpad (named by the build), else the one in the
// folder above the test program.
inline std::string orvpadPath() {
#ifdef ORVPAD_PATH
  return ORVPAD_PATH;
#else
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "orvpad";
  std::string p(self, size_t(n));
  p = p.substr(0, p.rfind('/'));
  return p.substr(0, p.rfind('/')) + "/orvpad";
#endif
}

struct RunResult {
  int exitCode = -1;  // the exit status, or 128 + signal
  bool timedOut = false;
  long maxRssKb = -1;    // the child's peak resident size
  std::string out, err;  // err stays empty when merged into out
};

struct RunningProgram {
  pid_t pid = -1;
  int input = -1;  // write end of its standard input (pipe mode)
  std::string outPath, errPath;
  bool merged = false;
};

// Starts the program. With a null inputText its standard input is a pipe
// (write to p.input, close it to end the input); else it reads the text.
inline RunningProgram startProgram(const std::vector<std::string>& args, const std::string* inputText,
                                   const std::vector<std::string>& env, bool mergeStderr,
                                   const TempFolder& scratch) {
  RunningProgram p;
  p.merged = mergeStderr;
  p.outPath = scratch.path + "/stdout.txt";
  p.errPath = scratch.path + "/stderr.txt";
  const std::string inPath = scratch.path + "/stdin.txt";
  int pipeFds[2] = {-1, -1};
  if (inputText) {
    writeWholeFile(inPath, *inputText);
  } else if (::pipe(pipeFds) != 0) {
    return p;
  }
  std::vector<std::string> argv = args;
  p.pid = ::fork();
  if (p.pid == 0) {
    const int in = inputText ? ::open(inPath.c_str(), O_RDONLY) : pipeFds[0];
    const int out = ::open(p.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = mergeStderr ? out : ::open(p.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!inputText) ::close(pipeFds[1]);
    for (const std::string& e : env) {
      const size_t eq = e.find('=');
      if (eq == std::string::npos) ::unsetenv(e.c_str());
      else ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    ::execv(cargv[0], cargv.data());
    ::_exit(127);
  }
  if (!inputText) {
    ::close(pipeFds[0]);
    p.input = pipeFds[1];
  }
  return p;
}

inline void sleepMilliseconds(int ms) {
  struct timespec t {
    ms / 1000, (ms % 1000) * 1000000L
  };
  ::nanosleep(&t, nullptr);
}

// Waits until the program's standard output (or, with `path`, another of
// its files) holds `word` (at most 20 s).
inline bool waitForOutput(const RunningProgram& p, const std::string& word, const std::string* path = nullptr) {
  for (int waited = 0; waited < 20000; waited += 20) {
    if (readWholeFile(path ? *path : p.outPath).find(word) != std::string::npos) return true;
    sleepMilliseconds(20);
  }
  return false;
}

inline RunResult finishProgram(RunningProgram& p, int timeoutSeconds) {
  RunResult r;
  if (p.input >= 0) {
    ::close(p.input);
    p.input = -1;
  }
  if (p.pid <= 0) return r;
  int status = 0;
  struct rusage usage {};
  for (int waited = 0;; waited += 5) {
    const pid_t w = ::wait4(p.pid, &status, WNOHANG, &usage);
    if (w == p.pid) {
      r.maxRssKb = usage.ru_maxrss;
      break;
    }
    if (waited >= timeoutSeconds * 1000) {
      r.timedOut = true;
      ::kill(p.pid, SIGKILL);
      ::waitpid(p.pid, &status, 0);
      break;
    }
    sleepMilliseconds(5);
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = readWholeFile(p.outPath);
  if (!p.merged) r.err = readWholeFile(p.errPath);
  return r;
}

inline void sendInput(RunningProgram& p, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(p.input, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
}

// orvpad --console with its files in home (ORVPAD_HOME) and its settings in
// home/cfg (XDG_CONFIG_HOME); no display.
inline RunResult runConsole(const TempFolder& home, const std::string& input, bool mergeStderr = false,
                            std::vector<std::string> args = {"--console"}) {
  TempFolder scratch;
  std::vector<std::string> argv = {orvpadPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunningProgram p = startProgram(argv, &input,
                                  {"ORVPAD_HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path + "/cfg", "DISPLAY",
                                   "WAYLAND_DISPLAY"},
                                  mergeStderr, scratch);
  return finishProgram(p, 120);
}
