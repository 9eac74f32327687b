// The graphics state: defaults, reset, figure rectangle and plot area, and
// the small accessors.
#include "graphics/state.h"

#include <cmath>
#include <cstring>

#include "graphics/camera.h"
#include "graphics/mapping.h"

// All zero is not the reset state, which has scales of 1 and empty limit ranges; initGraphicsState
// sets those up.
GraphicsState graphicsState = {};

// The rectangles, margins, character size and zoom ranges are left alone, so the figure keeps its
// geometry. Without resetOptions the plot options and a fixed grid level survive too.
void resetGraphics(GraphicsState* gs, bool resetOptions) {
  gs->mappingValid = 0;
  gs->scaleFlagsSet = 0;
  for (int32_t& m : gs->limitMode) m = kLimitNone;
  gs->zoomBoundsSet[0] = gs->zoomBoundsSet[1] = 0;
  gs->tickSpacing = 10.0;
  // Even indices hold minima, odd ones maxima. The inverted pair makes an ordinary value such as 5
  // lie both below the minimum and above the maximum.
  for (int32_t i = 0; i < 6; i += 2) {
    gs->limits[i] = gs->initialLimits[i] = kEmptyRangeMin;
    gs->limits[i + 1] = gs->initialLimits[i + 1] = kEmptyRangeMax;
  }
  gs->xOffset = gs->yOffset = 0.0;
  gs->xScale = gs->yScale = 1.0;
  gs->scaleFlags = 0;
  gs->threeD = 0;
  gs->mappingFlags = 0;
  resetCamera(gs);
  autoCamera(gs);
  gs->xScaleFactor = gs->yScaleFactor = 1.0;
  gs->frameEdges[0] = gs->frameEdges[1] = 1;
  for (uint8_t& p : gs->axisParts) p = 1;
  gs->majorTickLength = 4.0;
  gs->minorTickLength = 2.0;
  if (resetOptions) {
    gs->impliedOptions = 0;
    gs->options = kDefaultPlotOptions;
    gs->gridLevelFixed = 0;
  }
  // Clearing the first byte is enough for hasTitle; storeTitle and storeLabel zero the whole field
  // before they copy.
  gs->titleText[0] = 0;
  gs->xLabelText[0] = 0;
  gs->yLabelText[0] = 0;
}

void setFigureRect(GraphicsState* gs, double X0, double X1, double Y0, double Y1) {
  // The character height takes the direction of the rows, so the margins below always point
  // inward. With height 20 and a top margin of 1.5, Y0 = 0 gives y0 = 30; with rows running from
  // 1000 to 0 the height is -20 and y0 = 970.
  if ((Y0 > Y1) != (gs->charHeight < 0)) gs->charHeight = -gs->charHeight;
  double x0, x1, y0, y1;
  if (gs->scaleFlags & kScaleNoMargin) {
    x0 = X0, x1 = X1, y0 = Y0, y1 = Y1;
  } else {
    x0 = X0 + gs->margins[0] * gs->charWidth;
    x1 = X1 - gs->margins[1] * gs->charWidth;
    y0 = Y0 + gs->margins[2] * gs->charHeight;
    y1 = Y1 - gs->margins[3] * gs->charHeight;
  }
  // The old area is saved because the ratios compare it with the new one, which overwrites it
  // further down.
  const double ox0 = gs->plotArea[0], ox1 = gs->plotArea[1];
  const double oy0 = gs->plotArea[2], oy1 = gs->plotArea[3];
  double fx, fy;
  if (gs->scaleFlags & kScaleEqual) {
    // Equal scaling needs one factor for both axes, taken from the sums of the sides: from 100 x
    // 100 to 200 x 100 it is 300 / 200 = 1.5. The sign tests below turn a factor negative when
    // that axis changed direction.
    const double k = (std::fabs(x1 - x0) + std::fabs(y1 - y0)) / (std::fabs(ox1 - ox0) + std::fabs(oy1 - oy0));
    fx = k;
    if (!((ox1 - ox0) * (x1 - x0) >= 0)) fx = -fx;
    fy = k;
    if (!((oy0 - oy1) * (y0 - y1) >= 0)) fy = -fy;
  } else {
    fx = (x1 - x0) / (ox1 - ox0);
    fy = (y1 - y0) / (oy1 - oy0);
  }
  // A plot area of no width or height, before or after, has no ratio: a
  // locked axis keeps its scale through it instead of turning it into 0,
  // infinity or NaN for good.
  if (!std::isfinite(fx) || fx == 0) fx = 1.0;
  if (!std::isfinite(fy) || fy == 0) fy = 1.0;
  // A locked axis keeps the value at the centre of the old area at the centre of the new one. From
  // 0..100 to 0..200 with offset 10 and scale 1, fx is 2 and the offset becomes 100 - (50 - 10) *
  // 2 = 20; value 40 moves from pixel 50 to 20 + 2 * 40 = 100.
  if (gs->limitMode[0] >= kLimitLocked) gs->xOffset = (x0 + x1) / 2 - ((ox0 + ox1) / 2 - gs->xOffset) * fx;
  if (gs->limitMode[1] >= kLimitLocked) gs->yOffset = (y0 + y1) / 2 - ((oy0 + oy1) / 2 - gs->yOffset) * fy;
  gs->xScale *= fx;
  gs->yScale *= fy;
  // updateMapping gets nothing but the state, so the new rectangles must be stored before it is
  // called.
  gs->plotArea[0] = x0, gs->plotArea[1] = x1, gs->plotArea[2] = y0, gs->plotArea[3] = y1;
  gs->figureRect[0] = X0, gs->figureRect[1] = X1, gs->figureRect[2] = Y0, gs->figureRect[3] = Y1;
  updateMapping(gs, true, kAutoMappingMargin);
}

