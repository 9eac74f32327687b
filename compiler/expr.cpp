// The expression compiler (see expr.h).
#include "compiler/expr.h"

#include <cstring>

#include "compiler/binding.h"
#include "compiler/lexer.h"
#include "compiler/optimize.h"
#include "engine/builtin.h"
#include "engine/errors.h"
#include "engine/namepool.h"
#include "engine/status.h"

// Rows in the order they are tried; the first whose token matches wins.
const OperatorRow kOperatorTable[kOperatorRows + 1] = {
    {orkBinary, 8, ";", "vertcat"},      {orkBinary, 10, ",", "horzcat"},
    {orkBinary, 11, ":", "colon"},       {orkSpecial, 11, "?", "***"},
    {orkSpecial, 12, "||", "***"},       {orkSpecial, 13, "&&", "***"},
    {orkBinary, 14, "|", "or"},          {orkBinary, 16, "&", "and"},
    {orkBinary, 18, "<=", "le"},         {orkBinary, 18, "<", "lt"},
    {orkBinary, 18, ">=", "ge"},         {orkBinary, 18, ">", "gt"},
    {orkBinary, 18, "===", "same"},      {orkBinary, 18, "==", "eq"},
    {orkBinary, 18, "~==", "unsame"},    {orkBinary, 18, "~=", "ne"},
    {orkBinary, 19, "+", "plus"},        {orkBinary, 19, "-", "minus"},
    {orkBinary, 20, "*", "mtimes"},      {orkBinary, 20, "/", "mrdivide"},
    {orkBinary, 20, "\\", "mldivide"},   {orkBinary, 20, ".*", "times"},
    {orkBinary, 20, "./", "rdivide"},    {orkBinary, 20, ".\\", "ldivide"},
    {orkBinary, 22, "^", "mpower"},      {orkBinary, 22, ".^", "power"},
    {orkPrefix, 17, "~", "not"},         {orkPrefix, 21, "-", "uminus"},
    {orkPrefix, 21, "+", "uplus"},       {orkPostfix, 23, "'", "ctranspose"},
    {orkPostfix, 23, ".'", "transpose"}, {orkEnd, 0, "", ""},
};

