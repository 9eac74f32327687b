// text, fontset and image.
#include "graphics/text_image.h"

#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/options.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "graphics/builtins.h"
#include "graphics/draw_buffer.h"
#include "graphics/limits.h"
#include "graphics/state.h"

// Turns the arguments of text and image calls into elements appended to a draw buffer of doubles,
// whose fill count travels in used. Depth 0 is the top of the stack, so the last argument is met
// first; optional trailing ones are popped, and the count that remains tells which form was
// called. Arguments are checked before the buffer is touched. An empty buffer first gets a begin
// marker and reset limits. Colours and pixels share one path to bytes: readPlane, planeByte,
// colorByte.
const OptionDescriptor fontOptionTable[] = {
    {"Font", otTextNoDefault, 0, {0, 0, 0, 0}}, {"Size", otReal, 0, {10, 0, 0, 0}},
    {"Bold", otLogical, 0, {0, 0, 0, 0}},       {"Italic", otLogical, 0, {0, 0, 0, 0}},
    {"Underline", otLogical, 0, {0, 0, 0, 0}},  {"Outline", otLogical, 1, {0, 0, 0, 0}},
    {"Color", otRow3, 0, {0, 0, 0, 0}},         {"", otEnd, 0, {0, 0, 0, 0}},
};

namespace {

// The family name of a SetFont element is kept to the renderer's length.
constexpr int32_t kFamilyBytes = 63;

// given becomes true only after every option has been read. It decides whether the SetFont and
// ResetFont pair is written and whether the caller counts one argument as popped.
struct FontOptions {
  bool given = false;
  char family[kFamilyBytes + 1] = {};
  int32_t familyLength = 0;
  double size = 10;
  int32_t flags = 0;
  uint8_t rgb[3] = {0, 0, 0};
};

// Reads the font options of the option set on top when its Font field is a
// non-empty text; false (nothing read, nothing popped) otherwise.
int32_t readFontOptions(EngineContext* ctx, FontOptions* f) {
  // A top value without a Font option is no error: given stays false, and the caller goes on to
  // read that value as an alignment string.
  if (getOptionValue(ctx, 0, "Font", fontOptionTable) != stOk) return stOk;
  char* name = nullptr;
  int32_t length = 0;
  if (!isCharArray(ctx, 0) || toCString(ctx, 0, &name, &length) != stOk || length == 0) {
    dropValues(ctx, 0, 1);
    return stOk;
  }
  // A name of 70 bytes is cut to 63, which leaves the last byte of family zero.
  f->familyLength = length < kFamilyBytes ? length : kFamilyBytes;
  std::memcpy(f->family, name, size_t(f->familyLength));
  dropValues(ctx, 0, 1);
  // Once a font name is found, a bad option is an error and no longer a sign that the argument is
  // something else.
  int32_t st = getOptionNumber(ctx, 0, "Size", fontOptionTable, 10, &f->size);
  if (st != stOk) return st;
  static const struct {
    const char* name;
    int32_t flag;
  } kFlags[4] = {{"Bold", kFontBold}, {"Italic", kFontItalic}, {"Underline", kFontUnderline}, {"Outline", kFontOutline}};
  for (const auto& row : kFlags) {
    bool on = false;
    if ((st = getOptionBool(ctx, 0, row.name, fontOptionTable, 0, &on)) != stOk) return st;
    if (on) f->flags |= row.flag;
  }
  if ((st = getOptionValue(ctx, 0, "Color", fontOptionTable)) != stOk) return st;
  if ((st = parseColorOption(ctx, f->rgb)) != stOk) return st;
  dropValues(ctx, 0, 1);  // the option set
  f->given = true;
  return stOk;
}

// The alignment flags of a string of up to two of l r t b c.
int32_t alignmentFlags(EngineContext* ctx, int32_t* flags) {
  // The string is only read here; the caller drops it.
  if (!isCharArray(ctx, 0)) return stWrongType;
  char* text = nullptr;
  int32_t length = 0;
  if (toCString(ctx, 0, &text, &length) != stOk || length > 2) return stWrongType;
  *flags = 0;
  // Flags add up: "rt" sets right and top, c adds nothing, and an empty string leaves 0.
  for (int32_t i = 0; i < length; ++i) {
    switch (text[i]) {
      case 'l': case 'L': *flags |= kTextAlignLeft; break;
      case 'r': case 'R': *flags |= kTextAlignRight; break;
      case 't': case 'T': *flags |= kTextAlignTop; break;
      case 'b': case 'B': *flags |= kTextAlignBottom; break;
      case 'c': case 'C': break;
      default: return stWrongType;
    }
  }
  return stOk;
}

// One plane of image(R, G, B) or the array of image(A) as the writer reads it.
enum PlaneClass : int32_t { kPlaneDouble, kPlaneSingle, kPlaneBytes, kPlaneLogical };
// dims and data are borrowed from the engine's getters, so the values stay on the stack until the
// last planeByte call.
struct Plane {
  PlaneClass cls = kPlaneDouble;
  int32_t ndims = 0;
  const int32_t* dims = nullptr;
  int32_t count = 0;
  const void* data = nullptr;
};

int32_t readPlane(EngineContext* ctx, int32_t depth, Plane* p) {
  double* re = nullptr;
  if (getDoubleArray(ctx, depth, &p->ndims, &p->dims, &p->count, &re, nullptr) == stOk) {
    p->cls = kPlaneDouble;
    p->data = re;
    return stOk;
  }
  float* fre = nullptr;
  if (getSingleArray(ctx, depth, &p->ndims, &p->dims, &p->count, &fre, nullptr) == stOk) {
    p->cls = kPlaneSingle;
    p->data = fre;
    return stOk;
  }
  // Text is refused before the integer getter is tried, so a char array cannot end up as a plane
  // of bytes.
  if (isCharArray(ctx, depth)) return stWrongType;
  int32_t size = 0;
  uint8_t isUnsigned = 0;
  void* data = nullptr;
  if (getIntegerArray(ctx, depth, &p->ndims, &p->dims, &p->count, &size, &isUnsigned, &data) != stOk) return stWrongType;
  // planeByte reads this data as uint8_t, so wider or signed elements must not pass. Logicals
  // arrive the same way but keep their own class, because a true has to become 255 and not 1.
  if (size != 1 || !isUnsigned) return stWrongType;
  p->cls = isLogicalArray(ctx, depth) ? kPlaneLogical : kPlaneBytes;
  p->data = data;
  return stOk;
}

// Bytes pass unchanged while doubles and singles are scaled. The index is not checked, so callers
// must keep it below the plane's element count.
uint8_t planeByte(const Plane& p, int64_t i) {
  switch (p.cls) {
    case kPlaneDouble: return colorByte(static_cast<const double*>(p.data)[i]);
    case kPlaneSingle: return colorByte(double(static_cast<const float*>(p.data)[i]));
    case kPlaneBytes: return static_cast<const uint8_t*>(p.data)[i];
    default: return static_cast<const uint8_t*>(p.data)[i] != 0 ? 255 : 0;
  }
}

}  // namespace

