// imagewrite: an array as a PNG or JPEG image on a descriptor (see pixport.h
// for the error recovery).
//
// Images are real double arrays with samples meant in [0, 1] (made bytes by
// sampleByte) or unsigned integer arrays (logical as uint8, char as uint16),
// H x W for grey or H x W x 3 for the red, green and blue pages. PNG is
// written Adam7-interlaced with 8-bit samples, 16-bit for 2-byte integer
// data; JPEG takes bytes only.
//
// Double images are made bytes over their own storage (the argument is
// discarded afterwards), so a PNG of doubles needs scratch only for its row
// pointers; integer images get one interleaved copy in the scratch behind
// them. JPEG rows go through one scanline buffer (a uint8 grey image is
// written straight from its rows) and a 4096-byte output buffer.
#include <cstdlib>
#include <cstring>

#include "pixport.h"

namespace pixport {
namespace {

// A text compared with a NUL-terminated name, letters A-Z without case.
bool sameNameIgnoringCase(const char* text, int32_t length, const char* name) {
  int32_t i = 0;
  for (; i < length && name[i] != 0; ++i) {
    char a = text[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return i == length && name[i] == 0;
}

// The image on top of the stack: doubles (re) or unsigned integers (data,
// size bytes a sample).
struct Image {
  int32_t height, width, planes;
  double* re;
  const uint8_t* data;
  int32_t size;
};

// ---------------------------------------------------------------------------
// PNG

void writePngToStream(png_structp png, png_bytep data, size_t length) {
  PngStreamLink* link = static_cast<PngStreamLink*>(png_get_io_ptr(png));
  while (length > 0) {
    const int32_t n = length > 0x40000000u ? 0x40000000 : int32_t(length);
    const int32_t st = orv_streamWrite(link->ctx, link->fd, reinterpret_cast<const char*>(data), n);
    if (st != kOk) {
      link->status = st;
      png_error(png, "ORV error");
    }
    data += n;
    length -= size_t(n);
  }
}

void flushPngStream(png_structp) {}

// The pixel bytes, interleaved R, G, B for colour, and the row pointers to
// them in the scratch.
int32_t preparePngRows(EngineContext* ctx, const Image& im, png_bytepp* rowsOut) {
  const int64_t samples = int64_t(im.width) * im.height * im.planes;
  const int64_t pixelBytes = im.re != nullptr ? 0 : samples * im.size;
  const int64_t units = (pixelBytes + int64_t(sizeof(png_bytep)) * im.height) / 8 + 1;
  if (units > INT32_MAX) return ORV_ST_DATA_OVERFLOW;
  void* scratch = nullptr;
  const int32_t st = orv_reserveScratch(ctx, int32_t(units), &scratch);
  if (st != kOk) return st;
  png_bytepp rows = static_cast<png_bytepp>(scratch);
  const int64_t page = int64_t(im.width) * im.height;
  png_bytep pixels = nullptr;
  if (im.re != nullptr) {
    // In place: pixel j's bytes end before the doubles of pixel j + 1 begin.
    pixels = reinterpret_cast<png_bytep>(im.re);
    for (int64_t j = 0; j < page; ++j) {
      uint8_t b[3];
      for (int32_t k = 0; k < im.planes; ++k) b[k] = sampleByte(im.re[k * page + j]);
      for (int32_t k = 0; k < im.planes; ++k) pixels[j * im.planes + k] = b[k];
    }
  } else {
    pixels = reinterpret_cast<png_bytep>(rows + im.height);
    for (int64_t j = 0; j < page; ++j) {
      for (int32_t k = 0; k < im.planes; ++k) {
        const uint8_t* s = im.data + (k * page + j) * im.size;
        png_bytep d = pixels + (j * im.planes + k) * im.size;
        if (im.size == 2) {
          // Stored little-endian; PNG wants the most significant byte first.
          d[0] = s[1];
          d[1] = s[0];
        } else {
          d[0] = s[0];
        }
      }
    }
  }
  const int64_t rowBytes = int64_t(im.width) * im.planes * (im.re != nullptr ? 1 : im.size);
  for (int32_t r = 0; r < im.height; ++r) rows[r] = pixels + r * rowBytes;
  *rowsOut = rows;
  return kOk;
}

void encodePng(png_structp png, png_infop info, const Image& im, png_bytepp rows);

int32_t writePngRows(EngineContext* ctx, int32_t fd, const Image& im, png_bytepp rows);

int32_t writePng(EngineContext* ctx, int32_t fd, const Image& im) {
  png_bytepp rows = nullptr;
  const int32_t st = preparePngRows(ctx, im, &rows);
  return st != kOk ? st : writePngRows(ctx, fd, im, rows);
}

__attribute__((noinline)) int32_t writePngRows(EngineContext* ctx, int32_t fd, const Image& im,
                                               const png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (png == nullptr) return kOs;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return kOs;
  }
  PngStreamLink link = {ctx, fd, 0};
  png_set_write_fn(png, &link, writePngToStream, flushPngStream);
  if (setjmp(png_jmpbuf(png))) {
    const int32_t failed = static_cast<PngStreamLink*>(png_get_io_ptr(png))->status;
    png_destroy_write_struct(&png, &info);
    return failed != kOk ? streamFailure(failed) : kOs;
  }
  encodePng(png, info, im, rows);
  png_destroy_write_struct(&png, &info);
  return kOk;
}

// Everything libpng may jump out of, in a frame of its own.
__attribute__((noinline)) void encodePng(png_structp png, png_infop info, const Image& im, png_bytepp rows) {
  png_set_IHDR(png, info, png_uint_32(im.width), png_uint_32(im.height), im.re == nullptr && im.size == 2 ? 16 : 8,
               im.planes == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
}

// ---------------------------------------------------------------------------
// JPEG

constexpr int32_t kJpegBlock = 4096;

struct JpegStreamDestination {
  jpeg_destination_mgr pub;
  EngineContext* ctx;
  int32_t fd;
  int32_t status;
  JOCTET buffer[kJpegBlock];
};

// The compressor and its error manager, from the runtime heap.
struct JpegCompressor {
  jpeg_compress_struct cinfo;
  JpegErrorRecord errors;
};

void writeJpegBlock(j_compress_ptr cinfo, int32_t n) {
  JpegStreamDestination* dest = reinterpret_cast<JpegStreamDestination*>(cinfo->dest);
  if (n <= 0) return;
  const int32_t st = orv_streamWrite(dest->ctx, dest->fd, reinterpret_cast<const char*>(dest->buffer), n);
  if (st != kOk) {
    dest->status = st;
    cinfo->err->msg_code = JERR_FILE_WRITE;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
}

void initJpegDestination(j_compress_ptr cinfo) {
  JpegStreamDestination* dest = reinterpret_cast<JpegStreamDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegBlock;
}

boolean emptyJpegOutputBuffer(j_compress_ptr cinfo) {
  writeJpegBlock(cinfo, kJpegBlock);
  initJpegDestination(cinfo);
  return TRUE;
}

void termJpegDestination(j_compress_ptr cinfo) {
  writeJpegBlock(cinfo, kJpegBlock - int32_t(cinfo->dest->free_in_buffer));
}

void attachJpegStreamDestination(j_compress_ptr cinfo, EngineContext* ctx, int32_t fd) {
  if (cinfo->dest == nullptr) {
    cinfo->dest = static_cast<jpeg_destination_mgr*>(cinfo->mem->alloc_small(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegStreamDestination)));
  }
  JpegStreamDestination* dest = reinterpret_cast<JpegStreamDestination*>(cinfo->dest);
  dest->pub.init_destination = initJpegDestination;
  dest->pub.empty_output_buffer = emptyJpegOutputBuffer;
  dest->pub.term_destination = termJpegDestination;
  dest->ctx = ctx;
  dest->fd = fd;
  dest->status = 0;
}

void encodeJpeg(EngineContext* ctx, j_compress_ptr cinfo, int32_t fd, const Image& im, int32_t quality,
                bool progressive, JSAMPROW line);

int32_t writeJpeg(EngineContext* ctx, int32_t fd, const Image& im, int32_t quality, bool progressive) {
  void* scratch = nullptr;
  int32_t st = orv_reserveScratch(ctx, int32_t(3 * int64_t(im.width) / 8 + 1), &scratch);
  if (st != kOk) return st;
  JpegCompressor* c = static_cast<JpegCompressor*>(std::calloc(1, sizeof(JpegCompressor)));
  if (c == nullptr) return kOutOfMem;
  c->cinfo.err = jpegQuietErrors(&c->errors);
  if (setjmp(c->errors.jump)) {
    const JpegStreamDestination* dest = reinterpret_cast<const JpegStreamDestination*>(c->cinfo.dest);
    const int32_t failed = dest != nullptr ? dest->status : 0;
    jpeg_destroy_compress(&c->cinfo);
    std::free(c);
    return failed != kOk ? streamFailure(failed) : kOutOfMem;
  }
  jpeg_create_compress(&c->cinfo);
  encodeJpeg(ctx, &c->cinfo, fd, im, quality, progressive, static_cast<JSAMPROW>(scratch));
  jpeg_destroy_compress(&c->cinfo);
  std::free(c);
  return kOk;
}

// Everything libjpeg may jump out of, in a frame of its own.
__attribute__((noinline)) void encodeJpeg(EngineContext* ctx, j_compress_ptr cinfo, int32_t fd, const Image& im,
                                          int32_t quality, bool progressive, JSAMPROW line) {
  attachJpegStreamDestination(cinfo, ctx, fd);
  cinfo->image_width = JDIMENSION(im.width);
  cinfo->image_height = JDIMENSION(im.height);
  cinfo->input_components = im.planes;
  cinfo->in_color_space = im.planes == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(cinfo);
  jpeg_start_compress(cinfo, TRUE);
  const int64_t page = int64_t(im.width) * im.height;
  while (cinfo->next_scanline < cinfo->image_height) {
    const int64_t r = cinfo->next_scanline;
    JSAMPROW row = line;
    if (im.re != nullptr) {
      for (int32_t x = 0; x < im.width; ++x) {
        for (int32_t k = 0; k < im.planes; ++k) line[x * im.planes + k] = sampleByte(im.re[k * page + r * im.width + x]);
      }
    } else if (im.planes == 1) {
      row = const_cast<JSAMPROW>(im.data + r * im.width);
    } else {
      for (int32_t x = 0; x < im.width; ++x) {
        for (int32_t k = 0; k < 3; ++k) line[x * 3 + k] = im.data[k * page + r * im.width + x];
      }
    }
    (void)jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
}

// The options on top: the format and the JPEG settings; the options stay.
int32_t readOptions(EngineContext* ctx, bool* png, int32_t* quality, bool* progressive) {
  int32_t st = orv_getOptionValue(ctx, 0, "Type", optionTable());
  if (st != kOk) return st;
  char* text = nullptr;
  int32_t length = 0;
  if ((st = orv_toCString(ctx, 0, &text, &length)) != kOk) return st;
  if (sameNameIgnoringCase(text, length, "png")) {
    *png = true;
  } else if (sameNameIgnoringCase(text, length, "jpeg") || sameNameIgnoringCase(text, length, "jpg")) {
    *png = false;
  } else {
    return kUnknownOpt;
  }
  orv_dropValues(ctx, 0, 1);
  double q = 80, p = 0;
  if ((st = orv_getOptionNumber(ctx, 0, "Quality", optionTable(), 80, &q)) != kOk) return st;
  if ((st = orv_getOptionNumber(ctx, 0, "Progressive", optionTable(), 0, &p)) != kOk) return st;
  *quality = orvClampToInt32(q);
  *progressive = p != 0;
  return kOk;
}

}  // namespace

// imagewrite(fd, A [, options])
int32_t imagewrite(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  bool png = true, progressive = false;
  int32_t quality = 80;
  int32_t st = kOk;
  if (nargin >= 3) {
    if ((st = readOptions(ctx, &png, &quality, &progressive)) != kOk) return st;
    orv_dropValues(ctx, 0, 1);
  }
  orv_rollValues(ctx, 2, 1);
  double value = 0;
  if ((st = orv_popRealScalar(ctx, &value)) != kOk) return st;
  const int32_t fd = orvClampToInt32(value);
  if (double(fd) != value) return kBadArg;

  Image im = {0, 0, 1, nullptr, nullptr, 1};
  int32_t ndims = 0;
  const int32_t* dims = nullptr;
  if (orv_getDoubleArray(ctx, 0, &ndims, &dims, nullptr, &im.re, nullptr) != kOk) {
    uint8_t isUnsigned = 0;
    void* data = nullptr;
    if ((st = orv_getIntegerArray(ctx, 0, &ndims, &dims, nullptr, &im.size, &isUnsigned, &data)) != kOk) return st;
    if (!isUnsigned) return kWrongType;
    im.data = static_cast<const uint8_t*>(data);
  }
  if (ndims > 3 || (ndims == 3 && dims[2] != 3)) return kBadSize;
  im.height = dims[0];
  im.width = dims[1];
  im.planes = ndims == 3 ? 3 : 1;
  // Neither format holds an image without pixels.
  if (im.height <= 0 || im.width <= 0) return kBadSize;
  if (im.re == nullptr && im.size > (png ? 2 : 1)) return kWrongType;

  st = png ? writePng(ctx, fd, im) : writeJpeg(ctx, fd, im, quality, progressive);
  if (st != kOk) return st;
  orv_dropValues(ctx, 0, 1);
  return kOk;
}

}  // namespace pixport
