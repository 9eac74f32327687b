// The drawing surface and the drawing device.
//
// The figure is drawn into one DrawingSurface: a software bitmap with a clip
// rectangle, a current font and a current text colour. Renderers never touch
// it directly; they call the operations of a DrawingDevice, a table of
// drawing operations in double-precision figure pixels followed by the layout
// constants the renderers need. The bitmap device (bitmapDevice) implements
// the table on top of the rasteriser (raster.h) and the bitmap fonts
// (fonts.h). The host creates the surface with its pixel memory, resizes it
// with the window and copies its pixels to the screen.
#pragma once
#include <cstdint>

struct BitmapFont;
struct DrawStyle;  // graphics/style.h: {StyleWord, red, green, blue}

// A colour handed to the rasteriser. With 1 channel, red holds a grey value;
// colours of fewer than 3 channels draw as grey, of fewer than 4 as opaque.
struct SurfaceColor {
  int32_t channels;  // 1, 3 or 4
  uint8_t red, green, blue, alpha;
};

// Pixel memory layouts accepted by setSurfaceLayout (any other code: grey).
enum SurfaceLayout : int32_t {
  kLayoutPalette = 1,  // one byte, an index into the 6 x 6 x 6 colour cube
  kLayoutRgb = 2,      // interleaved R, G, B
  kLayoutBgr = 3,      // interleaved B, G, R (the host's figure bitmap)
  kLayoutRgba = 4,
  kLayoutAbgr = 5,
  kLayoutRgbPlanes = 6,
  kLayoutBgrPlanes = 7,
  kLayoutRgbaPlanes = 8,
  kLayoutAbgrPlanes = 9,
};

// Font flags of the surface.
constexpr int32_t kFontFlagBold = 2;

struct DrawingSurface {
  int32_t width, height;       // size in pixels
  int32_t pixelStep;           // bytes between horizontally adjacent pixels of a channel
  int32_t rowStep;             // bytes between vertically adjacent pixels of a channel
  int32_t channels;            // 1, 3 or 4 colour channels written per pixel
  int32_t palette;             // 1 for layout 1 (colour-cube index), else 0
  uint8_t* channel[4];         // pixel (0, 0) of channel 0 (red/grey/index), 1, 2, 3 (alpha)
  uint8_t* coverageMask;       // one byte per pixel after the pixel memory, or null
  int32_t clipXMin, clipXMax;  // clip rectangle, inclusive, surface pixels
  int32_t clipYMin, clipYMax;
  int32_t originX, originY;  // subtracted from every coordinate an operation receives
  int32_t primitiveCounter;  // counts drawing operations; read by nothing
  const BitmapFont* defaultFont;
  const BitmapFont* currentFont;
  int32_t fontFlags;       // kFontFlagBold
  SurfaceColor textColor;  // colour of text drawn without an explicit colour
  double* drawBuffer;      // the draw buffer; polygon filling borrows its free tail
  int32_t drawBufferCapacity;
  int32_t* drawBufferUsed;
};

// The one surface of the process (the figure bitmap).
extern DrawingSurface figureSurface;

// Fixed colours: entries 1..7 serve the colour indices of the StyleWord,
// entry 0 is the default text colour (black), 7 also erases (white), 8 clears
// surfaces of layout 4 (transparent white).
extern const SurfaceColor fixedColors[9];
constexpr int32_t kColorBlack = 0;
constexpr int32_t kColorWhite = 7;
constexpr int32_t kColorTransparentWhite = 8;

// Surface operations.
void initSurface(DrawingSurface* surface, double* drawBuffer, int32_t capacity, int32_t* used, int32_t width,
                 int32_t height, int32_t layout, int32_t withMask, uint8_t* pixels);
void setSurfaceLayout(DrawingSurface* surface, int32_t width, int32_t height, int32_t layout, int32_t withMask,
                      uint8_t* pixels);