// 0.5 gives trunc(127.95) = 127, and 1.0 gives 255. The clamping is done on the double because
// converting an out-of-range value to uint8_t is undefined.
uint8_t colorByte(double v) {
  const double b = std::trunc(v * 255.9);
  if (!(b > 0)) return 0;  // NaN too
  return b >= 255 ? 255 : uint8_t(b);
}

// Names and values are handled by setOptions from the table, so a new option needs a table row and
// a matching read in readFontOptions.
int32_t fontsetBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  if (nargin < 0) return stIllegal;
  return setOptions(ctx, nargin, fontOptionTable);
}

int32_t parseColorOption(EngineContext* ctx, uint8_t rgb[3]) {
  Plane p;
  const int32_t st = readPlane(ctx, 0, &p);
  if (st != stOk) return st;
  // Only the element count matters, not the shape. No element gives black, and a single 0.5 gives
  // the grey 127, 127, 127.
  if (p.count != 0 && p.count != 1 && p.count != 3) return stBadSize;
  uint8_t bytes[3] = {0, 0, 0};
  for (int32_t i = 0; i < p.count; ++i) bytes[i] = planeByte(p, i);
  if (p.count == 1) bytes[1] = bytes[2] = bytes[0];
  // rgb is written and the value popped only after all checks; on an error both stay as they were.
  std::memcpy(rgb, bytes, 3);
  dropValues(ctx, 0, 1);
  return stOk;
}

