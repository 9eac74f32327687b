// Listings and C-source dumps of compiled code, dumps of the engine's state.
#include "compiler/listing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "compiler/compile.h"
#include "engine/callname.h"
#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/format.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/heap.h"
#include "engine/namepool.h"
#include "engine/queries.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/vm.h"

namespace {

// Values above the current frame (on the whole stack without one).
int32_t valuesOnStack(EngineContext* ctx) { return ctx->frameIndex < 0 ? ctx->descUsed / 3 : frameValueCount(ctx); }

// Listings and dumps go to kOut; kErr carries just the reports of refuseInstruction, so redirected
// dump output is not mixed with them.
constexpr int32_t kOut = 1;
constexpr int32_t kErr = 2;

// console output; a failed write has nowhere to go (here and below)
void put(EngineContext* ctx, const char* text) { (void)streamWrite(ctx, kOut, text, -1); }
void putN(EngineContext* ctx, const char* text, int32_t n) {
  // put passes -1 as the length of a terminated text, so a zero or negative count is dropped here
  // instead of being handed to streamWrite.
  if (n > 0) (void)streamWrite(ctx, kOut, text, n);
}
void newline(EngineContext* ctx) { (void)streamNewline(ctx, kOut); }
// console output; a failed write has nowhere to go (here and below)
void putNumber(EngineContext* ctx, int64_t v) { (void)printNumberField(ctx, nullptr, v, 0); }

// Polls the break keys inside a buffered block: true (and the block closed)
// when the tool must stop with 221.
bool haltedInBlock(EngineContext* ctx) {
  // On a break the output already written stays as it is, so a stopped dump leaves its array
  // without the closing brace. Callers must return at once, because buffering has been switched
  // off under them.
  if (!pollInterrupt(ctx)) return false;
  (void)streamBuffering(ctx, kOut, 0);  // buffering is only a hint (here and below)
  return true;
}

// The name of function row index and a closing double quote.
void putFunctionNameQuoted(EngineContext* ctx, int32_t index) {
  // The callers write the opening quote. Both outputs start empty, so a row for which no text is
  // set still yields a closed pair of quotes.
  const char* t = nullptr;
  int32_t n = 0;
  functionNameText(ctx, index, &t, &n);
  putN(ctx, t, n);
  put(ctx, "\"");
}

// ---------------------------------------------------------------------------
// Names of function-table rows

// [library "/"] [class "::"] name of a function row on descriptor 1.
void putFunctionPath(EngineContext* ctx, int32_t index) {
  const FunctionTableEntry* e = functionEntry(ctx, index);
  if (!isFunctionEntry(e)) return;
  int32_t n = 0;
  // Library row 0 gets no prefix. A function f of class c in library mylib is written mylib/c::f,
  // and one without library or class just f.
  if (entryLibrary(e) != 0) {
    if (const char* t = entryNameText(ctx, entryLibrary(e), &n)) putN(ctx, t, n);
    put(ctx, "/");
  }
  if (const char* t = entryClassText(ctx, index, &n); t && n > 0) {
    putN(ctx, t, n);
    put(ctx, "::");
  }
  if (const char* t = entryNameText(ctx, index, &n)) putN(ctx, t, n);
}

// ---------------------------------------------------------------------------
// Walking code

bool isListingJump(int32_t op, bool withMakevec) {
  // These opcodes carry a displacement in their first operand that can carry the walk past a
  // return. RUX_op_donotjump is left out although instructionText shows a target for it, so it
  // does not extend the walk. The dumps ask for makevec to be counted, the disassembler does not.
  switch (op) {
    case RUX_op_jump:
    case RUX_op_jumpiftrue:
    case RUX_op_jumpiffalse:
    case RUX_op_jumpifdiff:
    case RUX_op_getfor:
    case RUX_op_getcount:
    case RUX_op_jumpor:
    case RUX_op_jumpand: return true;
    case RUX_op_makevec: return withMakevec;
    default: return false;
  }
}

// Tracks the end of a function's code while its instructions are walked.
struct EndRule {
  bool withMakevec;
  // The highest jump target met so far. A return in front of it is an early return with more code
  // behind it; a backward jump never lowers the value.
  int32_t farthest = 0;
  // Call with each instruction at word position p (relative to the same
  // origin as the targets); true when the walk ends after it.
  bool endsAfter(const ORVInstr* at, int32_t p) {
    const int32_t op = at[0];
    if (isListingJump(op, withMakevec)) {
      // The displacement counts from the word after the opcode and its operand. A jump at 10 with
      // operand 5 goes to 17: a ret at 14 does not end the walk, while a ret at 17 does, as the
      // position need only reach the farthest target.
      const int32_t target = p + 2 + at[1];
      farthest = std::max(farthest, target);
      return false;
    }
    // An abort ends the walk even when a jump seen before it leads further, unlike the two
    // returns.
    if (op == RUX_op_abort) return true;
    return (op == RUX_op_ret || op == RUX_op_retexpr) && p >= farthest;
  }
};

// The number of words from code to the end of the memory region it lies in
// (the code area, the data stack, the heap); a large number for code held
// elsewhere (the program's constant data). Keeps walks over damaged code
// inside the engine's block.
int64_t wordsAvailable(EngineContext* ctx, const ORVInstr* code) {
  // Answers the words left from code to the end of one region, or -1 when code lies outside it, so
  // that the regions can be tried in turn. A pointer 6 bytes before the end gives 3 words.
  const auto inside = [&](const void* base, int64_t bytes) -> int64_t {
    const auto* b = static_cast<const uint8_t*>(base);
    const auto* p = reinterpret_cast<const uint8_t*>(code);
    if (!b || p < b || p >= b + bytes) return -1;
    return (b + bytes - p) / 2;
  };
  // codeEnd counts two-byte words, while the data stack and the heap are counted in cells of 8
  // bytes, hence the different factors.
  int64_t n = inside(ctx->codeArea, 2 * int64_t(ctx->codeEnd));
  if (n >= 0) return n;
  n = inside(ctx->dataBase, 8 * int64_t(ctx->dataCapacity));
  if (n >= 0) return n;
  n = inside(ctx->heapBase, 8 * int64_t(ctx->heapCells));
  if (n >= 0) return n;
  // No region bounds this code, so just the end rule or the caller's limit stops the walk. The
  // number is small enough that positions below it still fit the int32_t casts in the walking
  // loops.
  return int64_t(1) << 30;
}

// ---------------------------------------------------------------------------
// C-source dumps

struct DumpTarget {
  // Stays -1 when the name fits no function; dumpFunction then ends without output and without an
  // error.
  int32_t row = -1;
  char name[128] = {};
};

// Reads and pops the name at depth 0 and finds its row. 0 with row -1 when
// not found.
int32_t findDumpTarget(EngineContext* ctx, DumpTarget* t) {
  if (valuesOnStack(ctx) < 1) return stIllegal;
  // A value that cannot be read into the buffer stays on the stack. Once the text is copied the
  // value is popped before the lookup, so a malformed or unknown name leaves the stack the same
  // way as a found one.
  int32_t st = getText(ctx, 0, t->name, int32_t(sizeof t->name), nullptr);
  if (st != stOk) return st;
  dropValues(ctx, 0, 1);
  const int32_t row = findQualifiedFunction(ctx, t->name, -1, currentLibrary(ctx));
  if (row == kMalformedFunctionName) return stBadArg;
  // The lookup may answer a negative row or one that is not a function, so the row is taken over
  // only after the entry itself has been checked.
  t->row = isFunctionEntry(functionEntry(ctx, row)) ? row : -1;
  return stOk;
}

// Uncompiles and compiles the row again with the options for the dump.
int32_t recompileForDump(EngineContext* ctx, int32_t row, bool wideStrings) {
  // Make sure the source can be read again before the compiled block goes.
  {
    // The free part of the descriptor stack serves as scratch space: descUsed is not raised, so
    // the text is discarded on return. Descriptor cells are four bytes wide, so 3000 free cells
    // give room for 12000 characters. A source too long for this space makes the dump fail here,
    // with the compiled block still in place.
    char* destination = reinterpret_cast<char*>(ctx->descBase + ctx->descUsed);
    const int32_t capacity = 4 * (ctx->descCapacity - ctx->descUsed);
    int32_t n = 0, line = 1;
    const int32_t st = getFunctionSource(ctx, row, destination, capacity, &n, &line);
    if (st != stOk) return st;
  }
  int32_t st = uncompileFunction(ctx, row);
  if (st != stOk) return st;
  // Both options live in the context and steer later compilations too, so they are put back
  // whether or not compileFunction succeeds. Returning between the change and the restore would
  // leave the session compiling without line information.
  const uint8_t savedLineInfo = ctx->emitLineInfo;
  const uint8_t savedWide = ctx->wideStringLiterals;
  ctx->emitLineInfo = 0;
  // The flag is only ever raised here; a session that already uses wide literals keeps them in a
  // numeric dump too. The op-name dump asks for them because writeInstructionLine can show the
  // characters of a wide string as C character literals.
  if (wideStrings) ctx->wideStringLiterals = 1;
  st = compileFunction(ctx, row, nullptr, 0, true, 1, false);
  ctx->emitLineInfo = savedLineInfo;
  ctx->wideStringLiterals = savedWide;
  return st;
}

// Opens the buffered block that writeDump must close on each way out: at its end, through
// haltedInBlock, or through refuseInstruction.
void writeDumpHead(EngineContext* ctx, const char* name) {
  (void)streamBuffering(ctx, kOut, 1);
  put(ctx, "static ORVInstr const c_");
  put(ctx, name);
  put(ctx, "[] = {");
}

// Refuses an instruction that the dump cannot write: for the op-name dump an
// opcode whose mnemonic begins with "-" (1000), for the numeric dump
// extractfield, whose field name has no number (38). The buffered block is
// closed and the reason written on descriptor 2. 0 for the others.
int32_t refuseInstruction(EngineContext* ctx, const ORVInstr* at, int64_t available, bool opNames) {
  const int32_t op = at[0];
  if (opNames) {
    // An opcode without a mnemonic is accepted, since writeInstructionLine falls back to its
    // number.
    const char* mnemonic = opcodeMnemonic(op);
    if (!mnemonic || mnemonic[0] != '-') return stOk;
    (void)streamBuffering(ctx, kOut, 0);
    (void)streamWrite(ctx, kErr, "Cannot write code RUX_op_",
                      -1);  // error report; a failed write has nowhere to go
    (void)streamWrite(ctx, kErr, mnemonic + 1, -1);
    (void)streamNewline(ctx, kErr);
    return stNotSupported;
  }
  if (op != RUX_op_extractfield) return stOk;
  (void)streamBuffering(ctx, kOut, 0);
  int32_t n = 0;
  // The operand is read only if the region still holds a word after the opcode; otherwise the
  // report names no field.
  const char* field = available > 1 ? pooledNameText(ctx, at[1], &n) : nullptr;
  (void)streamWrite(ctx, kErr, "Cannot dump field .", -1);  // error report; a failed write has nowhere to go
  if (field) (void)streamWrite(ctx, kErr, field, n);
  (void)streamNewline(ctx, kErr);
  // The refusal comes in the middle of the walk, so the array head and the instructions before
  // this one have already been written.
  return stUndefField;
}

// One instruction of the op-name dump on a line of its own: the opcode as
// its enumerator (a number without a mnemonic), then its operands.
void writeInstructionLine(EngineContext* ctx, const ORVInstr* at, int32_t len) {
  const int32_t op = at[0];
  if (const char* mnemonic = opcodeMnemonic(op)) {
    (void)writeOpName(ctx, mnemonic);
  } else {
    putNumber(ctx, op);
    put(ctx, ",");
  }
  // Each operand is followed by a comma, the last one included, which a C initializer list
  // permits.
  for (int32_t k = 1; k < len; ++k) {
    const int32_t w = at[k];
    // Operand 1 of a wide string is its length and stays a number; the characters start at operand
    // 2. Codes 33 to 126 become literals, others such as the space stay numbers, so the text A,
    // space, B is written 3,'A',32,'B',.
    if (op == RUX_op_pushwstring && k >= 2 && w >= 33 && w <= 126) {
      // An apostrophe or a backslash is escaped so that the text stays C.
      if (w == '\'' || w == '\\') {
        const char quoted[5] = {'\'', '\\', char(w), '\'', 0};
        put(ctx, quoted);
      } else {
        const char quoted[4] = {'\'', char(w), '\'', 0};
        put(ctx, quoted);
      }
    } else if (op == RUX_op_stmtinfo && k == 1) {
      // The operand is a row of the function table of this session and would mean nothing
      // elsewhere. -1 stands for no function, which instructionText shows as (none).
      put(ctx, "-1");
    } else {
      putNumber(ctx, w);
    }
    put(ctx, ",");
  }
  newline(ctx);
}

int32_t writeDump(EngineContext* ctx, const DumpTarget& t, bool opNames) {
  // A row without a compiled block yields no output and counts as success, so nothing has been
  // opened yet that would need closing.
  const CodeBlockHeader* h = functionCodeBlock(ctx, t.row);
  if (!h) return stOk;
  const auto* words = reinterpret_cast<const ORVInstr*>(h);
  const int64_t available = wordsAvailable(ctx, words);
  // The header goes into the array as plain words ahead of the instructions, because a block is
  // used through its CodeBlockHeader, as in runPrecompiledCode. The bound keeps a damaged header
  // size from leading past the region.
  const int32_t headerWords = int32_t(std::min<int64_t>(codeBlockHeaderWords(h), available));

  writeDumpHead(ctx, t.name);
  // The numeric dump: a comma before every number but the first, a line
  // break before every 12th. The op-name dump: the header words 12 to a
  // line, then a line per instruction.
  int64_t count = 0;
  // The comma goes before the number so that none follows the last one. Since 0 is also a multiple
  // of 12, the first number starts a new line after the opening brace, and the 13th gets its comma
  // on the old line and then the next break.
  auto number = [&](int32_t w) {
    if (count > 0) put(ctx, ",");
    if (count % 12 == 0) newline(ctx);
    putNumber(ctx, w);
    ++count;
  };
  if (opNames) newline(ctx);
  for (int32_t i = 0; i < headerWords; ++i) {
    if (!opNames) {
      number(words[i]);
      continue;
    }
    putNumber(ctx, words[i]);
    put(ctx, ",");
    if ((i + 1) % 12 == 0 || i + 1 == headerWords) newline(ctx);
  }
  EndRule end{true};
  for (int64_t p = headerWords; p < available;) {
    if (haltedInBlock(ctx)) return stHalted;
    const ORVInstr* at = words + p;
    const int32_t st = refuseInstruction(ctx, at, available - p, opNames);
    if (st != stOk) return st;
    // A length of 0 or less is taken as 1 so that the walk always moves on, and a length beyond
    // the region is cut to what is left of it.
    const int32_t len = int32_t(std::min<int64_t>(std::max(instructionLength(at), 1), available - p));
    if (opNames) {
      writeInstructionLine(ctx, at, len);
    } else {
      for (int32_t k = 0; k < len; ++k) number(at[k]);
    }
    // Positions are counted from the first instruction, not from the header. Any origin works, as
    // long as it stays the same during one walk, because jump targets are relative. The test is
    // made before p moves on, since it needs the position of this instruction.
    const bool done = end.endsAfter(at, int32_t(p - headerWords));
    p += len;
    if (done) break;
  }
  newline(ctx);
  put(ctx, "};");
  newline(ctx);
  (void)streamBuffering(ctx, kOut, 0);
  return stOk;
}

// Finds the row, compiles it anew with the dump's options, writes it and throws that block away
// again. An unknown name returns early with success. The answer is that of the writing; the result
// of the final uncompile is not passed on.
int32_t dumpFunction(EngineContext* ctx, bool opNames) {
  DumpTarget t;
  int32_t st = findDumpTarget(ctx, &t);
  if (st != stOk || t.row < 0) return st;
  st = recompileForDump(ctx, t.row, opNames);
  if (st != stOk) return st;
  st = writeDump(ctx, t, opNames);
  // The block compiled for the dump lacks line information; the next call
  // compiles the function again with the options in force.
  // refused while the code runs: the dump's block then stays, and it is correct code
  (void)uncompileFunction(ctx, t.row);
  return st;
}

// ---------------------------------------------------------------------------
// Disassembler

struct Listing {
  // Shared settings of one listing. When names is set, header must be set too, because putVariable
  // reads the number of variables from the header to bound the index.
  EngineContext* ctx;
  const CodeBlockHeader* header;  // null: no header shown
  const char* names;              // variable names; null when not shown
};

void putVariable(const Listing& l, int32_t index) {
  if (l.names && index >= 0 && index < l.header->nvars) {
    // Names lie back to back in fields of kSlotNameBytes, and one that fills its field has no
    // terminator, hence strnlen. Without names, or with an index outside the table, the number is
    // shown instead.
    const char* n = l.names + kSlotNameBytes * int64_t(index);
    putN(l.ctx, n, int32_t(strnlen(n, kSlotNameBytes)));
  } else {
    putNumber(l.ctx, index);
  }
}

void putPooledName(EngineContext* ctx, int32_t offset) {
  int32_t n = 0;
  if (const char* t = pooledNameText(ctx, offset, &n)) putN(ctx, t, n);
}

// Texts of the disassembler by opcode.
struct OpText {
  int16_t op;
  const char* text;
};

template <size_t N>
const char* textFor(const OpText (&table)[N], int32_t op) {
  // A plain search, adequate for a listing. Null means that the opcode is not of this group, and
  // instructionText then tries the next one.
  for (const OpText& r : table)
    if (r.op == op) return r.text;
  return nullptr;
}

// The text of one instruction at word position p (targets are absolute
// positions in the same numbering).
void instructionText(const Listing& l, const ORVInstr* at, int32_t p, int32_t len) {
  // The groups are tried one after another and the first that knows the opcode writes the text and
  // returns. What no group knows falls through to the language name, then the built-in tables and
  // at last UNKNOWN, so a new opcode needs an entry here only if its operands are to be shown.
  EngineContext* ctx = l.ctx;
  const int32_t op = at[0];
  // An instruction cut off at the end of its region has fewer words than its opcode calls for;
  // operands beyond len read as 0 instead of from foreign memory.
  auto operand = [&](int32_t k) -> int32_t { return k < len ? at[k] : 0; };
  auto field = [&](const char* label, int32_t k) { (void)printNumberField(ctx, label, operand(k), 0); };

  switch (op) {
    // Texts only.
    case 0: put(ctx, "nop"); return;
    case 1: put(ctx, "push 0"); return;
    case 2: put(ctx, "push 1"); return;
    case 3: put(ctx, "push j"); return;
    case 4: put(ctx, "push pi"); return;
    case 33: put(ctx, "push void"); return;
    case 36: put(ctx, "pop"); return;
    case 39: put(ctx, "show"); return;
    case 52: put(ctx, "fclose"); return;
    case 58: put(ctx, "push []"); return;
    case 59: put(ctx, "horzcat"); return;
    case 60: put(ctx, "vertcat"); return;
    case 63: put(ctx, "add to list"); return;
    case 86: put(ctx, "subsref"); return;
    case 88: put(ctx, "subsasgn"); return;
    case 96: put(ctx, "extract ind field"); return;
    case 105: put(ctx, "get var from ref"); return;
    case 107: put(ctx, "set var from ref"); return;
    case 112: put(ctx, "var2struct"); return;
    case 282: put(ctx, "discardcount"); return;
    case 288: put(ctx, "return"); return;
    case 289: put(ctx, "return from expr"); return;
    case 299: put(ctx, "abort"); return;
    default: break;
  }

  // Text and the first operand.
  static const OpText kOneOperand[] = {
      {5, "inf nargin="},
      {6, "nan nargin="},
      {7, "realmin nargin="},
      {8, "realmax nargin="},
      {9, "eps nargin="},
      {10, "push true nargin="},
      {11, "push false nargin="},
      {12, "push real int "},
      {13, "push int imag "},
      {40, "format nargin="},
      {41, "sprintf nargin="},
      {43, "fprintf nargout="},
      {45, "fgetl nargin="},
      {46, "fgets nargin="},
      {49, "fwrite nargin="},
      {50, "swrite nargin="},
      {51, "bwrite nargin="},
      {55, "fseek nargin="},
      {61, "size1n nargin="},
      {62, "makelist nargin="},
      {64, "prependtolist nargin="},
      {65, "join nargin="},
      {66, "cell nargin="},
      {70, "reshape"},
      {74, "zeros nargin="},
      {75, "ones nargin="},
      {76, "eye nargin="},
      {77, "rand nargin="},
      {78, "randn nargin="},
      {80, "colon nargin="},
      {81, "sub2ind nargin="},
      {82, "ind2sub nargout="},
      {84, "clear nargin="},
      {98, "extract array element #ind="},
      {109, "nargin nargin="},
      {110, "nargout nargin="},
      {127, "rot90 nargin="},
      {168, "sum nargin="},
      {169, "prod nargin="},
      {170, "mean nargin="},
      {172, "cumsum nargin="},
      {173, "cumprod nargin="},
      {174, "diag nargin="},
      {177, "repmat nargin="},
      {179, "diff nargin="},
      {183, "char nargin="},
      {204, "strcmp nargin="},
      {205, "strcmpi nargin="},
      {207, "strmatch nargin="},
      {220, "conv nargin="},
      {221, "conv2 nargin="},
      {222, "deconv nargout="},
      {240, "any nargin="},
      {241, "all nargin="},
      {244, "find nargout="},
      {251, "exist nargin="},
      {268, "eval nargout="},
      {271, "inline nargin="},
      {281, "makevec nargin="},
      {287, "applyin nargout="},
      {290, "error nargin="},
      {291, "warning nargin="},
  };
  if (const char* text = textFor(kOneOperand, op)) {
    field(text, 1);
    return;
  }

  // Text, first operand, second text, second operand.
  static const struct {
    int16_t op;
    const char* first;
    const char* second;
  } kTwoOperands[] = {
      {37, "pickn nargin=", " nargout="},
      {38, "pickn n=", " k="},
      {42, "fprintf nargin=", " nargout="},
      {44, "fscanf nargin=", " nargout="},
      {47, "fread nargin=", " nargout="},
      {48, "sread nargin=", " nargout="},
      {53, "redirect nargin=", " nargout="},
      {68, "size nargin=", " nargout="},
      {97, "extract matrix #ind=", " everyFlags="},
      {106, "get var ind from ref #ind=", " everyFlags="},
      {108, "set var ind from ref #ind=", " everyFlags="},
      {111, "deal nargin=", " nargout="},
      {128, "sort nargin=", " nargout="},
      {223, "filter nargin=", " nargout="},
      {242, "min nargin=", " nargout="},
      {243, "max nargin=", " nargout="},
      {269, "feval nargin=", " nargout="},
  };
  for (const auto& r : kTwoOperands) {
    if (r.op == op) {
      field(r.first, 1);
      field(r.second, 2);
      return;
    }
  }

  switch (op) {
    case RUX_op_setcatch: {
      // This instruction has two operands, so its offset counts from p + 3, not p + 2 as for the
      // jumps: at position 20 an offset of 7 shows 30. An offset below 1 is shown as address 0 and
      // not as a position.
      const int32_t offset = operand(1);
      (void)printNumberField(ctx, "set catch address ", offset < 1 ? 0 : p + 3 + offset, 0);
      field(" keep=", 2);
      return;
    }
    // The third operand is printed between the first two, in the order of a range expression:
    // operands 1, 10, 2 give push 1:2:10.
    case RUX_op_pushintrange:
      field("push ", 1);
      field(":", 3);
      field(":", 2);
      return;
    case RUX_op_getexprbeg:
    case RUX_op_getexprend:
      field(op == RUX_op_getexprbeg ? "first index of expr " : "last index of expr ", 1);
      field(" ", 2);
      field("/", 3);
      return;
    default: break;
  }

  // Literal values.
  const OpcodePropertyRow* row = opcodeProperties(op);
  static const OpText kLiterals[] = {
      {14, "push real "},   {15, "push imag "},   {16, "push single real "}, {17, "push single imag "},
      {18, "push int8 "},   {19, "push int16 "},  {20, "push int32 "},       {21, "push uint8 "},
      {22, "push uint16 "}, {23, "push uint32 "}, {26, "push int64 "},       {27, "push uint64 "},
  };
  if (const char* text = textFor(kLiterals, op)) {
    // A double fills four words behind the opcode, so it is read only when five are there. The
    // remaining literals of this table have their value in the first operand.
    const double x = row && row->operandKind == opkDouble && len >= 5 ? readDoubleOperand(at + 1)
                                                                      : double(operand(1));
    (void)printDoubleField(ctx, text, x, 0);
    return;
  }
  switch (op) {
    case RUX_op_pushint32lit:
      (void)printNumberField(ctx, "push int32l ", len >= 3 ? readInt32Operand(at + 1) : 0, 0);
      return;
    // The two operand words are read as a signed number and then taken as unsigned before
    // widening; stored bits of all ones thus show 4294967295 and not -1.
    case RUX_op_pushuint32lit:
      (void)printNumberField(ctx, "push uint32l ", len >= 3 ? int64_t(uint32_t(readInt32Operand(at + 1))) : 0, 0);
      return;
    case RUX_op_pushint64lit:
      (void)printNumberField(ctx, "push int64l ", len >= 5 ? readInt64Operand(at + 1) : 0, 0);
      return;
    case RUX_op_pushuint64lit: {
      // The whole unsigned value, also beyond the int64 range.
      char buf[24];
      // printNumberField takes a signed value and would show the upper half of the range as
      // negative, so the digits are made here.
      const uint64_t v = len >= 5 ? uint64_t(readInt64Operand(at + 1)) : 0;
      std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
      put(ctx, "push uint64l ");
      put(ctx, buf);
      return;
    }
    default: break;
  }

  // Strings.
  switch (op) {
    case RUX_op_pushstring:
    case RUX_op_dispstring: {
      put(ctx, op == RUX_op_pushstring ? "push '" : "disp '");
      // The byte count comes from the code and is limited to what the instruction holds: two words
      // are opcode and count, the others two bytes each. With len 5 at most 6 bytes are printed,
      // and a negative count prints none.
      const int32_t n = std::clamp<int32_t>(operand(1), 0, 2 * std::max(len - 2, 0));
      putN(ctx, text8Bytes(at + 1), n);
      put(ctx, "'");
      return;
    }
    case RUX_op_pushwstring:
    case RUX_op_dispwstring:
      (void)printNumberField(ctx, op == RUX_op_pushwstring ? "push wstr (len=" : "disp wstr (len=", operand(1), 12);
      put(ctx, ")");
      return;
    default: break;
  }

  // Variables.
  static const OpText kVariables[] = {
      {85, "push *"}, {87, "set *"}, {89, "show *"},    {90, "set and show *"},      {91, "show with var name *"},
      {92, "inc *"},  {93, "dec *"}, {94, "clearop *"}, {103, "push var ref get *"}, {104, "push var ref set *"},
  };
  if (const char* text = textFor(kVariables, op)) {
    put(ctx, text);
    putVariable(l, operand(1));
    return;
  }
  if (op == RUX_op_global) {
    put(ctx, "global *");
    putVariable(l, operand(1));
    put(ctx, operand(2) != 0 ? " persistent" : " global");
    return;
  }
  if (op == RUX_op_extractfield) {
    put(ctx, "extract field name .");
    putPooledName(ctx, operand(1));
    return;
  }

  // Jumps, with the target as an absolute position.
  static const OpText kJumps[] = {
      {274, "jump "},      {275, "jump if true "}, {276, "jump if false "},
      {277, "donotjump "}, {278, "jump if diff "}, {279, "get for "},
      {280, "get count "}, {283, "jump or "},      {284, "jump and "},
  };
  // The target uses the numbering of the position column, so a reader can look it up directly: a
  // jump listed at 30 with operand 4 shows 36.
  if (const char* text = textFor(kJumps, op)) {
    (void)printNumberField(ctx, text, p + 2 + operand(1), 0);
    if (op == RUX_op_donotjump) put(ctx, " (nop)");
    return;
  }

  if (op == RUX_op_call) {
    put(ctx, "call \"");
    const int32_t fn = operand(1);
    const FunctionTableEntry* e = functionEntry(ctx, fn);
    if (isFunctionEntry(e)) {
      int32_t n = 0;
      const char* lib = entryNameText(ctx, entryLibrary(e), &n);
      // The library is named only when its name starts with a letter or an underscore, which
      // leaves out names with a special first character. The cast is needed because isalpha is
      // undefined for negative char values.
      if (lib && n > 0 && (std::isalpha(static_cast<unsigned char>(lib[0])) || lib[0] == '_')) {
        putN(ctx, lib, n);
        put(ctx, ":");
      }
    }
    putFunctionNameQuoted(ctx, fn);
    field(" nargin=", 2);
    field(" nargout=", 3);
    return;
  }
  if (op == RUX_op_stmtinfo) {
    put(ctx, "stmt fn=\"");
    const int32_t fn = operand(1);
    if (fn < 0) {
      put(ctx, "(none)");
    } else {
      char name[101];
      qualifiedFunctionName(ctx, fn, name, int32_t(sizeof name), nullptr);
      put(ctx, name);
    }
    put(ctx, "\"");
    field(" line=", 2);
    return;
  }

  if (op >= 0 && op < kOpcodeCount) {
    char name[33] = {};
    opcodeName(ctx, op, false, name);
    // No language name was filled in, so the mnemonic is used, without its leading dash if it has
    // one. If that is missing too, the text stays empty for opcodes other than the two named here.
    if (name[0] == 0) {
      // Opcodes without a language function (getexprrow, getexprcol ...)
      // are shown by their mnemonic.
      if (const char* m = opcodeMnemonic(op)) std::snprintf(name, sizeof name, "%s", m[0] == '-' ? m + 1 : m);
      else if (op == RUX_op_getexprrow) std::snprintf(name, sizeof name, "getexprrow");
      else if (op == RUX_op_getexprcol) std::snprintf(name, sizeof name, "getexprcol");
    }
    put(ctx, name);
    return;
  }
  // Opcodes from kFirstBuiltinOpcode upward index the built-in tables, so the third one above it
  // is entry 3. An index without an entry falls through to UNKNOWN.
  if (op >= kFirstBuiltinOpcode) {
    if (const BuiltinEntry* b = builtinEntryAt(ctx, op - kFirstBuiltinOpcode)) {
      putN(ctx, b->name, int32_t(strnlen(b->name, sizeof b->name)));
      field(" nargin=", 1);
      field(" nargout=", 2);
      return;
    }
  }
  (void)printNumberField(ctx, "UNKNOWN (", op, 0);
  put(ctx, ")");
}

void putVariableLine(const Listing& l, int32_t index) {
  (void)printNumberField(l.ctx, nullptr, index, 4);
  // Without names putVariable would print the index a second time, so it is skipped.
  if (l.names) {
    put(l.ctx, "  ");
    putVariable(l, index);
  }
  newline(l.ctx);
}

void listHeader(const Listing& l) {
  EngineContext* ctx = l.ctx;
  const CodeBlockHeader* h = l.header;
  const int16_t* inputs = codeBlockInputs(h);
  put(ctx, "Input arguments: ");
  if (h->nin <= 0) put(ctx, "none");
  newline(ctx);
  // Starts at -1 so that a function without inputs has its other variables begin right after the
  // outputs.
  int32_t highestInput = -1;
  for (int32_t i = 0; i < h->nin; ++i) {
    putVariableLine(l, inputs[i]);
    highestInput = std::max<int32_t>(highestInput, inputs[i]);
  }
  put(ctx, "Output arguments: ");
  if (h->nout <= 0) put(ctx, "none");
  newline(ctx);
  for (int32_t i = 0; i < h->nout; ++i) putVariableLine(l, i);
  put(ctx, "Other variables: ");
  // Outputs take the first slots, inputs the slots listed in the header, and the rest follow both.
  // With one output, inputs in slots 1 and 2 and five variables, the others are 3 and 4. A
  // variable that is input and output at once is listed under both headings.
  const int32_t first = std::max<int32_t>(h->nout, highestInput + 1);
  if (first >= h->nvars) put(ctx, "none");
  newline(ctx);
  for (int32_t i = first; i < h->nvars; ++i) putVariableLine(l, i);
  newline(ctx);
}

// The code block inside an inline function value at depth; null otherwise.
const ORVInstr* inlineCodeAt(EngineContext* ctx, int32_t depth) {
  const CodeBlockHeader* h = inlineFunctionHeaderAt(ctx, depth);
  return reinterpret_cast<const ORVInstr*>(h);
}

}  // namespace

