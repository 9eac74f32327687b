// Services of the operator, array, display and formatted-text handlers that
// the engine calls directly (defined with their subsystems: the display and
// printf engine in ops/display.cpp and ops/printf.cpp, the structure fields
// in ops/lists.cpp).
#pragma once
#include <cstdint>

#include "engine/context.h"

// Show the top value on a descriptor (and pop it).
[[nodiscard]] int32_t showValue(EngineContext* ctx, int32_t fd, bool pop);

// "name =" (the local variable's name, "??? =" without one; an empty line
// first with loose spacing) and a line end on descriptor 1, then the top
// value. With flag 0 an object on top answers stWrongTypeArg after the heading,
// so that the machine runs the object's "disp" method.
[[nodiscard]] int32_t showNamedValue(EngineContext* ctx, int32_t variable, int32_t flag, int32_t popFlag);

// structure (or object), name text -> the field's value (subsref with ".").
[[nodiscard]] int32_t opGetfield(EngineContext* ctx);
// structure, name text, value -> the structure with the field set (subsasgn).
[[nodiscard]] int32_t opSetfield(EngineContext* ctx);

// Format the n top values, the deepest being the format text, as sprintf
// does, into 8-bit text in the free data-stack space; the values stay.
// stBadArg when the format is not text, stTooFewArgin without values.
[[nodiscard]] int32_t formatPrintf(EngineContext* ctx, int32_t n, int32_t textMode, const char** text,
                                   int32_t* length);
