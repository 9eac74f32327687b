// A smoke test of OrvPad's window under a virtual X server: the program
// starts, a line typed with xdotool and Return runs and its output appears,
// a running loop stops while the down arrow is held, the up arrow recalls the
// last line, the key that stopped a loop leaves the command line alone, the
// command line has the focus after a dialog, the output keeps its newest line
// in view and scrolls sideways only when a line needs it, the Edit menu works
// through the clipboard and greys its items by the focus, the Code Fragments
// dialog runs the leaf double-clicked, the User Manual starts the opener, and
// the window closes cleanly (the shutdown writes the history). The window
// reports its state through ORVPAD_STATE_DUMP when it closes.
//
// Skipped, with the reason, when the build has no window, when xvfb-run or
// xdotool is missing, or when no X server can be started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/graphics_view.h"
#include "platform/png_image.h"
#include "tests/host/host_fixture.h"
#include "tests/host/process_runner.h"

namespace {

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    const std::string candidate = p.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Why the window cannot be tried here; empty when it can.
std::string windowUnavailable(const TempFolder& home) {
  const RunResult help = runConsole(home, "", false, {"--help"});
  if (help.out.find("has no window") != std::string::npos) return "orvpad was built without FLTK 1.3";
  if (!onPath("xvfb-run") || !onPath("xdotool"))
    return "xvfb-run or xdotool is not installed (Debian packages xvfb, xdotool)";
  return "";
}

// How the program under xvfb-run ended: it appeared, closed and exited 0.
void expectWindowRanAndClosed(const TempFolder& home, const RunResult& r) {
  EXPECT_FALSE(r.timedOut) << r.out;
  EXPECT_NE(r.exitCode, 3) << "the window did not appear: " << readWholeFile(home.path + "/gui-output.txt");
  EXPECT_NE(r.exitCode, 4) << "the window did not close";
  EXPECT_EQ(r.exitCode, 0) << r.out << readWholeFile(home.path + "/gui-output.txt");
}

// Starts the window under xvfb-run, focuses it and lets the shell lines act
// on it ($wid the window, $pid the program), then waits for the program to
// end (an X server that cannot start leaves no x-started file).
RunResult runInWindow(const TempFolder& home, const std::string& actions,
                      const std::vector<std::string>& moreEnv = {}) {
  const std::string script = home.path + "/drive.sh";
  writeWholeFile(script,
                 "#!/bin/sh\n"
                 "for i in $(seq 200); do\n"
                 "  xdotool getdisplaygeometry > /dev/null 2>&1 && break\n"
                 "  sleep 0.05\n"
                 "done\n"
                 "xdotool getdisplaygeometry > /dev/null 2>&1 || exit 5\n"
                 "touch \"$HOME_DIR/x-started\"\n"
                 "\"$ORVPAD\" > \"$HOME_DIR/gui-output.txt\" 2>&1 &\n"
                 "pid=$!\n"
                 "wid=\n"
                 "for i in $(seq 200); do\n"
                 "  wid=$(xdotool search --name '^ORV$' 2>/dev/null | head -n 1)\n"
                 "  [ -n \"$wid\" ] && break\n"
                 "  sleep 0.05\n"
                 "done\n"
                 "if [ -z \"$wid\" ]; then kill $pid; wait $pid; exit 3; fi\n"
                 "sleep 0.3\n"
                 "xdotool windowfocus --sync $wid\n" +
                     actions +
                     "for i in $(seq 200); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done\n"
                     "if kill -0 $pid 2>/dev/null; then kill $pid; wait $pid; exit 4; fi\n"
                     "wait $pid\n"
                     "exit $?\n");
  TempFolder scratch;
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The toolkit and the X libraries keep memory until the process ends; leak
  // reports about them say nothing about OrvPad.
  const std::string asanOptions = std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
  const std::string empty;
  std::vector<std::string> env = {"ORVPAD=" + orvpadPath(), "HOME_DIR=" + home.path, "ORVPAD_HOME=" + home.path,
                                  "XDG_CONFIG_HOME=" + home.path + "/cfg",
                                  "ORVPAD_STATE_DUMP=" + home.path + "/state.txt", "ASAN_OPTIONS=" + asanOptions};
  env.insert(env.end(), moreEnv.begin(), moreEnv.end());
  RunningProgram p = startProgram({"/bin/sh", "-c",
                                   "exec xvfb-run -a -s '-screen 0 800x600x24 -dpi 96 -noreset' /bin/sh \"$0\"",
                                   script},
                                  &empty, env, true, scratch);
  return finishProgram(p, 120);
}

TEST(FltkWindow, TypesALineSeesItsOutputAndCloses) {
  TempFolder home;
  const std::string why = windowUnavailable(home);
  if (!why.empty()) GTEST_SKIP() << why;
  const RunResult r = runInWindow(home,
                                  "xdotool type --delay 15 'x = 6 * 7'\n"
                                  "xdotool key Return\n"
                                  "xdotool type --delay 15 'while 1, end'\n"
                                  "xdotool key Return\n"
                                  "sleep 0.3\n"
                                  "xdotool keydown Down\n"
                                  "sleep 0.3\n"
                                  "xdotool keyup Down\n"
                                  "sleep 0.3\n"
                                  "xdotool key --repeat 30 BackSpace\n"
                                  "xdotool type --delay 15 'y'\n"
                                  "xdotool key Return\n"
                                  "sleep 0.3\n"
                                  "xdotool key Up\n"
                                  "sleep 0.3\n"
                                  "xdotool windowclose $wid\n");
  if (!fileExists(home.path + "/x-started")) GTEST_SKIP() << "no X server could be started by xvfb-run: " << r.out;
  expectWindowRanAndClosed(home, r);

  // What the core shows for the same two lines.
  HostFixture core;
  core.start();
  core.type("x = 6 * 7");
  core.keys.held[keyDown] = true;
  core.type("while 1, end");
  core.keys.held[keyDown] = false;
  core.type("y");
  const std::string state = readWholeFile(home.path + "/state.txt");
  EXPECT_EQ(state, "caption: Execute\nview: text\ncommand: y\noutput:\n" + core.window.appended);
  EXPECT_NE(state.find("42"), std::string::npos);
  EXPECT_EQ(readWholeFile(home.path + "/orvhistory.txt"), "x = 6 * 7\n!!\nwhile 1, end\n!!\ny\n!!\n");
}

// Holding Down, then Right, stops a running loop and leaves the command line
// as it was (empty): the key's presses that queued up while the loop ran
// step no history, so the Return that follows only switches the view and
// the loop does not start again (if it did, the line typed last would go
// nowhere and the window would refuse to close).
TEST(FltkWindow, TheKeyThatStopsALoopLeavesTheCommandLineAlone) {
  TempFolder home;
  const std::string why = windowUnavailable(home);
  if (!why.empty()) GTEST_SKIP() << why;
  std::string actions;
  for (const char* key : {"Down", "Right"})
    actions += std::string(
                   "xdotool type --delay 15 'while 1, end'\n"
                   "xdotool key Return\n"
                   "sleep 0.3\n"
                   "xdotool keydown ") +
               key +
               "\n"
               "sleep 0.5\n"
               "xdotool keyup " +
               key +
               "\n"
               "sleep 0.3\n"
               "xdotool key Return\n"
               "sleep 0.3\n";
  const RunResult r = runInWindow(home, actions +
                                            "xdotool type --delay 15 'z = 3'\n"
                                            "xdotool key Return\n"
                                            "sleep 0.3\n"
                                            "xdotool windowclose $wid\n");
  if (!fileExists(home.path + "/x-started")) GTEST_SKIP() << "no X server could be started by xvfb-run: " << r.out;
  expectWindowRanAndClosed(home, r);
  const std::string state = readWholeFile(home.path + "/state.txt");
  // Two blank Returns: to the figure and back to the text.
  EXPECT_EQ(state.substr(0, state.find("output:")), "caption: Execute\nview: text\ncommand: \n") << state;
  EXPECT_EQ(state.substr(state.find("output:")), "output:\nExecution halted\nExecution halted\nz =\n     3\n");
  EXPECT_EQ(readWholeFile(home.path + "/orvhistory.txt"), "while 1, end\n!!\nz = 3\n!!\n");
}

// After the Options dialog or the About box closes, typing goes to the
// command line again (and Return runs it rather than switching the view).
// The script moves the X focus as a window manager would: to the dialog
// while it is open, back to the main window when it has closed.
TEST(FltkWindow, TheCommandLineHasTheFocusAfterADialog) {
  TempFolder home;
  const std::string why = windowUnavailable(home);
  if (!why.empty()) GTEST_SKIP() << why;
  std::string actions;
  // Window coordinates of a menu's title and of its item (the menu bar's
  // text at 96 dots per inch: View, Edit, Tools, Help).
  struct Dialog {
    int menuX;          // the menu's title in the menu bar
    int itemY;          // its item in the open menu, below the title
    const char* title;  // the dialog's title
    const char* line;   // typed after it closes
  };
  for (const Dialog& d : {Dialog{100, 50, "Options", "a = 11"}, Dialog{150, 36, "About", "b = 12"}}) {
    actions += "xdotool mousemove --window $wid " + std::to_string(d.menuX) +
               " 12 click 1\n"
               "sleep 0.3\n"
               "xdotool mousemove --window $wid " +
               std::to_string(d.menuX + 15) + " " + std::to_string(d.itemY) +
               " click 1\n"
               "for i in $(seq 100); do\n"
               "  xdotool search --name '^" +
               d.title +
               "$' > /dev/null 2>&1 && break\n"
               "  sleep 0.05\n"
               "done\n"
               "dialog=$(xdotool search --name '^" +
               d.title +
               "$' 2>/dev/null | head -n 1)\n"
               "[ -n \"$dialog\" ] && touch \"$HOME_DIR/" +
               d.title +
               "\" && xdotool windowfocus --sync $dialog\n"
               "sleep 0.3\n"
               "xdotool key Escape\n"
               "sleep 0.3\n"
               "xdotool windowfocus --sync $wid\n"
               "sleep 0.2\n"
               "xdotool type --delay 15 '" +
               d.line +
               "'\n"
               "xdotool key Return\n"
               "sleep 0.3\n";
  }
  const RunResult r = runInWindow(home, actions + "xdotool windowclose $wid\n");
  if (!fileExists(home.path + "/x-started")) GTEST_SKIP() << "no X server could be started by xvfb-run: " << r.out;
  expectWindowRanAndClosed(home, r);
  EXPECT_TRUE(fileExists(home.path + "/Options")) << "the Options dialog did not open";
  EXPECT_TRUE(fileExists(home.path + "/About")) << "the About box did not open";
  const std::string state = readWholeFile(home.path + "/state.txt");
  EXPECT_EQ(state.substr(0, state.find("output:")), "caption: Execute\nview: text\ncommand: \n") << state;
  EXPECT_EQ(state.substr(state.find("output:")), "output:\na =\n    11\nb =\n    12\n");
}

// The output's scroll bars, photographed (ImageMagick's import): short
// lines show no horizontal bar, a line wider than the output does; after the
// window shrinks, the vertical bar's thumb is at the track's end (the newest
// output stays in view).
TEST(FltkWindow, TheOutputKeepsTheNewestLineInViewAndScrollsSidewaysOnlyWhenNeeded) {
  TempFolder home;
  const std::string why = windowUnavailable(home);
  if (!why.empty()) GTEST_SKIP() << why;
  if (!pngAvailable()) GTEST_SKIP() << "this build has no PNG support (libpng-dev)";
  const RunResult r = runInWindow(home,
                                  "command -v import > /dev/null || { kill $pid; wait $pid; exit 6; }\n"
                                  "xdotool type --delay 15 'for k = 1:30, disp(k), end'\n"
                                  "xdotool key Return\n"
                                  "sleep 0.5\n"
                                  "import -window $wid \"$HOME_DIR/short.png\"\n"
                                  "xdotool windowsize --sync $wid 300 250\n"
                                  "sleep 0.5\n"
                                  "import -window $wid \"$HOME_DIR/shrunk.png\"\n"
                                  "xdotool type --delay 15 \"disp(repmat('x', 1, 60))\"\n"
                                  "xdotool key Return\n"
                                  "sleep 0.5\n"
                                  "import -window $wid \"$HOME_DIR/long.png\"\n"
                                  "xdotool windowclose $wid\n");
  if (r.exitCode == 6) GTEST_SKIP() << "ImageMagick's import is missing";
  if (!fileExists(home.path + "/x-started")) GTEST_SKIP() << "no X server could be started by xvfb-run: " << r.out;
  expectWindowRanAndClosed(home, r);
  constexpr int32_t kMenuHeight = 17 + 6;  // the menu bar above the host's layout at 96 dots per inch
  struct Shot {
    const char* file;
    int32_t width, height;
  };
  auto pixel = [&](const Shot& s, int32_t x, int32_t y, std::string* rgb) {
    std::vector<uint8_t> data;
    int32_t w = 0, h = 0;
    std::string error;
    if (!readPngRgb(home.path + "/" + s.file, &data, &w, &h, &error)) return error;
    if (w != s.width || h != s.height || x < 0 || y < 0 || x >= w || y >= h) return std::string("size");
    rgb->assign(reinterpret_cast<const char*>(&data[(size_t(y) * size_t(w) + size_t(x)) * 3]), 3);
    return std::string();
  };
  // The middle of the horizontal bar's place, and the top and the bottom of
  // the vertical bar's track (inside its arrow buttons).
  auto probe = [&](const Shot& s, std::string* bar, std::string* top, std::string* bottom) {
    const ControlRect o = computeControlLayout(s.width, s.height - kMenuHeight, 96, 96).output;
    const int32_t y = kMenuHeight + o.y;
    std::string e = pixel(s, o.x + o.width / 3, y + o.height - 9, bar);
    if (e.empty()) e = pixel(s, o.x + o.width - 10, y + 22, top);
    if (e.empty()) e = pixel(s, o.x + o.width - 10, y + o.height - 40, bottom);
    return e;
  };
  const std::string white("\xff\xff\xff", 3);
  std::string bar, top, bottom;
  ASSERT_EQ(probe(Shot{"short.png", 480, 400}, &bar, &top, &bottom), "");
  EXPECT_EQ(bar, white) << "a horizontal scroll bar for lines that fit";
  ASSERT_EQ(probe(Shot{"shrunk.png", 300, 250}, &bar, &top, &bottom), "");
  EXPECT_EQ(bar, white) << "a horizontal scroll bar for lines that fit";
  EXPECT_NE(top, bottom) << "the thumb fills the track or is not at its end: the newest output is out of view";
  ASSERT_EQ(probe(Shot{"long.png", 300, 250}, &bar, &top, &bottom), "");
  EXPECT_NE(bar, white) << "no horizontal scroll bar for a line wider than the output";
}

// Window coordinates of the menus at 96 dots per inch: the titles in the
// menu bar and the rows of an open menu (19 pixels each from y = 33).
constexpr int kEditMenuX = 65, kToolsMenuX = 100, kHelpMenuX = 150;
std::string menuItemY(int row) { return std::to_string(33 + 19 * row); }
// Shell lines that open a menu and click its row.
std::string pickMenuItem(int menuX, int row) {
  return "xdotool mousemove --window $wid " + std::to_string(menuX) +
         " 12 click 1\n"
         "sleep 0.2\n"
         "xdotool mousemove --window $wid " +
         std::to_string(menuX + 5) + " " + menuItemY(row) +
         " click 1\n"
         "sleep 0.2\n";
}

// The Edit menu on the output and the command line, through the X
// clipboard: the output's text selected, copied and pasted into the command
// line runs; a line selected, cut and pasted twice runs doubled. Each time a
// menu opens, Cut, Copy and Paste are greyed by the focus and its selection
// (the window logs the greyed items through ORVPAD_MENU_LOG), and Code
// Fragments... stays greyed without a fragments file.
TEST(FltkWindow, EditCommandsUseTheClipboardAndGreyByTheFocus) {
  TempFolder home;
  const std::string why = windowUnavailable(home);
  if (!why.empty()) GTEST_SKIP() << why;
  enum { cut = 0, copy = 1, paste = 2, selectAll = 4 };
  const RunResult r = runInWindow(home,
                                  "xdotool type --delay 15 \"disp('y=8')\"\n"
                                  "xdotool key Return\n"
                                  "sleep 0.2\n"
                                  "xdotool mousemove --window $wid 200 200 click 1\n"  // the output
                                  "sleep 0.2\n" +
                                      pickMenuItem(kEditMenuX, selectAll) + pickMenuItem(kEditMenuX, copy) +
                                      "xdotool mousemove --window $wid 100 32 click 1\n"  // the command line
                                      "sleep 0.2\n" +
                                      pickMenuItem(kEditMenuX, paste) +
                                      "xdotool key Return\n"
                                      "sleep 0.2\n"
                                      "xdotool type --delay 15 '7'\n" +
                                      pickMenuItem(kEditMenuX, selectAll) + pickMenuItem(kEditMenuX, cut) +
                                      pickMenuItem(kEditMenuX, paste) + pickMenuItem(kEditMenuX, paste) +
                                      "xdotool key Return\n"
                                      "sleep 0.2\n"
                                      "xdotool windowclose $wid\n",
                                  {"ORVPAD_MENU_LOG=" + home.path + "/menu.log"});
  if (!fileExists(home.path + "/x-started")) GTEST_SKIP() << "no X server could be started by xvfb-run: " << r.out;
  expectWindowRanAndClosed(home, r);
  const std::string state = readWholeFile(home.path + "/state.txt");
  EXPECT_EQ(state.substr(state.find("output:")), "output:\ny=8\ny =\n     8\nans =\n    77\n") << state;
  const std::string f = " [Code Fragments...]\n";
  EXPECT_EQ(readWholeFile(home.path + "/menu.log"),
            "greyed: [Cut] [Copy] [Paste]" + f +  // the output, nothing selected
                "greyed: [Cut] [Paste]" + f +     // the output, all selected
                "greyed: [Cut] [Copy]" + f +      // the command line, empty
                "greyed: [Cut] [Copy]" + f +      // "7", nothing selected
                "greyed:" + f +                   // "7" selected
                "greyed: [Cut] [Copy]" + f + "greyed: [Cut] [Copy]" + f);
  EXPECT_EQ(readWholeFile(home.path + "/orvhistory.txt"), "disp('y=8')\n!!\ny=8\n!!\n77\n!!\n");
}

// Tools > Code Fragments...: the dialog shows the tree, a double click on an
// item with a subtree opens it, one on a leaf runs its code, and the history
// keeps only the typed line. The second use preselects the leaf chosen the
// first time, which opens its subtree, so that its row is where it was.
TEST(FltkWindow, TheFragmentsDialogRunsTheLeafDoubleClicked) {
  TempFolder home;
  const std::string why = windowUnavailable(home);
  if (!why.empty()) GTEST_SKIP() << why;
  writeWholeFile(home.path + "/orvcodefragments.xml",
                 "<tree>\n"
                 "<item><label>Run the sum of two numbers</label><data>t = 2 + 3</data></item>\n"
                 "<item><label>More fragments in a subtree</label><subtree>\n"
                 "<item><label>The product of two numbers</label><data>p = 6 * 7</data></item>\n"
                 "</subtree></item>\n"
                 "</tree>\n");
  // The rows of the tree in the dialog: 19 pixels each from y = 6.
  auto doubleClickRow = [](int row) {
    return "xdotool mousemove --window $dialog 80 " + std::to_string(15 + 19 * row) +
           " click --repeat 2 --delay 80 1\n"
           "sleep 0.3\n";
  };
  const std::string openDialog = pickMenuItem(kToolsMenuX, 0) +
                                 "dialog=\n"
                                 "for i in $(seq 100); do\n"
                                 "  dialog=$(xdotool search --name '^Dialog$' 2>/dev/null | head -n 1)\n"
                                 "  [ -n \"$dialog\" ] && break\n"
                                 "  sleep 0.05\n"
                                 "done\n"
                                 "[ -n \"$dialog\" ] && echo >> \"$HOME_DIR/dialogs\"\n"
                                 "sleep 0.2\n";
  const RunResult r = runInWindow(home,
                                  "xdotool type --delay 15 'a = 1;'\n"
                                  "xdotool key Return\n"
                                  "sleep 0.2\n" +
                                      openDialog + doubleClickRow(1) + doubleClickRow(2) +
                                      "xdotool key Escape\n"  // only if the dialog is still open
                                      "sleep 0.2\n" +
                                      openDialog + doubleClickRow(2) +
                                      "xdotool key Escape\n"
                                      "sleep 0.2\n"
                                      "xdotool type --delay 15 'b = 2'\n"
                                      "xdotool key Return\n"
                                      "sleep 0.2\n"
                                      "xdotool windowclose $wid\n");
  if (!fileExists(home.path + "/x-started")) GTEST_SKIP() << "no X server could be started by xvfb-run: " << r.out;
  expectWindowRanAndClosed(home, r);
  EXPECT_EQ(readWholeFile(home.path + "/dialogs"), "\n\n") << "the dialog did not open twice";
  const std::string state = readWholeFile(home.path + "/state.txt");
  EXPECT_EQ(state, "caption: Execute\nview: text\ncommand: \noutput:\np =\n    42\np =\n    42\nb =\n     2\n");
  EXPECT_EQ(readWholeFile(home.path + "/orvhistory.txt"), "a = 1;\n!!\nb = 2\n!!\n");
}

// A language thread keeps running while the Options dialog waits for the
// user: the lines it appends to a file grow between two looks taken with the
// dialog open.
TEST(FltkWindow, LanguageThreadsRunWhileADialogIsOpen) {
  TempFolder home;
  const std::string why = windowUnavailable(home);
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string ticks = home.path + "/ticks.txt";
  const std::vector<std::string> lines = {
      "LINE1=function tick(p), for k = 1:400, f = fopen(p, 'a'); fprintf(f, 't\\n'); fclose(f); "
      "threadsleep(0.05); end",
      "LINE2=threadnew('tick', [], '" + ticks + "');"};
  const RunResult r = runInWindow(home,
                                  "xdotool type --delay 5 \"$LINE1\"\n"
                                  "xdotool key Return\n"
                                  "xdotool type --delay 5 \"$LINE2\"\n"
                                  "xdotool key Return\n"
                                  "sleep 0.3\n" +
                                      pickMenuItem(kToolsMenuX, 1) +
                                      "dialog=\n"
                                      "for i in $(seq 100); do\n"
                                      "  dialog=$(xdotool search --name '^Options$' 2>/dev/null | head -n 1)\n"
                                      "  [ -n \"$dialog\" ] && break\n"
                                      "  sleep 0.05\n"
                                      "done\n"
                                      "if [ -n \"$dialog\" ]; then\n"
                                      "  wc -l < \"$HOME_DIR/ticks.txt\" > \"$HOME_DIR/counts\"\n"
                                      "  sleep 1\n"
                                      "  wc -l < \"$HOME_DIR/ticks.txt\" >> \"$HOME_DIR/counts\"\n"
                                      "  xdotool windowfocus --sync $dialog\n"
                                      "  xdotool key Escape\n"
                                      "fi\n"
                                      "sleep 0.3\n"
                                      "xdotool windowclose $wid\n",
                                  lines);
  if (!fileExists(home.path + "/x-started")) GTEST_SKIP() << "no X server could be started by xvfb-run: " << r.out;
  expectWindowRanAndClosed(home, r);
  std::istringstream counts(readWholeFile(home.path + "/counts"));
  int before = -1, after = -1;
  counts >> before >> after;
  ASSERT_GT(before, 0) << "the thread did not start, or the dialog did not open: " << r.out;
  EXPECT_GE(after - before, 5) << "the thread stood still while the dialog was open";
}

// Help > User Manual and the help key (F1) start the opener (here a
// recorder named by ORV_OPENER) with Doc/index.htm beside the program.
TEST(FltkWindow, TheUserManualStartsTheOpener) {
  TempFolder home;
  const std::string why = windowUnavailable(home);
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string recorder = home.path + "/recorder";
  writeWholeFile(recorder, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"$HOME_DIR/opened\"\n");
  ::chmod(recorder.c_str(), 0755);
  const RunResult r = runInWindow(home,
                                  pickMenuItem(kHelpMenuX, 1) +
                                      "xdotool key F1\n"
                                      "for i in $(seq 100); do\n"
                                      "  [ \"$(wc -l < \"$HOME_DIR/opened\" 2>/dev/null)\" = 2 ] && break\n"
                                      "  sleep 0.05\n"
                                      "done\n"
                                      "xdotool windowclose $wid\n",
                                  {"ORV_OPENER=" + recorder});
  if (!fileExists(home.path + "/x-started")) GTEST_SKIP() << "no X server could be started by xvfb-run: " << r.out;
  expectWindowRanAndClosed(home, r);
  const std::string line = "1|" + home.path + "/Doc/index.htm\n";
  EXPECT_EQ(readWholeFile(home.path + "/opened"), line + line);
}

// SIGTERM while a loop runs stops it and closes the window through the
// shutdown: the history and the settings are written.
TEST(FltkWindow, SigtermRunsTheShutdown) {
  TempFolder home;
  const std::string why = windowUnavailable(home);
  if (!why.empty()) GTEST_SKIP() << why;
  const RunResult r = runInWindow(home,
                                  "xdotool type --delay 15 'while 1, end'\n"
                                  "xdotool key Return\n"
                                  "sleep 0.3\n"
                                  "kill -TERM $pid\n");
  if (!fileExists(home.path + "/x-started")) GTEST_SKIP() << "no X server could be started by xvfb-run: " << r.out;
  expectWindowRanAndClosed(home, r);
  EXPECT_EQ(readWholeFile(home.path + "/orvhistory.txt"), "while 1, end\n!!\n");
  EXPECT_NE(readWholeFile(home.path + "/cfg/Quorvel/OrvPad.conf").find("mem="), std::string::npos);
}

}  // namespace