// ---------------------------------------------------------------------------

int32_t printNumberField(EngineContext* ctx, const char* label, int64_t value, int32_t width) {
  if (label) (void)streamWrite(ctx, kOut, label, -1);
  char buf[40];
  // The width is a minimum: longer numbers are printed whole and shift the columns after them. The
  // buffer holds the 20 characters of the smallest int64_t. The answer is the status of writing
  // the number; a failure with the label is not reported.
  const int w = std::clamp(width, 0, 12);
  std::snprintf(buf, sizeof buf, "%*lld", w, static_cast<long long>(value));
  return streamWrite(ctx, kOut, buf, -1);
}

int32_t printDoubleField(EngineContext* ctx, const char* label, double x, int32_t width) {
  if (label) (void)streamWrite(ctx, kOut, label, -1);
  char buf[64];
  int32_t pos = 0;
  formatDouble(buf, &pos, x, 15, 'g', std::clamp(width, 0, 12), 0, 0, 0, 0, 0, 0, int32_t(sizeof buf));
  return streamWrite(ctx, kOut, buf, pos);
}

int32_t writeOpName(EngineContext* ctx, const char* mnemonic) {
  put(ctx, "RUX_op_");
  if (mnemonic) put(ctx, mnemonic);
  return streamWrite(ctx, kOut, ",", 1);
}

