// Back ends of text, fontset and image.
//
// text writes a Text (50) or Text3D (51) element, between a SetFont (61) and
// a ResetFont (62) element when it is given a font option set from fontset;
// image writes an Image element (8) of one grey or three colour planes of
// bytes. Colour and pixel values from 0 to 1 become the bytes trunc(v *
// 255.9); values outside that range are clamped to 0 .. 255 and NaN becomes
// 0, so that no conversion leaves the range of a byte.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

struct GraphicsState;
struct OptionDescriptor;

// The font option table: Font, Size, Bold, Italic, Underline, Outline
// (hidden), Color.
extern const OptionDescriptor fontOptionTable[];

// fontset(name, value, ...), fontset(set, name, value, ...): the option set.
[[nodiscard]] int32_t fontsetBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// text(x, y, s), text(x, y, z, s), each optionally followed by an alignment
// string of up to two of l r t b c (either case), then by a font option set.
[[nodiscard]] int32_t appendPlotText(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer,
                                     int32_t capacity, int32_t* used);
// The colour on top of the stack (a double, single or uint8 array of 0, 1
// or 3 elements) as red, green and blue bytes; popped.
[[nodiscard]] int32_t parseColorOption(EngineContext* ctx, uint8_t rgb[3]);
// image(A), image(A, pos), image(R, G, B), image(R, G, B, pos), each
// optionally followed by an option string ('e', '1', '3') and, with idFlag,
// an id after it.
[[nodiscard]] int32_t appendImage(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer,
                                  int32_t capacity, int32_t* used, uint8_t idFlag);

// The byte of a colour or pixel value: trunc(v * 255.9) clamped to 0 .. 255,
// NaN 0.
uint8_t colorByte(double v);
