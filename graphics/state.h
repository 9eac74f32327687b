// The graphics state.
//
// There is one figure, and everything that decides how it looks apart from
// the draw buffer lives in the one GraphicsState: the limit modes and limits
// of each axis, the figure rectangle and the plot area derived from it, the
// mapping from data to pixels, the scale flags, the 3-D switch with the
// camera and its projection, the scale factors, the switches and sizes of the
// axis decoration, the plot options, the title and the axis labels. The
// mapping is computed in mapping.h, the limits in limits.h, the camera in
// camera.h.
#pragma once
#include <cstdint>

// LimitMode, one per axis.
enum LimitMode : int32_t {
  kLimitNone = 0,    // no limits since the last reset
  kLimitAuto = 1,    // the limits follow the data
  kLimitGiven = 2,   // set by scale
  kLimitLocked = 3,  // the axis's mapping is frozen
};

// ScaleFlags.
constexpr int32_t kScaleLogX = 0x1;
constexpr int32_t kScaleLogY = 0x2;
constexpr int32_t kScaleDbX = 0x8;
constexpr int32_t kScaleDbY = 0x10;
constexpr int32_t kScaleEqual = 0x40;
constexpr int32_t kScaleNoMargin = 0x80;
constexpr int32_t kScaleMappedLogX = 0x9;   // x is mapped logarithmically
constexpr int32_t kScaleMappedLogY = 0x12;  // y is mapped logarithmically

// PlotOptions.
constexpr int32_t kDefaultPlotOptions = 0x38BBB;
constexpr int32_t kOptXGrid = 0x4;
constexpr int32_t kOptYGrid = 0x40;
constexpr int32_t kOptGridLevelMask = 0x7000;
constexpr int32_t kOptChartGrid = 0x2000;
constexpr int32_t kOptFullChartGrid = 0x4000;
constexpr int32_t kOptFrame = 0x8000;
constexpr int32_t kOptTitle = 0x10000;
constexpr int32_t kOptLegend = 0x20000;

// cameraAuto bits.
constexpr int32_t kCameraAutoTarget = 1;
constexpr int32_t kCameraAutoPosition = 2;
constexpr int32_t kCameraAutoUp = 4;

// The empty range: every min +1e30, every max -1e30.
constexpr double kEmptyRangeMin = 1e30;
constexpr double kEmptyRangeMax = -1e30;

constexpr int32_t kTitleBytes = 64;
constexpr int32_t kAxisLabelBytes = 16;

struct GraphicsState {
  uint8_t mappingValid;                     // 1 once updateMapping computed a mapping since the reset
  int32_t limitMode[3];                     // LimitMode of x, y, z
  double limits[6];                         // xmin, xmax, ymin, ymax, zmin, zmax
  double initialLimits[6];                  // what resetLimits copies into limits
  double plotArea[4];                       // x0, x1, y0, y1 in pixels (y1: where the y minimum is drawn)
  double figureRect[4];                     // x0, x1, y0, y1 of the whole figure
  double margins[4];                        // left, right (character widths), top, bottom (character heights)
  double zoomMinRange[2];                   // smallest x, y range zooming in may reach
  double zoomMaxRange[2];                   // largest x, y range zooming out may reach
  uint8_t zoomBoundsSet[2];                 // whether the bounds above hold for x, y
  double charWidth;                         // pixels
  double charHeight;                        // pixels, negative when the plot area's y0 > y1
  double xOffset, xScale, yOffset, yScale;  // pixel = offset + scale * value (ln value on log axes)
  int32_t scaleFlags;                       // ScaleFlags
  uint8_t threeD;                           // the figure is 3-D
  int32_t cameraAuto;                       // kCameraAuto* bits computed by autoCamera
  double cameraPosition[3];
  double cameraTarget[3];
  double cameraUp[3];
  uint8_t orthographicView;           // 1 orthographic, 0 perspective
  double viewScale;                   // view angle = 2 atan(0.1 / viewScale)
  double projection[16];              // 4 x 4, row after row
  int32_t mappingFlags;               // recorded by scale, read by nothing
  double xScaleFactor, yScaleFactor;  // displayed value = data value * factor
  uint8_t frameEdges[2];              // horizontal edges (bottom, top), vertical edges (left, right)
  double tickSpacing;                 // minimum tick spacing in pixels
  uint8_t axisParts[6];               // x ticks, y ticks, x grid, y grid, x labels, y labels
  double majorTickLength, minorTickLength;
  int32_t impliedOptions;            // options implied by what the commands drew
  int32_t options;                   // PlotOptions
  uint8_t gridLevelFixed;            // the grid level was fixed since the last reset
  char titleText[kTitleBytes];       // zero-padded; 64 bytes have no terminator
  char xLabelText[kAxisLabelBytes];  // zero-padded the same way
  char yLabelText[kAxisLabelBytes];
  char zLabelText[kAxisLabelBytes];  // stored, drawn by nothing
  uint8_t scaleFlagsSet;             // setScaleFlags has run since the last reset
};

