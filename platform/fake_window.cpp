/*
 * Stands in for a window by turning each host callback into recorded state that a test can
 * inspect. The host reaches these functions through a WindowOps table, and the self pointer they
 * get back is the FakeWindow passed to fakeWindow, so that object must outlive its use by the
 * host. Most callbacks add a line to calls, which gives the order across different kinds of event,
 * and dialogs answer at once from preset fields.
 */
#include "platform/fake_window.h"

#include "host/graphics_view.h"

namespace {

FakeWindow* fw(void* self) { return static_cast<FakeWindow*>(self); }

void appendOutput(void* self, int32_t fd, const char* text, int32_t length) {
  FakeWindow* w = fw(self);
  const std::string s(text, size_t(length));
  w->output += s;
  w->appended += s;
  // Descriptor 2 has its own slot and any other value lands in slot 1, so fd 3 goes to written[1]
  // while its call line still says "append 3".
  w->written[fd == 2 ? 2 : 1] += s;
  w->calls.push_back("append " + std::to_string(fd) + " " + s);
}

void clearOutput(void* self) {
  fw(self)->output.clear();
  fw(self)->calls.push_back("clear");
}

// Leaves no line in calls, so a test cannot see there when the host read the command text.
void getCommandText(void* self, std::string* text) { *text = fw(self)->commandText; }

void setCommandText(void* self, const char* text, int32_t length) {
  FakeWindow* w = fw(self);
  w->commandText.assign(text, size_t(length));
  w->calls.push_back("command " + w->commandText);
}

void setExecuteCaption(void* self, const char* caption) {
  fw(self)->caption = caption;
  fw(self)->calls.push_back(std::string("caption ") + caption);
}

void showGraphicsView(void* self, bool graphics) {
  fw(self)->graphicsView = graphics;
  fw(self)->calls.push_back(graphics ? "view graphics" : "view text");
}

void focusCommandLine(void* self) {
  ++fw(self)->focusCount;
  fw(self)->calls.push_back("focus");
}

void setMenuEnabled(void* self, int32_t command, bool enabled) {
  fw(self)->menuEnabled[command] = enabled;
  fw(self)->calls.push_back("menu " + std::to_string(command) + (enabled ? " on" : " off"));
}

void startTimer(void* self, int32_t milliseconds) {
  fw(self)->timerPeriod = milliseconds;
  fw(self)->calls.push_back("timer " + std::to_string(milliseconds));
}

bool runOptionsDialog(void* self, OptionsModel* model) {
  FakeWindow* w = fw(self);
  w->calls.push_back("options");
  // The copy is taken before optionsEdit runs, so optionsShown keeps the values the host passed
  // in. The edit changes the host's model directly, even when the answer is false.
  w->optionsShown.push_back(*model);
  if (w->optionsEdit) w->optionsEdit(model);
  return w->optionsAnswer;
}

void messageBox(void* self, const char* text) {
  fw(self)->messages.push_back(text);
  fw(self)->calls.push_back(std::string("message ") + text);
}

int32_t runFragmentsDialog(void* self, const FragmentItem* items, int32_t count, int32_t preselect) {
  FakeWindow* w = fw(self);
  w->calls.push_back("fragments " + std::to_string(count));
  w->fragmentsShown.emplace_back(items, items + count);
  w->fragmentsPreselected.push_back(preselect);
  return w->fragmentsAnswer;
}

bool openDocument(void* self, const char* text) {
  FakeWindow* w = fw(self);
  w->calls.push_back(std::string("open ") + text);
  w->opened.push_back(text);
  return w->openerStarts;
}

void paint(FakeWindow* w) {
  FigureImage image;
  // Without an image the previous painting and its size stay as they were.
  if (!figureImage(w->host, &image)) return;
  w->painted.assign(image.bgr, image.bgr + int64_t(image.width) * image.height * 3);
  w->paintedWidth = image.width;
  w->paintedHeight = image.height;
  w->paintedX = image.originX;
  w->paintedY = image.originY;
}

void invalidateFigure(void* self) {
  FakeWindow* w = fw(self);
  ++w->invalidations;
  w->calls.push_back("invalidate");
  paint(w);
}

void updateFigureNow(void* self) {
  FakeWindow* w = fw(self);
  ++w->repaints;
  w->calls.push_back("update");
  paint(w);
}

const WindowOps kFakeOps = {&appendOutput,      &clearOutput,      &getCommandText,      &setCommandText,
                            &setExecuteCaption, &showGraphicsView, &focusCommandLine,    &setMenuEnabled,
                            &startTimer,        &runOptionsDialog, &messageBox,          &invalidateFigure,
                            &updateFigureNow,   &runFragmentsDialog, &openDocument};
// The entries are positional, so the null must stay in the tenth place, where kFakeOps has
// runOptionsDialog.
const WindowOps kFakeOpsWithoutDialog = {&appendOutput,     &clearOutput,       &getCommandText,
                                         &setCommandText,   &setExecuteCaption, &showGraphicsView,
                                         &focusCommandLine, &setMenuEnabled,    &startTimer,
                                         nullptr,           &messageBox,        &invalidateFigure,
                                         &updateFigureNow,  &runFragmentsDialog, &openDocument};

bool keyHeld(void* self, int32_t key) {
  FakeKeys* k = static_cast<FakeKeys*>(self);
  // Counts every question, including those for keys outside 0 to 2, which answer false.
  ++k->polls;
  return key >= 0 && key < 3 && k->held[key];
}

const KeyStateOps kFakeKeyOps = {&keyHeld};

}  // namespace

HostWindow fakeWindow(FakeWindow* window) {
  // The table is picked here, so hasOptionsDialog must be set before this call; changing it later
  // does not affect the HostWindow already returned.
  return HostWindow{window->hasOptionsDialog ? &kFakeOps : &kFakeOpsWithoutDialog, window};
}

uint32_t FakeWindow::paintedPixel(int32_t x, int32_t y) const {
  // A real pixel has a zero top byte, so this value cannot be mistaken for one. Before the first
  // paint the size is 0 by 0 and every position gives it.
  if (x < 0 || y < 0 || x >= paintedWidth || y >= paintedHeight) return 0xFFFFFFFFu;
  // With a width of 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 3 = 27; stored bytes 10, 20, 30
  // in hex give 0x302010.
  const uint8_t* p = painted.data() + (int64_t(y) * paintedWidth + x) * 3;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
}

HostKeys fakeKeys(FakeKeys* keys) { return HostKeys{&kFakeKeyOps, keys}; }