// Pops the font set and then the alignment, if present, before reading the string and coordinates.
// An error return does not restore what was already popped.
int32_t appendPlotText(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity,
                       int32_t* used) {
  if (nargin < 1) return nargin < 0 ? stIllegal : stTooFewArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  // The string: the third argument with more than two, else the first; the
  // fourth (a 3-D text) when the third is not text.
  bool threeD = false;
  // This is a zero-based argument position; its depth is nargin - 1 - textIndex. For text(x, y, z,
  // s, 'l') position 2 is z, which fails to encode, so position 3 at depth 1 is taken.
  int32_t textIndex = nargin > 2 ? 2 : 0;
  if ((st = encodeText(ctx, nargin - 1 - textIndex, 0)) != stOk) {
    if (nargin < 4) return st;
    textIndex = 3;
    threeD = true;
    if ((st = encodeText(ctx, nargin - 1 - textIndex, 0)) != stOk) return st;
  }
  FontOptions font;
  if (textIndex != nargin - 1 && (st = readFontOptions(ctx, &font)) != stOk) return st;
  int32_t n = nargin - (font.given ? 1 : 0);
  // Two remaining arguments mean a string followed by something that is not a font set. The upper
  // bound is x, y, string and alignment, plus z in 3-D.
  if (n == 2 || n > (threeD ? 5 : 4) || n < textIndex + 1) return stTooManyArgin;
  int32_t alignment = 0;
  if (n >= (threeD ? 5 : 4)) {
    if ((st = alignmentFlags(ctx, &alignment)) != stOk) return st;
    dropValues(ctx, 0, 1);
    --n;
  }
  // Now the stack holds x, y (, z), the bytes; or the bytes alone.
  const char* bytes = nullptr;
  int32_t count = 0, elementSize = 0;
  void* data = nullptr;
  if ((st = getIntegerArray(ctx, 0, nullptr, nullptr, &count, &elementSize, nullptr, &data)) != stOk) return st;
  bytes = static_cast<const char*>(data);
  double point[3] = {0, 0, 0};
  const int32_t coordinates = n - 1;
  // x lies deepest: with x, y, z and the bytes on the stack, x is at depth 3 and z at depth 1. A
  // lone string skips the loop.
  for (int32_t i = 0; i < coordinates; ++i)
    if ((st = getRealScalar(ctx, n - 1 - i, &point[i])) != stOk) return st;

  // Everything this call writes must fit: the marker into an empty buffer,
  // then SetFont, the text and ResetFont.
  const int64_t fontNeed = font.given ? 6 + font.familyLength / 8 + 1 + 6 : 0;
  // The 5 or 1 counts the fixed doubles written below: x, y, z, alignment and byte count, or the
  // byte count alone.
  const int64_t textNeed = 6 + (coordinates > 0 ? 5 : 1) + packedDoubles(count);
  // The whole group is tested at once, so that a SetFont is not written when its text or ResetFont
  // would not fit.
  if (int64_t(*used) + (*used == 0 ? 7 : 0) + fontNeed + textNeed > capacity) return stDrawBufferTooSmall;
  if (*used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }
  if (font.given) {
    // The payload goes in behind the space for the header, and finishElement then moves used on.
    // That is why p is computed afresh for the text.
    double* p = buffer + *used + kElemHeaderDoubles;
    p[0] = font.size;
    p[1] = font.flags;
    // Dividing by 8 and adding 1 leaves at least one zero byte after the name: 8 bytes take two
    // doubles, 63 take eight.
    const int32_t L = 2 + font.familyLength / 8 + 1;
    std::memset(p + 2, 0, size_t(L - 2) * sizeof(double));
    std::memcpy(payloadBytes(p + 2), font.family, size_t(font.familyLength));
    finishElement(buffer, used, kElemSetFont, -1, -1, 0, elementColorWord(font.rgb[0], font.rgb[1], font.rgb[2]), L);
  }
  double* p = buffer + *used + kElemHeaderDoubles;
  if (coordinates == 0) {
    p[0] = count;
    const int32_t L = 1 + packBytes(p + 1, bytes, count);
    finishElement(buffer, used, kElemTextNoPosition, -1, -1, 0, 0, L);
  } else {
    p[0] = point[0];
    p[1] = point[1];
    p[2] = threeD ? point[2] : 0;
    p[3] = alignment;
    p[4] = count;
    const int32_t L = 5 + packBytes(p + 5, bytes, count);
    finishElement(buffer, used, threeD ? kElemText3D : kElemText, -1, -1, 0, 0, L);
    // Only x and y widen the limits, even for a 3-D text; a text without position leaves them
    // alone.
    widenAutoScale(gs, &point[0], &point[1], nullptr, 1);
  }
  if (font.given) finishElement(buffer, used, kElemResetFont, -1, -1, 0, 0, 0);
  dropValues(ctx, 0, n);
  return stOk;
}