// The one graphics state of the process (all zero at start).
extern GraphicsState graphicsState;

// clf (resetOptions true) and the host after it made the bitmap.
void resetGraphics(GraphicsState* gs, bool resetOptions);
// The figure rectangle; derives the plot area and updates the mapping.
void setFigureRect(GraphicsState* gs, double x0, double x1, double y0, double y1);
// Stores the margins, then setFigureRect with the stored figure rectangle.
void setMargins(GraphicsState* gs, double left, double right, double top, double bottom);
// The character size; the height gets the sign of the plot area's rows.
void setCharSize(GraphicsState* gs, double width, double height);

void set3D(GraphicsState* gs, bool on);
bool is3D(const GraphicsState* gs);
void setScaleFactors(GraphicsState* gs, double fx, double fy);
void getScaleFactors(const GraphicsState* gs, double* fx, double* fy);
void getScaleFlags(const GraphicsState* gs, int32_t* out);
void setImpliedOptions(GraphicsState* gs, int32_t word);
int32_t impliedOptionsNow(const GraphicsState* gs);
void setGridLevelOnce(GraphicsState* gs, int32_t implied, int32_t level);
// text null: the title is zeroed; length >= 0: min(length, 64) bytes; length
// < 0: up to the first zero byte, at most 64. The rest is zeroed.
void storeTitle(GraphicsState* gs, const char* text, int32_t length);
// For each text that is not null: length <= 0 zeroes the field, otherwise
// min(length, 16) bytes are copied and the rest zeroed.
void storeAxisLabels(GraphicsState* gs, const char* x, int32_t xlen, const char* y, int32_t ylen, const char* z,
                     int32_t zlen);

void setTickLengths(GraphicsState* gs, double major, double minor);
void fixGridLevel(GraphicsState* gs);
int32_t setOptionBits(GraphicsState* gs, int32_t value, int32_t mask);
int32_t setScaleFlagBits(GraphicsState* gs, int32_t value, int32_t mask);
// options without the frame bit unless mappingValid, without the title bit
// unless there is a title.
int32_t effectiveOptions(const GraphicsState* gs);
void setMappingFlags(GraphicsState* gs, int32_t flags);
int32_t getMappingFlags(const GraphicsState* gs);
void setScaleFlagsSet(GraphicsState* gs, uint8_t value);
void getFigureRect(const GraphicsState* gs, double* x0, double* x1, double* y0, double* y1);
void getPlotArea(const GraphicsState* gs, double* x0, double* x1, double* y0, double* y1);
bool isPlotAreaTopDown(const GraphicsState* gs);
void marginExtent(const GraphicsState* gs, double* w, double* h);
// resetGraphics with the options, plus rectangles (0, 1000, 0,
// 1000), zero margins and zoom ranges, and a 12 x 20 character.
void initGraphicsState(GraphicsState* gs);

// True when the title is not empty (its first byte is not 0).
bool hasTitle(const GraphicsState* gs);
