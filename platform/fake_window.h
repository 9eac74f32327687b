// A window layer for tests: it records every call the host core makes and
// keeps what a real window would show.
//
//   FakeWindow w;
//   initHost(&host, fakeWindow(&w), ...);
//   w.commandText = "x = 1";
//   onExecute(&host);            // as if Execute were pressed
//   w.output                     // what the output shows (fd 1 and 2 together)
//   w.calls                      // "view graphics", "invalidate", "update", ...
//   w.painted                    // the figure as the graphics view last painted it
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/code_fragments.h"
#include "host/host.h"

struct FakeWindow {
  std::vector<std::string> calls;  // one line per call, e.g. "append 1 x = 1\n", "caption Enter"
  std::string output;              // the output control's text
  std::string appended;            // every appended text in order (clearOutput keeps it)
  std::string written[3];          // appended text per descriptor (clearOutput keeps it)
  std::string commandText;
  std::string caption = "Execute";
  bool graphicsView = false;
  int32_t focusCount = 0;
  std::map<int32_t, bool> menuEnabled;  // commands greyed or enabled by the host
  int32_t timerPeriod = 0;

  // The Options dialog: when set, shows the model (kept in optionsShown),
  // lets optionsEdit change it and answers optionsAnswer.
  bool hasOptionsDialog = true;
  bool optionsAnswer = true;
  void (*optionsEdit)(OptionsModel* model) = nullptr;
  std::vector<OptionsModel> optionsShown;

  std::vector<std::string> messages;

  // The Code Fragments dialog: keeps the items it was shown (and the item
  // preselected) and answers fragmentsAnswer (a leaf's number, or -1).
  int32_t fragmentsAnswer = -1;
  std::vector<std::vector<FragmentItem>> fragmentsShown;
  std::vector<int32_t> fragmentsPreselected;

  // The system's opener: the texts it was given; it starts when openerStarts.
  bool openerStarts = true;
  std::vector<std::string> opened;

  // The graphics view: each invalidation (and each repaint asked for at
  // once) paints the figure as a real window would, keeping a copy of the
  // bitmap as it was then (B, G, R rows top-down) with its size and origin.
  int32_t invalidations = 0;
  int32_t repaints = 0;
  std::vector<uint8_t> painted;
  int32_t paintedWidth = 0, paintedHeight = 0;
  int32_t paintedX = 0, paintedY = 0;
  HostState* host = nullptr;  // the host whose bitmap origin the paints report (may stay null)

  // The painted pixel (x, y) of the bitmap as 0xRRGGBB.
  uint32_t paintedPixel(int32_t x, int32_t y) const;
};

HostWindow fakeWindow(FakeWindow* window);

// Break keys: held[key] answers keyHeld; polls counts the questions.
struct FakeKeys {
  bool held[3] = {false, false, false};
  int32_t polls = 0;
};

HostKeys fakeKeys(FakeKeys* keys);
