// Helpers shared by the tests of the inline value opcodes and of the loop
// opcodes: a compact text for any value on the stack, and a machine whose
// built-in 0 ("rec") records the top value and pops it, with a test host
// capturing descriptors 1 and 2.
//
//   describe(ctx, 0)   "3", "0+1i", "[1;3]", "int8 44", "'ab'", "void",
//                      "uint8 2x1x2: 1 2 3 4", "{1,'ab'}", "cell 2x1 {1;3}"
#pragma once
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/typed.h"
#include "tests/engine/test_host.h"
#include "tests/engine/vm_fixture.h"

// Turns engine values into short exact texts and supplies a machine that collects them from
// running code. When assembled code calls built-in 0, record passes each argument to describe,
// appends the text to seen and drops the arguments. describe chooses a format by the value's kind;
// for lists it goes through describeElements, which pushes each element and calls describe again.
// Both leave the stack as they found it when all calls succeed, so depths stay valid for the
// caller.
inline std::string numberText(double x) {
  char buf[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double, at
  // most 24 characters. It writes no terminating zero, so r.ptr marks the end.
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}
// A separate overload keeps single precision: 0.1f prints as 0.1, while widening it to double
// first would print 0.10000000149011612.
inline std::string numberText(float x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}
template <typename T>
std::string complexText(T re, T im) {
  std::string s = numberText(re);
  // A negative number brings its own minus, so 0 and -3 give 0-3i. The negated test also gives NaN
  // a plus.
  if (!(im < 0)) s += "+";
  return s + numberText(im) + "i";
}

inline std::string className(uint32_t cls) {
  // For integers the low bits are the element size in bytes and 128 marks unsigned: 130 is 128 +
  // 2, hence uint16. The complex codes 65 and 67 share a name with 64 and 66, as the element text
  // shows the imaginary part.
  switch (cls) {
    case 1: return "int8";
    case 2: return "int16";
    case 4: return "int32";
    case 8: return "int64";
    case 129: return "uint8";
    case 130: return "uint16";
    case 132: return "uint32";
    case 136: return "uint64";
    case 64: return "doubleN";
    case 65: return "doubleN";
    case 66:
    case 67: return "single";
    default: return "class" + std::to_string(cls);
  }
}

// Declared early because describeElements and describe call each other.
inline std::string describe(EngineContext* ctx, int32_t depth);

// The elements of a list value at depth (pushed one by one and described).
inline std::string describeElements(EngineContext* ctx, int32_t depth, int32_t count, const char* sep) {
  std::string s;
  for (int32_t i = 1; i <= count; ++i) {
    // List positions count from 1. On failure the text so far is returned with a question mark,
    // which makes the comparison fail visibly.
    if (pushListElement(ctx, depth, i) != stOk) return s + "?";
    if (i > 1) s += sep;
    s += describe(ctx, 0);
    // Must happen before the next round, or depth would no longer point at the list.
    dropValues(ctx, 0, 1);
  }
  return s;
}

inline std::string describe(EngineContext* ctx, int32_t depth) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  const int32_t kind = h->flags & vfKindMask;
  if (kind == vfVoid) return "void";
  if (kind == vfToken) return "token " + std::to_string(h->w2);
  if (kind == 0) {
    // Widened before multiplying, so large dimensions cannot overflow 32 bits.
    const int64_t n = int64_t(h->w1) * h->w2;
    const double* re = reinterpret_cast<const double*>(data);
    const bool complex = (h->flags & vfComplex) != 0;
    // All n real parts come first, then all n imaginary parts: with n = 2, element 1 pairs re[1]
    // with re[3].
    auto element = [&](int64_t i) { return complex ? complexText(re[i], re[n + i]) : numberText(re[i]); };
    if (n == 0) return "[]";
    if (n == 1) return element(0);
    std::string s = "[";
    for (int32_t r = 0; r < h->w1; ++r) {
      if (r) s += ";";
      // Elements are stored row by row: in a 2x3 matrix, row 1 column 1 is element 1 * 3 + 1 = 4.
      for (int32_t c = 0; c < h->w2; ++c) s += (c ? " " : "") + element(int64_t(r) * h->w2 + c);
    }
    return s + "]";
  }
  if (kind == vfList) {
    int32_t ndims = 0, count = 0;
    const int32_t* dims = nullptr;
    ElementRecord* first = nullptr;
    if (h->w2 == lkPlainList && getCellArray(ctx, depth, &ndims, &dims, &count, &first) == stOk)
      return "{" + describeElements(ctx, depth, count, ",") + "}";
    if (h->w2 == lkCellArray && getCellArray(ctx, depth, &ndims, &dims, &count, &first) == stOk) {
      std::string s = "cell ";
      for (int32_t i = 0; i < ndims; ++i) s += (i ? "x" : "") + std::to_string(dims[i]);
      return s + " {" + describeElements(ctx, depth, count, ";") + "}";
    }
    // Also reached when getCellArray fails for one of the two kinds above.
    return "list kind " + std::to_string(h->w2);
  }
  if (kind == vfTyped && (h->w2 == bkNumericArray || h->w2 == bkCharArray || h->w2 == bkLogicalArray)) {
    const uint32_t* w = reinterpret_cast<const uint32_t*>(data);
    ArrayView a{w};
    const int64_t n = a.count();
    std::string dims;
    for (int32_t i = 0; i < a.ndims(); ++i) dims += (i ? "x" : "") + std::to_string(a.dim(i));
    if (h->w2 == bkCharArray) {
      const uint16_t* ch = static_cast<const uint16_t*>(a.elements());
      // Only a single row is quoted, with characters from 128 up as a backslash and their decimal
      // code. Other shapes show just their size.
      if (a.ndims() == 2 && a.dim(0) == 1) {
        std::string s = "'";
        for (int64_t i = 0; i < n; ++i)
          s += ch[i] < 128 ? std::string(1, char(ch[i])) : "\\" + std::to_string(ch[i]);
        return s + "'";
      }
      return "char " + dims;
    }
    const uint32_t cls = a.classCode();
    std::string name = h->w2 == bkLogicalArray ? "logical" : className(cls);
    std::string s;
    const uint8_t* e = static_cast<const uint8_t*>(a.elements());
    for (int64_t i = 0; i < n; ++i) {
      if (i) s += " ";
      if (cls == 66 || cls == 67) {
        float re, im = 0;
        std::memcpy(&re, e + 4 * i, 4);
        // Imaginary parts follow all n real ones, so the offset is 4 * (n + i) bytes.
        if (cls == 67) std::memcpy(&im, e + 4 * (n + i), 4);
        s += cls == 67 ? complexText(re, im) : numberText(re);
      } else if (cls == 64 || cls == 65) {
        double re, im = 0;
        std::memcpy(&re, e + 8 * i, 8);
        if (cls == 65) std::memcpy(&im, e + 8 * (n + i), 8);
        s += cls == 65 ? complexText(re, im) : numberText(re);
      } else {
        const int32_t size = classElementSize(cls);
        // Starts at zero because the copy fills only size bytes; the rest must be clear for the
        // unsigned case.
        uint64_t v = 0;
        std::memcpy(&v, e + size * i, size_t(size));
        if (cls & 128) {
          s += std::to_string(v);
        } else {
          // Moves the element's sign bit to the top and back down. For int8 the shift is 56, so
          // byte 0xff becomes -1.
          const int shift = 64 - 8 * size;
          s += std::to_string(int64_t(v << shift) >> shift);
        }
      }
    }
    // A lone element needs no size; others read like uint8 2x1x2: 1 2 3 4, and an empty array ends
    // after its size.
    if (n == 1 && a.ndims() == 2) return name + " " + s;
    return name + " " + dims + (n ? ": " + s : "");
  }
  return "flags " + std::to_string(h->flags) + " w2 " + std::to_string(h->w2);
}

