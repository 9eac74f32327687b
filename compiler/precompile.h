// Functions of the language shipped with the program in compiled form.
//
// Their source is compiled when the program is built (a small tool runs
// this compile and writes the words into a generated file that the program
// embeds), and they run from the program's constant data in the static
// region (runPrecompiledCode, compiler/listing.h). Such a block must mean
// the same in every engine, whatever its tables hold and wherever the block
// lies, so the compile admits only code that names nothing outside itself:
// no calls of registered built-ins (their opcodes count rows in
// registration order), of user functions (function-table rows), no field
// names (NamePool offsets, so fields are read with getfield) and no global
// or persistent declarations. Jumps are relative, and double operands are
// aligned relative to the block's start, which the program keeps 8-aligned.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/opcodes.h"

// Compiles the one function in text[0, length) into code[0, capacity)
// (8-aligned) as a header block of library 0 with its variable names
// stripped, without line information, with the compile options of the
// program (optimize level 4, asserts kept, 8-bit string literals); the
// engine's own options are restored afterwards. *codeLength receives the
// words. The compiler's status on a compile error (errorLine then gives the
// line); stNotSupported when the code names something outside itself, with
// *badPosition (optional) the word position of the first such instruction.
[[nodiscard]] int32_t compilePrecompiledFunction(EngineContext* ctx, const char* text, int32_t length,
                                                 ORVInstr* code, int32_t capacity, int32_t* codeLength,
                                                 int32_t* badPosition);
