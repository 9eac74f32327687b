// The compile entry, the code block layout and the variable table, and the
// name operations on the instruction format (opcode names, enumeration of
// callable names). The table of functions that compile straight to one
// opcode is the engine's (engine/opfunctions.h).
//
// compileSource is the one entry into the compiler: every function of a
// library, every command line, eval text, str2obj text and inline function
// goes through it. It allocates nothing: pass 1 writes its statement records
// on the free part of the data stack, pass 2 keeps its nesting and operator
// stacks on the free part of the descriptor stack (both above the tops,
// without pushing), and the code goes into the caller's buffer.
//
// A code block with a header (functions, inline functions, constants) starts
// with a CodeBlockHeader (engine/frames.h): flags, nvars, nin, nout, the nin
// input variable indices, then 16 words (32 bytes, NUL-padded) per variable
// name unless flag 8 (names stripped) is set; the instructions follow and end
// with ret (retexpr for constants). Header-less blocks (command line, eval,
// str2obj) are code only, end with retexpr and use the variable table of the
// frame they run in. Instruction lengths and argument counts are those of
// engine/opcodes.h (instructionLength, opcodeArgCounts).
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/opcodes.h"
#include "engine/opfunctions.h"

// ---------------------------------------------------------------------------
// Variable table
//
// lookupVariable, findVariableName and the scratch place of the names of a
// header block during pass 1 are declared in compiler/parser.h (pass 1 is
// their main user); they are defined with the compile entry.

// An array of 32-byte names (NUL-padded; a name of 32 characters has no
// NUL) with a count and a capacity (capacity 0: no variable may be added).
struct VariableNameTable {
  char* names;
  int32_t count;
  int32_t capacity;
};

// ---------------------------------------------------------------------------
// Compile entry

// Compiles text[0, length) into code[0, codeCapacity) and stores the code
// length in words (header included) in *codeLength.
//   library             library the code belongs to (binding of names)
//   allowNextFunction   a second function header ends the text
//   variableNames, variableCount, variableCapacity
//                       the table of header-less code (ignored with a header)
//   functionIndex       >= 0 a function of the function table (header); -1
//                       command-line and eval text (no header); -2 an inline
//                       function (header). The caller has set errorFunction
//                       to the same value.
//   firstLine           line number of the text's first line
//   outputsWanted, valueCount
//                       header-less code only: outputsWanted > 0 selects
//                       expression mode (one expression with that many
//                       values, or with valueCount a list of one-value
//                       expressions whose number is stored)
//   keepAns             statement values are kept in variable 0 when it is
//                       named "ans"
//   allowUnknownNames   unbound names become compile-pending function rows
//   skipDefinitions     function definitions in the text are skipped
//   stripNames          (functions only) the names are removed from the header
// Answers 0, or the error of pass 1 or 2 (errorLine locates it; the buffer
// then holds a partial block for the caller to discard). stVarTableOverflow on
// a caller's table is the signal to grow it and compile again.
[[nodiscard]] int32_t compileSource(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                                    bool allowNextFunction, ORVInstr* code, int32_t codeCapacity,
                                    int32_t* codeLength, char* variableNames, int32_t* variableCount,
                                    int32_t variableCapacity, int32_t functionIndex, int32_t firstLine,
                                    int32_t outputsWanted, int32_t* valueCount, bool keepAns,
                                    bool allowUnknownNames, bool skipDefinitions, bool stripNames);

// ---------------------------------------------------------------------------
// Sources and text for the machine
//
// With compileSource and opcodeName these are all the engine asks of the
// compiler: compiling a function reads its source, the debugger shows source
// lines, and the eval instruction compiles its text.

// The source of function-table row `function`, starting at its header, with
// the line number of the header: a function of library 0 from name + ".m"
// (not expanded); a library function from its library's file, cut at the
// first header whose name and class are the function's exactly (125 when
// there is none). stUndefFunOrVar for a row that is no function. (The library
// loader, compiler/library.cpp; compileFunction and the debugger read sources
// so.)
[[nodiscard]] int32_t getFunctionSource(EngineContext* ctx, int32_t function, char* destination, int32_t capacity,
                                        int32_t* length, int32_t* firstLine);

// Compiles text as header-less code of library `library` and pushes its
// frame (newFrame) or runs it in the current one: the code block is pushed
// as a value, the frame's code-on-stack word set and pc pointed at it.
// - nargout > 0: expression mode (the text gives that many values);
// - listInput: the new frame takes its variables from the list on top;
// - sandboxOutput: the block returns a structure of its variables;
// - compilePending: the functions left compile pending are compiled after;
// - savePosition: the new frame returns to the current pc.
// 0 or a status; every failure clears pc.
[[nodiscard]] int32_t evaluateText(EngineContext* ctx, const char* text, int32_t length, int32_t nargout,
                                   bool listInput, bool sandboxOutput, int32_t library, bool newFrame,
                                   bool compilePending, bool keepAns, bool skipDefinitions, bool savePosition);

// ---------------------------------------------------------------------------
// Names

// The name of an opcode for messages and overload lookup, in buffer (32
// bytes, the rest filled with NULs; at most 32 characters, so a name of 32
// has no NUL): the name of the first row of the opcode-function table with
// that opcode, or for 300 + k the name of registered built-in k; with
// operatorForm, when that name is the function name of an operator row, the
// operator's token instead ("+" for plus). Unknown opcodes give an empty
// name.
void opcodeName(EngineContext* ctx, int32_t opcode, bool operatorForm, char* buffer);

// Enumeration for info. With operators: the token of operator row n (null
// from row 31 on). Otherwise the n-th callable name: the opcode-function
// names in their stored order (group "ORV"), then table by table in
// registration order the rows whose names start with a letter or '_'; the
// group is the name of the last group header ('@' or '!') of that table
// without its first character, "ORV" before any header. Null after the
// last. Group texts are NUL-terminated copies valid until the next call.
const char* nthBuiltinName(EngineContext* ctx, int32_t n, const char** group, bool operators);
