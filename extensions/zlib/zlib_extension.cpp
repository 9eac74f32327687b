// The ZLib extension: zlib streams (RFC 1950) in memory and through the
// stream layer's descriptors.
//
//   deflate(data), inflate(data)   one call over the whole array; the result
//                                  is a uint8 row, or a char row for char data
//   count = zwrite(fd, data)       compresses 1-byte data into fd
//   [data, consumed] = zread(fd [, n])
//                                  decompresses what fd holds, taking at most
//                                  n compressed bytes from it
//
// No data are copied outside the engine: the argument's elements are narrowed
// to bytes in place, over its own storage, and the result is produced in the
// free data space above the stack and then declared as an array where it
// lies (a push of unset data writes only its header and padding). zlib's own
// state is zlib's (its default allocator), and is always ended before a
// built-in returns.
//
// zread and the end of a stream. Once zlib reports the end of the stream the
// reading loop stops: consumed is zlib's count of the stream's bytes. The
// descriptor is read in blocks of an eighth of the free space, so bytes that
// follow the stream in the same block have been fetched from fd and are not
// given back: the descriptor stands after them. A caller that reads data
// behind a stream gives n, the stream's length (what zwrite answered), or
// sets the position to where the stream started plus consumed. Input that
// ends, at the end of the data or after n bytes, before the stream does is a
// truncated stream and fails like corrupt data; no input at all (n = 0, or
// nothing left to read) answers an empty array.
#include <zlib.h>

#include <cstdint>
#include <cstdio>

#include "orv_extension.h"