void setMargins(GraphicsState* gs, double left, double right, double top, double bottom) {
  gs->margins[0] = left, gs->margins[1] = right, gs->margins[2] = top, gs->margins[3] = bottom;
  // Passing the stored rectangle again derives the plot area anew. setCharSize doesn't do this, so
  // a new character size reaches the plot area only through a later setMargins or setFigureRect.
  setFigureRect(gs, gs->figureRect[0], gs->figureRect[1], gs->figureRect[2], gs->figureRect[3]);
}

void setCharSize(GraphicsState* gs, double width, double height) {
  gs->charWidth = width;
  gs->charHeight = std::fabs(height);
  if (gs->plotArea[2] > gs->plotArea[3]) gs->charHeight = -gs->charHeight;
}

void set3D(GraphicsState* gs, bool on) {
  gs->threeD = on ? 1 : 0;
  // Either direction overwrites all six switches, so single parts turned off earlier come back on
  // when 3-D ends.
  for (uint8_t& p : gs->axisParts) p = on ? 0 : 1;
}

bool is3D(const GraphicsState* gs) { return gs->threeD != 0; }

void setScaleFactors(GraphicsState* gs, double fx, double fy) {
  gs->xScaleFactor = fx;
  gs->yScaleFactor = fy;
}

void getScaleFactors(const GraphicsState* gs, double* fx, double* fy) {
  if (fx) *fx = gs->xScaleFactor;
  if (fy) *fy = gs->yScaleFactor;
}

void getScaleFlags(const GraphicsState* gs, int32_t* out) {
  if (out) *out = gs->scaleFlags;
}

void setImpliedOptions(GraphicsState* gs, int32_t word) { gs->impliedOptions = word; }

bool hasTitle(const GraphicsState* gs) { return gs->titleText[0] != 0; }

int32_t impliedOptionsNow(const GraphicsState* gs) {
  // Only the legend bit and the grid level are taken from the stored word; title, frame and line
  // grids follow the current state. The mask removes those bits first, so the additions can't
  // carry: 0x2000 with a title and a valid mapping gives 0x1A044.
  int32_t w = gs->impliedOptions & 0x27000;
  if (hasTitle(gs)) w += 0x10000;
  if (gs->mappingValid) w += 0x8044;
  return w;
}

void setGridLevelOnce(GraphicsState* gs, int32_t implied, int32_t level) {
  // The implied word is replaced on every call, but the level is taken only from the first call
  // after a reset, and not at all once fixGridLevel has run.
  gs->impliedOptions = implied;
  if (!gs->gridLevelFixed) {
    gs->options = (gs->options & ~kOptGridLevelMask) | (level & kOptGridLevelMask);
    gs->gridLevelFixed = 1;
  }
}

void storeTitle(GraphicsState* gs, const char* text, int32_t length) {
  // The field is zeroed before the copy, so text must not point into titleText itself.
  std::memset(gs->titleText, 0, sizeof gs->titleText);
  if (!text) return;
  int32_t n = 0;
  if (length >= 0) {
    n = length < kTitleBytes ? length : kTitleBytes;
  } else {
    while (n < kTitleBytes && text[n] != 0) ++n;
  }
  std::memcpy(gs->titleText, text, size_t(n));
}

