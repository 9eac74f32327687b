#include "platform/fltk_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Tree.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/convert.h"
#include "host/code_fragments.h"
#include "host/graphics_view.h"
#include "host/text_convert.h"
#include "platform/png_image.h"
#include "platform/services.h"

namespace {

constexpr double kTimerSeconds = 0.01;
constexpr int64_t kKeyPollNanoseconds = 10000000;  // one key-state query per 10 ms
constexpr int64_t kRepaintNanoseconds = 50000000;  // repaint while a command runs

int64_t nowNanoseconds() {
  int64_t c = 0, f = 1;
  if (!monotonicClock(&c, &f)) return 0;
  return c;
}

struct FltkWindow;

// The main window: it lays its controls out itself and is closed only by
// the window manager's close request (Escape does not close it).
class MainWindow : public Fl_Double_Window {
 public:
  MainWindow(int w, int h, const char* title) : Fl_Double_Window(w, h, title) {}
  FltkWindow* owner = nullptr;
  void resize(int x, int y, int w, int h) override;
};

// The graphics view: the figure bitmap drawn at the output's corner (the
// bitmap is the output's size, its width rounded down to a multiple of 4;
// the few columns left over show the window's background).
class FigureView : public Fl_Widget {
 public:
  FigureView(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
  std::vector<uint8_t> rgb;  // the bitmap converted for drawing
  void draw() override;
};

// The menu bar: Cut, Copy and Paste are enabled or greyed by the focus and
// its selection each time a menu opens or a key reaches the bar.
class MenuBar : public Fl_Menu_Bar {
 public:
  MenuBar(int x, int y, int w, int h) : Fl_Menu_Bar(x, y, w, h) {}
  FltkWindow* owner = nullptr;
  int handle(int event) override;
};

struct FltkWindow {
  HostState* host = nullptr;
  MainWindow* window = nullptr;
  MenuBar* menu = nullptr;
  Fl_Input* command = nullptr;
  Fl_Button* previous = nullptr;
  Fl_Button* next = nullptr;
  Fl_Return_Button* execute = nullptr;
  Fl_Text_Display* output = nullptr;
  Fl_Text_Buffer* buffer = nullptr;
  FigureView* figure = nullptr;
  bool busy = false;           // a command runs
  int dialogsOpen = 0;         // modal dialogs waiting for the user inside a command
  bool layoutPending = false;  // a size change came while a command ran
  int laidOutWidth = -1, laidOutHeight = -1;
  FigureFile figureFile;  // --figure: the rendered figure also goes there
  int64_t lastRepaint = 0;
  int64_t lastKeyPoll = 0;
  bool keys[3] = {false, false, false};
  // Arrow keys seen held while a command ran: their presses, queued during
  // the run or repeated after it, are dropped until the key is released, so
  // that the key that stopped a loop neither steps the history nor moves
  // the cursor.
  bool staleArrow[4] = {false, false, false, false};
  bool pendingCR[2] = {false, false};  // a CR held back per descriptor (1, 2)
  int longestLine = 0;                 // characters of the output's longest line
  int lineLength = 0;                  // characters of its last line so far
  std::string caption = "Execute";
};

FltkWindow* gWindow = nullptr;

FltkWindow* fw(void* self) { return static_cast<FltkWindow*>(self); }

// The screen's resolution; below 96 dots per inch the controls' text would
// not fit the rows, so 96 is the least used.
void screenDpi(int* dpiX, int* dpiY) {
  float h = 96, v = 96;
  Fl::screen_dpi(h, v, 0);
  *dpiX = clampToInt32(double(h));
  *dpiY = clampToInt32(double(v));
  if (*dpiX < 96) *dpiX = 96;
  if (*dpiY < 96) *dpiY = 96;
}

void place(Fl_Widget* widget, const ControlRect& r, int top) { widget->resize(r.x, top + r.y, r.width, r.height); }

// The toolkit's text display shows a horizontal scroll bar whenever the
// vertical one is there; the output shows it only when its longest line is
// wider than the text area (the font has one width for every character).
void fitHorizontalScrollbar(FltkWindow* w) {
  Fl_Text_Display* o = w->output;
  fl_font(o->textfont(), o->textsize());
  const int area = o->w() - Fl::box_dw(o->box()) - Fl::scrollbar_size() - 6;  // 3-pixel margins
  const bool needed = double(w->longestLine) * fl_width("0") > double(area);
  const Fl_Align align = needed ? FL_ALIGN_BOTTOM_RIGHT : FL_ALIGN_RIGHT;
  if (o->scrollbar_align() == align) return;
  o->scrollbar_align(align);
  o->resize(o->x(), o->y(), o->w(), o->h());
}

void showNewestOutput(FltkWindow* w) {
  w->output->insert_position(w->buffer->length());
  w->output->show_insert_position();
}

// The rows and proportions of the host's layout below the menu bar. Text
// sizes follow the row height.
void layout(FltkWindow* w, int width, int height) {
  if (w->busy) {
    w->layoutPending = true;
    return;
  }
  w->layoutPending = false;
  w->laidOutWidth = width;
  w->laidOutHeight = height;
  int dpiX = 96, dpiY = 96;
  screenDpi(&dpiX, &dpiY);
  const int row = dpiX * 17 / 96;
  const int text = row - 5 > 8 ? row - 5 : 8;
  const int menuHeight = row + 6;
  w->menu->resize(0, 0, width, menuHeight);
  w->menu->textsize(text);
  const ControlLayout l = layoutControls(w->host, width, height - menuHeight, dpiX, dpiY);
  place(w->command, l.commandLine, menuHeight);
  place(w->previous, l.previous, menuHeight);
  place(w->next, l.next, menuHeight);
  place(w->execute, l.execute, menuHeight);
  place(w->output, l.output, menuHeight);
  place(w->figure, l.output, menuHeight);
  w->command->textsize(text);
  for (Fl_Button* b : {static_cast<Fl_Button*>(w->previous), static_cast<Fl_Button*>(w->next),
                       static_cast<Fl_Button*>(w->execute)})
    b->labelsize(text);
  w->output->textsize(dpiY * 16 / 96);
  fitHorizontalScrollbar(w);
  showNewestOutput(w);
  w->window->redraw();
}

void MainWindow::resize(int x, int y, int w, int h) {
  Fl_Double_Window::resize(x, y, w, h);
  // A move alone lays nothing out (and renders nothing again).
  if (owner && (w != owner->laidOutWidth || h != owner->laidOutHeight)) layout(owner, w, h);
}

void FigureView::draw() {
  fl_push_clip(x(), y(), w(), h());
  fl_color(FL_BACKGROUND_COLOR);
  fl_rectf(x(), y(), w(), h());
  FigureImage image;
  if (figureImage(nullptr, &image)) {
    rgb.resize(size_t(image.width) * size_t(image.height) * 3);
    bgrToRgb(image.bgr, image.width, image.height, rgb.data());
    fl_draw_image(rgb.data(), x(), y(), image.width, image.height, 3, 0);
  }
  fl_pop_clip();
}

// ---------------------------------------------------------------------------
// The window operations of the host

void appendOutput(void* self, int32_t fd, const char* text, int32_t length) {
  FltkWindow* w = fw(self);
  // The text control shows a CR as a glyph: CR LF line ends become LF.
  const std::string shown = foldCrLf(text, length, &w->pendingCR[fd == 2 ? 1 : 0]);
  const int longest = w->longestLine;
  for (const char c : shown) {
    if (c == '\n') w->lineLength = 0;
    else if ((uint8_t(c) & 0xC0) != 0x80) w->longestLine = std::max(w->longestLine, ++w->lineLength);
  }
  w->buffer->append(shown.c_str());
  if (w->longestLine != longest) fitHorizontalScrollbar(w);
  showNewestOutput(w);
  if (w->busy) {
    // While a command runs only drawing is flushed, never events.
    const int64_t now = nowNanoseconds();
    if (now - w->lastRepaint >= kRepaintNanoseconds) {
      w->lastRepaint = now;
      Fl::flush();
    }
  }
}

void clearOutput(void* self) {
  FltkWindow* w = fw(self);
  w->buffer->text("");
  w->longestLine = w->lineLength = 0;
  fitHorizontalScrollbar(w);
}

void getCommandText(void* self, std::string* text) {
  const char* v = fw(self)->command->value();
  *text = v ? std::string(v, size_t(fw(self)->command->size())) : std::string();
}

void setCommandText(void* self, const char* text, int32_t length) {
  FltkWindow* w = fw(self);
  w->command->value(text, length);
  w->command->take_focus();
  w->command->position(w->command->size());
}

void setExecuteCaption(void* self, const char* caption) {
  FltkWindow* w = fw(self);
  w->caption = caption;
  w->execute->copy_label(caption);
  w->execute->redraw();
}

Fl_Menu_Item* menuItem(FltkWindow* w, int32_t command) {
  for (int i = 0; i < w->menu->size(); ++i) {
    Fl_Menu_Item* item = const_cast<Fl_Menu_Item*>(&w->menu->menu()[i]);
    if (item->label() && reinterpret_cast<intptr_t>(item->user_data()) == command) return item;
  }
  return nullptr;
}

void showGraphicsView(void* self, bool graphics) {
  FltkWindow* w = fw(self);
  if (graphics) {
    w->output->hide();
    w->figure->show();
  } else {
    w->figure->hide();
    w->output->show();
  }
  if (Fl_Menu_Item* t = menuItem(w, cmdViewText)) graphics ? t->clear() : t->set();
  if (Fl_Menu_Item* g = menuItem(w, cmdViewGraphics)) graphics ? g->set() : g->clear();
}

void focusCommandLine(void* self) { fw(self)->command->take_focus(); }

void writeFigure(FltkWindow* w) {
  std::string message;
  if (writeFigureFile(&w->figureFile, &message)) std::fprintf(stderr, "%s\n", message.c_str());
}

void invalidateFigure(void* self) {
  FltkWindow* w = fw(self);
  w->figure->redraw();
  writeFigure(w);
}

// drawnow in a running program: only drawing is flushed, never events.
void updateFigureNow(void* self) {
  fw(self)->figure->redraw();
  Fl::flush();
}

void setMenuEnabled(void* self, int32_t command, bool enabled) {
  if (Fl_Menu_Item* item = menuItem(fw(self), command)) enabled ? item->activate() : item->deactivate();
}

void onTimerTick(void* self) {
  FltkWindow* w = fw(self);
  if (terminationRequested() && !w->busy) {
    // SIGTERM or SIGHUP: every window closes, Fl::run returns, and the
    // shutdown runs as when the main window is closed.
    while (Fl_Window* open = Fl::first_window()) open->hide();
    return;
  }
  // A modal dialog's loop keeps the language threads running: no code runs
  // while the dialog waits, and the engine answers at once if it does.
  if (!w->busy || w->dialogsOpen > 0) onTimer(w->host);
  Fl::repeat_timeout(kTimerSeconds, &onTimerTick, self);
}

void startTimer(void* self, int32_t milliseconds) { Fl::add_timeout(milliseconds / 1000.0, &onTimerTick, self); }

bool runOptionsDialog(void* self, OptionsModel* model);
int32_t runFragmentsDialog(void* self, const FragmentItem* items, int32_t count, int32_t preselect);

void messageBox(void*, const char* text) { fl_alert("%s", text); }

// The shell shows whatever it shows; a program that cannot start is
// reported on standard error only.
bool openDocument(void*, const char* text) {
  std::string error;
  if (startOpener(text, &error)) return true;
  std::fprintf(stderr, "orvpad: %s\n", error.c_str());
  return false;
}

const WindowOps kFltkOps = {&appendOutput,      &clearOutput,      &getCommandText,   &setCommandText,
                            &setExecuteCaption, &showGraphicsView, &focusCommandLine, &setMenuEnabled,
                            &startTimer,        &runOptionsDialog, &messageBox,       &invalidateFigure,
                            &updateFigureNow,   &runFragmentsDialog, &openDocument};

constexpr int kArrowKeys[4] = {FL_Up, FL_Down, FL_Left, FL_Right};

int arrowIndex(int key) {
  for (int i = 0; i < 4; ++i)
    if (kArrowKeys[i] == key) return i;
  return -1;
}

void noteHeldArrows(FltkWindow* w) {
  for (int i = 0; i < 4; ++i)
    if (Fl::get_key(kArrowKeys[i])) w->staleArrow[i] = true;
}

bool keyHeld(void* self, int32_t key) {
  FltkWindow* w = fw(self);
  const int64_t now = nowNanoseconds();
  if (now - w->lastKeyPoll >= kKeyPollNanoseconds) {
    w->lastKeyPoll = now;
    w->keys[keyDown] = Fl::get_key(FL_Down) != 0;
    w->keys[keyLeft] = Fl::get_key(FL_Left) != 0;
    w->keys[keyRight] = Fl::get_key(FL_Right) != 0;
    noteHeldArrows(w);
  }
  return terminationRequested() || (key >= 0 && key < 3 && w->keys[key]);
}

const KeyStateOps kFltkKeys = {&keyHeld};

// ---------------------------------------------------------------------------
// Commands of the controls and the menu

// Runs a host step that may execute code: no event is dispatched meanwhile.
template <typename F>
void runBusy(FltkWindow* w, F&& step) {
  if (w->busy) return;
  w->busy = true;
  w->lastRepaint = nowNanoseconds();
  step();
  noteHeldArrows(w);
  w->busy = false;
  if (w->layoutPending) layout(w, w->window->w(), w->window->h());
}

void onExecuteButton(Fl_Widget*, void* self) {
  FltkWindow* w = fw(self);
  runBusy(w, [&] { onExecute(w->host); });
}

void onPreviousButton(Fl_Widget*, void* self) { onHistoryPrevious(fw(self)->host); }
void onNextButton(Fl_Widget*, void* self) { onHistoryNext(fw(self)->host); }

// Where the keyboard focus is for the editing commands, and whether that
// control has a selection.
int32_t editFocus(FltkWindow* w, bool* selected) {
  Fl_Widget* focus = Fl::focus();
  *selected = false;
  if (focus == w->command) {
    *selected = w->command->position() != w->command->mark();
    return editFocusCommandLine;
  }
  if (focus == w->output) {
    *selected = w->buffer->selected() != 0;
    return editFocusOutput;
  }
  return editFocusElsewhere;
}

// Editing commands act on the command line or the output when it has the
// focus; the copies go to the clipboard.
void editCommand(FltkWindow* w, int32_t command) {
  bool selected = false;
  const int32_t where = editFocus(w, &selected);
  // A greyed command does nothing.
  if (!editCommandEnabled(command, where, selected)) return;
  if (where == editFocusCommandLine) {
    Fl_Input* in = w->command;
    switch (command) {
      case cmdCut:
        in->copy(1);
        in->cut();
        break;
      case cmdCopy: in->copy(1); break;
      case cmdPaste: Fl::paste(*in, 1); break;
      case cmdClear: in->cut(); break;
      case cmdSelectAll: in->position(in->size(), 0); break;
      default: break;
    }
  } else if (where == editFocusOutput) {
    if (command == cmdCopy) {
      char* text = w->buffer->selection_text();
      if (text && *text) Fl::copy(text, int(std::strlen(text)), 1);
      std::free(text);
    } else if (command == cmdSelectAll) {
      w->buffer->select(0, w->buffer->length());
      showNewestOutput(w);
    }
  }
}

// With ORVPAD_MENU_LOG naming a file, each menu opened by the mouse adds a
// line there naming the items greyed at that moment.
void logGreyedItems(FltkWindow* w) {
  const char* path = std::getenv("ORVPAD_MENU_LOG");
  if (!path || !*path) return;
  std::string line = "greyed:";
  for (int i = 0; i < w->menu->size(); ++i) {
    const Fl_Menu_Item& item = w->menu->menu()[i];
    if (item.label() && item.user_data() && !item.active()) line += std::string(" [") + item.label() + "]";
  }
  if (std::FILE* f = std::fopen(path, "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

int MenuBar::handle(int event) {
  if (owner && (event == FL_PUSH || event == FL_SHORTCUT)) {
    bool selected = false;
    const int32_t where = editFocus(owner, &selected);
    updateEditMenu(owner->host, where, selected);
    if (event == FL_PUSH) logGreyedItems(owner);
  }
  return Fl_Menu_Bar::handle(event);
}

void onMenu(Fl_Widget*, void* data) {
  FltkWindow* w = gWindow;
  if (!w) return;
  const int32_t command = int32_t(reinterpret_cast<intptr_t>(data));
  switch (command) {
    case cmdCut:
    case cmdCopy:
    case cmdPaste:
    case cmdClear:
    case cmdSelectAll: editCommand(w, command); break;
    case cmdAbout:
      fl_message_title("About");
      fl_message("OrvPad\n%s", engineVersionText());
      break;
    default: runBusy(w, [&] { onMenuCommand(w->host, command); }); break;
  }
  // A dialog that closed (Options, Code Fragments, About) leaves the focus
  // nowhere in the main window; the command line takes it back.
  if (command == cmdAbout || command == cmdOptions || command == cmdCodeFragments) w->command->take_focus();
}

void onClose(Fl_Widget* widget, void*) {
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  if (gWindow && gWindow->busy) return;
  widget->hide();
}

// The history keys are taken before any control sees them; an arrow key
// held while a command ran is dropped until it is released (a release the
// key state contradicts is the server's repeat, not the user's).
int dispatch(int event, Fl_Window* window) {
  FltkWindow* w = gWindow;
  const int arrow = w && (event == FL_KEYBOARD || event == FL_KEYUP) ? arrowIndex(Fl::event_key()) : -1;
  if (arrow >= 0 && w->staleArrow[arrow]) {
    if (event == FL_KEYBOARD) return 1;
    if (!Fl::get_key(kArrowKeys[arrow])) w->staleArrow[arrow] = false;
  }
  // The help key opens the user manual.
  if (w && event == FL_KEYBOARD && window == w->window && Fl::event_key() == FL_F + 1) {
    runBusy(w, [&] { onUserManual(w->host); });
    return 1;
  }
  if (w && event == FL_KEYBOARD && window == w->window &&
      (Fl::event_key() == FL_Up || Fl::event_key() == FL_Down)) {
    if (!w->busy) Fl::event_key() == FL_Up ? onHistoryPrevious(w->host) : onHistoryNext(w->host);
    return 1;
  }
  return Fl::handle_(event, window);
}

void addMenuItem(FltkWindow* w, const char* path, int32_t command, int flags = 0) {
  w->menu->add(path, 0, &onMenu, reinterpret_cast<void*>(intptr_t(command)), flags);
}

void buildWindow(FltkWindow* w) {
  const int width = 480, height = 400;
  w->window = new MainWindow(width, height, "ORV");
  w->window->callback(&onClose);
  w->menu = new MenuBar(0, 0, width, 25);
  w->menu->owner = w;
  addMenuItem(w, "View/Text", cmdViewText, FL_MENU_RADIO | FL_MENU_VALUE);
  addMenuItem(w, "View/Graphics", cmdViewGraphics, FL_MENU_RADIO);
  addMenuItem(w, "Edit/Cut", cmdCut);
  addMenuItem(w, "Edit/Copy", cmdCopy);
  addMenuItem(w, "Edit/Paste", cmdPaste);
  addMenuItem(w, "Edit/Clear", cmdClear);
  addMenuItem(w, "Edit/Select All", cmdSelectAll);
  addMenuItem(w, "Tools/Code Fragments...", cmdCodeFragments, FL_MENU_DIVIDER);
  addMenuItem(w, "Tools/Options...", cmdOptions);
  addMenuItem(w, "Help/About", cmdAbout);
  addMenuItem(w, "Help/User Manual", cmdUserManual);
  w->command = new Fl_Input(0, 0, 10, 10);
  w->previous = new Fl_Button(0, 0, 10, 10, "<");
  w->previous->callback(&onPreviousButton, w);
  w->previous->clear_visible_focus();
  w->next = new Fl_Button(0, 0, 10, 10, ">");
  w->next->callback(&onNextButton, w);
  w->next->clear_visible_focus();
  w->execute = new Fl_Return_Button(0, 0, 10, 10);
  w->execute->copy_label("Execute");
  w->execute->callback(&onExecuteButton, w);
  w->buffer = new Fl_Text_Buffer();
  w->output = new Fl_Text_Display(0, 0, 10, 10);
  w->output->buffer(w->buffer);
  w->output->textfont(FL_COURIER);
  w->output->textsize(16);
  w->figure = new FigureView(0, 0, 10, 10);
  w->figure->hide();
  w->window->end();
  w->window->resizable(w->window);
  w->window->size_range(200, 180);
  w->window->owner = w;
  layout(w, width, height);
  w->window->position((Fl::w() - width) / 2, (Fl::h() - height) / 2);
}

// ---------------------------------------------------------------------------
// The Options dialog

struct OptionsDialog {
  Fl_Window* window = nullptr;
  Fl_Input* memory = nullptr;
  Fl_Check_Button* assertOn = nullptr;
  Fl_Check_Button* loadExtensions = nullptr;
  Fl_Check_Button* hideMessages = nullptr;
  Fl_Input* path = nullptr;
  Fl_Choice* format = nullptr;
  Fl_Choice* digits = nullptr;
  Fl_Choice* imaginaryUnit = nullptr;
  int answer = 0;  // 0 open, 1 OK, -1 cancel
};

// Dialog units of the dialog template, 2 pixels each.
constexpr int kUnit = 2;

Fl_Box* label(int x, int y, int w, int h, const char* text) {
  Fl_Box* b = new Fl_Box(x * kUnit, y * kUnit, w * kUnit, h * kUnit, text);
  b->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  b->labelsize(12);
  return b;
}

Fl_Choice* choice(int x, int y, int w, const char* const* items, int count, const std::string& selected) {
  Fl_Choice* c = new Fl_Choice(x * kUnit, y * kUnit, w * kUnit, 14 * kUnit);
  c->textsize(12);
  for (int i = 0; i < count; ++i) c->add(items[i]);
  c->value(0);
  for (int i = 0; i < count; ++i)
    if (selected == items[i]) c->value(i);
  return c;
}

// Memory field: digits only.
class DigitsInput : public Fl_Input {
 public:
  DigitsInput(int x, int y, int w, int h) : Fl_Input(x, y, w, h) {}
  int handle(int event) override {
    if (event == FL_KEYBOARD && !Fl::event_state(FL_CTRL | FL_ALT | FL_META)) {
      const int key = Fl::event_key();
      if (key >= 32 && key < 127 && !(key >= '0' && key <= '9')) return 1;
      const char* t = Fl::event_text();
      if (Fl::event_length() == 1 && t[0] >= 32 && !(t[0] >= '0' && t[0] <= '9')) return 1;
    }
    if (event == FL_PASTE) {
      const char* t = Fl::event_text();
      for (int i = 0; i < Fl::event_length(); ++i)
        if (t[i] < '0' || t[i] > '9') return 1;
    }
    return Fl_Input::handle(event);
  }
};

void onOptionsButton(Fl_Widget* b, void* data) {
  OptionsDialog* d = static_cast<OptionsDialog*>(data);
  d->answer = std::strcmp(b->label(), "OK") == 0 ? 1 : -1;
}

void onOptionsClose(Fl_Widget*, void* data) { static_cast<OptionsDialog*>(data)->answer = -1; }

const char* choiceText(Fl_Choice* c) {
  const Fl_Menu_Item* item = c->mvalue();
  return item && item->label() ? item->label() : "";
}

// One turn of a modal dialog's event loop; the timer keeps serving the
// language threads meanwhile.
void waitInDialog() {
  if (gWindow) ++gWindow->dialogsOpen;
  Fl::wait();
  if (gWindow) --gWindow->dialogsOpen;
}

bool runOptionsDialog(void*, OptionsModel* model) {
  static const char* const kFormats[] = {"general", "fixed", "exp"};
  static const char* const kDigits[] = {"short", "long"};
  static const char* const kUnits[] = {"i", "j"};
  OptionsDialog d;
  d.window = new Fl_Window(160 * kUnit, 128 * kUnit, "Options");
  d.window->set_modal();
  d.window->callback(&onOptionsClose, &d);
  label(7, 8, 29, 8, "Memory:");
  d.memory = new DigitsInput(40 * kUnit, 7 * kUnit, 24 * kUnit, 14 * kUnit);
  d.memory->value(std::to_string(model->memory).c_str());
  label(69, 8, 21, 8, "MB");
  d.assertOn = new Fl_Check_Button(7 * kUnit, 24 * kUnit, 104 * kUnit, 10 * kUnit, "Evaluate assert statements");
  d.loadExtensions = new Fl_Check_Button(7 * kUnit, 36 * kUnit, 68 * kUnit, 10 * kUnit, "Load extensions");
  d.hideMessages = new Fl_Check_Button(82 * kUnit, 36 * kUnit, 65 * kUnit, 10 * kUnit, "Hide messages");
  for (Fl_Check_Button* c : {d.assertOn, d.loadExtensions, d.hideMessages}) c->labelsize(12);
  d.assertOn->value(model->assertOn ? 1 : 0);
  d.loadExtensions->value(model->loadExtensions ? 1 : 0);
  d.hideMessages->value(model->hideMessages ? 1 : 0);
  label(7, 54, 140, 8, "Paths of libraries (.orl), separated with ';':");
  d.path = new Fl_Input(7 * kUnit, 65 * kUnit, 146 * kUnit, 14 * kUnit);
  d.path->textsize(12);
  d.path->value(model->path.c_str());
  label(7, 87, 26, 8, "Format:");
  d.format = choice(35, 86, 44, kFormats, 3, model->format);
  d.digits = choice(84, 86, 32, kDigits, 2, model->digits);
  d.imaginaryUnit = choice(121, 86, 32, kUnits, 2, model->imaginaryUnit);
  Fl_Return_Button* ok = new Fl_Return_Button(40 * kUnit, 108 * kUnit, 36 * kUnit, 14 * kUnit, "OK");
  ok->callback(&onOptionsButton, &d);
  Fl_Button* cancel = new Fl_Button(84 * kUnit, 108 * kUnit, 36 * kUnit, 14 * kUnit, "Cancel");
  cancel->callback(&onOptionsButton, &d);
  d.window->end();
  if (gWindow && gWindow->window)
    d.window->position(gWindow->window->x() + (gWindow->window->w() - d.window->w()) / 2,
                       gWindow->window->y() + (gWindow->window->h() - d.window->h()) / 2);
  d.window->show();
  bool accepted = false;
  for (;;) {
    while (d.answer == 0 && d.window->shown()) waitInDialog();
    if (d.answer != 1) break;
    int32_t memory = 0;
    if (!parseOptionsMemory(d.memory->value(), &memory)) {
      fl_alert("%s", kOptionsMemoryRefusal);  // the dialog stays open
      d.answer = 0;
      d.memory->take_focus();
      continue;
    }
    model->memory = memory;
    model->assertOn = d.assertOn->value() != 0;
    model->loadExtensions = d.loadExtensions->value() != 0;
    model->imaginaryUnit = choiceText(d.imaginaryUnit);
    model->digits = choiceText(d.digits);
    model->format = choiceText(d.format);
    model->path = d.path->value();
    model->hideMessages = d.hideMessages->value() != 0;
    accepted = true;
    break;
  }
  d.window->hide();
  Fl::delete_widget(d.window);
  return accepted;
}

// ---------------------------------------------------------------------------
// The Code Fragments dialog

// The fragments' tree: a double click on a leaf ends the dialog with it; one
// on the label of an item with a subtree opens or closes it.
class FragmentsTree : public Fl_Tree {
 public:
  FragmentsTree(int x, int y, int w, int h) : Fl_Tree(x, y, w, h) {}
  const FragmentItem* items = nullptr;
  int32_t count = 0;
  int32_t chosen = -1;
  bool done = false;
  int handle(int event) override {
    const int used = Fl_Tree::handle(event);
    if (event != FL_PUSH || Fl::event_button() != FL_LEFT_MOUSE || Fl::event_clicks() == 0) return used;
    Fl_Tree_Item* item = find_clicked();
    if (!item || !item->event_on_label(prefs())) return used;
    const intptr_t n = reinterpret_cast<intptr_t>(item->user_data());
    if (n < 0 || n >= count) return used;
    if (items[n].children >= 0) {
      item->open_toggle();
      redraw();
      return 1;
    }
    chosen = int32_t(n);
    done = true;
    return 1;
  }
};

void onFragmentsClose(Fl_Widget*, void* data) { static_cast<FragmentsTree*>(data)->done = true; }

int32_t runFragmentsDialog(void*, const FragmentItem* items, int32_t count, int32_t preselect) {
  // The dialog template's 147 x 158 units; the tree fills it less a pixel on
  // each side.
  Fl_Double_Window* window = new Fl_Double_Window(147 * kUnit, 158 * kUnit, "Dialog");
  window->set_modal();
  FragmentsTree* tree = new FragmentsTree(1, 1, window->w() - 2, window->h() - 2);
  tree->items = items;
  tree->count = count;
  tree->showroot(0);
  tree->selectmode(FL_TREE_SELECT_SINGLE);
  std::vector<Fl_Tree_Item*> made(size_t(count), nullptr);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t parent = items[i].parent;
    // A holder always comes before the items of its subtree.
    Fl_Tree_Item* holder = parent >= 0 && parent < i && made[size_t(parent)] ? made[size_t(parent)] : tree->root();
    Fl_Tree_Item* item = tree->add(holder, items[i].label.c_str());
    if (!item) continue;
    item->user_data(reinterpret_cast<void*>(intptr_t(i)));
    made[size_t(i)] = item;
  }
  // Subtrees open only when their item says so (after every child is in).
  for (int32_t i = 0; i < count; ++i)
    if (made[size_t(i)] && !items[i].expanded) made[size_t(i)]->close();
  Fl_Tree_Item* selected = preselect >= 0 && preselect < count ? made[size_t(preselect)] : nullptr;
  if (selected) {
    for (Fl_Tree_Item* p = selected->parent(); p && p != tree->root(); p = p->parent()) p->open();
    tree->select_only(selected, 0);
    tree->set_item_focus(selected);
  }
  window->end();
  window->resizable(tree);
  window->callback(&onFragmentsClose, tree);
  if (gWindow && gWindow->window)
    window->position(gWindow->window->x() + (gWindow->window->w() - window->w()) / 2,
                     gWindow->window->y() + (gWindow->window->h() - window->h()) / 2);
  window->show();
  if (selected) {
    Fl::flush();
    tree->show_item(selected);
  }
  tree->take_focus();
  while (!tree->done && window->shown()) waitInDialog();
  const int32_t chosen = tree->chosen;
  window->hide();
  Fl::delete_widget(window);
  return chosen;
}

void writeStateDump(FltkWindow* w) {
  const char* path = std::getenv("ORVPAD_STATE_DUMP");
  if (!path || !*path) return;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return;
  std::string command;
  getCommandText(w, &command);
  std::fprintf(f, "caption: %s\nview: %s\ncommand: %s\noutput:\n", w->caption.c_str(),
               w->host->graphicsView ? "graphics" : "text", command.c_str());
  const char* text = w->buffer->text();
  if (text) std::fputs(text, f);
  std::free(const_cast<char*>(text));
  std::fclose(f);
}

}  // namespace

namespace {
// The connection opened to find out whether a display exists; the window
// uses it (closing it first could let a server with no other client reset
// before the window connects).
Display* gProbedDisplay = nullptr;
}  // namespace

bool fltkDisplayAvailable() {
  if (gProbedDisplay) return true;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  gProbedDisplay = XOpenDisplay(nullptr);
  return gProbedDisplay != nullptr;
}

namespace {
// An X protocol error (a request about a window that is already gone, say)
// is reported and the window goes on, as the toolkit does with a display it
// opens itself; Xlib's own handler would end the process without the
// shutdown (settings, history).
int reportXError(Display* display, XErrorEvent* e) {
  char text[128] = "";
  XGetErrorText(display, e->error_code, text, int(sizeof text));
  std::fprintf(stderr, "orvpad: X request %d: %s (resource 0x%lx)\n", int(e->request_code), text,
               static_cast<unsigned long>(e->resourceid));
  return 0;
}
}  // namespace

int runFltkHost(HostState* host, HostProfile profile, const std::string& exeFolder, const std::string& figurePath) {
  static FltkWindow w;
  gWindow = &w;
  if (gProbedDisplay) {
    XSetErrorHandler(&reportXError);
    fl_open_display(gProbedDisplay);
  }
  installTerminationHandler();
  w.host = host;
  w.figureFile.path = figurePath;
  buildWindow(&w);
  initHost(host, HostWindow{&kFltkOps, &w}, profile, HostKeys{&kFltkKeys, &w}, &realEngineOps(), exeFolder);
  Fl::event_dispatch(&dispatch);
  w.window->show();
  runBusy(&w, [&] { startHost(host); });
  // Start-up made the 240 x 232 figure: from now on it has the output's size.
  layout(&w, w.window->w(), w.window->h());
  w.command->take_focus();
  Fl::run();
  shutdownHost(host);
  writeStateDump(&w);
  return 0;
}
