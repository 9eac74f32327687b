// The "@graphics" table, the graphics wrapper, clf, drawnow, the BeginMarker
// and the redraw request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/builtin.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

// Checks the graphics command table row by row, then runs command lines through an engine fixture
// and compares their status with the globals they leave behind. The protocol tests follow a
// figure's life: a first drawing command puts a marker into the empty draw buffer, later ones
// append elements, and clf empties it again. The redraw request and the title are globals, so the
// tests read them directly after each run. The order of the runs within a test matters, because
// the expected fill level adds up from the earlier ones.
struct RowLimits {
  const char* name;
  int minIn, maxIn, minOut, maxOut;
};

// Built-in numbering depends on this order: it must never change.
constexpr int kAny = 64;
const RowLimits kRows[] = {
    {"clf", 0, 0, 0, 0},        {"drawnow", 0, 0, 0, 0},   {"plot", 1, 5, 0, 0},       {"fplot", 1, kAny, 0, 0},
    {"line", 2, 4, 0, 0},       {"circle", 3, 5, 0, 0},    {"contour", 1, 4, 0, 0},    {"quiver", 2, 6, 0, 0},
    {"bar", 1, 6, 0, 0},        {"barh", 1, 6, 0, 0},      {"text", 3, 4, 0, 0},       {"image", 1, 6, 0, 0},
    {"bodemag", 2, 7, 0, 2},    {"bodephase", 2, 7, 0, 2}, {"nyquist", 2, 5, 0, 3},    {"nichols", 2, 5, 0, 3},
    {"sigma", 4, 7, 0, 2},      {"dbodemag", 3, 8, 0, 0},  {"dbodephase", 3, 8, 0, 0}, {"dsigma", 5, 8, 0, 2},
    {"step", 2, 6, 0, 2},       {"dstep", 3, 7, 0, 2},     {"hstep", 5, 7, 0, 0},      {"impulse", 2, 6, 0, 2},
    {"dimpulse", 3, 7, 0, 2},   {"lsim", 4, 8, 0, 2},      {"dlsim", 4, 8, 0, 2},      {"initial", 3, 7, 0, 2},
    {"dinitial", 4, 8, 0, 2},   {"dnyquist", 2, 4, 0, 3},  {"dnichols", 2, 4, 0, 3},   {"plotroots", 1, 3, 0, 0},
    {"rlocus", 2, 4, 0, 0},     {"erlocus", 2, 4, 0, 0},   {"sgrid", 0, 3, 0, 0},      {"zgrid", 0, 3, 0, 0},
    {"hgrid", 0, 1, 0, 0},      {"ngrid", 0, 1, 0, 0},     {"scale", 0, 3, 0, 1},      {"scalefactor", 0, 1, 0, 1},
    {"label", 1, 3, 0, 0},      {"title", 1, 1, 0, 0},     {"legend", 1, 2, 0, 0},     {"plotoption", 1, 1, 0, 0},
    {"fontset", 0, kAny, 1, 1}, {"plottri", 4, 7, 0, 0},   {"camdolly", 1, 1, 0, 0},   {"campan", 2, 2, 0, 0},
    {"campos", 0, 1, 0, 1},     {"camproj", 0, 1, 0, 1},   {"camroll", 1, 1, 0, 0},    {"camtarget", 0, 1, 0, 1},
    {"camup", 0, 1, 0, 1},      {"camva", 0, 1, 0, 1},     {"camzoom", 1, 1, 0, 0},
};

