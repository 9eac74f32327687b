// The legend box and the 3-D box.
//
// drawLegend draws a Legend element as a white box with a black outline in
// the upper right corner of the plot area, one line per curve: a sample of
// the curve's style (a line, a filled square or a marker) and its text.
// drawBox3D draws the frame of a 3-D figure before the elements: the three
// faces of the limit box behind the data, filled white and outlined, and the
// three edges where they meet, in the grid style.
#pragma once
#include <cstdint>

struct GraphicsState;
struct DrawingDevice;
struct DrawingSurface;

// lines {StyleWord, colour 0xRRGGBB} pairs; the text's lines are separated
// by newline characters.
void drawLegend(const GraphicsState* gs, int32_t lines, int32_t textLength, const char* text, const double* pairs,
                bool frame, const DrawingDevice* device, DrawingSurface* surface);
// highlight != 0 outlines the faces red instead of black.
void drawBox3D(const GraphicsState* gs, int32_t highlight, const DrawingDevice* device, DrawingSurface* surface);
