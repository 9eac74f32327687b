// Image element rendering.
//
// An Image element holds a grey or colour picture of rows x cols bytes
// placed on a rectangle in data coordinates. drawImageElement resamples it
// to the figure pixels the rectangle covers (nearest source pixel, bilinear
// or bicubic Catmull-Rom interpolation, optionally at a whole-number
// magnification) and hands it to the device's drawImage one output row, or
// one group of rows that share a source row, at a time. The row buffers live
// in the renderer's scratch; nothing is allocated.
//
// Sound limits beyond the pixel rules: a picture of no rows or columns, or
// one narrower or lower than a pixel, draws nothing; every source sample is
// clamped to the picture (the interpolating modes reach one row or column
// beyond each edge, and a picture of one row or column has no second one);
// an output of one row or column takes its samples from the first source row
// or column; an output of more than 2^20 rows or columns draws nothing.
#pragma once
#include <cstdint>

struct GraphicsState;
struct DrawingDevice;
struct DrawingSurface;

// p: the payload of L doubles; scratch: `count` doubles of free room.
void drawImageElement(const GraphicsState* gs, const double* p, int32_t L, double* scratch, int64_t count,
                      const DrawingDevice* device, DrawingSurface* surface);