TEST(GraphicsTable, HeaderRowsInOrderAndEndRow) {
  const BuiltinEntry* t = graphicsTable();
  EXPECT_STREQ(t[0].name, "@graphics");
  EXPECT_FALSE(entryHasFunction(&t[0]));
  // This has to be fatal: the loop below indexes kRows up to 54, so a shorter list would be read
  // past its end.
  ASSERT_EQ(sizeof kRows / sizeof kRows[0], 55u);
  for (int i = 0; i < 55; ++i) {
    // Row 0 is the header without a function, so command i sits at i + 1 and the end row at 55 + 1
    // = 56.
    const BuiltinEntry& r = t[i + 1];
    SCOPED_TRACE(kRows[i].name);
    EXPECT_STREQ(r.name, kRows[i].name);
    EXPECT_TRUE(entryHasFunction(&r));
    EXPECT_EQ(r.minIn, kRows[i].minIn);
    EXPECT_EQ(r.maxIn, kRows[i].maxIn);
    EXPECT_EQ(r.minOut, kRows[i].minOut);
    EXPECT_EQ(r.maxOut, kRows[i].maxOut);
    EXPECT_EQ(r.data, 0);
    EXPECT_EQ(r.classWord, 0);
  }
  EXPECT_EQ(t[56].name[0], 0);
}

