// Typed views of values and in-place class conversions.
//
// Operators and built-ins never switch on the representation themselves: they
// ask the views in a fixed order (double array, single array, integer-class
// array with chars as uint16 and logicals as uint8) and use the first that
// answers. A view answers stWrongType for a value of another class and
// changes nothing. Every output argument may be null. Pointers handed out
// point into the stacks and stay valid until the next push, pop or move.
#pragma once
#include <cstdint>

#include "engine/context.h"

// ---------------------------------------------------------------------------
// One view of a numeric, char or logical array whatever its class

// The accessor that answers for an array, in the order they are asked.
enum ArrayKind : int32_t {
  akDouble = 0,  // plain matrices and double arrays
  akSingle = 1,
  akInteger = 2,  // integer classes, char (uint16) and logical (uint8)
};

// The planes, element size, class and shape of an array value. The plane
// pointers point into the stacks and stay valid until the next drop or
// in-place change (a push appends above and moves nothing); the dimensions
// are copied out, so that a push may be handed them.
struct ArrayPlanes {
  int32_t kind = akDouble;
  int32_t elementSize = 8;  // bytes of one element of one plane
  bool complex = false;
  bool isUnsigned = false;
  bool isChar = false;
  bool isLogical = false;
  int32_t ndims = 0;
  int32_t dims[kMaxDims] = {};
  int64_t count = 0;
  uint8_t* re = nullptr;          // the elements (the real plane)
  uint8_t* im = nullptr;          // the imaginary plane, null when real
  uint32_t classCode = ccDouble;  // the ArrayHeader's class (64 or 65 for a plain matrix)
  uint8_t* plane(int32_t p) const { return p ? im : re; }
  int32_t planes() const { return complex ? 2 : 1; }
  int64_t dim(int32_t i) const { return i < ndims ? dims[i] : 1; }
  // The planes as elements of the view's class; null for another class.
  double* doubleRe() const { return kind == akDouble ? reinterpret_cast<double*>(re) : nullptr; }
  double* doubleIm() const { return kind == akDouble ? reinterpret_cast<double*>(im) : nullptr; }
  float* singleRe() const { return kind == akSingle ? reinterpret_cast<float*>(re) : nullptr; }
  float* singleIm() const { return kind == akSingle ? reinterpret_cast<float*>(im) : nullptr; }
  void* ints() const { return kind == akInteger ? re : nullptr; }
  // Elements of the same class and width (char and logical count as the
  // unsigned integers they are read as).
  bool sameClass(const ArrayPlanes& o) const {
    return kind == o.kind && elementSize == o.elementSize && isUnsigned == o.isUnsigned;
  }
};

// Views the value at depth through the first accessor that answers (double
// array, single array, integer-class array with chars and logicals);
// stWrongType for any other value, and for a depth that holds none.
[[nodiscard]] int32_t readArray(EngineContext* ctx, int32_t depth, ArrayPlanes* a);
// The same for a value given by its descriptor and data (a record inside a
// list or a variable): false for anything but a plain matrix or a numeric,
// char or logical block whose header and elements fit in its data.
bool readArrayRecord(const ValueHeader* h, const uint64_t* data, ArrayPlanes* a);

// Number of dimensions, dimensions (int32 words) and element count. A plain
// matrix answers 2 and a pointer to its rows and columns words; numeric, char
// and logical arrays their ArrayHeader dims; a plain list 1, null and its
// element count; a cell array its dimension row and cell count. stWrongType
// otherwise.
[[nodiscard]] int32_t getDims(EngineContext* ctx, int32_t depth, int32_t* ndims, const int32_t** dims,
                              int32_t* count);

// Plain matrices and double arrays (class 64/65); im is null when real.
[[nodiscard]] int32_t getDoubleArray(EngineContext* ctx, int32_t depth, int32_t* ndims, const int32_t** dims,
                                     int32_t* count, double** re, double** im);
// Single arrays (class 66/67); im is null when real.
[[nodiscard]] int32_t getSingleArray(EngineContext* ctx, int32_t depth, int32_t* ndims, const int32_t** dims,
                                     int32_t* count, float** re, float** im);
// Integer-class arrays, char arrays (size 2, unsigned) and logical arrays
// (size 1, unsigned).
[[nodiscard]] int32_t getIntegerArray(EngineContext* ctx, int32_t depth, int32_t* ndims, const int32_t** dims,
                                      int32_t* count, int32_t* elementSize, uint8_t* isUnsigned, void** data);

// 1 for a char array / logical array at depth, else 0 (no status).
int32_t isCharArray(EngineContext* ctx, int32_t depth);
int32_t isLogicalArray(EngineContext* ctx, int32_t depth);

// Converts the top n values in place to one class: any double makes all
// double, else any single makes all single, else the integer class of the
// widest element, unsigned when a value of that width is unsigned.
[[nodiscard]] int32_t unifyClasses(EngineContext* ctx, int32_t n);

// Views of the top n values (array index = depth) with a common shape:
// each argument gets the pointers of the first view that fits among those
// whose arrays are given; scalars (one element) have nonScalar 0; all the
// non-scalar arguments must have the same shape (else stIncompSize). The
// outputs are the common ndims, dims and count (2, 1 x 1, 1 when all are
// scalars).
[[nodiscard]] int32_t getConformingArgs(EngineContext* ctx, int32_t n, int32_t* ndims, const int32_t** dims,
                                        int32_t* count, double** re, double** im, float** singleRe,
                                        float** singleIm, void** intData, int32_t* intSize, uint8_t* intUnsigned,
                                        uint8_t* nonScalar);

// The two top values of an element-wise operation after unifyClasses: their
// views (index = depth: 1 the left operand, 0 the right) and their common
// shape, copied out, by the rule of getConformingArgs.
struct ConformingPair {
  ArrayPlanes operand[2];
  bool nonScalar[2] = {};
  int32_t ndims = 2;
  int32_t dims[kMaxDims] = {1, 1};
  int64_t count = 1;
  // Both operands of one class, as unification leaves them.
  bool oneClass() const { return operand[0].sameClass(operand[1]); }
};
// Unifies the classes of the two top values and takes their views; an
// accessor's stWrongType (and values that cannot be unified) answer
// stWrongTypeArg, so that an object's method is tried; stIncompSize when both
// have more than one element and their shapes differ.
[[nodiscard]] int32_t conformPair(EngineContext* ctx, ConformingPair* pair);

// Drops the imaginary part of the top double or single value in place.
[[nodiscard]] int32_t realPart(EngineContext* ctx);
// Gives the top double or single value a zero imaginary plane when it has
// none; im points at the imaginary plane (double or float elements).
[[nodiscard]] int32_t makeComplex(EngineContext* ctx, void** im);

// Converts the value at depth (or, for depth = -n, the top n values) in place
// to double (2-D results become plain matrices) or, with toSingle, to single.
// changed is set to 1 when any value was converted, else 0.
[[nodiscard]] int32_t convertToFloat(EngineContext* ctx, int32_t depth, int32_t toSingle, uint8_t* changed);
// Converts the value at depth in place to the integer class of that element
// size (1, 2, 4, 8) and signedness: doubles truncate toward zero and keep the
// low bits; integer sources keep their low bytes or are sign- or
// zero-extended; a source of the same element size is relabelled.
[[nodiscard]] int32_t convertToInteger(EngineContext* ctx, int32_t depth, int32_t elementSize, int32_t isUnsigned);
// Converts a double, integer-class, char or logical value in place to a
// logical array (nonzero elements give 1; NaN is nonzero).
[[nodiscard]] int32_t convertToLogical(EngineContext* ctx, int32_t depth);