int32_t appendImage(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity,
                    int32_t* used, uint8_t idFlag) {
  if (nargin < 1) return nargin < 0 ? stIllegal : stTooFewArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  int32_t n = nargin;
  double id = -1;
  char option = 0;
  // An id is recognised by the option string just below it: in image(A, 'e', 7) the 7 is popped
  // here. Without such a string the last argument is not taken as an id.
  if (idFlag && n >= 3 && isCharArray(ctx, 1)) {
    if ((st = popRealScalar(ctx, &id)) != stOk) return st;
    --n;
  }
  if (isCharArray(ctx, 0)) {
    char* text = nullptr;
    int32_t length = 0;
    if ((st = toCString(ctx, 0, &text, &length)) != stOk) return st;
    option = length > 0 ? text[0] : 0;
    dropValues(ctx, 0, 1);
    --n;
  }
  int32_t flags = 0;
  // Bit 0 is left for colour, set further down. Only the first character counts, case matters, and
  // other characters are ignored without an error.
  if (option == 'e') flags |= 2;
  else if (option == '1') flags |= 1 << 2;
  else if (option == '3') flags |= 3 << 2;
  if (n != 1 && n != 2 && n != 3 && n != 4) return stTooManyArgin;

  double pos[4] = {0, 0, 0, 0};
  // One or three planes plus a position make an even count.
  const bool hasPos = n == 2 || n == 4;
  if (hasPos) {
    int32_t count = 0;
    double* re = nullptr;
    if ((st = getDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, nullptr)) != stOk) return st;
    if (count != 4) return stBadSize;
    std::memcpy(pos, re, sizeof pos);
  }
  const int32_t planes = n >= 3 ? 3 : 1;
  Plane plane[3];
  const int32_t first = hasPos ? 1 : 0;  // depth of the last plane argument
  int32_t rows = 0, cols = 0;
  bool colour = false;
  if (planes == 1) {
    Plane& a = plane[0];
    if ((st = readPlane(ctx, first, &a)) != stOk) return st;
    if (a.ndims == 3 && a.dims[2] == 3) colour = true;
    else if (a.ndims != 2) return stBadSize;
    rows = a.dims[0];
    cols = a.dims[1];
  } else {
    for (int32_t i = 0; i < 3; ++i)
      if ((st = readPlane(ctx, first + 2 - i, &plane[i])) != stOk) return st;
    const auto group = [](PlaneClass c) { return c == kPlaneLogical ? kPlaneBytes : c; };
    for (int32_t i = 1; i < 3; ++i) {
      // Together the two tests demand one class for all planes: a logical beside a uint8 plane
      // passes this one and fails the next.
      if (group(plane[i].cls) != group(plane[0].cls)) return stWrongType;
      if (plane[0].cls != kPlaneDouble && plane[i].cls != plane[0].cls) return stWrongType;
    }
    for (int32_t i = 0; i < 3; ++i)
      if (plane[i].ndims != 2) return plane[0].cls == kPlaneDouble ? stIncompSize : stBadSize;
    // The copy loop uses the pixel count of the first plane for all three, so the sizes must
    // agree.
    for (int32_t i = 1; i < 3; ++i)
      if (plane[i].dims[0] != plane[0].dims[0] || plane[i].dims[1] != plane[0].dims[1]) return stIncompSize;
    rows = plane[0].dims[0];
    cols = plane[0].dims[1];
    colour = true;
  }
  if (colour) flags |= 1;
  // The order is x start, x end, y start, y end. By default 2 rows and 3 columns cover x 0 to 3
  // and y 0 to 2.
  if (!hasPos) {
    pos[1] = cols;
    pos[3] = rows;
  }
  const int64_t pixels = int64_t(rows) * cols;
  const int64_t bytes = pixels * (colour ? 3 : 1);
  // Seven fixed doubles, then the bytes rounded up to whole doubles: a 2 by 3 colour image has 18
  // bytes and needs 7 + 3 = 10.
  const int64_t payload = 7 + (bytes + 7) / 8;
  // An image refused here leaves an empty buffer empty, without a begin marker.
  if (int64_t(*used) + (bytes + 7) / 8 + 13 >= capacity) return stDrawBufferTooSmall;
  if (*used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }
  // used may have moved past a new marker, so the room is tested again with the exact payload.
  if (!drawBufferHasRoom(capacity, *used, payload)) return stDrawBufferTooSmall;
  double* p = buffer + *used + kElemHeaderDoubles;
  p[0] = flags;
  p[1] = rows;
  p[2] = cols;
  p[3] = pos[0];
  p[4] = pos[2];
  p[5] = pos[1] - pos[0];
  p[6] = pos[3] - pos[2];
  // This has to come before the pixel copy, which may fill part of the same double.
  p[payload - 1] = 0;  // the padding of the last double
  uint8_t* out = reinterpret_cast<uint8_t*>(p + 7);
  // Planes in row order, as the arrays store each page.
  for (int32_t k = 0; k < (colour ? 3 : 1); ++k) {
    const Plane& src = planes == 3 ? plane[k] : plane[0];
    // A single colour array holds its planes one after the other: with 6 pixels they start at 0, 6
    // and 12.
    const int64_t pageOffset = planes == 3 ? 0 : k * pixels;
    for (int64_t i = 0; i < pixels; ++i) *out++ = planeByte(src, pageOffset + i);
  }
  finishElement(buffer, used, kElemImage, id, 0, 0, 0, int32_t(payload));
  const double xs[2] = {pos[0], pos[1]}, ys[2] = {pos[2], pos[3]};
  widenAutoScale(gs, xs, ys, nullptr, 2);
  dropValues(ctx, 0, n);
  return stOk;
}
