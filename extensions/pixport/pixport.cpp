// The Pixport library's frame: its exports, table, banner and options, and
// the pieces the reader and the writer share (see pixport.h).
#include "pixport.h"

#include <zlib.h>

namespace pixport {

int32_t streamFailure(int32_t status) {
  return status >= 220 && status <= 225 ? kIoErr : status;
}

void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

namespace {
void jpegNoMessage(j_common_ptr) {}
}  // namespace

void jpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegErrorRecord*>(cinfo->err)->jump, 1); }

jpeg_error_mgr* jpegQuietErrors(JpegErrorRecord* record) {
  jpeg_error_mgr* err = jpeg_std_error(&record->pub);
  err->error_exit = jpegErrorExit;
  err->output_message = jpegNoMessage;
  return err;
}

uint8_t sampleByte(double x) {
  if (x > 1) return 255;
  if (!(x > 0)) return 0;
  return uint8_t(orvClampToInt32(x * 255.0));
}

namespace {

OptionDescriptor gOptions[] = {
    ORV_OPTION_ROW("Type", ORV_OPTION_TEXT3, 'p', 'n', 'g', 0),
    ORV_OPTION_ROW("Quality", ORV_OPTION_REAL, 80, 0, 0, 0),
    ORV_OPTION_ROW("Progressive", ORV_OPTION_LOGICAL, 0, 0, 0, 0),
    ORV_OPTION_END_ROW,
};

// options = imageset(...)
int32_t imageset(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return orv_setOptions(ctx, nargin, gOptions);
}

const BuiltinEntry kTable[] = {
    ORV_GROUP_ROW("@pixport"),
    ORV_BUILTIN_ROW("imageread", &imageread, 0, 0, 1, 1, 1, 1),
    ORV_BUILTIN_ROW("imagewrite", &imagewrite, 0, 0, 2, 3, 0, 0),
    ORV_BUILTIN_ROW("imageset", &imageset, 0, 0, 0, ORV_ANY_COUNT, 1, 1),
    ORV_END_ROW,
};

// The second banner line, with the versions of the libraries this build
// runs on: libpng and zlib as they answer, libjpeg-turbo as its headers name
// it, and the libjpeg interface version (62 is the IJG's "6b").
void secondBannerLine(char* text, size_t capacity) {
  char jpeg[64];
  const int api = JPEG_LIB_VERSION;
  const char apiLetter = api % 10 > 0 ? char('a' + api % 10 - 1) : '\0';
#ifdef LIBJPEG_TURBO_VERSION_NUMBER
  std::snprintf(jpeg, sizeof jpeg, "libjpeg-turbo %d.%d.%d, jpeglib %d%c", LIBJPEG_TURBO_VERSION_NUMBER / 1000000,
                LIBJPEG_TURBO_VERSION_NUMBER / 1000 % 1000, LIBJPEG_TURBO_VERSION_NUMBER % 1000, api / 10, apiLetter);
#else
  std::snprintf(jpeg, sizeof jpeg, "jpeglib %d%c", api / 10, apiLetter);
#endif
  std::snprintf(text, capacity,
                " PNG support is based on libpng %s and zlib %s, JPEG on the work of the Independent JPEG Group (%s)",
                png_get_libpng_ver(nullptr), zlibVersion(), jpeg);
}

}  // namespace

const OptionDescriptor* optionTable() { return gOptions; }

}  // namespace pixport

ORV_EXPORT int32_t GetORVExtensionsVersion(void) { return ORV_EXTENSION_INTERFACE_VERSION; }

ORV_EXPORT int32_t InstallORVExtensions(EngineContext* ctx, int32_t, const BuiltinEntry** table) {
  *table = pixport::kTable;
  (void)orvPrintBannerLine(ctx, "Pixport extension: imageread, imagewrite, imageset");
  char line[256];
  pixport::secondBannerLine(line, sizeof line);
  return orvPrintBannerLine(ctx, line);
}
