// Services of the operating system that every window layer shares.
#pragma once
#include <string>

// The folder where the files "beside the program" are found (orvstartup.txt,
// orvhistory.txt, orvcodefragments.xml, Lib, ORVExt, Doc), without a
// trailing '/': the environment variable ORVPAD_HOME when it is set and not
// empty, else the folder of the running executable (as the kernel names it),
// else ".".
std::string executableFolder();

// Sockets: writes to a peer that has gone must answer an error, not end the
// process (SIGPIPE is ignored). Always succeeds on this system.
bool initSockets();

// Writes all bytes to a descriptor, retrying after interruptions. False when
// the descriptor refuses them.
bool writeAll(int fd, const char* bytes, size_t length);

// SIGTERM and SIGHUP ask the program to end through its normal shutdown
// (settings and history written): the handler only notes the request, which
// each window layer checks between events and through its break keys, so
// that a running program stops first. Installed once; later calls do nothing.
void installTerminationHandler();
bool terminationRequested();

// The system's opener of documents and addresses: the program that the
// environment variable ORV_OPENER names when it is set and not empty, else
// xdg-open; a name without '/' is looked up along PATH.
std::string openerProgram();
// Starts the opener with the text as its one argument (never through a
// shell) and does not wait for it: it runs on detached, leaving no zombie.
// True when the opener started; otherwise *error says why.
bool startOpener(const std::string& text, std::string* error);
