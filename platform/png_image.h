// PNG files of the figure: 8-bit RGB images without transparency, written
// from and read into packed rows (top-down, width x 3 bytes a row).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Whether this build can read and write PNG files (libpng was found).
bool pngAvailable();

// Writes the image, given as rows of B, G, R bytes (the figure bitmap), to
// the file: first to a temporary file beside it, which then replaces the
// file, so that a reader never sees half an image. False with a message.
bool writePngFromBgr(const std::string& path, const uint8_t* bgr, int32_t width, int32_t height,
                     std::string* error);

// Reads a PNG file of any colour type as R, G, B rows (transparency is
// composed over white). False with a message.
bool readPngRgb(const std::string& path, std::vector<uint8_t>* rgb, int32_t* width, int32_t* height,
                std::string* error);

// The file that `--figure FILE.png` names: the window layers write the figure
// bitmap there each time it has been rendered for the graphics view.
struct FigureFile {
  std::string path;      // empty: the figure goes nowhere
  bool failing = false;  // the last write failed (and was reported)
  int32_t written = 0;   // images written so far
};

// Writes the figure bitmap as it is now to file->path (nothing without a
// path). A write that fails right after a successful one (or as the first)
// answers true with the message to report; later failures are quiet until a
// write succeeds again.
bool writeFigureFile(FigureFile* file, std::string* message);
