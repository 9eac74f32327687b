// The FLTK window layer: OrvPad's main window ("ORV") with its menu bar, the
// command line, the "<" and ">" history buttons, the "Execute"/"Enter"
// button, the text output and the graphics view, the 10 ms timer, the break
// keys (down, left or right arrow held), the Options dialog, the Code
// Fragments dialog (the tree of the fragments file; a double click on a leaf
// chooses it, one on an item with a subtree opens or closes it) and the About
// box. Cut, Copy and Paste are greyed or enabled by the focus and its
// selection each time a menu opens; the editing commands act on the command
// line or the output through the clipboard. User Manual and the help key
// (F1) hand Doc/index.htm to the system's opener (platform/services.h). The controls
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
// output text), for tests that drive the window from outside. With
// ORVPAD_MENU_LOG naming a file, each menu opened with the mouse appends a
// line "greyed: [Cut] [Copy] ..." naming the items greyed at that moment.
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