namespace {

// Entry size in 32-bit words. The operator stack is handed in as a plain int32_t array, so entry i
// starts at word i * W and a capacity given in words is divided by W before use.
constexpr int32_t W = kOperatorEntryWords;

// Precedences of the entries that are not operator rows.
constexpr int32_t kPrecFilter = 7;
// The range and '?' share precedence 11, so a reduction at 12 finishes everything inside an
// operand of either and leaves both on the stack for colonAfterOperand to inspect.
constexpr int32_t kPrecRange = 11;
constexpr int32_t kPrecQuestion = 11;
constexpr int32_t kPrecOrOr = 12;
constexpr int32_t kPrecAndAnd = 13;
constexpr int32_t kPrecGroup = 4;
constexpr int32_t kPrecCell = 5;
constexpr int32_t kPrecMatrix = 6;
// A cell row sits between ',' (10) and ';' (8): a comma leaves the row open and counts one more
// item, while a semicolon or the closing brace turns it into a list.
constexpr int32_t kPrecCellRow = 9;
constexpr int32_t kPrecBracketCall = 2;
constexpr int32_t kPrecReference = 24;
constexpr int32_t kPrecPostfix = 23;

// Entries that stay until their own closing token, or the end of the text for a filter, removes
// them. reduceCore stops at them whatever precedence is asked for, so operators outside a bracket
// cannot be emitted from inside it.
bool isStopKind(int32_t kind) {
  switch (kind) {
    case oekFilter:
    case oekGroup:
    case oekCell:
    case oekMatrix:
    case oekOpcodeCall:
    case oekBuiltinCall:
    case oekUserCall:
    case oekParenIndex:
    case oekBraceIndex:
    case oekDynamicField:
    case oekFlattenedCall: return true;
    default: return false;
  }
}

bool isCallKind(int32_t kind) {
  return kind == oekOpcodeCall || kind == oekBuiltinCall || kind == oekUserCall || kind == oekFlattenedCall;
}

// The index is widened before the multiplication so that the word offset cannot overflow 32 bits.
OperatorEntry* entryAt(int32_t* stack, int32_t i) {
  return reinterpret_cast<OperatorEntry*>(stack + int64_t(i) * W);
}
OperatorEntry* topEntry(ExpressionState* s) { return s->fill > 0 ? entryAt(s->stack, s->fill - 1) : nullptr; }

// Points the jump operand at word position `at` to word position `target`.
int32_t patchJump(ORVInstr* code, int32_t at, int32_t target) {
  // Offsets count from the word after the operand: an operand at word 5 and a target at word 12
  // give 6, because 5 + 1 + 6 = 12. The operand is one signed 16-bit word, which sets the limits
  // tested below.
  const int32_t offset = target - at - 1;
  if (offset < -32768 || offset > 32767) return stCompOutOfMemory;
  code[at] = ORVInstr(offset);
  return stOk;
}


// Emits and pops entries from the top while their precedence is at least minPrecedence. Operands
// are already in the code by then, so the result is postfix order. Equal precedence is popped too,
// which groups to the left: in a-b-c the second '-' reduces at 19, emits the first minus, and is
// pushed afterwards.
int32_t reduceCore(EngineContext* ctx, int32_t library, ORVInstr* code, int32_t capacity, int32_t* length,
                   int32_t* stack, int32_t* fill, int32_t minPrecedence) {
  while (*fill > 0) {
    OperatorEntry* e = entryAt(stack, *fill - 1);
    const int32_t kind = e->kind;
    const int32_t prec = e->precedence;
    if (isStopKind(kind) || prec < minPrecedence) break;
    // Room for two words covers what the cell row and reference cases write directly;
    // emitOperatorCall is given the capacity itself.
    if (*length + 2 > capacity) return stCodeOverflow;
    int32_t st = stOk;
    bool stopAfter = false;
    switch (kind) {
      case oekBinary: st = emitOperatorCall(ctx, library, code, capacity, length, e->argument, 2); break;
      case oekPrefix: st = emitOperatorCall(ctx, library, code, capacity, length, e->argument, 1); break;
      case oekRange:
        // A range entry counts the colons after its first: a:b has count 0 and calls colon with 2
        // arguments, a:b:c has count 1 and calls it with 3.
        st = emitOperatorCall(ctx, library, code, capacity, length, kOperatorRowColon, 2 + e->count);
        break;
      case oekJump:
        if (prec == kPrecQuestion) {
          // Count 0 means that the ':' of this conditional has not been met, so there is no false
          // branch to finish.
          if (e->count == 0) return raiseError(ctx, stIncorrectNargin, -1, 0, -1, "?");
          st = patchJump(code, e->argument, *length);
          // A reduction asked for at exactly this precedence closes one conditional and stops. In
          // a ? b ? c : d : e the second ':' closes the inner one this way; going on would reach
          // the outer '?', whose count is still 0, and raise the error above.
          stopAfter = minPrecedence == kPrecQuestion;
        } else {
          // For '||' and '&&' the jump was emitted after the left operand; it now gets the
          // position behind the right operand, which it skips.
          st = patchJump(code, e->argument, *length);
        }
        break;
      case oekCellRow:
        code[(*length)++] = ORVInstr(RUX_op_makelist);
        // The count holds commas, so the list has one item more: {1,2,3} has count 2 and makes a
        // list of 3.
        code[(*length)++] = ORVInstr(e->count + 1);
        break;
      case oekGetRef: code[(*length)++] = ORVInstr(RUX_op_getvarfromref); break;
      case oekSetRef: code[(*length)++] = ORVInstr(RUX_op_setvarfromref); break;
      default: return stIncompleteExpr;  // not an entry of this compiler
    }
    if (st != stOk) return st;
    // The entry is dropped only after its code was emitted without error, so a failed reduction
    // leaves it on the stack.
    --*fill;
    if (stopAfter) break;
  }
  return stOk;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers shared with the binder (exprutil.h)

int32_t exprEmit(ExpressionState* s, std::initializer_list<int32_t> words) {
  // Room for the whole instruction is checked first, so a full buffer never ends in half an
  // instruction. Each word is narrowed to 16 bits; values that may not fit must be checked by the
  // caller.
  if (s->codeLength + int32_t(words.size()) > s->codeCapacity) return stCodeOverflow;
  for (int32_t w : words) s->code[s->codeLength++] = ORVInstr(w);
  return stOk;
}

// The meaning of argument and count depends on kind: for a binary operator they are its table row
// and the number of left operands waiting, for a jump the word position of its operand and whether
// its ':' was seen, for a call or index count is the number of commas so far.
int32_t exprPush(ExpressionState* s, int32_t precedence, int32_t kind, int32_t argument, int32_t count,
                 int32_t items) {
  if (s->fill >= s->stackCapacity) return stTooManyNestedSubexpr;
  OperatorEntry* e = entryAt(s->stack, s->fill++);
  e->precedence = precedence;
  e->kind = kind;
  e->reserved = -1;
  e->argument = argument;
  e->colonMask = 0;
  e->count = count;
  e->items = items;
  return stOk;
}

OperatorEntry* exprTop(ExpressionState* s) { return topEntry(s); }

int32_t exprReduce(ExpressionState* s, int32_t minPrecedence) {
  return reduceCore(s->ctx, s->library, s->code, s->codeCapacity, &s->codeLength, s->stack, &s->fill,
                    minPrecedence);
}

// Pushes text as a literal. With wideStringLiterals each byte takes one code word; otherwise two
// bytes share a word, so 5 bytes take 3 words behind the opcode and length. The length must fit
// one signed 16-bit word, hence the limit of 32767 in both forms.
int32_t exprPushString(ExpressionState* s, const char* bytes, int32_t n) {
  if (n > 32767) return stCodeOverflow;
  if (s->ctx->wideStringLiterals) {
    if (s->codeLength + 2 + n > s->codeCapacity) return stCodeOverflow;
    s->code[s->codeLength++] = ORVInstr(RUX_op_pushwstring);
    s->code[s->codeLength++] = ORVInstr(n);
    for (int32_t i = 0; i < n; ++i) s->code[s->codeLength++] = ORVInstr(uint8_t(bytes[i]));
    return stOk;
  }
  const int32_t words = text8Words(n);
  if (s->codeLength + 2 + words > s->codeCapacity) return stCodeOverflow;
  s->code[s->codeLength++] = ORVInstr(RUX_op_pushstring);
  s->code[s->codeLength++] = ORVInstr(n);
  if (words > 0) {
    // The last word is cleared before the copy, since for an odd length its first half receives
    // the final character.
    s->code[s->codeLength + words - 1] = 0;  // the padding byte
    std::memcpy(s->code + s->codeLength, bytes, size_t(n));
  }
  s->codeLength += words;
  return stOk;
}

// Names are passed as a pointer into the source text and a length, without a terminator, so the
// error text is built from a terminated copy. A negative length gives an empty name and a longer
// one is cut at kMaxNameLength.
int32_t exprRaiseName(EngineContext* ctx, int32_t code, int32_t integer, const char* name, int32_t length) {
  char buffer[kMaxNameLength + 1];
  const int32_t n = length < kMaxNameLength ? (length < 0 ? 0 : length) : kMaxNameLength;
  std::memcpy(buffer, name, size_t(n));
  buffer[n] = 0;
  return raiseError(ctx, code, -1, 0, integer, buffer);
}

// ---------------------------------------------------------------------------

int32_t reduceOperatorStack(EngineContext* ctx, int32_t library, ORVInstr* code, int32_t codeCapacity,
                            int32_t* codeLength, int32_t* opStack, int32_t* stackFill, int32_t minPrecedence) {
  return reduceCore(ctx, library, code, codeCapacity, codeLength, opStack, stackFill, minPrecedence);
}

// Counts the items of a bracketed list ahead of compiling it. The text starts just behind the
// opening bracket, and commas at depth 0 are counted up to the bracket that closes it:
// "a,f(b,c),d)" gives 3. An empty list also gives 1. The kinds of brackets are not matched against
// each other here; the pass itself reports mismatches.
int32_t countListItems(const char* text, int32_t length) {
  int32_t depth = 0, items = 1;
  char previous = 0;
  for (int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    // The character before a quote decides whether it is a transpose or opens a string. Taking a
    // transpose for a string would swallow the commas and brackets behind it.
    if (c == '\'' && !quoteIsTranspose(previous)) {
      // a string literal: up to the closing quote ('' is one quote)
      ++i;
      while (i < length) {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string.
        if (text[i] == '\\' && i + 1 < length) {
          i += 2;
          continue;
        }
        if (text[i] == '\'') {
          if (i + 1 < length && text[i + 1] == '\'') {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      previous = '\'';  // a quote right after a string starts another one
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      // A closing bracket at depth 0 belongs to the list itself, so the count is complete.
      if (depth == 0) return items;
      --depth;
    } else if (c == ',' && depth == 0) {
      ++items;
    }
    previous = c;
  }
  // The text ended before the list was closed; whatever commas were counted are ignored.
  return 1;
}

// Instructions differ in length and cannot be read backwards, so the range is walked from a known
// instruction start. Returns -1 for an empty range. A length that is not positive advances by one
// word, so the walk still ends.
int32_t lastInstructionStart(const ORVInstr* code, int32_t start, int32_t end) {
  int32_t last = -1;
  for (int32_t p = start; p < end;) {
    last = p;
    const int32_t n = instructionLength(code + p);
    p += n > 0 ? n : 1;
  }
  return last;
}

// ---------------------------------------------------------------------------
// The pass

namespace {

// Finds a name in the table of fixed rows, kMaxNameLength bytes each; shorter names end with a
// zero, a name of full length has none. The second test keeps "ab" from matching a row that holds
// "abc". The first matching row wins, and length must not exceed kMaxNameLength, which
// operandToken checks beforehand.
bool variableIndex(const ExpressionState* s, const char* name, int32_t length, int32_t* index) {
  for (int32_t v = 0; v < s->variableCount; ++v) {
    const char* row = s->variableNames + int64_t(v) * kMaxNameLength;
    if (std::memcmp(row, name, size_t(length)) == 0 && (length == kMaxNameLength || row[length] == 0)) {
      *index = v;
      return true;
    }
  }
  return false;
}

int32_t emitDoubleLiteral(ExpressionState* s, int32_t opcode, double value) {
  // The padding depends on the byte offset of the next word, twice codeLength, and is filled with
  // no-ops in front of the opcode. The 5 in the check below is the opcode plus the four words of a
  // double.
  const int32_t pad = doubleOperandPadding(uint64_t(2) * uint64_t(s->codeLength));
  if (s->codeLength + pad + 5 > s->codeCapacity) return stCodeOverflow;
  for (int32_t i = 0; i < pad; ++i) s->code[s->codeLength++] = ORVInstr(RUX_op_nop);
  s->code[s->codeLength++] = ORVInstr(opcode);
  writeDoubleOperand(s->code + s->codeLength, value);
  s->codeLength += 4;
  return stOk;
}

// Picks the shortest instruction that holds the literal: integer classes first, then single, then
// the double constants and one-word integers, and at last the full eight-byte operand.
int32_t emitNumber(ExpressionState* s) {
  NumberLiteral lit{};
  int32_t st = readNumberLiteral(s->ctx, s->text, s->length, &s->pos, &lit);
  if (st != stOk) return st;
  if (lit.integerClass != 0) {
    const uint64_t u = lit.integer;
    const int16_t low = int16_t(uint16_t(u & 0xffffu));
    switch (lit.integerClass) {
      case ccInt8: return exprEmit(s, {RUX_op_pushint8, low});
      case ccUint8: return exprEmit(s, {RUX_op_pushuint8, low});
      case ccInt16: return exprEmit(s, {RUX_op_pushint16, low});
      case ccUint16: return exprEmit(s, {RUX_op_pushuint16, low});
      case ccInt32:
      case ccUint32: {
        const uint32_t v = uint32_t(u);
        const bool isSigned = lit.integerClass == ccInt32;
        // The one-word form is used when the low 16 bits, sign-extended, give the value back. For
        // 40000 they read as -25536, which extends to a different number, so the literal form
        // follows; the uint32 value 4294967295 has low word -1, extends to itself and fits.
        if (uint32_t(int32_t(low)) == v) return exprEmit(s, {isSigned ? RUX_op_pushint32 : RUX_op_pushuint32, low});
        if (s->codeLength + 3 > s->codeCapacity) return stCodeOverflow;
        s->code[s->codeLength++] = ORVInstr(isSigned ? RUX_op_pushint32lit : RUX_op_pushuint32lit);
        writeInt32Operand(s->code + s->codeLength, int32_t(v));
        s->codeLength += 2;
        return stOk;
      }
      case ccInt64:
      case ccUint64: {
        const bool isSigned = lit.integerClass == ccInt64;
        // The same test as for 32 bits, extended to 64: values whose upper 48 bits merely repeat
        // bit 15 take one operand word, the others four.
        if (uint64_t(int64_t(low)) == u) return exprEmit(s, {isSigned ? RUX_op_pushint64 : RUX_op_pushuint64, low});
        if (s->codeLength + 5 > s->codeCapacity) return stCodeOverflow;
        s->code[s->codeLength++] = ORVInstr(isSigned ? RUX_op_pushint64lit : RUX_op_pushuint64lit);
        writeInt64Operand(s->code + s->codeLength, int64_t(u));
        s->codeLength += 4;
        return stOk;
      }
      default: return stUnsupportedIntSize;
    }
  }
  const double v = lit.value;
  // Singles are handled before the short forms for double values, so a single 0 or 1 keeps its
  // class.
  if (lit.single) return emitDoubleLiteral(s, lit.imaginary ? RUX_op_pushsingleimag : RUX_op_pushsinglereal, v);
  if (v == 0) return exprEmit(s, {RUX_op_push0});
  // A literal written with a decimal point, such as 2.0, skips the integer forms and is stored as
  // a full double. Zero was taken care of above, with or without a point.
  if (!lit.decimalPoint) {
    if (v == 1) return exprEmit(s, {lit.imaginary ? RUX_op_pushj : RUX_op_push1});
    // The range is tested before the conversion to int32_t, because converting a double outside
    // that type's range is undefined.
    if (v >= -32768 && v <= 32767 && v == double(int32_t(v)))
      return exprEmit(s, {lit.imaginary ? RUX_op_pushintimag : RUX_op_pushrealint, int32_t(v)});
  }
  return emitDoubleLiteral(s, lit.imaginary ? RUX_op_pushimag : RUX_op_pushreal, v);
}

int32_t emitStringLiteral(ExpressionState* s) {
  // A first reading on a copy of the position measures the literal and finds its errors; s->pos
  // moves only in the second reading, when the size is known to fit.
  int32_t probe = s->pos, count = 0;
  bool wide = false;
  int32_t st = readStringLiteral(s->ctx, s->text, s->length, &probe, nullptr, 0, &count, &wide, nullptr);
  if (st != stOk) return st;
  if (count > 32767) return stCodeOverflow;
  // The characters are read as 16-bit words into the code buffer behind the
  // opcode and length words, then packed two to a word for an 8-bit text.
  const int32_t at = s->codeLength;
  // Room is required for one word per character even if the text turns out to be 8-bit, since the
  // characters pass through the buffer unpacked. The packed result may be about half as long.
  if (at + 2 + count > s->codeCapacity) return stCodeOverflow;
  uint16_t* chars = reinterpret_cast<uint16_t*>(s->code + at + 2);
  int32_t n = 0;
  st = readStringLiteral(s->ctx, s->text, s->length, &s->pos, chars, count, &n, &wide, nullptr);
  if (st != stOk) return st;
  s->code[at + 1] = ORVInstr(n);
  if (wide) {
    s->code[at] = ORVInstr(RUX_op_pushwstring);
    s->codeLength = at + 2 + n;
    return stOk;
  }
  s->code[at] = ORVInstr(RUX_op_pushstring);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(chars);
  for (int32_t i = 0; i < n; ++i) bytes[i] = uint8_t(chars[i]);  // byte i never lies past word i
  // An odd count leaves half a word over, which is cleared: three characters occupy two words and
  // byte 3 becomes zero.
  if (n & 1) bytes[n] = 0;
  s->codeLength = at + 2 + text8Words(n);
  return stOk;
}

// The filter row selected by the word after a displayed verbatim block: a
// hook row named "?" whose name holds the word from its third byte on.
bool findTextFilter(ExpressionState* s, int32_t* number) {
  int32_t n = 0;
  while (s->pos + n < s->length && isNameChar(s->text[s->pos + n])) ++n;
  // Three bytes of a row's name are not available for the word: the two in front of it and the
  // terminating zero.
  if (n == 0 || n > kEntryNameBytes - 3) return false;
  // Each call continues behind the row found before, and number receives the number of the row
  // just found.
  for (const BuiltinEntry* row = findBuiltinEntry(s->ctx, "?", nullptr, 0, number); row;
       row = findBuiltinEntry(s->ctx, "?", row, 0, number)) {
    const char* word = row->name + 2;
    if (std::memcmp(word, s->text + s->pos, size_t(n)) == 0 && word[n] == 0) {
      // The position moves only on a match; otherwise the word stays in the text for the caller's
      // next token.
      s->pos += n;
      return true;
    }
  }
  return false;
}

// A text block is compiled in one of three ways: as an ordinary string value while display is off,
// as the input of a filter when a known filter word follows, or as an instruction that displays
// the text. The last two leave no value behind.
int32_t emitTextBlock(ExpressionState* s) {
  int32_t start = 0, n = 0;
  int32_t st = readTextBlock(s->ctx, s->text, s->length, &s->pos, &start, &n, nullptr);
  if (st != stOk) return st;
  if (!s->ctx->textBlockDisplay) return exprPushString(s, s->text + start, n);
  int32_t k = -1;
  if (findTextFilter(s, &k)) {
    // The filter receives the block's text as its one input.
    st = exprPushString(s, s->text + start, n);
    // The filter entry keeps its row number on the stack until endOfExpression emits the call. It
    // must then be the sole entry, so the block cannot be part of a larger expression.
    if (st == stOk) st = exprPush(s, kPrecFilter, oekFilter, k, 0, 0);
    s->values = 0;
    return st;
  }
  if (n > 32767) return stCodeOverflow;
  const int32_t words = text8Words(n);
  if (s->codeLength + 2 + words > s->codeCapacity) return stCodeOverflow;
  s->code[s->codeLength++] = ORVInstr(RUX_op_dispstring);
  s->code[s->codeLength++] = ORVInstr(n);
  if (words > 0) {
    s->code[s->codeLength + words - 1] = 0;
    std::memcpy(s->code + s->codeLength, s->text + start, size_t(n));
  }
  s->codeLength += words;
  s->values = 0;
  return stOk;
}

// "beginning", "end", "matrixrow", "matrixcol": the bound of the nearest index.
int32_t emitIndexWord(ExpressionState* s, IndexWord word) {
  // The instruction must find the indexed object beneath the operands already computed at run
  // time, so sum adds up what the entries above the nearest index have left waiting. Example: in
  // x(3,1+end) the '+' contributes 1 and the index itself has one finished subscript, so depth is
  // 2, position 2 and the item count 2.
  int32_t sum = 0;
  OperatorEntry* context = nullptr;
  for (int32_t i = s->fill - 1; i >= 0; --i) {
    OperatorEntry* e = entryAt(s->stack, i);
    const int32_t kind = e->kind;
    if (kind == oekGetRef || kind == oekSetRef || kind == oekParenIndex || kind == oekBraceIndex) {
      context = e;
      break;
    }
    // The count of a jump entry is a state mark and not a number of waiting operands.
    if (kind == oekJump) continue;
    sum += e->count;
    // A range has one more operand waiting than its count says: after a: it is 1, after a:b: it is
    // 2.
    if (kind == oekRange) sum += 1;
  }
  // A bare reference is the nearest context only inside a dynamic field
  // name, s.(end): no index bracket is open there, so there is no bound.
  if (!context || context->kind == oekGetRef || context->kind == oekSetRef) {
    static const int32_t misplaced[4] = {stMisplacedBeginning, stMisplacedEnd, stMisplacedMatrixrow,
                                         stMisplacedMatrixcol};
    return misplaced[word];
  }
  const int32_t count = context->count;
  const int32_t items = context->items;
  // With several subscripts the row bound makes sense in the first position and the column bound
  // in the second; with a single subscript both are accepted.
  if (word == iwMatrixrow && !(count == 0 || items == 1)) return stWrongIndex;
  if (word == iwMatrixcol && !(count == 1 || items == 1)) return stWrongIndex;
  int32_t depth = sum + count;
  const uint32_t mask = uint32_t(context->colonMask);
  // A lone ':' subscript pushes no value and is recorded only in the mask, so it is taken off the
  // depth again. In x(:,end) count is 1 and bit 0 is set, which gives depth 0.
  for (int32_t b = 0; b < count && b < 32; ++b)
    if (mask & (1u << b)) --depth;
  static const int32_t opcodes[4] = {RUX_op_getexprbeg, RUX_op_getexprend, RUX_op_getexprrow, RUX_op_getexprcol};
  return exprEmit(s, {opcodes[word], depth, count + 1, items});
}

// The name is pushed as a string and converted by str2fun when the code runs; it is not looked up
// while compiling. Errors carry the byte found in place of a name, or -1 when the text ends after
// '@'.
int32_t emitFunctionReference(ExpressionState* s) {
  ++s->pos;  // '@'
  if (s->pos >= s->length) return raiseError(s->ctx, stBadFunRef, -1, 0, -1, nullptr);
  if (!isNameStart(s->text[s->pos]))
    return raiseError(s->ctx, stBadFunRef, -1, 0, uint8_t(s->text[s->pos]), nullptr);
  const int32_t start = s->pos;
  while (s->pos < s->length && isNameChar(s->text[s->pos])) ++s->pos;
  const int32_t n = s->pos - start;
  if (n > kMaxNameLength) return raiseError(s->ctx, stNameTooLong, -1, 0, n, s->text + start);
  int32_t st = exprPushString(s, s->text + start, n);
  if (st == stOk) st = exprEmit(s, {RUX_op_str2fun});
  return st;
}

// A lone ':' where an operand is expected.
int32_t loneColon(ExpressionState* s) {
  if (s->pos + 1 >= s->length) return stUnexpectedColon;
  OperatorEntry* t = topEntry(s);
  if (t && t->kind == oekParenIndex) {
    const char next = s->text[s->pos + 1];
    if (next != ',' && next != ')') return stUnexpectedColon;
    // The mask travels as one 16-bit operand, so a ':' can stand in positions 0 to 15 only.
    if (t->count >= 16) return stIndexOutOfRange;
    t->colonMask |= int32_t(1u << t->count);
    ++s->pos;
    s->expectOperand = false;  // the index is complete: ',' or ')' follows
    return stOk;
  }
  if (!t || t->kind != oekBraceIndex) return stUnexpectedColon;
  // list flattening c{:}
  if (s->text[s->pos + 1] != '}') return stSyntaxErr;
  // Flattening takes the whole list, so c{1,:} is refused.
  if (t->count != 0) return stMisplacedListFlattening;
  int32_t below = s->fill - 2;
  if (below < 0) return stMisplacedListFlattening;
  OperatorEntry* b = entryAt(s->stack, below);
  bool reference = false;
  // For a variable the stack reads call, reference, braces; for a list that is already a value,
  // the call lies directly below the braces. Anything else in between, as in f(1+c{:}), is refused
  // by the test that follows.
  if (b->kind == oekGetRef) {
    reference = true;
    if (below - 1 < 0) return stMisplacedListFlattening;
    b = entryAt(s->stack, below - 1);
  }
  if (!isCallKind(b->kind)) return stMisplacedListFlattening;
  s->pos += 2;
  // The brace entry is popped without emitting an index, since the list itself is wanted. A
  // reference below it is turned into its value here, because no reduction runs at this point.
  --s->fill;  // the braces
  int32_t st = stOk;
  if (reference) {
    st = exprEmit(s, {RUX_op_getvarfromref});
    if (st != stOk) return st;
    --s->fill;
  }
  OperatorEntry* call = topEntry(s);
  if (call->kind == oekFlattenedCall) {
    // The call already has a list of arguments from an earlier flattening, so the two lists become
    // one.
    st = exprEmit(s, {RUX_op_join, 2});
  } else {
    // Arguments compiled before the first flattened list are moved to its front: in f(1,2,c{:})
    // the count is 2 and the operand is 3, the two values and the list.
    if (call->count > 0) st = exprEmit(s, {RUX_op_prependtolist, call->count + 1});
    if (st != stOk) return st;
    int32_t offset = 0;
    st = calleeNameOffset(s, call->kind, call->argument, &offset);
    if (st != stOk) return st;
    // The entry changes its meaning in place, so the old argument and kind are saved in colonMask
    // and items before they are overwritten. completeFlattenedCall reads them back to find the
    // output count.
    call->colonMask = call->argument;  // the callee, for its output count
    call->items = call->kind;
    call->kind = oekFlattenedCall;
    call->argument = offset;
    call->count = 1;  // the list stands for every argument so far
  }
  if (st != stOk) return st;
  // After the flattened list only ')' or ',' may follow. With ')' there is no single argument left
  // to append, hence the false; after ',' the next argument is added to the list when its own ','
  // or ')' arrives.
  if (s->pos < s->length && s->text[s->pos] == ')') {
    ++s->pos;
    s->expectOperand = false;
    return completeFlattenedCall(s, false);
  }
  if (s->pos < s->length && s->text[s->pos] == ',') {
    ++s->pos;
    s->expectOperand = true;
    return stOk;
  }
  return stMisplacedListFlattening;
}

// Where an operand is expected.
int32_t operandToken(ExpressionState* s) {
  const char c = s->text[s->pos];
  const char next = s->pos + 1 < s->length ? s->text[s->pos + 1] : 0;
  int32_t st = stOk;
  if (isDigitChar(c) || (c == '.' && isDigitChar(next))) {
    st = emitNumber(s);
    s->expectOperand = false;
    return st;
  }
  if (c == '\'') {
    st = emitStringLiteral(s);
    s->expectOperand = false;
    return st;
  }
  if (textBlockAt(s->ctx, s->text, s->length, s->pos)) {
    st = emitTextBlock(s);
    s->expectOperand = false;
    return st;
  }
  if (isNameStart(c)) {
    const int32_t start = s->pos;
    while (s->pos < s->length && isNameChar(s->text[s->pos])) ++s->pos;
    const int32_t n = s->pos - start;
    if (n > kMaxNameLength) return raiseError(s->ctx, stNameTooLong, -1, 0, n, s->text + start);
    // Cleared before the name is bound and not afterwards, so that a change bindName makes to it
    // stands.
    s->expectOperand = false;
    int32_t v = 0;
    // Variables are tried before bindName, so a variable hides a function or index word of the
    // same name.
    if (variableIndex(s, s->text + start, n, &v)) {
      const char a = s->pos < s->length ? s->text[s->pos] : 0;
      const char b = s->pos + 1 < s->length ? s->text[s->pos + 1] : 0;
      // A variable that is indexed or has a field taken is pushed as a reference, to be turned
      // into a value at the end of the path. The character after '.' must start a name or be '(',
      // because in a.*b or a.' the dot belongs to an operator.
      if (a == '(' || a == '{' || (a == '.' && (isNameStart(b) || b == '('))) {
        // Only the first name of an assignment target, met with an empty stack, is opened for
        // writing. In x(y(1)) = 2 the inner y is seen while the index of x is open and is
        // therefore read.
        const bool forWriting = s->target && s->fill == 0;
        const int32_t at = s->codeLength;
        st = exprEmit(s, {forWriting ? RUX_op_pushvarrefset : RUX_op_pushvarrefget, v});
        if (st == stOk) st = exprPush(s, kPrecReference, forWriting ? oekSetRef : oekGetRef, v, 0, 0);
        if (st == stOk && forWriting && s->lastInstruction < 0) s->lastInstruction = at;
        return st;
      }
      const int32_t at = s->codeLength;
      st = exprEmit(s, {RUX_op_getvar, v});
      if (st == stOk && s->fill == 0 && (a == 0 || a == ',' || a == ')' || a == ']') && s->lastInstruction < 0)
        s->lastInstruction = at;
      return st;
    }
    IndexWord word = iwNone;
    st = bindName(s, start, n, &word);
    if (st != stOk) return st;
    if (word != iwNone) return emitIndexWord(s, word);
    return stOk;
  }
  if (c == '@') {
    st = emitFunctionReference(s);
    s->expectOperand = false;
    return st;
  }
  if (c == '(') {
    ++s->pos;
    return exprPush(s, kPrecGroup, oekGroup, 0, 0, 0);
  }
  if (c == '[') {
    ++s->pos;
    return exprPush(s, kPrecMatrix, oekMatrix, 0, 0, 0);
  }
  if (c == ']') {
    OperatorEntry* t = topEntry(s);
    // This accepts "[]" alone. After a comma or semicolon the top entry is the pending
    // concatenation, so "[1,]" is an error.
    if (!t || t->kind != oekMatrix) return stUnexpectedRightBracket;
    ++s->pos;
    st = exprEmit(s, {RUX_op_pushemptya});
    --s->fill;
    s->expectOperand = false;
    return st;
  }
  if (c == '{') {
    ++s->pos;
    // A cell opens two entries, the cell and its first row, so room for both is checked before
    // either is pushed.
    if (s->fill + 2 > s->stackCapacity) return stTooManyNestedSubexpr;
    st = exprPush(s, kPrecCell, oekCell, 0, 0, 0);
    if (st == stOk) st = exprPush(s, kPrecCellRow, oekCellRow, 0, 0, 0);
    return st;
  }
  if (c == '}') {
    OperatorEntry* t = topEntry(s);
    // An empty cell is recognised by a row without commas directly on top of its cell. In {1,} the
    // row has count 1, and in {1;} a vertcat entry lies between them, so both are rejected.
    if (t && t->kind == oekCellRow && t->count == 0 && s->fill >= 2 &&
        entryAt(s->stack, s->fill - 2)->kind == oekCell) {
      ++s->pos;
      st = exprEmit(s, {RUX_op_makelist, 0});
      s->fill -= 2;
      s->expectOperand = false;
      return st;
    }
    return raiseError(s->ctx, stUnrecognizedToken, -1, 0, uint8_t(c), nullptr);
  }
  if (c == ':') return loneColon(s);
  if (c == ')') return stIncompleteExpr;  // an argument or operand is missing
  for (int32_t r = 0; r < kOperatorRows; ++r) {
    const OperatorRow& row = kOperatorTable[r];
    if (row.kind != orkPrefix) continue;
    const int32_t n = int32_t(std::strlen(row.token));
    if (s->pos + n <= s->length && std::memcmp(s->text + s->pos, row.token, size_t(n)) == 0) {
      s->pos += n;
      // A prefix operator is pushed without reducing, since its operand is still to come. It binds
      // weaker than '^': in -2^2 the '^' reduces at 22, leaves the minus at 21, and the result is
      // -(2^2).
      return exprPush(s, row.precedence, oekPrefix, r, 0, 0);
    }
  }
  return raiseError(s->ctx, stUnrecognizedToken, -1, 0, uint8_t(c), nullptr);
}

// ')' after an operand.
int32_t closeParenthesis(ExpressionState* s) {
  ++s->pos;
  int32_t st = exprReduce(s, kPrecGroup);
  if (st != stOk) return st;
  OperatorEntry* t = topEntry(s);
  if (!t) {
    // No bracket of this expression is open, so the ')' is given back: the position returned to
    // the caller points at it.
    --s->pos;
    return stUnexpectedExprEnd;
  }
  switch (t->kind) {
    case oekGroup: --s->fill; return stOk;
    case oekOpcodeCall:
    case oekBuiltinCall:
    case oekUserCall: {
      // Decided before completeCall, while the entry still describes the call. It applies only to
      // an assert that is the outermost entry; its code is then cut back to the start, arguments
      // included, so they are not evaluated either.
      const bool assertCall = s->ctx->skipAsserts && s->fill == 1 && t->kind == oekOpcodeCall &&
                              opcodeFunctionIsAssert(t->argument);
      st = completeCall(s);
      if (st != stOk) return st;
      if (assertCall) {
        s->codeLength = s->start;
        s->fill = 0;
        s->values = 0;
        s->lastInstruction = -1;
      }
      return stOk;
    }
    case oekFlattenedCall: return completeFlattenedCall(s, true);
    case oekParenIndex:
      if (t->argument == RUX_op_setvarindfromref) {
        const char next = s->pos < s->length ? s->text[s->pos] : 0;
        const char after = s->pos + 1 < s->length ? s->text[s->pos + 1] : 0;
        if (next == '.' && (isNameStart(after) || after == '(')) {
          // An assignment path goes on past the subscripts, as in
          // a.b(3).c = x: the reference moves to the one element they
          // select, which is then written like any other part.
          if (t->colonMask != 0) return stUnexpectedColon;
          st = exprEmit(s, {RUX_op_extractlistel, t->count + 1});
          // The entry is reused as a plain reference instead of being popped, so that the next
          // '.', '(' or '{' finds it on top just as it would after the variable's name.
          t->precedence = kPrecReference;
          t->kind = oekSetRef;
          t->argument = 0;
          t->colonMask = 0;
          t->count = 0;
          t->items = 0;
          return st;
        }
        // Subscripts select values, not a place to index further.
        if (next == '(' || next == '{') return stBadAsgnVar;
      }
      // Emits opcode, number of subscripts and colon mask. For a read of x(:,3) with a variable x
      // that is getvarindfromref, 2, 1.
      st = exprEmit(s, {t->argument, t->count + 1, t->colonMask});
      --s->fill;
      return st;
    case oekDynamicField:
      // The computed field name is consumed here; a reference entry below stays, so the path can
      // go on after s.(name).
      st = exprEmit(s, {RUX_op_extractindfield});
      --s->fill;
      return st;
    default: return stUnexpectedRightPar;
  }
}

// ':' after an operand: a range, or the ':' of 'c ? a : b'.
int32_t colonAfterOperand(ExpressionState* s) {
  ++s->pos;
  s->expectOperand = true;
  // Everything that binds tighter than a range or conditional is finished first, so the top entry
  // then shows which of the two this ':' belongs to.
  int32_t st = exprReduce(s, kPrecOrOr);
  if (st != stOk) return st;
  for (;;) {
    OperatorEntry* t = topEntry(s);
    if (t && t->kind == oekRange) {
      if (t->count != 0) {  // 'a:b:c:d' is '(a:b:c):d'
        st = exprReduce(s, kPrecRange);
        if (st != stOk) return st;
        continue;
      }
      t->count = 1;
      return stOk;
    }
    if (t && t->kind == oekJump && t->precedence == kPrecQuestion) {
      if (t->count != 0) {
        st = exprReduce(s, kPrecQuestion);
        if (st != stOk) return st;
        continue;
      }
      // The true branch ends with a jump over the false one, and the earlier jump is then aimed
      // behind it. With jumpiffalse at words 10 and 11 and the true branch at 12 and 13, the new
      // jump takes 14 and 15, word 11 gets 16 - 11 - 1 = 4, and the entry now holds 15, to be
      // patched when the false branch ends.
      const int32_t at = s->codeLength;
      st = exprEmit(s, {RUX_op_jump, -1});
      if (st != stOk) return st;
      st = patchJump(s->code, t->argument, s->codeLength);
      if (st != stOk) return st;
      t->argument = at + 1;
      t->count = 1;
      return stOk;
    }
    return exprPush(s, kPrecRange, oekRange, kOperatorRowColon, 0, 0);
  }
}

// After an operand.
int32_t operatorToken(ExpressionState* s) {
  const char c = s->text[s->pos];
  const char next = s->pos + 1 < s->length ? s->text[s->pos + 1] : 0;
  int32_t st = stOk;
  if (c == '.' && isNameStart(next)) {
    const int32_t start = ++s->pos;
    while (s->pos < s->length && isNameChar(s->text[s->pos])) ++s->pos;
    const int32_t n = s->pos - start;
    if (n > kMaxNameLength) return raiseError(s->ctx, stNameTooLong, -1, 0, n, s->text + start);
    int32_t offset = 0;
    st = poolName(s->ctx, s->text + start, n, kMaxNameLength, &offset);
    if (st != stOk) return st;
    // Adding a name may have moved the lower edge of the pool towards the code, so the capacity is
    // corrected before the next word is written.
    exprClampToNamePool(s);
    return exprEmit(s, {RUX_op_extractfield, offset});
  }
  if (c == '.' && next == '(') {
    s->pos += 2;
    s->expectOperand = true;
    return exprPush(s, kPrecBracketCall, oekDynamicField, RUX_op_extractindfield, 0, 0);
  }
  if (c == '(') {
    ++s->pos;
    s->expectOperand = true;
    // The total is counted ahead because an index word can need it early: for x(end,1) the bound
    // must know about two subscripts while only the first is being compiled.
    const int32_t items = countListItems(s->text + s->pos, s->length - s->pos);
    OperatorEntry* t = topEntry(s);
    // Subscripts directly on a reference turn that entry into the index, so the selected elements
    // are fetched or stored through the reference. Any other operand is already a value and gets a
    // new entry that extracts from it.
    if (t && (t->kind == oekGetRef || t->kind == oekSetRef)) {
      t->argument = t->kind == oekSetRef ? RUX_op_setvarindfromref : RUX_op_getvarindfromref;
      t->precedence = kPrecBracketCall;
      t->kind = oekParenIndex;
      t->colonMask = 0;
      t->count = 0;
      t->items = items;
      return stOk;
    }
    return exprPush(s, kPrecBracketCall, oekParenIndex, RUX_op_extractmat, 0, items);
  }
  if (c == '{') {
    ++s->pos;
    s->expectOperand = true;
    const int32_t items = countListItems(s->text + s->pos, s->length - s->pos);
    // Unlike '(', braces leave the reference entry beneath them, so in c{1}(2) the parenthesis
    // still finds a reference on top.
    return exprPush(s, kPrecBracketCall, oekBraceIndex, RUX_op_extractlistel, 0, items);
  }
  if (c == ')') return closeParenthesis(s);
  if (c == ']') {
    // The pending horzcat and vertcat calls build the matrix; the brackets emit nothing
    // themselves, so [x] compiles to x alone.
    st = exprReduce(s, kPrecMatrix);
    if (st != stOk) return st;
    OperatorEntry* t = topEntry(s);
    if (!t) return stUnexpectedExprEnd;
    if (t->kind != oekMatrix) return stUnexpectedRightBracket;
    ++s->pos;
    --s->fill;
    return stOk;
  }
  if (c == '}') {
    // This finishes the last row and joins it to the rows above: {1,2;3,4} gives a list of 2,
    // another list of 2 and one vertcat.
    st = exprReduce(s, kPrecCell);
    if (st != stOk) return st;
    OperatorEntry* t = topEntry(s);
    if (!t) return stUnexpectedExprEnd;
    if (t->kind == oekBraceIndex) {
      ++s->pos;
      st = exprEmit(s, {RUX_op_extractlistel, t->count + 1});
      --s->fill;
      return st;
    }
    if (t->kind == oekCell) {
      ++s->pos;
      --s->fill;
      return stOk;
    }
    return stUnexpectedRightBrace;
  }
  if (c == ',') {
    // Reducing at the precedence of ',' also finishes an earlier horzcat, so [a,b,c] joins a and b
    // first and then c.
    st = exprReduce(s, 10);
    if (st != stOk) return st;
    OperatorEntry* t = topEntry(s);
    if (!t) return stUnexpectedExprEnd;
    ++s->pos;
    s->expectOperand = true;
    switch (t->kind) {
      case oekMatrix:
      // The one binary operator below 10 is vertcat, so a binary entry here means a later row of a
      // matrix, as in [a;b,c].
      case oekBinary:
        return exprPush(s, kOperatorTable[kOperatorRowHorzcat].precedence, oekBinary, kOperatorRowHorzcat, 1, 0);
      case oekFlattenedCall: return exprEmit(s, {RUX_op_addtolist});
      case oekCellRow:
      case oekOpcodeCall:
      case oekBuiltinCall:
      case oekUserCall:
      case oekParenIndex:
      case oekBraceIndex: ++t->count; return stOk;
      default: --s->pos; return stUnexpectedComma;
    }
  }
  if (c == ';') {
    // This closes the current row and any vertcat before it, so rows are joined from top to bottom
    // as they are completed.
    st = exprReduce(s, 8);
    if (st != stOk) return st;
    OperatorEntry* t = topEntry(s);
    if (t && t->kind == oekMatrix) {
      ++s->pos;
      s->expectOperand = true;
      return exprPush(s, kOperatorTable[kOperatorRowVertcat].precedence, oekBinary, kOperatorRowVertcat, 1, 0);
    }
    if (t && t->kind == oekCell) {
      ++s->pos;
      s->expectOperand = true;
      if (s->fill + 2 > s->stackCapacity) return stTooManyNestedSubexpr;
      st = exprPush(s, kOperatorTable[kOperatorRowVertcat].precedence, oekBinary, kOperatorRowVertcat, 1, 0);
      if (st == stOk) st = exprPush(s, kPrecCellRow, oekCellRow, 0, 0, 0);
      return st;
    }
    return stUnexpectedSemicolon;
  }
  if (c == ':') return colonAfterOperand(s);
  // The scan starts behind the first three rows, which were handled above. Prefix rows are
  // skipped, so '-' after an operand is the subtraction. Longer tokens stand before their
  // beginnings in the table, as '<=' before '<'.
  for (int32_t r = kOperatorRowColon + 1; r < kOperatorRows; ++r) {
    const OperatorRow& row = kOperatorTable[r];
    if (row.kind == orkPrefix) continue;
    const int32_t n = int32_t(std::strlen(row.token));
    if (s->pos + n > s->length || std::memcmp(s->text + s->pos, row.token, size_t(n)) != 0) continue;
    s->pos += n;
    if (row.kind == orkPostfix) {
      // At 23 this resolves a pending reference (24) but leaves other operators alone, so -a'
      // transposes first. The call is emitted at once, without an entry, and an operator is still
      // expected next.
      st = exprReduce(s, kPrecPostfix);
      if (st == stOk) st = emitOperatorCall(s->ctx, s->library, s->code, s->codeCapacity, &s->codeLength, r, 1);
      return st;
    }
    s->expectOperand = true;
    // '?' reduces only what binds tighter than itself and the range: nested
    // conditionals group to the right.
    st = exprReduce(s, row.precedence == kPrecQuestion && row.kind == orkSpecial ? kPrecOrOr : row.precedence);
    if (st != stOk) return st;
    if (row.kind == orkSpecial) {
      if (row.precedence == kPrecQuestion) {
        const int32_t at = s->codeLength;
        // The target is unknown as yet; the entry remembers the operand's word, at + 1, and its
        // count of 0 says that the ':' is still awaited.
        st = exprEmit(s, {RUX_op_jumpiffalse, -1});
        if (st == stOk) st = exprPush(s, kPrecQuestion, oekJump, at + 1, 0, 0);
        return st;
      }
      const int32_t at = s->codeLength;
      // The left operand is complete here, so the jump can skip the right one at run time.
      // reduceCore fills in the target.
      st = exprEmit(s, {row.precedence == kPrecOrOr ? RUX_op_jumpor : RUX_op_jumpand, -1});
      if (st == stOk) st = exprPush(s, row.precedence, oekJump, at + 1, 1, 0);
      return st;
    }
    return exprPush(s, row.precedence, oekBinary, r, 1, 0);
  }
  return raiseError(s->ctx, stUnrecognizedToken, -1, 0, uint8_t(c), nullptr);
}

int32_t endOfExpression(ExpressionState* s) {
  // True for an empty text as well, since the pass starts out expecting an operand.
  if (s->expectOperand) return stIncompleteExpr;
  int32_t st = exprReduce(s, 0);
  if (st != stOk) return st;
  if (s->fill > 0) {
    OperatorEntry* t = topEntry(s);
    // The only entry that may remain is a lone filter; any other is a bracket that was never
    // closed.
    if (s->fill != 1 || t->kind != oekFilter) return stIncompleteExpr;
    st = exprEmit(s, {kFirstBuiltinOpcode + t->argument, 1, 0});
    if (st != stOk) return st;
    s->fill = 0;
    s->values = 0;
  }
  // An expression that leaves fewer values than wanted is refused, for instance a displayed text
  // block where one value is needed.
  if (s->values < s->outputsWanted) return stIncorrectNargout;
  // Folding starts at the first word of this expression and not at the start of the buffer, which
  // may hold code compiled earlier.
  if (s->ctx->optimizeLevel >= 4) foldConstants(s->code, s->start, &s->codeLength);
  return stOk;
}

}  // namespace

// Emits the end of a call whose arguments are gathered in one list: the list, then the callee's
// name, then applyin. With appendLast the value on top is first added to the list. For feval an
// empty matrix replaces the name, because the function to call is already the first list element.
int32_t completeFlattenedCall(ExpressionState* s, bool appendLast) {
  OperatorEntry* t = topEntry(s);
  int32_t st = stOk;
  if (appendLast) {
    st = exprEmit(s, {RUX_op_addtolist});
    if (st != stOk) return st;
  }
  int32_t n = 0;
  const char* name = pooledNameText(s->ctx, t->argument, &n);
  if (name && n == 5 && std::memcmp(name, "feval", 5) == 0) st = exprEmit(s, {RUX_op_pushemptya});
  else st = exprPushString(s, name ? name : "", name ? n : 0);
  if (st != stOk) return st;
  // The entry of this call is still on the stack, so a fill above 1 means an enclosing entry. Text
  // behind the call also makes it part of something larger, and then the expression's value count
  // stays as it was.
  const bool inside = s->pos < s->length || s->fill > 1;
  int32_t outputs = callOutputCount(s, t->items, t->colonMask, true);
  st = exprEmit(s, {RUX_op_applyin, outputs});
  if (st != stOk) return st;
  if (!inside) s->values = outputs < 0 ? 1 : outputs;
  --s->fill;
  return stOk;
}

void exprClampToNamePool(ExpressionState* s) {
  // Code compiled into the code area must not run into the name pool, which
  // grows down towards it when names are pooled while compiling.
  const uint8_t* area = reinterpret_cast<const uint8_t*>(s->ctx->codeArea);
  const uint8_t* lowest = namePoolEnd(s->ctx) + s->ctx->namePoolFill;
  const uint8_t* code = reinterpret_cast<const uint8_t*>(s->code);
  // Code compiled into a buffer outside the code area cannot meet the pool and keeps its capacity.
  if (code < area || code >= lowest) return;
  // Bytes are converted to 16-bit words. The capacity is only ever lowered here, so repeated calls
  // are harmless.
  const int64_t room = (lowest - code) / 2;
  if (room < s->codeCapacity) s->codeCapacity = int32_t(room);
}

// Compiles one expression in a single pass and appends its code at *codeLength. The position, code
// length, value count and recorded instruction are written back on failure too, so a caller can
// see where the pass stopped and must restore the length itself if it wants to drop the partial
// code.
int32_t compileExpression(EngineContext* ctx, int32_t library, const char* text, int32_t* position, int32_t length,
                          int32_t* opStack, int32_t opStackCapacity, ORVInstr* code, int32_t codeCapacity,
                          int32_t* codeLength, int32_t outputsWanted, bool statementCall, bool allowUnknownNames,
                          const char* variableNames, int32_t variableCount, int32_t* valuesProduced,
                          int32_t* lastInstruction, bool assignmentTarget) {
  ExpressionState s{};
  s.ctx = ctx;
  s.library = library;
  s.text = text;
  s.pos = *position;
  s.length = length;
  s.stack = opStack;
  // The caller's capacity is in words and is rounded down to whole entries.
  s.stackCapacity = opStackCapacity > 0 ? opStackCapacity / W : 0;
  s.fill = 0;
  s.code = code;
  s.codeCapacity = codeCapacity;
  s.codeLength = *codeLength;
  s.start = *codeLength;
  s.outputsWanted = outputsWanted;
  s.statementCall = statementCall;
  s.allowUnknownNames = allowUnknownNames;
  s.target = assignmentTarget;
  s.variableNames = variableNames;
  s.variableCount = variableNames ? variableCount : 0;
  s.values = 1;
  s.lastInstruction = -1;
  s.expectOperand = true;
  exprClampToNamePool(&s);

  int32_t st = stOk;
  while (s.pos < s.length) {
    // Checked before each token, so every token starts with room for at least one entry; those
    // that need two check again.
    if (s.fill >= s.stackCapacity) {
      st = stTooManyNestedSubexpr;
      break;
    }
    // The pass alternates between two states. expectOperand tells them apart, which is how the
    // same character can be a sign or a subtraction, a group or an index, a string quote or a
    // transpose.
    st = s.expectOperand ? operandToken(&s) : operatorToken(&s);
    if (st != stOk) break;
  }
  if (st == stOk) st = endOfExpression(&s);
  *position = s.pos;
  *codeLength = s.codeLength;
  if (valuesProduced) *valuesProduced = s.values;
  if (lastInstruction) *lastInstruction = s.lastInstruction;
  return st;
}
