// The terminal window layer (`orvpad --console`, and whenever no display is
// available).
//
// Each line read from standard input is put into the command line and
// executed as the Execute button does it (an empty line only toggles the
// view; a line typed while a program waits for input is that program's
// input). A CR LF line end counts as LF. Output that the engine writes on
// descriptor 1 goes to standard output and descriptor 2 to standard error,
// each write passed on at once, so that `2>&1` keeps the order. Between lines
// standard input is polled every 10 ms and each quiet poll is a tick of the
// window timer, so that language threads keep running. Ctrl-C is the break
// key: it stops the running program (three presses while a program runs end
// the process). At the end of input, on `exit` or `quit` typed as a command,
// and on SIGTERM or SIGHUP (which also stop a running program) the normal
// shutdown runs. The program's status is 1 when any command ended in an
// uncaught error, else 0.
//
// When standard input and output are both a terminal the layer shows a
// prompt (">> ", or "? " while a program waits for a line) and edits the line.
// Lines are collected until they make a whole command by the language's
// rules (an open block, an open bracket, a "..." at the line end keep it
// open; commandTextComplete), with the prompt ".. " meanwhile; the whole
// text then runs as one command, and Ctrl-C drops the collected lines.
// The line is edited with libedit: it wraps over the terminal's rows (also
// after the terminal changes its width), takes
// UTF-8 and has the usual keys (arrows, Home/End, Ctrl-A/E/K/U/W, Alt-B/F),
// the up and down arrows walk the history and Ctrl-R searches it (the
// editor's history is filled from the host's before each line), Tab
// completes the name before the cursor (variables, library functions,
// built-in names), Ctrl-C drops the line, Ctrl-D on an empty line ends the
// input. At a program's "? " prompt Ctrl-C
// stops the program as the break key does and Ctrl-D on an empty line is the
// end of that program's data (its read answers as at the end of a file).
// Otherwise nothing is prompted or
// echoed. The layer has no Options dialog: settings are edited in the file.
//
// The terminal shows no figure. With a figure file set (`--figure FILE.png`)
// the layer writes the rendered figure there, as a PNG image of the bitmap,
// every time the figure is rendered for the graphics view (after a plotting
// line, on drawnow); a file that cannot be written is reported once on
// standard error until a write succeeds again.
#pragma once
#include <cstdint>
#include <string>

#include "host/host.h"
#include "platform/png_image.h"

struct ConsoleWindow {
  int outFd = 1;
  int errFd = 2;
  bool interactive = false;
  std::string commandText;  // the command line
  std::string caption = "Execute";
  bool editing = false;     // a prompt and a line are on the screen
  size_t cursor = 0;        // byte position in commandText while editing
  FigureFile figure;        // where the rendered figure goes (--figure)
  bool failed = false;      // a command ended in an uncaught error
  bool collecting = false;  // lines of an unfinished command wait (".. ")
};

void initConsoleWindow(ConsoleWindow* window, bool interactive, const std::string& figurePath = std::string());
HostWindow consoleWindow(ConsoleWindow* window);
// The break key of the terminal (Ctrl-C) for every break key.
HostKeys consoleKeys(ConsoleWindow* window);

// startHost with Ctrl-C as the break key of the start-up script.
void startConsoleHost(ConsoleWindow* window, HostState* host);

// Reads standard input until its end (or `exit`, `quit`, SIGTERM, SIGHUP),
// executing each line. The host has been started; the caller shuts it down
// afterwards. The exit status: 1 when a command ended in an uncaught error,
// else 0.
int runConsole(ConsoleWindow* window, HostState* host);

// Runs a script file's whole text as one command (as the start-up script
// runs), with Ctrl-C as its break key. The exit status: 0 when it ran to
// the end, 1 when it stopped (an uncaught error, reported with its
// location, or a break), 2 when the file cannot be read.
int runConsoleScript(ConsoleWindow* window, HostState* host, const std::string& path);