namespace {

constexpr int32_t kStatusOk = ORV_ST_OK;
constexpr int32_t kDataOverflow = ORV_ST_DATA_OVERFLOW;
constexpr int32_t kUnknownError = 11;  // "Unknown error": zread's and zwrite's answer for zlib's failures
constexpr int32_t kWrongType = ORV_ST_WRONG_TYPE;
constexpr int32_t kWrongTypeArg = ORV_ST_WRONG_TYPE_ARG;
constexpr int32_t kEndOfFile = ORV_ST_EOF;

int32_t raise(EngineContext* ctx, const char* identifier, const char* message) {
  return orv_raiseErrorId(ctx, identifier, -1, message, -1);
}

// The argument on top as count bytes, narrowed in place: doubles through int
// to their low byte, wider integer elements to their low byte.
int32_t argumentBytes(EngineContext* ctx, uint8_t** bytes, int32_t* count) {
  double* re = nullptr;
  if (orv_getDoubleArray(ctx, 0, nullptr, nullptr, count, &re, nullptr) == kStatusOk) {
    uint8_t* b = reinterpret_cast<uint8_t*>(re);
    for (int32_t i = 0; i < *count; ++i) b[i] = uint8_t(uint32_t(orvClampToInt32(re[i])) & 0xffu);
    *bytes = b;
    return kStatusOk;
  }
  int32_t size = 0;
  void* data = nullptr;
  const int32_t st = orv_getIntegerArray(ctx, 0, nullptr, nullptr, count, &size, nullptr, &data);
  if (st != kStatusOk) return st == kWrongType ? kWrongTypeArg : st;
  uint8_t* b = static_cast<uint8_t*>(data);
  // Little-endian: an element's low byte is its first.
  for (int32_t i = 0; i < *count && size > 1; ++i) b[i] = b[int64_t(i) * size];
  *bytes = b;
  return kStatusOk;
}

// Declares the n bytes at the data of the 1 x 1 uint8 array on top as a
// 1 x n uint8 array: the array is dropped and the new one lies where it was.
int32_t bytesInPlace(EngineContext* ctx, int32_t n) {
  orv_dropValues(ctx, 0, 1);
  const int32_t dims[2] = {1, n};
  void* data = nullptr;
  return orv_pushNewTypedArray(ctx, 2, dims, 1, 1, &data);
}

// A 1 x 1 uint8 array pushed as the head of a result that grows over the
// free space behind it: its data and the size of that space.
int32_t pushResultHead(EngineContext* ctx, uint8_t** out, int32_t* capacity) {
  const int32_t one[2] = {1, 1};
  void* data = nullptr;
  const int32_t st = orv_pushNewTypedArray(ctx, 2, one, 1, 1, &data);
  if (st != kStatusOk) return st;
  *out = static_cast<uint8_t*>(data);
  orv_freeDataSpace(ctx, capacity, nullptr);
  return kStatusOk;
}

// deflate ('d') and inflate (any other data word).
int32_t deflateInflate(EngineContext* ctx, int32_t, int32_t, EntryData data) {
  uint8_t* bytes = nullptr;
  int32_t count = 0;
  int32_t st = argumentBytes(ctx, &bytes, &count);
  if (st != kStatusOk) return st;
  const bool isChar = orv_isCharArray(ctx, 0) != 0;
  uint8_t* out = nullptr;
  int32_t capacity = -1;
  if (isChar) {
    char* buffer = nullptr;
    if ((st = orv_reserveCharArray(ctx, &capacity, &buffer)) != kStatusOk) return st;
    out = reinterpret_cast<uint8_t*>(buffer);
  } else if ((st = pushResultHead(ctx, &out, &capacity)) != kStatusOk) {
    return st;
  }
  uLongf length = uLongf(capacity > 0 ? capacity : 0);
  const bool compressing = data == 'd';
  const int r = compressing ? compress(out, &length, bytes, uLong(count)) : uncompress(out, &length, bytes, uLong(count));
  if (r != Z_OK) {
    return compressing ? raise(ctx, "zlib:compress", "Cannot compress data")
                       : raise(ctx, "zlib:uncompress", "Cannot uncompress data");
  }
  st = isChar ? orv_finishCharArray(ctx, int32_t(length)) : bytesInPlace(ctx, int32_t(length));
  if (st != kStatusOk) return st;
  orv_dropValues(ctx, 1, 1);
  return kStatusOk;
}

// count = zwrite(fd, data): data of 1-byte elements.
int32_t zwriteBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  int32_t st = orv_checkArgs(ctx, nargin, "i?");
  if (st != kStatusOk) return st;
  int32_t count = 0, size = 0;
  void* data = nullptr;
  if ((st = orv_getIntegerArray(ctx, 0, nullptr, nullptr, &count, &size, nullptr, &data)) != kStatusOk) return st;
  if (size != 1) return kWrongTypeArg;
  double fdValue = 0;
  if ((st = orv_getRealScalar(ctx, 1, &fdValue)) != kStatusOk) return st;
  const int32_t fd = orvClampToInt32(fdValue);

  z_stream z{};
  z.next_in = static_cast<Bytef*>(data);
  z.avail_in = uInt(count);
  const int init = deflateInit(&z, Z_DEFAULT_COMPRESSION);
  if (init == Z_MEM_ERROR) return kDataOverflow;
  if (init != Z_OK) return raise(ctx, "zlib:deflate", "Cannot initialize deflation");

  int32_t room = 0;
  void* space = nullptr;
  orv_freeDataSpace(ctx, &room, &space);
  Bytef* start = static_cast<Bytef*>(space);
  for (;;) {
    z.next_out = start;
    z.avail_out = uInt(room);
    const int r = deflate(&z, Z_FINISH);
    if (r != Z_OK && r != Z_STREAM_END) {
      deflateEnd(&z);
      return kUnknownError;
    }
    st = orv_streamWrite(ctx, fd, reinterpret_cast<const char*>(start), int32_t(z.next_out - start));
    if (st != kStatusOk) {
      deflateEnd(&z);
      return st;
    }
    if (r == Z_STREAM_END) break;
  }
  orv_dropValues(ctx, 0, nargin);
  if (nargout >= 1) st = orv_pushRealScalar(ctx, double(z.total_out));
  else if (nargout < 0) st = orv_pushVoid(ctx);
  deflateEnd(&z);
  return st;
}

