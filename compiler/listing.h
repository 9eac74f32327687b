// Development tools: listings and C-source dumps of compiled code, dumps of
// the engine's internal state, a copy of a variable block onto the value
// stack, and the start of a code block kept in the program's constant data.
//
// No row of the engine's tables reaches these bodies; a host or tool that
// wants them registers rows of its own. They read their arguments from the
// value stack as built-ins do, write to descriptor 1 through the stream layer
// and their error texts to descriptor 2. Every loop over instructions,
// functions or frames polls the break keys and stops with stHalted.
//
// End of a function's code (the C writers and the disassembler): while
// walking the instructions they keep the farthest target of the jump-like
// instructions met so far (jump, jumpiftrue, jumpiffalse, jumpifdiff, getfor,
// getcount, jumpor, jumpand; the C writers also makevec); the walk ends at a
// ret or retexpr at or beyond that target, after an abort word, or at the
// end of the memory the code lies in.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/frames.h"
#include "engine/opcodes.h"

// ---------------------------------------------------------------------------
// C-source dumps

// The function named by the text on top (popped) is looked up from the
// current frame's library, uncompiled and compiled again without line
// information, and written as "static ORVInstr const c_<name>[] = {" and the
// block's words as decimal numbers, 12 to a line, then "};". The block
// made for the dump is removed again afterwards, so that the function's next
// call compiles it with the options in force (line information). An unknown
// name writes nothing and answers 0; a name with a single colon answers 51. An
// extractfield instruction stops the dump with "Cannot dump field .<name>"
// on descriptor 2 and stUndefField. The text accessor's status (stWrongType for
// a value that is no text), the source reader's and the compiler's statuses
// are answered unchanged; a function whose source cannot be read again is
// left compiled as it was.
[[nodiscard]] int32_t dumpFunctionAsC(EngineContext* ctx);

// The same, compiled with wide string literals, written with the header
// words as numbers (12 to a line) and one line per instruction: the opcode as
// its RUX_op_ enumerator (a number when the opcode has no mnemonic), the
// operands as numbers (pushwstring characters 33..126 between apostrophes,
// stmtinfo's function id as -1). An opcode whose mnemonic begins with "-"
// stops the dump with "Cannot write code RUX_op_<mnemonic>" on descriptor 2
// and stNotSupported.
[[nodiscard]] int32_t dumpFunctionAsOpNames(EngineContext* ctx);

// "RUX_op_" + mnemonic + "," on descriptor 1.
[[nodiscard]] int32_t writeOpName(EngineContext* ctx, const char* mnemonic);

// ---------------------------------------------------------------------------
// Disassembler

// Lists a code block on descriptor 1. code null: the code at the current pc
// (0 and nothing written without one), listed without header. With
// withHeader the block starts with a CodeBlockHeader: its inputs, outputs
// and other variables are listed first, positions count from the block's
// start and variables are shown by name when the block has names. One line
// per instruction while the position is below limit (-1: up to the end of
// the function's code): the position in 5 columns, the first (at most 3)
// words in columns of 4, the instruction's text.
[[nodiscard]] int32_t disassembleFunction(EngineContext* ctx, const ORVInstr* code, int32_t limit, bool withHeader);

// Lists every function row (name null) or the one named (length < 0:
// NUL-terminated) as seen from the current frame's library: 'function "f"',
// then "<undefined>" for a row without code or its listing, and an empty
// line. stUndefFun (raised with the name) for an unknown name, stBadArg for a
// name with a single colon, stHalted when the break keys stop it.
[[nodiscard]] int32_t disassembleByName(EngineContext* ctx, const char* name, int32_t length);

// Built-in body: no input, every function; an inline function on top (popped)
// is listed from its own code block; otherwise the text on top (popped) names
// the function.
[[nodiscard]] int32_t disasm(EngineContext* ctx, int32_t nargin);

// label, then the value in decimal right-aligned in width columns (width at
// most 12; 0: no padding), on descriptor 1. A null label writes nothing
// before the number.
[[nodiscard]] int32_t printNumberField(EngineContext* ctx, const char* label, int64_t value, int32_t width);
// label, then x as formatDouble writes it with 'g' and 15 fraction digits,
// right-aligned in width columns (at most 12).
[[nodiscard]] int32_t printDoubleField(EngineContext* ctx, const char* label, double x, int32_t width);

// ---------------------------------------------------------------------------
// Dumps of the engine's state (descriptor 1)

// "Variable Data (* = used blocks)", then one line per heap block: its first
// payload cell (8 columns), ":  ", its payload cells (8 columns), and for a
// used block " * " and the name of the variable that owns it.
[[nodiscard]] int32_t dumpVariableHeap(EngineContext* ctx);

// The name (32 bytes, NUL-padded; not NUL-terminated when 32 long) of the
// variable whose slot holds heap block index, looking from the current frame
// towards the base workspace; its length in *length (optional). Null when no
// frame's slot holds it or the frame's names are unknown.
const char* variableOwnerName(EngineContext* ctx, int32_t heapIndex, int32_t* length);

// One line per NamePool entry, from the lowest upward: its (negative) offset
// in 6 columns, a space, the name.
[[nodiscard]] int32_t dumpNamePool(EngineContext* ctx);

// One line per frame from the current one to the base workspace: for a
// function frame [library "/"] [class "::"] name ";" line, else
// "(inline function)", "(base workspace)" or "(other frame)"; then
// " ret=" and " resume=" with the region names ("undef", "uft", "stack",
// "var", "static", "wrk", else "???"), " dbg=" the debug mode when not 0,
// " nvar=" the variable count and the names in parentheses, and " dbgtrace",
// " dbgstep" or " dbgstepin" for the modes 1 to 3.
[[nodiscard]] int32_t dumpFrames(EngineContext* ctx);

// "Base Workspace Variables", each variable's name with " (rows x columns)"
// or "(not defined)", and the number of free slots.
[[nodiscard]] int32_t dumpBaseWorkspace(EngineContext* ctx);

// The function table's geometry and one line per row (libraries with their
// use lists, globals and persistent variables, functions and methods).
[[nodiscard]] int32_t dumpFunctionTable(EngineContext* ctx);

// Pops a real scalar n, the payload index of a used heap block, and pushes a
// copy of the value it holds (for a global link, of the global's value).
// stBadArg when n does not name a used block of the heap's chain that
// holds a whole value (the chain is walked first, so no other memory is read);
// stStackOverflow or stDataOverflow without room; the scalar accessor's
// status for another value (the value then stays).
[[nodiscard]] int32_t pushVariableBlockCopy(EngineContext* ctx);

// The top value's descriptor ("type: ", "nr:   ", "nc:   " lines) and up to
// its first 32 data bytes in lower-case hexadecimal, 8 bytes to a line, "..."
// when there are more; then the value is popped. stIllegal with an empty stack.
[[nodiscard]] int32_t dumpTopValue(EngineContext* ctx);

// Starts a code block held in the program's constant data: a frame returning
// to the current pc (library 0, class 0) and pc at the block's first
// instruction in the static region; the virtual machine then runs it.
// stNotSupported without a block, or when the block does not lie at or after
// the static region's base (the base is set to the block when none is set yet);
// the frame push's failures (pc cleared).
[[nodiscard]] int32_t runPrecompiledCode(EngineContext* ctx, int32_t nargin, int32_t nargout,
                                         const CodeBlockHeader* code);

// Built-in bodies that only forward to dumpVariableHeap, dumpNamePool and
// dumpFrames.
[[nodiscard]] int32_t variableHeapBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
[[nodiscard]] int32_t namePoolBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
[[nodiscard]] int32_t framesBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