int32_t dumpFunctionAsC(EngineContext* ctx) { return dumpFunction(ctx, false); }

int32_t dumpFunctionAsOpNames(EngineContext* ctx) { return dumpFunction(ctx, true); }

int32_t disassembleFunction(EngineContext* ctx, const ORVInstr* code, int32_t limit, bool withHeader) {
  // Null stands for the current code position. That may lie in the middle of a block, so no header
  // can be read there, whatever the caller asked for. With no current code there is nothing to
  // list, which is not an error.
  if (!code) {
    code = codePositionToPointer(ctx);
    withHeader = false;
    if (!code) return stOk;
  }
  const int64_t available = wordsAvailable(ctx, code);
  Listing l{ctx, nullptr, nullptr};
  int32_t start = 0;
  (void)streamBuffering(ctx, kOut, 1);
  if (withHeader) {
    l.header = reinterpret_cast<const CodeBlockHeader*>(code);
    // The test for four words comes first and guards the others, which read the header itself.
    // Negative counts are refused before listHeader uses them.
    if (available < 4 || codeBlockHeaderWords(l.header) > available || l.header->nin < 0 || l.header->nvars < 0) {
      (void)streamBuffering(ctx, kOut, 0);
      return stIllegal;  // no header fits where the code lies
    }
    l.names = codeBlockNames(l.header);
    // Listing starts behind the header, but positions still count from the start of the block, so
    // the first instruction has the header's size as its number.
    start = codeBlockHeaderWords(l.header);
    listHeader(l);
  }
  EndRule end{false};
  // The limit counts words from code. An instruction that starts below it is shown whole, even if
  // it reaches beyond.
  for (int64_t p = start; p < available && (limit < 0 || p < limit);) {
    if (haltedInBlock(ctx)) return stHalted;
    const ORVInstr* at = code + p;
    const int32_t len = int32_t(std::min<int64_t>(std::max(instructionLength(at), 1), available - p));
    (void)printNumberField(ctx, nullptr, p, 5);
    put(ctx, "  ");
    // Up to three raw words are shown, and missing columns, including a fourth, are filled with
    // blanks of the same width of five, so that the texts line up. Longer instructions such as
    // strings show just their first words here.
    const int32_t shown = std::min(len, 3);
    for (int32_t k = 0; k < shown; ++k) (void)printNumberField(ctx, k == 0 ? " " : ",", at[k], 4);
    for (int32_t k = shown; k < 4; ++k) put(ctx, "     ");
    instructionText(l, at, int32_t(p), len);
    newline(ctx);
    // With a limit given, the end rule is not consulted and the listing runs on past a final
    // return.
    const bool done = limit < 0 && end.endsAfter(at, int32_t(p));
    p += len;
    if (done) break;
  }
  (void)streamBuffering(ctx, kOut, 0);
  return stOk;
}