uint8_t* getSurfacePixels(const DrawingSurface* surface);
bool surfaceHasPixels(const DrawingSurface* surface);
void detachSurfacePixels(DrawingSurface* surface);
void setSurfaceOrigin(DrawingSurface* surface, int32_t x, int32_t y);
int32_t primitiveCounter(const DrawingSurface* surface);
int32_t nextPrimitiveCounter(DrawingSurface* surface);
void resetPrimitiveCounter(DrawingSurface* surface);
// Writes every channel (alpha included) of every pixel inside the clip; a null
// colour means opaque white. (Implemented with the rasteriser.)
void clearSurface(DrawingSurface* surface, const SurfaceColor* color);

// Alignment flags of drawText (and of Text elements).
constexpr int32_t kAlignLeft = 1;
constexpr int32_t kAlignRight = 2;
constexpr int32_t kAlignTop = 4;
constexpr int32_t kAlignBottom = 8;

// Erase modes of eraseRect: only mode 1 paints (opaque white).
constexpr int32_t kEraseFill = 1;

// The table of drawing operations. Every operation receives the surface as
// its last argument. A null slot means the device cannot do that operation;
// callers test each slot before use.
struct DrawingDevice {
  // 0: clip = the truncated rectangle (rasterSetClip).
  void (*setClip)(double x0, double x1, double y0, double y1, DrawingSurface* s);
  // 1: clip = the whole surface.
  void (*resetClip)(DrawingSurface* s);
  // 2: lines, markers or a filled polygon through the n points.
  void (*drawPolyline)(const double* x, const double* y, int32_t n, const DrawStyle* style, DrawingSurface* s);
  // 3: ellipse in the box (cx - rx, cy - ry) .. (cx + rx, cy + ry).
  void (*drawEllipse)(double cx, double cy, double rx, double ry, const DrawStyle* style, DrawingSurface* s);
  // 4: text anchored at (x, y) by the kAlign* flags; rgb null = the surface's text colour.
  void (*drawText)(double x, double y, const char* text, int32_t length, int32_t alignment, const uint8_t* rgb,
                   DrawingSurface* s);
  // 5: width (textWidth in the current font and flags) and height (ascent + descent + 2);
  //    either out-pointer may be null.
  void (*measureText)(const char* text, int32_t length, double* width, double* height, DrawingSurface* s);
  // 6: family null: default font, flags 0, black text; else fontForFamily(family), bold
  //    when flags bit 0 is set, text colour rgb (3 bytes). Size and the other flags are ignored.
  void (*selectFont)(const char* family, double size, uint32_t flags, const uint8_t* rgb, DrawingSurface* s);
  // 7: rasterInvertRect over the rectangle with the two corners.
  void (*invertRect)(double xa, double ya, double xb, double yb, DrawingSurface* s);
  // 8: always empty.
  void (*unused8)(DrawingSurface* s);
  // 9: count pixels from (trunc x, trunc y) rightwards, each 1 wide and rows tall;
  //    g or b null repeats r.
  void (*drawImage)(double x, double y, int32_t count, int32_t rows, const uint8_t* r, const uint8_t* g,
                    const uint8_t* b, DrawingSurface* s);
  // 10: size of one device pixel in figure pixels.
  void (*pixelSize)(double* px, double* py, DrawingSurface* s);
  // 11: mode 1 (kEraseFill) fills the truncated rectangle opaque white; other modes nothing.
  void (*eraseRect)(double x0, double x1, double y0, double y1, int32_t mode, DrawingSurface* s);

  double marginLeft;        // character widths
  double marginRight;       // character widths
  double marginTop;         // character heights
  double marginBottom;      // character heights
  double legendCharWidth;   // legend: character width without measureText, horizontal unit
  double legendLineHeight;  // legend: vertical unit
};

// The bitmap device: margins 5, 0.5, 1.5, 1.5; legend units 8 and 8.
extern const DrawingDevice bitmapDevice;

// Coordinates beyond this many pixels are not rasterised as given: lines are
// clipped to the clip rectangle first, markers and ellipses are left out.
constexpr double kDeviceCoordinateLimit = 1048576.0;  // 2^20
