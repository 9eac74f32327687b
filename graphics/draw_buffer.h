// The draw buffer and its elements.
//
// The figure is a retained display list: graphics built-ins append
// DrawElements to the one DrawBuffer, the renderer replays the whole buffer
// at every refresh. An element is a header of six doubles {kind, id, curve,
// StyleWord, colour, L} and L payload doubles; elements lie back to back from
// index 0 and `used` counts the doubles of the finished ones. Byte data in a
// payload (text, font names, pixels, int32 vertex numbers) lie in the memory
// of consecutive payload doubles in the machine's byte order, padded to whole
// doubles.
#pragma once
#include <cstdint>

// Capacity of the host's draw buffer in doubles (400,000 bytes).
constexpr int32_t kDrawBufferCapacity = 50000;

// The process-wide draw buffer: null until the host has created the figure
// bitmap; capacity in doubles; doubles used by finished elements.
extern double* drawBuffer;
extern int32_t drawBufferCapacity;
extern int32_t drawBufferUsed;

// ElementKind.
enum ElementKind : int32_t {
  kElemPolyline = 1,      // p[0] = n; x[n]; y[n]
  kElemInfiniteLine = 3,  // a, b, c: a*x + b*y = c
  kElemCircles = 4,       // p[0] = n; x[n]; y[n]; r[n]
  kElemEllipses = 5,      // p[0] = n; x[n]; y[n]; rx[n]; ry[n]
  kElemBars = 6,          // flags, width, n, positions[n], values[n] (, bases[n])
  kElemContourLevel = 7,  // chains {m, x[m], y[m]} ... then a count < 0
  kElemImage = 8,         // flags, rows, cols, x, y, w, h, pixel bytes
  kElemPolyline3D = 9,    // p[0] = n; x[n]; y[n]; z[n]
  kElemLine3D = 10,       // two planes {a, b, c, d}
  kElemTriangles = 11,    // flags, n, x[n], y[n], z[n], count, int32 vertices[3*count]
  kElemQuads = 12,        // as Triangles with 4 vertices per polygon
  kElemSystemFirst = 13,  // 13..39: SystemElement (linear-system description)
  kElemSystemLast = 39,
  kElemErLocus = 40,
  kElemZGrid = 41,
  kElemSGrid = 42,
  kElemHGrid = 43,
  kElemNGrid = 44,
  kElemZGridFrequencies = 45,  // p[0] = natural frequency
  kElemZGridDampings = 46,     // p[0] = damping ratio
  kElemSGridFrequencies = 47,
  kElemSGridDampings = 48,
  kElemTextNoPosition = 49,
  kElemText = 50,  // x, y, z, alignment, byte length, bytes
  kElemText3D = 51,
  kElemLegend = 52,   // 0, lines, byte length, {StyleWord, colour}[lines], bytes
  kElemSetFont = 61,  // size, flags, NUL-terminated family name
  kElemResetFont = 62,
  kElemBeginMarker = 63,  // p[0] = 0
};

// Header doubles.
constexpr int32_t kElemHeaderDoubles = 6;
constexpr int32_t kHeadKind = 0;
constexpr int32_t kHeadId = 1;
constexpr int32_t kHeadCurve = 2;
constexpr int32_t kHeadStyle = 3;
constexpr int32_t kHeadColor = 4;
constexpr int32_t kHeadLength = 5;

// Alignment flags of Text elements.
constexpr int32_t kTextAlignLeft = 1;
constexpr int32_t kTextAlignRight = 2;
constexpr int32_t kTextAlignTop = 4;
constexpr int32_t kTextAlignBottom = 8;

// SetFont flags.
constexpr int32_t kFontBold = 1;
constexpr int32_t kFontItalic = 2;
constexpr int32_t kFontUnderline = 4;
constexpr int32_t kFontOutline = 128;

// One element as the renderer reads it (all integers truncated).
struct DrawElement {
  int32_t kind;           // ElementKind (any value; unknown kinds are stepped over)
  double id;              // header 1, recorded only
  double curve;           // header 2, recorded only
  int32_t styleWord;      // trunc(header 3)
  uint32_t color;         // trunc(header 4) as unsigned: 0xRRGGBB
  int32_t length;         // L = trunc(header 5)
  const double* header;   // header double 0
  const double* payload;  // header + 6
};

// Doubles that n bytes occupy when packed (ceil(n / 8)); 0 for n <= 0.
int32_t packedDoubles(int32_t bytes);

// Copies n bytes into the memory of the doubles from dst on and zeroes the
// padding of the last one; the number of doubles used (packedDoubles(n)).
int32_t packBytes(double* dst, const void* bytes, int32_t n);

// The bytes in the memory of the doubles from p on.
inline const char* payloadBytes(const double* p) { return reinterpret_cast<const char*>(p); }
inline char* payloadBytes(double* p) { return reinterpret_cast<char*>(p); }
// The int32 numbers in the memory of the doubles from p on.
inline const int32_t* payloadInt32(const double* p) { return reinterpret_cast<const int32_t*>(p); }
inline int32_t* payloadInt32(double* p) { return reinterpret_cast<int32_t*>(p); }

// The colour word of a header from the three channels.
inline double elementColorWord(uint8_t red, uint8_t green, uint8_t blue) {
  return double((uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue));
}

// True when an element of L payload doubles fits at used: used + 6 + L <= capacity.
// (Also false for a negative L or used beyond the capacity.)
bool drawBufferHasRoom(int32_t capacity, int32_t used, int64_t payloadDoubles);

// Writes the six header doubles at element (the payload follows at element + 6).
void writeElementHeader(double* element, int32_t kind, double id, double curve, int32_t styleWord, double colorWord,
                        int32_t payloadDoubles);

// Finishes the element that starts at buffer[*used]: writes its header and
// advances *used past it. The payload must already lie at buffer[*used + 6].
void finishElement(double* buffer, int32_t* used, int32_t kind, double id, double curve, int32_t styleWord,
                   double colorWord, int32_t payloadDoubles);

// Reads the element at buffer[index] (index < used): true with *out filled
// and *next = index + 6 + L. False (nothing more to read) when index >= used,
// when the header does not fit below used, or when L is negative or the
// element would reach past used: a renderer stops there.
bool readElement(const double* buffer, int32_t used, int32_t index, DrawElement* out, int32_t* next);