int32_t disassembleByName(EngineContext* ctx, const char* name, int32_t length) {
  // Stays -1 when no name is given, and the loop below then lists each function row.
  int32_t only = -1;
  if (name) {
    if (length < 0) length = int32_t(std::strlen(name));
    only = findQualifiedFunction(ctx, name, length, currentLibrary(ctx));
    if (only == kMalformedFunctionName) return stBadArg;
    if (!isFunctionEntry(functionEntry(ctx, only))) {
      // The name may be given by length and without a terminator, so the error text is a copy, cut
      // at 64 characters; the zeroed buffer supplies the terminator.
      char text[65] = {};
      std::memcpy(text, name, size_t(std::min<int32_t>(length, 64)));
      return raiseError(ctx, stUndefFun, -1, 0, -1, text);
    }
  }
  for (int32_t row = 0; row < ctx->functionCount; ++row) {
    if (only >= 0 && row != only) continue;
    const FunctionTableEntry* e = functionEntry(ctx, row);
    if (!isFunctionEntry(e)) continue;
    put(ctx, "function \"");
    putFunctionNameQuoted(ctx, row);
    newline(ctx);
    const CodeBlockHeader* h = functionCodeBlock(ctx, row);
    if (!h) {
      put(ctx, "<undefined>");
      newline(ctx);
    } else {
      const int32_t st = disassembleFunction(ctx, reinterpret_cast<const ORVInstr*>(h), -1, true);
      if (st != stOk) return st;
    }
    newline(ctx);
    // disassembleFunction polls only while it walks instructions, so a long run of undefined
    // functions could not be stopped without this.
    if (pollInterrupt(ctx)) return stHalted;
  }
  return stOk;
}

