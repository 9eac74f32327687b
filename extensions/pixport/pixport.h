// Pixport: PNG and JPEG images read from and written to the stream layer's
// descriptors.
//
//   A = imageread(fd)              uint8 (uint16 for 16-bit PNG) H x W, or
//                                  H x W x 3 with the red page first
//   imagewrite(fd, A [, options])  PNG (Adam7, 8 or 16 bits, grey or RGB) or
//                                  JPEG (quality, progressive)
//   options = imageset(...)        Type "png" | "jpeg" | "jpg", Quality,
//                                  Progressive
//
// Error recovery. libpng and libjpeg report errors by longjmp back to the
// setjmp of the function that called them. Those functions (and every
// callback the libraries call) hold nothing with a destructor and change no
// local after setjmp that the recovery path reads: the recovery path reads
// the stream status through the libraries' own records, and frees every
// library structure by hand. Neither library writes anything to the
// process's stderr: their message and warning functions do nothing.
#pragma once
#include <png.h>
#include <setjmp.h>

#include <cstdint>
#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <jerror.h>

#include "orv_extension.h"

namespace pixport {

constexpr int32_t kOk = ORV_ST_OK;
constexpr int32_t kOutOfMem = 8;
constexpr int32_t kBadSize = ORV_ST_BAD_SIZE;
constexpr int32_t kWrongType = ORV_ST_WRONG_TYPE;
constexpr int32_t kBadArg = ORV_ST_BAD_ARG;
constexpr int32_t kUnknownOpt = ORV_ST_UNKNOWN_OPT;
constexpr int32_t kIoErr = ORV_ST_IO_ERR;
constexpr int32_t kEof = ORV_ST_EOF;
constexpr int32_t kOs = ORV_ST_OS;

// The link between libpng's io functions and a descriptor: status stays 0
// until a stream call inside a callback fails.
struct PngStreamLink {
  EngineContext* ctx;
  int32_t fd;
  int32_t status;
};

// What a failed stream call inside a decoder or encoder makes the built-in
// answer. A "no data yet" or another steering status cannot be resumed
// inside the libraries, and the built-in has already removed its arguments,
// so it must not ask for the instruction to run again: it is a read error.
int32_t streamFailure(int32_t status);

// libpng's error function: straight back to the caller's setjmp; its
// warning function: nothing.
[[noreturn]] void pngError(png_structp png, png_const_charp message);
void pngWarning(png_structp png, png_const_charp message);

// libjpeg's error manager with the jump buffer right behind it: error_exit
// jumps there (value 1), output_message does nothing.
struct JpegErrorRecord {
  jpeg_error_mgr pub;
  jmp_buf jump;
};
// jpeg_std_error on the record, with those two methods replaced.
jpeg_error_mgr* jpegQuietErrors(JpegErrorRecord* record);
// Stores nothing and jumps; called by libjpeg and by the stream callbacks
// after they have stored their status.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo);

// A double sample as a byte: below 0 (and NaN) 0, above 1 255, else x * 255
// truncated toward zero.
uint8_t sampleByte(double x);

// The option table of imageset and imagewrite.
const OptionDescriptor* optionTable();

int32_t imageread(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t imagewrite(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

}  // namespace pixport