// A machine with the recording built-in (number 0) and the test host.
struct RecordingVm : VmFixture {
  std::vector<std::string> seen;
  BuiltinEntry rows[2];
  TestHost* host = nullptr;

  static int32_t record(EngineContext* ctx, int32_t nargin, int32_t, EntryData data) {
    auto* self = reinterpret_cast<RecordingVm*>(data);
    // The first argument lies deepest, so counting down to 0 records them in call order.
    for (int32_t d = nargin - 1; d >= 0; --d) self->seen.push_back(describe(ctx, d));
    dropValues(ctx, 0, nargin);
    return stOk;
  }

  RecordingVm() {
    rows[0] = BuiltinEntry{};
    rows[0].fn = entryFn(&RecordingVm::record);
    // The static function finds its machine through this address, so the object must stay where it
    // is; copying is deleted below.
    rows[0].data = EntryData(reinterpret_cast<intptr_t>(this));
    std::strcpy(rows[0].name, "rec");
    rows[0].maxIn = kAnyCount;
    rows[0].maxOut = kAnyCount;
    // The table is passed without a count; this blank row closes it.
    rows[1] = BuiltinEntry{};
    EXPECT_EQ(registerFunctionTable(c, rows, false), 0);
    host = new TestHost(c);
  }
  // Runs before the base class is torn down, so the context given to the host still exists.
  ~RecordingVm() { delete host; }
  RecordingVm(const RecordingVm&) = delete;
  RecordingVm& operator=(const RecordingVm&) = delete;

  // Matches the position of rec as first row of the table.
  static constexpr int32_t kRec = 0;  // built-in number of "rec"
};

// Pushes for building values directly.
inline int32_t pushSingle(EngineContext* ctx, float x) {
  const int32_t one[2] = {1, 1};
  float* p = nullptr;
  int32_t st = pushNewSingleArray(ctx, 2, one, &p, nullptr);
  // p is written only after success, as it stays null otherwise.
  if (st == stOk) *p = x;
  return st;
}