int32_t disasm(EngineContext* ctx, int32_t nargin) {
  if (nargin <= 0) return disassembleByName(ctx, nullptr, 0);
  if (valuesOnStack(ctx) < 1) return stIllegal;
  if (const ORVInstr* code = inlineCodeAt(ctx, 0)) {
    // Listed in place, then popped (nothing is pushed meanwhile).
    const int32_t st = disassembleFunction(ctx, code, -1, true);
    dropValues(ctx, 0, 1);
    return st;
  }
  char name[128];
  // The text is copied before the value is popped, so the lookup and the listing do not depend on
  // stack space that may be used again. If it cannot be read, the value stays on the stack.
  int32_t st = getText(ctx, 0, name, int32_t(sizeof name), nullptr);
  if (st != stOk) return st;
  dropValues(ctx, 0, 1);
  return disassembleByName(ctx, name, -1);
}

// ---------------------------------------------------------------------------
// Dumps of the engine's state

namespace {

// Indexed by the region kind of a code position. regionName checks against the last index, 6,
// which must change together with this table.
const char* kRegionNames[] = {"undef", "uft", "???", "stack", "var", "static", "wrk"};
const char* regionName(int32_t kind) { return kind >= 0 && kind <= 6 ? kRegionNames[kind] : "???"; }

// Rows and columns of the value held in heap block `block` (a variable block).
bool blockValueSize(EngineContext* ctx, int32_t block, int64_t* rows, int64_t* cols) {
  const int32_t valueBlock = variableValueBlock(ctx, block);
  if (valueBlock <= 0) return false;
  // A value block starts with two cells holding the flags and two size words; the data follows
  // from the third cell on. What the size words mean depends on the flags, which is why the kinds
  // are told apart below.
  const auto* w = reinterpret_cast<const int32_t*>(heapBlock(ctx, valueBlock));
  const int32_t flags = w[0];
  const uint64_t* data = heapBlock(ctx, valueBlock) + 2;
  *rows = 1;
  *cols = 1;
  // A void value answers false, like a variable without a value, and dumpBaseWorkspace shows both
  // as not defined.
  if (flags & vfVoid) return false;
  if ((flags & vfKindMask) == 0) {
    *rows = w[1];
    *cols = w[2];
    return true;
  }
  if ((flags & vfTyped) && (w[2] == bkNumericArray || w[2] == bkCharArray || w[2] == bkLogicalArray) && w[1] > 0) {
    const ArrayView a{reinterpret_cast<const uint32_t*>(data)};
    // The dimensions after the first are multiplied into the column count, so a 2 by 3 by 4 array
    // is shown as 2x12. A dimension count out of range leaves 1x1.
    if (a.ndims() >= 2 && a.ndims() <= kMaxDims) {
      *rows = a.dim(0);
      int64_t c = 1;
      for (int32_t i = 1; i < a.ndims(); ++i) c *= a.dim(i);
      *cols = c;
    }
    return true;
  }
  if (flags & vfList) {
    // Elements back to back, each a record of two units and its data; a cell
    // array's element 0 holds its dimensions.
    int64_t n = 0, at = 0;
    const int64_t units = w[1];
    // Needs the whole two-unit record inside the list before it is read. The step is the record
    // plus its data; a negative data size ends the count, as the next record could not be found. A
    // plain list of three elements gives 1x3, an empty one 0x0.
    while (at + 2 <= units) {
      const auto* r = reinterpret_cast<const ElementRecord*>(data + at);
      // The size record counts only as the first element of a cell array. Its second dimension
      // tells how many sizes it holds, and these are folded into rows and columns as for other
      // arrays.
      if (n == 0 && w[2] == lkCellArray && r->flags == vfTyped) {
        const ArrayView dims{reinterpret_cast<const uint32_t*>(data + at + 2)};
        const int32_t nd = int32_t(dims.dim(1));
        const auto* d = reinterpret_cast<const int32_t*>(dims.elements());
        if (nd >= 2 && nd <= kMaxDims) {
          *rows = d[0];
          int64_t c = 1;
          for (int32_t i = 1; i < nd; ++i) c *= d[i];
          *cols = c;
          return true;
        }
      }
      const int64_t u = valueUnits(r->flags, r->w1, r->w2);
      if (u < 0) break;
      at += 2 + u;
      ++n;
    }
    *rows = n > 0 ? 1 : 0;
    *cols = n;
    return true;
  }
  // Kinds not handled above keep the 1x1 set at the start.
  return true;
}

}  // namespace