namespace {
void storeLabel(char* field, const char* text, int32_t length) {
  // Null keeps the old label here, whereas storeTitle clears the title on null.
  if (!text) return;
  std::memset(field, 0, kAxisLabelBytes);
  if (length <= 0) return;
  const int32_t n = length < kAxisLabelBytes ? length : kAxisLabelBytes;
  std::memcpy(field, text, size_t(n));
}
}  // namespace

void storeAxisLabels(GraphicsState* gs, const char* x, int32_t xlen, const char* y, int32_t ylen, const char* z,
                     int32_t zlen) {
  storeLabel(gs->xLabelText, x, xlen);
  storeLabel(gs->yLabelText, y, ylen);
  storeLabel(gs->zLabelText, z, zlen);
}

void setTickLengths(GraphicsState* gs, double major, double minor) {
  gs->majorTickLength = major;
  gs->minorTickLength = minor;
}

void fixGridLevel(GraphicsState* gs) { gs->gridLevelFixed = 1; }

int32_t setOptionBits(GraphicsState* gs, int32_t value, int32_t mask) {
  // Bits of value outside the mask are ignored: value 0 with mask 0x44 clears both line grids and
  // nothing else.
  gs->options = (gs->options & ~mask) | (value & mask);
  return gs->options;
}

int32_t setScaleFlagBits(GraphicsState* gs, int32_t value, int32_t mask) {
  gs->scaleFlags = (gs->scaleFlags & ~mask) | (value & mask);
  return gs->scaleFlags;
}

int32_t effectiveOptions(const GraphicsState* gs) {
  // The bits are removed from a copy, so a frame or title that was asked for shows up once there
  // is a mapping or a text.
  int32_t w = gs->options;
  if (!gs->mappingValid) w &= ~kOptFrame;
  if (!hasTitle(gs)) w &= ~kOptTitle;
  return w;
}

void setMappingFlags(GraphicsState* gs, int32_t flags) { gs->mappingFlags = flags; }
int32_t getMappingFlags(const GraphicsState* gs) { return gs->mappingFlags; }
void setScaleFlagsSet(GraphicsState* gs, uint8_t value) { gs->scaleFlagsSet = value; }

void getFigureRect(const GraphicsState* gs, double* x0, double* x1, double* y0, double* y1) {
  if (x0) *x0 = gs->figureRect[0];
  if (x1) *x1 = gs->figureRect[1];
  if (y0) *y0 = gs->figureRect[2];
  if (y1) *y1 = gs->figureRect[3];
}

void getPlotArea(const GraphicsState* gs, double* x0, double* x1, double* y0, double* y1) {
  if (x0) *x0 = gs->plotArea[0];
  if (x1) *x1 = gs->plotArea[1];
  if (y0) *y0 = gs->plotArea[2];
  if (y1) *y1 = gs->plotArea[3];
}

bool isPlotAreaTopDown(const GraphicsState* gs) { return gs->plotArea[2] <= gs->plotArea[3]; }

void marginExtent(const GraphicsState* gs, double* w, double* h) {
  // This is twice the space the margins take. Margins 5 and 0.5 at width 10 give 110. The height
  // needs fabs because charHeight is negative when the rows run the other way.
  if (w) *w = 2 * (gs->margins[0] + gs->margins[1]) * gs->charWidth;
  if (h) *h = 2 * (gs->margins[2] + gs->margins[3]) * std::fabs(gs->charHeight);
}

void initGraphicsState(GraphicsState* gs) {
  // With zero margins the plot area equals the figure rectangle, so both can be set directly
  // without setFigureRect.
  for (int32_t i = 0; i < 4; i += 2) {
    gs->plotArea[i] = gs->figureRect[i] = 0.0;
    gs->plotArea[i + 1] = gs->figureRect[i + 1] = 1000.0;
  }
  for (double& m : gs->margins) m = 0.0;
  gs->zoomMinRange[0] = gs->zoomMinRange[1] = 0.0;
  gs->zoomMaxRange[0] = gs->zoomMaxRange[1] = 0.0;
  gs->charWidth = 12.0;
  gs->charHeight = 20.0;
  resetGraphics(gs, true);
}
