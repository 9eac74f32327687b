// The draw buffer: the process-wide array and the helpers that write and
// read its elements.
#include "graphics/draw_buffer.h"

#include <cstring>

#include "engine/convert.h"

// Stores the figure's display list and the format helpers that its writers and readers share. A
// writer fills the payload six doubles past the used count, then finishElement puts the header in
// front and advances the count, so an element abandoned halfway stays outside the list.
// readElement walks the list by the length kept in each header, which makes that length the only
// link to the next element.
double* drawBuffer = nullptr;
int32_t drawBufferCapacity = 0;
int32_t drawBufferUsed = 0;

int32_t packedDoubles(int32_t bytes) {
  if (bytes <= 0) return 0;
  return int32_t((int64_t(bytes) + 7) / 8);
}

int32_t packBytes(double* dst, const void* bytes, int32_t n) {
  const int32_t doubles = packedDoubles(n);
  if (doubles == 0) return 0;
  char* d = reinterpret_cast<char*>(dst);
  // Clearing the last double before the copy zeroes its padding: 9 bytes take 2 doubles, and bytes
  // 9 to 15 stay 0. With null bytes only this double is written, yet the full count is returned.
  std::memset(d + size_t(doubles - 1) * 8, 0, 8);
  if (bytes) std::memcpy(d, bytes, size_t(n));
  return doubles;
}

bool drawBufferHasRoom(int32_t capacity, int32_t used, int64_t payloadDoubles) {
  if (used < 0 || payloadDoubles < 0 || used > capacity) return false;
  // Summed in 64 bits so that a huge payload cannot wrap. With capacity 50000 and 49990 used, a
  // payload of 4 fits and 5 does not.
  return int64_t(used) + kElemHeaderDoubles + payloadDoubles <= int64_t(capacity);
}

void writeElementHeader(double* element, int32_t kind, double id, double curve, int32_t styleWord, double colorWord,
                        int32_t payloadDoubles) {
  element[kHeadKind] = double(kind);
  element[kHeadId] = id;
  element[kHeadCurve] = curve;
  element[kHeadStyle] = double(styleWord);
  element[kHeadColor] = colorWord;
  element[kHeadLength] = double(payloadDoubles);
}

void finishElement(double* buffer, int32_t* used, int32_t kind, double id, double curve, int32_t styleWord,
                   double colorWord, int32_t payloadDoubles) {
  writeElementHeader(buffer + *used, kind, id, curve, styleWord, colorWord, payloadDoubles);
  *used += kElemHeaderDoubles + payloadDoubles;
}

bool readElement(const double* buffer, int32_t used, int32_t index, DrawElement* out, int32_t* next) {
  if (!buffer || index < 0 || int64_t(index) + kElemHeaderDoubles > int64_t(used)) return false;
  const double* h = buffer + index;
  const int32_t length = clampToInt32(h[kHeadLength]);
  if (length < 0 || int64_t(index) + kElemHeaderDoubles + length > int64_t(used)) return false;
  out->kind = clampToInt32(h[kHeadKind]);
  out->id = h[kHeadId];
  out->curve = h[kHeadCurve];
  out->styleWord = clampToInt32(h[kHeadStyle]);
  out->color = uint32_t(clampToInt64(h[kHeadColor]));
  out->length = length;
  out->header = h;
  out->payload = h + kElemHeaderDoubles;
  if (next) *next = index + kElemHeaderDoubles + length;
  return true;
}