const char* variableOwnerName(EngineContext* ctx, int32_t heapIndex, int32_t* length) {
  // The length is cleared first, so it is valid on the returns without a name as well.
  if (length) *length = 0;
  if (heapIndex <= 0) return nullptr;
  // Frames are searched from the current one outward and the first slot holding this block
  // decides. The search ends after the base workspace frame.
  for (int32_t index = ctx->frameIndex; index >= 0; index = previousFrameIndex(ctx, index)) {
    FrameRecord* f = frameAt(ctx, index);
    // A frame may have fewer slots than its variable count claims, or a negative count, so the
    // smaller of the two bounds the loop and negative counts search nothing.
    const int32_t slots = std::min(frameSlotCount(f), std::max(f->variableCount, 0));
    const int32_t* s = frameSlots(f);
    for (int32_t i = 0; i < slots; ++i) {
      if (s[i] != heapIndex) continue;
      const char* name = frameVariableName(ctx, f, i);
      if (name && length) *length = int32_t(strnlen(name, kSlotNameBytes));
      return name;
    }
    if (isBaseWorkspaceFrame(f)) break;
  }
  return nullptr;
}

int32_t dumpVariableHeap(EngineContext* ctx) {
  put(ctx, "Variable Data (* = used blocks)");
  int64_t d = 0;
  while (d < ctx->heapCells) {
    // The heap is a chain of blocks, each a header cell and then its payload; a positive header is
    // the size of a used block, a negative one that of a free block. A header of 4 in cell 0 means
    // a used block with index 1 and the next header in cell 5.
    const int32_t h = *heapHeaderAt(ctx, int32_t(d));
    const int64_t size = h > 0 ? h : -int64_t(h);
    // A size that leads beyond the heap means the chain cannot be followed further, so the dump
    // stops there instead of reading outside.
    if (d + 1 + size > ctx->heapCells) break;
    newline(ctx);
    (void)printNumberField(ctx, nullptr, d + 1, 8);
    (void)printNumberField(ctx, ":  ", size, 8);
    if (h > 0) {
      put(ctx, " * ");
      int32_t n = 0;
      if (const char* name = variableOwnerName(ctx, int32_t(d + 1), &n)) putN(ctx, name, n);
    }
    d += 1 + size;
  }
  newline(ctx);
  return stOk;
}

