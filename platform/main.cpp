// OrvPad: the ORV command window.
//
//   orvpad             the window (the terminal when no display is available)
//   orvpad --console   the terminal: lines from standard input
//   orvpad [--console] FILE
//                      the terminal runs FILE's whole text as one command
//                      (after the start-up script) and ends: status 0 when
//                      it ran to the end, 1 when it stopped on an error
//   --figure FILE.png  also write the rendered figure to FILE.png each time
//                      it is drawn (after a plotting line, on drawnow)
//
// Files beside the program (orvstartup.txt, orvhistory.txt, ...) are looked
// up in the executable's folder, or in $ORVPAD_HOME when that is set; the
// settings are kept in $XDG_CONFIG_HOME/Quorvel/OrvPad.conf.
// $ORVPAD_FAKE_CLOCK (seconds) makes the clock move by that step at every
// read, so that measured times are exact (for tests of the terminal mode).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/profile.h"
#include "platform/console_window.h"
#include "platform/services.h"
#ifdef ORVPAD_WITH_FLTK
#include "platform/fltk_window.h"
#endif

namespace {

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: orvpad [--console] [--figure FILE.png] [FILE]\n"
               "  FILE               run the file's text as one command in the terminal and end\n"
               "                     (status 0 when it ran to the end, 1 when it stopped on an\n"
               "                     error)\n"
               "  --console          read command lines from standard input, write output to\n"
               "                     standard output (descriptor 1) and standard error\n"
               "                     (descriptor 2)\n"
               "  --figure FILE.png  write the figure as a PNG image to FILE.png each time it is\n"
               "                     rendered (after a line that plots, on drawnow)\n"
               "Without a display the terminal is used as with --console.\n"
               "Files beside the program are looked up in $ORVPAD_HOME when it is set\n"
               "(orvstartup.txt runs at start-up, orvhistory.txt keeps the history).\n"
               "Settings: %s\n",
               defaultSettingsPath().c_str());
#ifndef ORVPAD_WITH_FLTK
  std::fprintf(to, "This build has no window (FLTK 1.3 was not found): the terminal is always used.\n");
#endif
}

// The host and its settings live until the process ends, as does the
// engine's block.
HostState gHost;
FileProfile gProfile;

int64_t gFakeStepNs = 0;
int64_t gFakeNow = 0;

bool steppingClock(int64_t* counter, int64_t* frequency) {
  gFakeNow += gFakeStepNs;
  *counter = gFakeNow;
  *frequency = 1000000000;
  return true;
}

void installFakeClock() {
  const char* text = std::getenv("ORVPAD_FAKE_CLOCK");
  if (text == nullptr) return;
  const double step = std::strtod(text, nullptr);
  if (!(step > 0 && step < 1e6)) return;
  gFakeStepNs = std::llround(step * 1e9);
  setHostClock(&steppingClock);
}

}  // namespace

int main(int argc, char** argv) {
  bool console = false;
  std::string figurePath, scriptPath;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--console") == 0) {
      console = true;
    } else if (std::strcmp(argv[i], "--figure") == 0 || std::strncmp(argv[i], "--figure=", 9) == 0) {
      const char* value = argv[i][8] == '=' ? argv[i] + 9 : (i + 1 < argc ? argv[++i] : nullptr);
      if (value == nullptr || *value == 0) {
        std::fprintf(stderr, "orvpad: --figure needs a file name\n");
        usage(stderr);
        return 2;
      }
      figurePath = value;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(stdout);
      return 0;
    } else if (argv[i][0] != '-' && scriptPath.empty()) {
      scriptPath = argv[i];
      console = true;
    } else {
      std::fprintf(stderr, "orvpad: unknown option %s\n", argv[i]);
      usage(stderr);
      return 2;
    }
  }
  if (!initSockets()) {
    std::fprintf(stderr, "Windows CE sockets initialization failed.\n");
    return 1;
  }
  installFakeClock();
  const std::string folder = executableFolder();
  openFileProfile(&gProfile, defaultSettingsPath());
#ifdef ORVPAD_WITH_FLTK
  if (!console && fltkDisplayAvailable())
    return runFltkHost(&gHost, fileProfileStore(&gProfile), folder, figurePath);
#endif
  static ConsoleWindow window;
  initConsoleWindow(&window, scriptPath.empty() && isatty(0) && isatty(1), figurePath);
  initHost(&gHost, consoleWindow(&window), fileProfileStore(&gProfile), consoleKeys(&window), &realEngineOps(),
           folder);
  startConsoleHost(&window, &gHost);
  if (gHost.engine == nullptr) {  // the reason is on standard error
    shutdownHost(&gHost);
    return 1;
  }
  const int status = scriptPath.empty() ? runConsole(&window, &gHost)
                                        : runConsoleScript(&window, &gHost, scriptPath);
  shutdownHost(&gHost);
  return status;
}
