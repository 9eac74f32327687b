// The Arrpack library: MAT-files decoded into a structure of variables
// (levels 5 and 4) and structures encoded as little-endian level-5 files.
//
// Everything happens on the engine's data stack: a file is read whole into
// the free space and decoded where it lies, behind a matrix that protects
// its bytes; a file to be written is built in a uint8 array over half of the
// free space. Nothing is allocated outside the engine.
#pragma once
#include <cstdint>

#include "orv_extension.h"

namespace arrpack {

// Statuses of the engine the library answers itself.
constexpr int32_t kDataOverflow = ORV_ST_DATA_OVERFLOW;
constexpr int32_t kIndexOutOfRange = ORV_ST_INDEX_OUT_OF_RANGE;
constexpr int32_t kWrongType = ORV_ST_WRONG_TYPE;
constexpr int32_t kWrongTypeArg = ORV_ST_WRONG_TYPE_ARG;
constexpr int32_t kBadArg = ORV_ST_BAD_ARG;
constexpr int32_t kTooManyArgout = 59;
constexpr int32_t kNameTooLong = 117;
constexpr int32_t kBadFileID = ORV_ST_BAD_FILE_ID;

// MAT level-5 data types.
enum MatType : int32_t {
  miINT8 = 1,
  miUINT8 = 2,
  miINT16 = 3,
  miUINT16 = 4,
  miINT32 = 5,
  miUINT32 = 6,
  miSINGLE = 7,
  miDOUBLE = 9,
  miINT64 = 12,
  miUINT64 = 13,
  miMATRIX = 14,
  miCOMPRESSED = 15,
  // The characters of a char array as GNU Octave writes them: ASCII text
  // as miUTF8, other text as miUTF16.
  miUTF8 = 16,
  miUTF16 = 17
};

// MAT array classes.
enum MatClass : int32_t {
  mxCELL_CLASS = 1,
  mxSTRUCT_CLASS = 2,
  mxOBJECT_CLASS = 3,
  mxCHAR_CLASS = 4,
  mxSPARSE_CLASS = 5,
  mxDOUBLE_CLASS = 6,
  mxSINGLE_CLASS = 7,
  mxINT8_CLASS = 8,
  mxUINT8_CLASS = 9,
  mxINT16_CLASS = 10,
  mxUINT16_CLASS = 11,
  mxINT32_CLASS = 12,
  mxUINT32_CLASS = 13,
  mxINT64_CLASS = 14,
  mxUINT64_CLASS = 15,
  mxFUNCTION_CLASS = 16,
  mxOPAQUE_CLASS = 17
};

constexpr int32_t kMaxMatDims = 16;

// Calls copy(file position, engine position) for every element of an array
// of these dimensions: a MAT-file holds each 2-D page column after column,
// the engine row after row; pages follow one another in both.
template <typename Copy>
void inEngineOrder(int32_t ndims, const int32_t* dims, Copy copy) {
  const int64_t rows = ndims > 0 ? dims[0] : 1;
  const int64_t cols = ndims > 1 ? dims[1] : 1;
  int64_t pages = 1;
  for (int32_t k = 2; k < ndims; ++k) pages *= dims[k];
  const int64_t page = rows * cols;
  for (int64_t p = 0; p < pages; ++p)
    for (int64_t c = 0; c < cols; ++c)
      for (int64_t r = 0; r < rows; ++r) copy(p * page + c * rows + r, p * page + r * cols + c);
}

// Bytes of one element of a data type (1 for miMATRIX and miCOMPRESSED,
// whose counts are bytes); 0 for a type the decoder does not know.
int32_t matElementSize(int32_t type);

// Reads the tag at *pos of bytes[0 .. end): its type, the offset of its
// data and its element count, and moves *pos past the whole element (its
// padding to 8 bytes included, none after an miMATRIX). False, with nothing
// changed, for an unknown type, a byte count that is not a positive
// multiple of the element size, or an element that does not lie within end.
bool readMatTag(const uint8_t* bytes, int64_t end, bool bigEndian, int64_t* pos, int32_t* type,
                int64_t* dataOffset, int64_t* count);

// The count elements of a numeric data type (1 - 7, 9, 12, 13) at
// bytes + dataOffset as doubles in the engine's order: the file's column
// order turned into rows within every page of rows x cols.
void convertMatNumbersToDouble(const uint8_t* bytes, bool bigEndian, int32_t type, int64_t dataOffset,
                               int32_t ndims, const int32_t* dims, double* out);

// The elements of a data type of 1, 2 or 4 bytes (1 - 6) copied into an
// integer, char or logical array of that element size in the engine's order.
void copyMatElements(const uint8_t* bytes, bool bigEndian, int32_t type, int64_t dataOffset, int32_t ndims,
                     const int32_t* dims, void* out);

// The built-ins.
int32_t arrpackdecode(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t arrpackencode(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

}  // namespace arrpack