int32_t dumpNamePool(EngineContext* ctx) {
  const uint8_t* end = namePoolEnd(ctx);
  // Offsets are negative and count from the end of the pool, so the walk runs from the fill mark
  // up to 0. A record is a length byte and its text: at -9 with length 3 the text is at -8 to -6
  // and the next record at -5.
  for (int32_t offset = ctx->namePoolFill; offset < 0;) {
    const int32_t n = end[offset];
    (void)printNumberField(ctx, nullptr, offset, 6);
    put(ctx, " ");
    // At offset -9 at most 8 bytes remain before the end of the pool, so a damaged length cannot
    // print beyond it; the step that follows then ends the loop.
    putN(ctx, reinterpret_cast<const char*>(end + offset + 1), std::min(n, -offset - 1));
    newline(ctx);
    offset += 1 + n;
  }
  return stOk;
}

int32_t dumpFrames(EngineContext* ctx) {
  for (int32_t index = ctx->frameIndex; index >= 0; index = previousFrameIndex(ctx, index)) {
    if (pollInterrupt(ctx)) return stHalted;
    FrameRecord* f = frameAt(ctx, index);
    const int32_t fn = f->functionId;
    if (isFunctionEntry(functionEntry(ctx, fn))) {
      putFunctionPath(ctx, fn);
      put(ctx, ";");
      (void)streamWriteNumber(ctx, kOut, f->line);
    } else if (fn == -2) {
      put(ctx, "(inline function)");
    } else if (isBaseWorkspaceFrame(f)) {
      put(ctx, "(base workspace)");
    } else {
      put(ctx, "(other frame)");
    }
    put(ctx, " ret=");
    put(ctx, regionName(f->returnKind));
    put(ctx, " resume=");
    put(ctx, regionName(f->resumeKind));
    if (f->debugMode != 0) (void)printNumberField(ctx, " dbg=", f->debugMode, 0);
    const int32_t nvar = f->variableCount;
    (void)printNumberField(ctx, " nvar=", nvar, 0);
    if (nvar > 0) {
      put(ctx, " (");
      for (int32_t i = 0; i < nvar; ++i) {
        if (i > 0) put(ctx, ", ");
        // A slot without a name leaves its place between the commas empty, so positions in the
        // list still match slot numbers.
        if (const char* name = frameVariableName(ctx, f, i))
          putN(ctx, name, int32_t(strnlen(name, kSlotNameBytes)));
      }
      put(ctx, ")");
    }
    switch (f->debugMode) {
      case 1: put(ctx, " dbgtrace"); break;
      case 2: put(ctx, " dbgstep"); break;
      case 3: put(ctx, " dbgstepin"); break;
      default: break;
    }
    newline(ctx);
    // Tested after printing, so the base workspace frame is still shown before the walk stops.
    if (isBaseWorkspaceFrame(f)) break;
  }
  return stOk;
}

int32_t dumpBaseWorkspace(EngineContext* ctx) {
  // The base workspace is looked for at frame index 0, not by walking outward from the current
  // frame, so its variables are listed from inside a running function too.
  if (ctx->frameIndex < 0 || !isBaseWorkspaceFrame(frameAt(ctx, 0))) {
    put(ctx, "No base workspace variables");
    newline(ctx);
    return stOk;
  }
  FrameRecord* f = frameAt(ctx, 0);
  put(ctx, "Base Workspace Variables");
  newline(ctx);
  // The number of variables is held between 0 and the number of named slots. With 20 named slots
  // and 3 variables, 3 are listed and 17 are reported free.
  const int32_t count = std::clamp(f->variableCount, 0, std::max(f->namedSlots, 0));
  for (int32_t i = 0; i < count; ++i) {
    if (const char* name = frameVariableName(ctx, f, i)) putN(ctx, name, int32_t(strnlen(name, kSlotNameBytes)));
    const int32_t block = frameSlots(f)[i];
    int64_t rows = 0, cols = 0;
    if (block > 0 && blockValueSize(ctx, block, &rows, &cols)) {
      (void)printNumberField(ctx, " (", rows, 0);
      (void)printNumberField(ctx, "x", cols, 0);
      put(ctx, ")");
    } else {
      put(ctx, "(not defined)");
    }
    newline(ctx);
  }
  const int32_t free = std::max(f->namedSlots, 0) - count;
  (void)printNumberField(ctx, free > 1 ? "There are " : "There is ", free, 0);
  put(ctx, free > 1 ? " free slots." : " free slot.");
  newline(ctx);
  return stOk;
}