TEST(GraphicsTable, BeginMarkerIsSevenDoublesAndChecksRoom) {
  // The capacity is the second argument, not the array's real size, so the same array serves both
  // the refused and the accepted call.
  double buffer[10];
  int32_t used = 3;
  EXPECT_EQ(appendBeginMarker(buffer, 9, &used, 0), 0);  // 3 + 7 > 9
  EXPECT_EQ(used, 3);
  EXPECT_EQ(appendBeginMarker(buffer, 10, &used, 0), 1);
  EXPECT_EQ(used, 10);
  // The usual six-word element header with payload length 1 in its sixth word, then that one
  // payload word: 6 + 1 = 7.
  const double expected[7] = {63, -1, -1, 0, 0, 1, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(buffer[3 + i], expected[i]) << i;
}

TEST(GraphicsProtocol, WithoutBitmapRowsRaiseNotInitialized) {
  GraphicsEngine g(false);
  for (const char* line : {"clf", "plot(1:3)", "line([1 1], 2)", "circle(0, 0, 1)", "title('a')", "bar(1)",
                           "camzoom(2)", "fplot('sin', [0 1])"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(g.run(line), 0);
    EXPECT_NE(g.err().find("Draw buffer not initialized."), std::string::npos) << g.err();
  }
  EXPECT_EQ(g.run("try, plot(1), catch, e = lasterror; disp(e.identifier), end"), 0);
  EXPECT_EQ(g.out(), "drawBuffer:notInitialized\n");
  // drawnow needs pixels, not the draw buffer: 210.
  EXPECT_EQ(g.run("drawnow"), stBadContext);
  // No redraw is left pending here, unlike a plot that fails on its sizes while a bitmap exists,
  // which still asks for one.
  EXPECT_EQ(viewUpdateRequest, kViewNothing);
}

TEST(GraphicsProtocol, ClfThenPlotWritesOneMarker) {
  GraphicsEngine g;
  EXPECT_EQ(g.run("plot([1 2 3])"), 0);
  EXPECT_EQ(g.run("clf"), 0);
  EXPECT_EQ(g.used(), 0);
  EXPECT_EQ(viewUpdateRequest, kViewFigure);
  EXPECT_EQ(g.run("plot([4 5 6])"), 0);
  // Marker 7, header 6, then a payload of 2n + 1 = 7 for three points.
  EXPECT_EQ(g.used(), 7 + 6 + 7);
  EXPECT_EQ(g.words(0, 7), (std::vector<double>{63, -1, -1, 0, 0, 1, 0}));
  EXPECT_EQ(g.run("plot([7 8])"), 0);
  // The buffer is no longer empty, so no second marker is written: two points add 6 + 5 = 11,
  // starting at word 7 + 13 = 20.
  EXPECT_EQ(g.used(), 7 + 13 + 11);
  EXPECT_EQ(g.word(20), 1);  // the second plot's element follows at once
}

TEST(GraphicsProtocol, RequestSetWhateverTheStatus) {
  GraphicsEngine g;
  // Seeded with a value that plot does not set, so that a changed request can only come from the
  // run that follows.
  viewUpdateRequest = kViewText;
  EXPECT_EQ(g.run("plot(1:3)"), 0);
  EXPECT_EQ(viewUpdateRequest, kViewFigure);
  viewUpdateRequest = kViewText;
  EXPECT_EQ(g.run("plot(1:3, 1:4)"), stIncompSize);
  EXPECT_EQ(viewUpdateRequest, kViewFigure);
  // drawnow renders and clears the request.
  EXPECT_EQ(g.run("drawnow"), 0);
  EXPECT_EQ(viewUpdateRequest, kViewNothing);
  // Camera motion asks for a redraw only on success.
  viewUpdateRequest = kViewText;
  EXPECT_NE(g.run("camzoom('a')"), 0);
  EXPECT_EQ(viewUpdateRequest, kViewText);
  EXPECT_EQ(g.run("camzoom(2)"), 0);
  EXPECT_EQ(viewUpdateRequest, kViewFigure);
}

TEST(GraphicsProtocol, TooLittleRoomAnswers10001AndKeepsTheBuffer) {
  GraphicsEngine g;
  // Fill most of the buffer, then ask for more than is left.
  EXPECT_EQ(g.run("plot(1:12000, 1:12000)"), 0);  // 7 + 6 + 24001
  const int32_t before = g.used();
  EXPECT_EQ(before, 24014);
  // The curve itself would fit, 24014 + 6 + 13001 = 37021. The refusal agrees with a worst-case
  // estimate of 4n + 6: 24014 + 26006 = 50020, over 50000. With 5000 points the same sum is 44020,
  // and the plot is accepted.
  EXPECT_EQ(g.run("plot(1:6500, 1:6500)"), stDrawBufferTooSmall);
  EXPECT_EQ(g.used(), before);
  EXPECT_EQ(g.run("try, plot(1:6500, 1:6500), catch, disp(lasterr), end"), 0);
  // No row of the error table: the message is the plain "Error".
  EXPECT_EQ(g.out().rfind("Error", 0), 0u) << g.out();
  EXPECT_EQ(g.run("plot(1:5000, 1:5000)"), 0);
  EXPECT_EQ(g.used(), before + 6 + 10001);
}

TEST(GraphicsProtocol, RoomTestCountsTheMarker) {
  GraphicsEngine g;
  // A stairs curve of n points takes 6 + 4n - 1 doubles after the 7 of the
  // marker: n = 12498 passes the estimate 4n + 6 < 50000 but would end 4
  // doubles past the buffer.
  EXPECT_EQ(g.run("plot(1:12498, 1:12498, 's')"), stDrawBufferTooSmall);
  // The marker must not stay behind either when the first command of a figure is refused.
  EXPECT_EQ(g.used(), 0);
  // One point fewer ends exactly at the capacity: 7 + 6 + 4 * 12497 - 1 = 50000.
  EXPECT_EQ(g.run("plot(1:12497, 1:12497, 's')"), 0);
  EXPECT_EQ(g.used(), 50000);
  // Word 5 of an element header holds its payload length; the 7 skips the marker.
  EXPECT_EQ(g.word(7 + 5), 4 * 12497 - 1);
  EXPECT_EQ(g.run("plot(1)"), stDrawBufferTooSmall);
  g.render();  // a full buffer renders
}

TEST(GraphicsProtocol, TitleStoredAsBytes) {
  GraphicsEngine g;
  EXPECT_EQ(g.run("title('Step response')"), 0);
  EXPECT_STREQ(graphicsState.titleText, "Step response");
  EXPECT_EQ(viewUpdateRequest, kViewFigure);
  EXPECT_EQ(g.run("title(char(97 * ones(1, 70)))"), 0);
  // Built with an explicit length, so the check covers the first 64 of the 70 bytes and does not
  // depend on where a terminator stands.
  EXPECT_EQ(std::string(graphicsState.titleText, 64), std::string(64, 'a'));
  EXPECT_EQ(g.run("title(3)"), stWrongTypeArg);
  // A non-ASCII title is stored as its UTF-8 bytes.
  EXPECT_EQ(g.run("title(char([97 233]))"), 0);
  EXPECT_STREQ(graphicsState.titleText, "a\xC3\xA9");
  // clf empties it.
  EXPECT_EQ(g.run("clf"), 0);
  EXPECT_EQ(graphicsState.titleText[0], 0);
}

}  // namespace
