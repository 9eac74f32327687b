// imageread: one PNG or JPEG image from a descriptor, decoded straight into
// the result array (see pixport.h for the error recovery).
//
// The first eight bytes choose the decoder: a PNG signature goes to libpng,
// anything else to libjpeg, which refuses what is not a JPEG. Both are fed
// from the stream layer: libpng asks for exact lengths, and the callback
// reads until it has them (a descriptor may answer fewer bytes at a time);
// libjpeg takes 4096-byte blocks, and at the end of the data it is handed an
// end-of-image marker, so a truncated JPEG gives what was decoded so far.
//
// The result is pushed as soon as the image's size is known and before the
// libraries allocate anything in proportion to it, so an image too large for
// the data stack fails with the engine's size status, not with an
// allocation of the size a hostile header claims.
#include <cstring>

#include "pixport.h"

namespace pixport {
namespace {

// ---------------------------------------------------------------------------
// PNG

// libpng's read function: exactly length bytes, or an error.
void readPngFromStream(png_structp png, png_bytep data, size_t length) {
  PngStreamLink* link = static_cast<PngStreamLink*>(png_get_io_ptr(png));
  size_t have = 0;
  while (have < length) {
    const size_t want = length - have;
    const int32_t ask = want > 0x40000000u ? 0x40000000 : int32_t(want);
    int32_t count = 0;
    const int32_t st = orv_streamRead(link->ctx, link->fd, reinterpret_cast<char*>(data + have), ask, 0, &count);
    if (st != kOk || count <= 0 || count > ask) {
      link->status = st == kOk ? kEof : st;
      png_error(png, "ORV error");
    }
    have += size_t(count);
  }
}

// The decoded rows into the result's pages: grey as they are, RGB split into
// a red, a green and a blue page; 16-bit samples most significant byte
// first.
void copyPngRows(png_bytepp rows, uint32_t width, uint32_t height, bool rgb, bool wide, void* out) {
  const size_t page = size_t(width) * height;
  const uint32_t channels = rgb ? 3 : 1;
  for (uint32_t k = 0; k < channels; ++k) {
    for (uint32_t r = 0; r < height; ++r) {
      const png_bytep row = rows[r];
      const size_t at = k * page + size_t(r) * width;
      if (wide) {
        uint16_t* o = static_cast<uint16_t*>(out) + at;
        for (uint32_t c = 0; c < width; ++c) {
          const png_bytep s = row + 2 * (size_t(c) * channels + k);
          o[c] = uint16_t(s[0] << 8 | s[1]);
        }
      } else {
        uint8_t* o = static_cast<uint8_t*>(out) + at;
        for (uint32_t c = 0; c < width; ++c) o[c] = row[size_t(c) * channels + k];
      }
    }
  }
}

int32_t decodePng(EngineContext* ctx, png_structp png, png_infop info, int32_t sigBytes);

int32_t readPng(EngineContext* ctx, int32_t fd, int32_t sigBytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (png == nullptr) return kOutOfMem;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return kOutOfMem;
  }
  PngStreamLink link = {ctx, fd, 0};
  png_set_read_fn(png, &link, readPngFromStream);
  if (setjmp(png_jmpbuf(png))) {
    const int32_t st = static_cast<PngStreamLink*>(png_get_io_ptr(png))->status;
    png_destroy_read_struct(&png, &info, nullptr);
    return st != kOk ? streamFailure(st) : kOutOfMem;
  }
  const int32_t st = decodePng(ctx, png, info, sigBytes);
  png_destroy_read_struct(&png, &info, nullptr);
  return st;
}

// Everything libpng may jump out of, in a frame of its own.
__attribute__((noinline)) int32_t decodePng(EngineContext* ctx, png_structp png, png_infop info, int32_t sigBytes) {
  png_set_sig_bytes(png, sigBytes);
  png_read_info(png, info);
  // What png_read_png does with expand, strip alpha, packing and packswap.
  png_set_expand(png);
  png_set_strip_alpha(png);
  png_set_packing(png);
  png_set_packswap(png);
  (void)png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  const int colourType = png_get_color_type(png, info);
  const bool wide = png_get_bit_depth(png, info) > 8;
  if (colourType != PNG_COLOR_TYPE_GRAY && colourType != PNG_COLOR_TYPE_RGB) return kEof;
  const bool rgb = colourType == PNG_COLOR_TYPE_RGB;
  // libpng's limits keep both dimensions within 2^31 - 1.
  const int32_t dims[3] = {int32_t(height), int32_t(width), rgb ? 3 : 1};
  void* out = nullptr;
  const int32_t st = orv_pushNewTypedArray(ctx, 3, dims, wide ? 2 : 1, 1, &out);
  if (st != kOk) return st;

  // Row buffers of libpng's own, freed with the info structure.
  const size_t rowBytes = png_get_rowbytes(png, info);
  png_bytepp rows = static_cast<png_bytepp>(png_calloc(png, size_t(height) * sizeof(png_bytep)));
  png_set_rows(png, info, rows);
  png_data_freer(png, info, PNG_DESTROY_WILL_FREE_DATA, PNG_FREE_ROWS);
  for (uint32_t r = 0; r < height; ++r) rows[r] = static_cast<png_bytep>(png_malloc(png, rowBytes));
  png_read_image(png, rows);
  png_read_end(png, info);

  copyPngRows(rows, width, height, rgb, wide, out);
  return kOk;
}

// ---------------------------------------------------------------------------
// JPEG

constexpr int32_t kJpegBlock = 4096;

struct JpegStreamSource {
  jpeg_source_mgr pub;
  EngineContext* ctx;
  int32_t fd;
  int32_t status;
  JOCTET* buffer;
};

void jpegSourceNothing(j_decompress_ptr) {}

boolean fillJpegInputBuffer(j_decompress_ptr cinfo) {
  JpegStreamSource* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
  int32_t count = 0;
  int32_t st = orv_streamRead(src->ctx, src->fd, reinterpret_cast<char*>(src->buffer), kJpegBlock, 0, &count);
  if (st == kEof) {
    st = kOk;
    count = 0;
  }
  if (st != kOk) {
    src->status = st;
    cinfo->err->msg_code = JERR_FILE_READ;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
  if (count <= 0 || count > kJpegBlock) {
    // No more data: an end-of-image marker ends the decoder's input.
    src->buffer[0] = JOCTET(0xFF);
    src->buffer[1] = JOCTET(JPEG_EOI);
    count = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = size_t(count);
  return TRUE;
}

void skipJpegInputData(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  size_t left = size_t(n);
  while (left > src->bytes_in_buffer) {
    left -= src->bytes_in_buffer;
    (void)fillJpegInputBuffer(cinfo);
  }
  src->next_input_byte += left;
  src->bytes_in_buffer -= left;
}

// The source over fd, whose first n bytes (at most 8) have been read already.
void attachJpegStreamSource(j_decompress_ptr cinfo, EngineContext* ctx, int32_t fd, const uint8_t* bytes, int32_t n) {
  if (cinfo->src == nullptr) {
    auto* src = static_cast<JpegStreamSource*>(
        cinfo->mem->alloc_small(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegStreamSource)));
    src->buffer = static_cast<JOCTET*>(
        cinfo->mem->alloc_small(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kJpegBlock));
    cinfo->src = &src->pub;
  }
  JpegStreamSource* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
  src->pub.init_source = jpegSourceNothing;
  src->pub.fill_input_buffer = fillJpegInputBuffer;
  src->pub.skip_input_data = skipJpegInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = jpegSourceNothing;
  src->ctx = ctx;
  src->fd = fd;
  src->status = 0;
  std::memcpy(src->buffer, bytes, size_t(n));
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = size_t(n);
}

int32_t decodeJpeg(EngineContext* ctx, j_decompress_ptr cinfo, int32_t fd, const uint8_t* sig, int32_t sigBytes);

int32_t readJpeg(EngineContext* ctx, int32_t fd, const uint8_t* sig, int32_t sigBytes) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegErrorRecord errors;
  cinfo.err = jpegQuietErrors(&errors);
  if (setjmp(errors.jump)) {
    const JpegStreamSource* src = reinterpret_cast<const JpegStreamSource*>(cinfo.src);
    const int32_t st = src != nullptr ? src->status : 0;
    jpeg_destroy_decompress(&cinfo);
    return st != kOk ? streamFailure(st) : kOutOfMem;
  }
  jpeg_create_decompress(&cinfo);
  const int32_t st = decodeJpeg(ctx, &cinfo, fd, sig, sigBytes);
  jpeg_destroy_decompress(&cinfo);
  return st;
}

// Everything libjpeg may jump out of, in a frame of its own.
__attribute__((noinline)) int32_t decodeJpeg(EngineContext* ctx, j_decompress_ptr cinfo, int32_t fd,
                                             const uint8_t* sig, int32_t sigBytes) {
  attachJpegStreamSource(cinfo, ctx, fd, sig, sigBytes);
  (void)jpeg_read_header(cinfo, TRUE);
  jpeg_calc_output_dimensions(cinfo);

  const uint32_t width = cinfo->output_width;
  const uint32_t height = cinfo->output_height;
  const int32_t components = cinfo->output_components;
  // libjpeg keeps both dimensions within 65500.
  const int32_t dims[3] = {int32_t(height), int32_t(width), components};
  void* out = nullptr;
  int32_t st = orv_pushNewTypedArray(ctx, 3, dims, 1, 1, &out);
  void* row = nullptr;
  if (st == kOk) st = orv_reserveScratch(ctx, int32_t(int64_t(width) * components / 8 + 1), &row);
  if (st != kOk) return st;
  (void)jpeg_start_decompress(cinfo);
  const size_t page = size_t(width) * height;
  uint8_t* o = static_cast<uint8_t*>(out);
  JSAMPROW line = static_cast<JSAMPROW>(row);
  while (cinfo->output_scanline < cinfo->output_height) {
    const size_t at = size_t(cinfo->output_scanline) * width;
    if (jpeg_read_scanlines(cinfo, &line, 1) != 1) break;  // never: the source does not suspend
    for (uint32_t c = 0; c < width; ++c) {
      for (int32_t k = 0; k < components; ++k) o[k * page + at + c] = line[size_t(c) * components + k];
    }
  }
  (void)jpeg_finish_decompress(cinfo);
  return kOk;
}

}  // namespace

// A = imageread(fd)
int32_t imageread(EngineContext* ctx, int32_t, int32_t, EntryData) {
  double value = 0;
  int32_t st = orv_popRealScalar(ctx, &value);
  if (st != kOk) return st;
  const int32_t fd = orvClampToInt32(value);
  if (double(fd) != value) return kWrongType;
  uint8_t sig[8];
  int32_t count = 0;
  st = orv_streamRead(ctx, fd, reinterpret_cast<char*>(sig), 8, 0, &count);
  if (st != kOk) return st;
  if (count < 0 || count > 8) return kIoErr;
  if (count > 0 && png_sig_cmp(sig, 0, size_t(count)) == 0) return readPng(ctx, fd, count);
  return readJpeg(ctx, fd, sig, count);
}

}  // namespace pixport
