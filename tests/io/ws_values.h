// Values as one line of text, for comparing what the message readers
// decode with what was written (and with what Python's xmlrpc.client
// reads): double:x (17 digits), int32:v, uint8[1,3](1,2,3), logical:1,
// 'text' (other characters as \uXXXX), {a, b} lists, struct(a=.., b=..).
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/list.h"
#include "engine/stack.h"
#include "engine/typed.h"
#include "engine/value.h"

// Turns the value at a stack depth into one line of text. What readArray accepts is printed by
// describeArray; anything else is walked as a list, where each element is pushed as a copy,
// described at depth 0 by the same function and dropped again. A walk that reaches its end
// therefore leaves the stack as it was. A value that is neither, or an element that cannot be
// pushed, gives "?".
inline std::string describeValue(EngineContext* c, int32_t depth);

// Seventeen significant digits tell any two doubles apart, so equal texts mean equal numbers,
// apart from NaNs.
inline std::string describeNumber(double x) {
  char t[40];
  std::snprintf(t, sizeof t, "%.17g", x);
  return t;
}

inline std::string describeArray(const ArrayPlanes& a) {
  std::string cls;
  if (a.isChar) {
    std::string s = "'";
    const uint16_t* u = reinterpret_cast<const uint16_t*>(a.re);
    for (int64_t k = 0; k < a.count; ++k) {
      if (u[k] >= 32 && u[k] < 127) {
        s.push_back(char(u[k]));
      } else {
        char e[10];
        std::snprintf(e, sizeof e, "\\u%04X", u[k]);
        s += e;
      }
    }
    return s + "'";
  }
  if (a.isLogical) cls = "logical";
  else if (a.kind == akDouble) cls = "double";
  else if (a.kind == akSingle) cls = "single";
  else cls = std::string(a.isUnsigned ? "uint" : "int") + std::to_string(8 * a.elementSize);
  const auto element = [&](int64_t k) -> std::string {
    if (a.kind == akDouble) return describeNumber(reinterpret_cast<const double*>(a.re)[k]);
    if (a.kind == akSingle) return describeNumber(reinterpret_cast<const float*>(a.re)[k]);
    uint64_t bits = 0;
    std::memcpy(&bits, a.re + k * a.elementSize, size_t(a.elementSize));
    // Sign extension for the narrow signed types: an int8 of -1 is read as 0xFF, its bit 7 is set,
    // and the OR fills the upper 56 bits. Size 8 is left out because a shift by 64 is undefined.
    if (!a.isUnsigned && a.elementSize < 8 && (bits >> (8 * a.elementSize - 1)))
      bits |= ~uint64_t(0) << (8 * a.elementSize);
    return a.isUnsigned ? std::to_string(bits) : std::to_string(int64_t(bits));
  };
  if (a.count == 1 && a.ndims == 2 && !a.complex) return cls + ":" + element(0);
  std::string s = cls + (a.complex ? "c[" : "[");
  for (int32_t i = 0; i < a.ndims; ++i) s += (i ? "," : "") + std::to_string(a.dims[i]);
  s += "](";
  for (int64_t k = 0; k < a.count; ++k) s += (k ? "," : "") + element(k);
  return s + ")";
}

inline std::string describeValue(EngineContext* c, int32_t depth) {
  ArrayPlanes a;
  if (readArray(c, depth, &a) == 0) return describeArray(a);
  int32_t count = 0;
  ElementRecord* first = nullptr;
  if (getList(c, depth, &count, &first) != 0) return "?";
  const int32_t kind = valueHeaderAt(c, depth)->w2;
  std::string s = kind == lkStruct ? "struct(" : kind == lkCellArray ? "cell{" : "{";
  int64_t offset = 0;
  bool firstOut = true;
  for (int32_t i = 0; i < count; ++i) {
    uint64_t* data = valueDataAt(c, depth);
    const ElementRecord* e = reinterpret_cast<const ElementRecord*>(data + offset);
    const int64_t units = 2 + valueUnits(e->flags, e->w1, e->w2);
    // The row is not printed, but the offset must still pass it to reach the first element.
    if (kind == lkCellArray && i == 0) {  // the dimension row
      offset += units;
      continue;
    }
    if (pushElementCopy(c, data, offset) != 0) return "?";
    if (!firstOut) s += ", ";
    firstOut = false;
    if (kind != lkPlainList && kind != lkCellArray) {
      const char* name = nullptr;
      int32_t length = 0;
      // The pushed copy has moved the list one deeper, hence depth + 1; field numbers start at 1.
      if (getFieldNameAt(c, depth + 1, i + 1, &name, &length) == 0) s += std::string(name, size_t(length)) + "=";
    }
    s += describeValue(c, 0);
    dropValues(c, 0, 1);
    offset += units;
  }
  return s + (kind == lkStruct ? ")" : "}");
}
