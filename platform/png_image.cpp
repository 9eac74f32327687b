/*
 * Moves images between packed pixel rows and PNG files through libpng's simplified API, and writes
 * the figure bitmap out with it. Without ORV_WITH_PNG the same functions exist but answer false
 * with a message, so callers need no conditional code. writeFigureFile fetches the pixels through
 * figureImage, passes them to writePngFromBgr and uses the state in FigureFile to report a run of
 * failures once.
 */
#include "platform/png_image.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/graphics_view.h"

#ifdef ORV_WITH_PNG
#include <png.h>
#endif

namespace {

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

#ifdef ORV_WITH_PNG

bool pngAvailable() { return true; }

bool writePngFromBgr(const std::string& path, const uint8_t* bgr, int32_t width, int32_t height,
                     std::string* error) {
  if (bgr == nullptr || width <= 0 || height <= 0) {
    setError(error, "no image to write");
    return false;
  }
  const std::string temporary = path + ".part";
  png_image image;
  // libpng wants the control structure zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_BGR;
  // The stride counts components, not pixels: a width of 100 gives 300, so rows have no padding.
  // Being positive, it puts the top row first.
  if (!png_image_write_to_file(&image, temporary.c_str(), 0, bgr, png_int_32(width) * 3, nullptr)) {
    setError(error, std::string("cannot write ") + path + ": " + image.message);
    png_image_free(&image);
    ::unlink(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // The message is built before unlink, which could overwrite errno.
    setError(error, std::string("cannot write ") + path + ": " + std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool readPngRgb(const std::string& path, std::vector<uint8_t>* rgb, int32_t* width, int32_t* height,
                std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    setError(error, std::string("cannot read ") + path + ": " + image.message);
    png_image_free(&image);
    return false;
  }
  // Set after the header is read, since that call fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which depends on it.
  image.format = PNG_FORMAT_RGB;
  // At 32768 x 32768 the RGB bytes come to 3221225472, which still fits the unsigned 32-bit
  // arithmetic of PNG_IMAGE_SIZE.
  if (image.width == 0 || image.height == 0 || image.width > 32768 || image.height > 32768) {
    setError(error, "unusable image size in " + path);
    png_image_free(&image);
    return false;
  }
  rgb->assign(size_t(PNG_IMAGE_SIZE(image)), 0);
  png_color white = {255, 255, 255};
  // A failure here leaves *rgb resized but *width and *height untouched.
  if (!png_image_finish_read(&image, &white, rgb->data(), 0, nullptr)) {
    setError(error, std::string("cannot read ") + path + ": " + image.message);
    png_image_free(&image);
    return false;
  }
  *width = int32_t(image.width);
  *height = int32_t(image.height);
  return true;
}

#else

bool pngAvailable() { return false; }

bool writePngFromBgr(const std::string& path, const uint8_t*, int32_t, int32_t, std::string* error) {
  setError(error, "cannot write " + path + ": this build has no PNG support (libpng-dev was not found)");
  return false;
}

bool readPngRgb(const std::string& path, std::vector<uint8_t>*, int32_t*, int32_t*, std::string* error) {
  setError(error, "cannot read " + path + ": this build has no PNG support (libpng-dev was not found)");
  return false;
}

#endif

bool writeFigureFile(FigureFile* file, std::string* message) {
  if (file->path.empty()) return false;
  FigureImage image;
  std::string error;
  bool ok = figureImage(nullptr, &image);
  if (!ok) error = "cannot write " + file->path + ": the figure has no pixels";
  else ok = writePngFromBgr(file->path, image.bgr, image.width, image.height, &error);
  if (ok) {
    file->failing = false;
    ++file->written;
    // The result says whether there is a message to report, not whether the file was written.
    // Success, failure, failure, success, failure answer false, true, false, false, true.
    return false;
  }
  if (file->failing) return false;
  file->failing = true;
  setError(message, "orvpad: " + error);
  return true;
}
