// OrvPad: the ORV command window.
//
//   orvpad             the window (the terminal when no display is available)
//   orvpad --console   the terminal: lines from standard input
//
// Files beside the program (orvstartup.txt, orvhistory.txt, ...) are looked
// up in the executable's folder, or in $ORVPAD_HOME when that is set; the
// settings are kept in $XDG_CONFIG_HOME/Quorvel/OrvPad.conf.
#include <unistd.h>

#include <cstdio>
#include <cstring>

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
               "usage: orvpad [--console]\n"
               "  --console   read command lines from standard input, write output to standard\n"
               "              output (descriptor 1) and standard error (descriptor 2)\n"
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

}  // namespace

int main(int argc, char** argv) {
  bool console = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--console") == 0) {
      console = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(stdout);
      return 0;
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
  const std::string folder = executableFolder();
  openFileProfile(&gProfile, defaultSettingsPath());
#ifdef ORVPAD_WITH_FLTK
  if (!console && fltkDisplayAvailable()) return runFltkHost(&gHost, fileProfileStore(&gProfile), folder);
#endif
  static ConsoleWindow window;
  initConsoleWindow(&window, isatty(0) && isatty(1));
  initHost(&gHost, consoleWindow(&window), fileProfileStore(&gProfile), consoleKeys(&window), &realEngineOps(),
           folder);
  startConsoleHost(&window, &gHost);
  runConsole(&window, &gHost);
  shutdownHost(&gHost);
  return 0;
}