// [data, consumed] = zread(fd [, n]).
int32_t zreadBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  int32_t st = orv_checkArgs(ctx, nargin, "i[i");
  if (st != kStatusOk) return st;
  int32_t limit = -1;  // compressed bytes still allowed; negative: to the end
  double x = 0;
  if (nargin == 2) {
    if ((st = orv_popRealScalar(ctx, &x)) != kStatusOk) return st;
    limit = x > 2147483647.0 ? -1 : orvClampToInt32(x);
    if (limit < 0) limit = -1;
  }
  if ((st = orv_popRealScalar(ctx, &x)) != kStatusOk) return st;
  const int32_t fd = orvClampToInt32(x);

  z_stream z{};
  const int init = inflateInit(&z);
  if (init == Z_MEM_ERROR) return kDataOverflow;
  if (init != Z_OK) return raise(ctx, "zlib:inflate", "Cannot initialize inflation");

  uint8_t* out = nullptr;
  int32_t space = 0;
  if ((st = pushResultHead(ctx, &out, &space)) != kStatusOk) {
    inflateEnd(&z);
    return st;
  }
  // Seven eighths for the output, the last eighth for the input.
  const int32_t inputRoom = space / 8;
  uint8_t* input = out + (space - inputRoom);
  z.next_out = out;
  z.avail_out = uInt(space - inputRoom);
  bool ended = false, fetched = false;
  while (limit != 0) {
    if (z.avail_in == 0) {
      const int32_t want = limit >= 0 && limit < inputRoom ? limit : inputRoom;
      int32_t got = 0;
      st = orv_streamRead(ctx, fd, reinterpret_cast<char*>(input), want, 0, &got);
      if (st == kEndOfFile) break;
      if (st != kStatusOk) {
        inflateEnd(&z);
        return st;
      }
      if (got > 0) fetched = true;
      z.next_in = input;
      z.avail_in = uInt(got);
      if (limit >= 0) limit -= got;
    }
    const int r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_STREAM_END) {
      ended = true;
      break;
    }
    // Corrupt data, no room for the output, no input to go on with, or a
    // stream that asks for a preset dictionary (which nothing can give here).
    if (r != Z_OK) {
      inflateEnd(&z);
      return kUnknownError;
    }
  }
  // The input ended inside the stream.
  if (!ended && fetched) {
    inflateEnd(&z);
    return kUnknownError;
  }
  if ((st = bytesInPlace(ctx, int32_t(z.total_out))) == kStatusOk && nargout >= 2) {
    if ((st = orv_pushRealScalar(ctx, double(z.total_in))) == kStatusOk) orv_rollValues(ctx, 2, 1);
  }
  inflateEnd(&z);
  return st;
}

const BuiltinEntry kTable[] = {
    ORV_GROUP_ROW("!zlib"),
    ORV_BUILTIN_ROW("deflate", &deflateInflate, 'd', 0, 1, 1, 1, 1),
    ORV_BUILTIN_ROW("inflate", &deflateInflate, 'i', 0, 1, 1, 1, 1),
    ORV_BUILTIN_ROW("zread", &zreadBuiltin, 0, 0, 1, 2, 1, 2),
    ORV_BUILTIN_ROW("zwrite", &zwriteBuiltin, 0, 0, 2, 2, 0, 1),
    ORV_END_ROW,
};

}  // namespace

int32_t GetORVExtensionsVersion(void) { return ORV_EXTENSION_INTERFACE_VERSION; }

int32_t InstallORVExtensions(EngineContext* ctx, int32_t, const BuiltinEntry** table) {
  *table = kTable;
  char version[64];
  std::snprintf(version, sizeof version, "based on zlib %s", zlibVersion());
  (void)orv_streamWrite(ctx, 1, "ZLib extension (", -1);
  (void)orv_streamWrite(ctx, 1, version, -1);
  (void)orv_streamWrite(ctx, 1, "): deflate, inflate, zread, zwrite", -1);
  return orv_streamNewline(ctx, 1);
}