int32_t dumpFunctionTable(EngineContext* ctx) {
  (void)streamBuffering(ctx, kOut, 1);
  (void)printNumberField(ctx, "Number of entries: used=", ctx->functionCount, 0);
  (void)printNumberField(ctx, "  max=", ctx->functionCapacity, 0);
  newline(ctx);
  (void)printNumberField(ctx, "First free word: ", ctx->codeEnd, 0);
  newline(ctx);
  (void)printNumberField(ctx, "Max number of words: ", ctx->codeWords, 0);
  for (int32_t row = 0; row < ctx->functionCount; ++row) {
    // The table is written as one buffered block, so a break must go through haltedInBlock, which
    // also ends the buffering.
    if (haltedInBlock(ctx)) return stHalted;
    const FunctionTableEntry* e = functionEntry(ctx, row);
    if (!e) break;
    newline(ctx);
    (void)printNumberField(ctx, " ", row, 3);
    int32_t n = 0;
    const char* name = nullptr;
    if (isLibraryEntry(e)) {
      put(ctx, " library \"");
      if ((name = entryNameText(ctx, row, &n))) putN(ctx, name, n);
      put(ctx, "\"");
      int32_t capacity = 0;
      const int16_t* list = libraryUseList(ctx, row, &capacity);
      (void)printNumberField(ctx, " ", e->word2, 0);
      (void)printNumberField(ctx, " maxsize=", list ? capacity : 0, 0);
      // The used libraries start at the second word of the list and end at a negative row or at
      // the capacity, whichever comes first. A library without a list shows a maximum size of 0.
      for (int32_t i = 0; list && i < capacity && list[1 + i] >= 0; ++i) {
        newline(ctx);
        put(ctx, "       ");
        putNumber(ctx, list[1 + i]);
        put(ctx, " \"");
        if ((name = entryNameText(ctx, list[1 + i], &n))) putN(ctx, name, n);
        put(ctx, "\"");
      }
    } else if (isGlobalEntry(e)) {
      put(ctx, " global \"");
      if ((name = entryNameText(ctx, row, &n))) putN(ctx, name, n);
      put(ctx, "\"");
      // For a global row this word holds either the mark for global scope or the function row that
      // owns a persistent variable. If that row is no longer a function, its number is shown
      // instead of a path.
      if (e->word3 == kGlobalScope) {
        put(ctx, " global");
      } else {
        put(ctx, " persistent in function ");
        if (isFunctionEntry(functionEntry(ctx, e->word3))) putFunctionPath(ctx, e->word3);
        else putNumber(ctx, e->word3);
      }
    } else if (isFunctionEntry(e)) {
      put(ctx, e->word3 != 0 ? " method \"" : " function \"");
      putFunctionPath(ctx, row);
      put(ctx, "\"");
      // A positive word2 means that compiled code exists. Otherwise the pending mark tells a
      // function awaiting compilation from one that is not defined.
      if (e->word2 > 0) (void)printNumberField(ctx, " ", e->word2, 0);
      else if (e->word2 == kCompilePending) put(ctx, " unresolved");
      else put(ctx, " undef");
      if (entryIsPrivate(e)) put(ctx, " (private)");
    }
  }
  newline(ctx);
  (void)streamBuffering(ctx, kOut, 0);
  return stOk;
}

int32_t pushVariableBlockCopy(EngineContext* ctx) {
  if (valuesOnStack(ctx) < 1) return stIllegal;
  double x = 0;
  int32_t st = getRealScalar(ctx, 0, &x);
  if (st != stOk) return st;
  dropValues(ctx, 0, 1);
  const int64_t index = clampToInt64(x);
  // Converting back catches fractions, values beyond the integer range and NaN, which equals
  // nothing: 2.5 becomes 2 and is refused.
  if (double(index) != x) return stBadArg;
  // The index must be the payload of a used block of the chain.
  bool found = false;
  for (int64_t d = 0; d < ctx->heapCells;) {
    const int32_t h = *heapHeaderAt(ctx, int32_t(d));
    const int64_t size = h > 0 ? h : -int64_t(h);
    if (d + 1 + size > ctx->heapCells) break;
    if (d + 1 == index) {
      found = h > 0;
      break;
    }
    // The walk has passed the index without meeting a payload start, so it points inside a block
    // or below the first one. Reading there would take data for a header.
    if (d + 1 > index) break;
    d += 1 + size;
  }
  if (!found) return stBadArg;
  // The index names the variable's block, as dumpVariableHeap prints it; the value to copy is in
  // the block this call answers, and without one there is nothing to push.
  const int32_t block = variableValueBlock(ctx, int32_t(index));
  if (block <= 0) return stBadArg;
  const int32_t cells = variableBlockCells(ctx, block);
  const auto* w = reinterpret_cast<const int32_t*>(heapBlock(ctx, block));
  const int64_t units = valueUnits(w[0], w[1], w[2]);
  // The block must hold the two header cells and all the data that the flags and sizes claim, or
  // the copy would read past it. Values with the link flag are refused.
  if (cells < 2 || units < 0 || units + 2 > cells || (w[0] & vfLink)) return stBadArg;
  // Room is checked before the stack is touched, so a failure pushes nothing, though the index has
  // already been popped. Data goes in first and the descriptor last, so that the descriptor never
  // describes data not yet in place.
  if (int32_t st = pushRoom(ctx, units)) return st;
  std::memcpy(ctx->dataBase + ctx->dataTop, heapBlock(ctx, block) + 2, size_t(units) * 8);
  ctx->dataTop += int32_t(units);
  writeDescriptor(ctx, w[0], w[1], w[2]);
  return stOk;
}

int32_t dumpTopValue(EngineContext* ctx) {
  if (valuesOnStack(ctx) < 1) return stIllegal;
  ValueHeader* h = nullptr;
  uint64_t* data = nullptr;
  locateValue(ctx, 0, &h, &data);
  (void)streamBuffering(ctx, kOut, 1);
  put(ctx, "type: ");
  (void)streamWriteNumber(ctx, kOut, h->flags);
  newline(ctx);
  put(ctx, "nr:   ");
  (void)streamWriteNumber(ctx, kOut, h->w1);
  newline(ctx);
  put(ctx, "nc:   ");
  (void)streamWriteNumber(ctx, kOut, h->w2);
  newline(ctx);
  (void)streamBuffering(ctx, kOut, 0);
  const int64_t bytes = 8 * std::max<int64_t>(valueUnits(*h), 0);
  // At most 32 bytes are shown, 8 to a line, in memory order: on a little-endian machine the
  // double 1 appears as 000000000000f03f.
  const int64_t shown = std::min<int64_t>(bytes, 32);
  const auto* b = reinterpret_cast<const uint8_t*>(data);
  for (int64_t i = 0; i < shown; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b[i]);
    put(ctx, hex);
    if ((i + 1) % 8 == 0 || i + 1 == shown) newline(ctx);
  }
  if (bytes > 32) {
    put(ctx, "...");
    newline(ctx);
  }
  // Popped only now, because the header and data pointers refer to the value while it is being
  // printed.
  dropValues(ctx, 0, 1);
  return stOk;
}

int32_t runPrecompiledCode(EngineContext* ctx, int32_t nargin, int32_t nargout, const CodeBlockHeader* code) {
  if (!code) return stNotSupported;
  // The first block run becomes the base from which positions in static code are measured, and it
  // is kept for later calls.
  if (!ctx->staticCode) ctx->staticCode = reinterpret_cast<const int16_t*>(code);
  const auto* base = reinterpret_cast<const uint8_t*>(ctx->staticCode);
  const auto* first = reinterpret_cast<const uint8_t*>(codeBlockCode(code));
  // A position stores a 32-bit byte offset from the base, so code lying before the base or more
  // than INT32_MAX bytes behind it cannot be expressed. With the base at 1000 and the first
  // instruction at 1040 the offset is 40.
  if (first < base || first - base > INT32_MAX) return stNotSupported;
  // A copy of the position is handed over as the place to return to, since pc itself is
  // overwritten below.
  const CodePosition back = ctx->pc;
  const int32_t st = callUserFunction(ctx, &back, code, 0, 0, nargout, nargin, false, false, false);
  if (st != stOk) {
    // After a failed call the position is made undefined, so that execution cannot go on from the
    // old one.
    ctx->pc.kind = crUndef;
    return st;
  }
  // The instructions are not run here; pc is left at the first of them for the engine to continue
  // from.
  ctx->pc = CodePosition{};
  ctx->pc.kind = crStatic;
  ctx->pc.offset = int32_t(first - base);
  ctx->errorFunction = -1;
  return stOk;
}

// Adapters that give three dumps the signature of a built-in; argument and output counts are
// ignored and the dump's status is passed on.
int32_t variableHeapBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) { return dumpVariableHeap(ctx); }
int32_t namePoolBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) { return dumpNamePool(ctx); }
int32_t framesBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) { return dumpFrames(ctx); }
