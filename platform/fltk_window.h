// The FLTK window layer: OrvPad's main window ("ORV") with its menu bar, the
// command line, the "<" and ">" history buttons, the "Execute"/"Enter"
// button, the text output and the graphics view, the 10 ms timer, the break
// keys (down, left or right arrow held) and the Options dialog. The controls
// follow the host's layout (host/graphics_view.h) below the menu bar; the
// graphics view shows the figure bitmap in the output's place, and every size
// change renders the figure again at the new size.
//
// The up and down arrow keys step through the history whichever control of
// the main window has the focus; Enter executes the command line. No event is
// dispatched while a command runs (the output is only repainted).
//
// With the environment variable ORVPAD_STATE_DUMP naming a file, the window
// writes its state there when it closes (caption, view, command line, the
// output text), for tests that drive the window from outside.
#pragma once
#include "host/host.h"

// Whether an X display can be opened.
bool fltkDisplayAvailable();

// Creates the window, starts the host in it, runs until the window closes,
// then shuts the host down. Answers the process exit status. With a figure
// path the rendered figure is also written there as a PNG image whenever the
// graphics view is drawn anew.
int runFltkHost(HostState* host, HostProfile profile, const std::string& exeFolder,
                const std::string& figurePath = std::string());
