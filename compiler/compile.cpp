// The compile entry, the variable table, and the names of opcodes and
// callable functions.
#include "compiler/compile.h"

#include <cstring>

#include "compiler/codegen.h"
#include "compiler/expr.h"
#include "compiler/optimize.h"
#include "compiler/parser.h"
#include "engine/builtin.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/opfunctions.h"
#include "engine/status.h"

namespace {

bool isLetterByte(char c) {
  // Setting bit 0x20 folds 'A' to 'Z' (0x41 to 0x5A) onto 'a' to 'z', so one range test serves
  // both cases. The neighbours '@' and '[' become 0x60 and 0x7B, just outside the range, and bytes
  // from 0x80 up keep their high bit and fail it too.
  const unsigned char l = static_cast<unsigned char>(c) | 0x20;
  return l >= 'a' && l <= 'z';
}
bool isNameStart(char c) { return isLetterByte(c) || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

// ---------------------------------------------------------------------------
// Names

void opcodeName(EngineContext* ctx, int32_t opcode, bool operatorForm, char* buffer) {
  // Clearing all 32 bytes first gives an unknown opcode its empty name at the early return below,
  // and pads a shorter name with NULs.
  std::memset(buffer, 0, kVariableNameBytes);
  const char* name = nullptr;
  size_t n = 0;
  if (opcode >= kFirstBuiltinOpcode) {
    // A null ctx is accepted: registered built-ins then have no name, while the lower opcodes
    // still get theirs from the static table.
    const BuiltinEntry* row = ctx ? builtinEntryAt(ctx, opcode - kFirstBuiltinOpcode) : nullptr;
    if (row != nullptr) {
      name = row->name;
      n = strnlen(row->name, sizeof row->name);
    }
  } else {
    const int32_t row = opcodeFunctionRowOf(opcode);
    if (row >= 0) {
      name = kOpcodeFunctionTable[row].name;
      n = std::strlen(name);
    }
  }
  if (name == nullptr) return;
  if (operatorForm) {
    for (int32_t i = 0; i < kOperatorRows; ++i) {
      const OperatorRow& op = kOperatorTable[i];
      // The NUL test makes this a whole-name match: for "plus" n is 4, and a longer function name
      // beginning with "plus" fails at index 4.
      if (std::strncmp(op.functionName, name, n) == 0 && n < sizeof op.functionName && op.functionName[n] == '\0') {
        name = op.token;
        n = strnlen(op.token, sizeof op.token);
        break;
      }
    }
  }
  if (n > size_t(kVariableNameBytes)) n = kVariableNameBytes;
  std::memcpy(buffer, name, n);
}

const char* nthBuiltinName(EngineContext* ctx, int32_t n, const char** group, bool operators) {
  static const char kOwnGroup[] = "ORV";
  if (n < 0) return nullptr;
  if (operators) {
    if (group) *group = kOwnGroup;
    if (n >= kOperatorRows) return nullptr;
    return kOperatorTable[n].token;
  }
  if (n < kOpcodeFunctionRows) {
    if (group) *group = kOwnGroup;
    return kOpcodeFunctionTable[n].name;
  }
  // From here n counts registered rows: with R opcode-function names, a call with n = R + 2
  // arrives as 2 and answers the third acceptable row. The walk restarts at the first table on
  // each call.
  n -= kOpcodeFunctionRows;
  if (ctx == nullptr) return nullptr;
  for (int32_t t = 0; t < ctx->tableCount; ++t) {
    const RegisteredTable& table = ctx->tables[t];
    // The group starts afresh with each table, so rows ahead of a table's first header do not
    // inherit the last group of the previous table.
    const char* currentGroup = kOwnGroup;
    for (int32_t r = 0; r < table.entryCount; ++r) {
      const BuiltinEntry& row = table.entries[r];
      if (isGroupHeader(&row)) {
        currentGroup = row.name + 1;
        continue;
      }
      // Rows without a name start are passed over without using up n, so the numbering has no
      // gaps.
      if (!isNameStart(row.name[0])) continue;
      if (n == 0) {
        if (group) *group = currentGroup;
        return row.name;
      }
      --n;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Variable table

int32_t findVariableName(const char* names, int32_t count, const char* name, int32_t length) {
  // The length bound also keeps the comparison below inside one 32-byte row.
  if (names == nullptr || length <= 0 || length > kVariableNameBytes) return -1;
  for (int32_t i = 0; i < count; ++i) {
    const char* row = names + size_t(i) * kVariableNameBytes;
    // Comparing only length bytes would let "ab" match a row "abc", hence the NUL test. A name of
    // 32 characters fills its row and has no NUL to look for.
    if (std::memcmp(row, name, size_t(length)) == 0 && (length == kVariableNameBytes || row[length] == '\0'))
      return i;
  }
  return -1;
}

// Reads the name at *position and finds it in the table or appends it. *position, *index and
// *varargKind are written once nothing can fail any more, so after an error the caller still
// stands at the start of the name.
int32_t lookupVariable(const char* text, int32_t length, int32_t* position, char* names, int32_t* count,
                       int32_t capacity, bool refuseExisting, int32_t* index, int32_t* varargKind,
                       EngineContext* ctx) {
  const int32_t start = *position;
  if (start < 0 || start >= length || !isNameStart(text[start])) return stBadVarName;
  if (names == nullptr || count == nullptr) return stVarNotFound;
  int32_t end = start;
  while (end < length && isNameChar(text[end])) ++end;
  const int32_t n = end - start;
  if (n > kVariableNameBytes) return raiseError(ctx, stNameTooLong, -1, 0, n, text + start);
  int32_t found = findVariableName(names, *count, text + start, n);
  if (found >= 0) {
    if (refuseExisting) return stReusedVarName;
  } else {
    // This must come before the overflow test, because a closed table (capacity 0) would pass that
    // one too. The caller would then grow the table and compile again instead of reporting an
    // unknown variable.
    if (capacity < 1) return raiseError(ctx, stVarNotFound, -1, 0, n, text + start);
    if (*count >= capacity) return stVarTableOverflow;
    found = *count;
    char* row = names + size_t(found) * kVariableNameBytes;
    // The whole row is cleared because findVariableName relies on the NUL behind a shorter name.
    std::memset(row, 0, kVariableNameBytes);
    std::memcpy(row, text + start, size_t(n));
    ++*count;
  }
  if (varargKind != nullptr) {
    *varargKind = vkNone;
    // The exact length keeps a name such as "varargin2" an ordinary variable.
    if (n == 8 && std::memcmp(text + start, "varargin", 8) == 0) *varargKind = vkVarargin;
    if (n == 9 && std::memcmp(text + start, "varargout", 9) == 0) *varargKind = vkVarargout;
  }
  if (index != nullptr) *index = found;
  *position = end;
  return stOk;
}

// ---------------------------------------------------------------------------
// Compile entry

int32_t compileSource(EngineContext* ctx, int32_t library, const char* text, int32_t length, bool allowNextFunction,
                      ORVInstr* code, int32_t codeCapacity, int32_t* codeLength, char* variableNames,
                      int32_t* variableCount, int32_t variableCapacity, int32_t functionIndex, int32_t firstLine,
                      int32_t outputsWanted, int32_t* valueCount, bool keepAns, bool allowUnknownNames,
                      bool skipDefinitions, bool stripNames) {
  std::memset(ctx->errorName, 0, sizeof ctx->errorName);
  if (code == nullptr || codeLength == nullptr || codeCapacity < 0 || length < 0 || (text == nullptr && length > 0))
    return stBadArg;
  const bool hasHeader = functionIndex != -1;
  *codeLength = 0;

  // Pass 1: the records on the free part of the data stack.
  int32_t* records = reinterpret_cast<int32_t*>(ctx->dataBase + ctx->dataTop);
  // A data-stack unit holds two int32 words. The difference is taken in 64 bits, and the cap at
  // 0x3fffffff units keeps the doubled count at 0x7ffffffe, within int32.
  const int64_t recordUnits = int64_t(ctx->dataCapacity) - ctx->dataTop;
  const int32_t recordCapacity = recordUnits > 0 ? int32_t(recordUnits > 0x3fffffff ? 0x7ffffffe : 2 * recordUnits)
                                                 : 0;
  int32_t recordWords = 0;
  int32_t length0 = 0;
  int32_t dummyCount = 0;
  int32_t st = parseStatements(ctx, records, recordCapacity, &recordWords, text, length, allowNextFunction, code,
                               codeCapacity, &length0, variableNames, variableCount ? variableCount : &dummyCount,
                               variableCapacity, hasHeader, skipDefinitions, firstLine);
  if (st != stOk) return st;

  // Pass 2: nesting and operator stacks on the free part of the descriptor stack.
  int32_t* nesting = ctx->descBase + ctx->descUsed;
  const int32_t nestingCapacity = ctx->descCapacity - ctx->descUsed > 0 ? ctx->descCapacity - ctx->descUsed : 0;
  // With a header, pass 2 appends behind what pass 1 has already put into the code buffer;
  // header-less code starts at word 0.
  int32_t len = hasHeader ? length0 : 0;
  const char* names = variableNames;
  int32_t nameCount = variableCount ? *variableCount : 0;
  int32_t passIndex = functionIndex;
  int32_t passOutputs = hasHeader ? 0 : outputsWanted;
  int32_t* passValueCount = hasHeader ? nullptr : valueCount;
  CodeBlockHeader* header = hasHeader ? reinterpret_cast<CodeBlockHeader*>(code) : nullptr;
  if (header != nullptr) {
    // The names follow the 4 header words and the input indices, so with nin = 2 they begin at
    // word 6. Header and count are read here, after pass 1, because pass 1 works on the same
    // buffer.
    names = reinterpret_cast<const char*>(code + 4 + header->nin);
    nameCount = header->nvars;
    if (header->flags & cbConstant) {
      // A constant: header-less expression code with one value.
      passIndex = -1;
      passOutputs = 1;
    }
  }
  st = generateStatementCode(ctx, library, records, recordWords, nesting, nestingCapacity, code, codeCapacity, &len,
                             passIndex, passOutputs, passValueCount, names, nameCount, keepAns, allowUnknownNames);
  if (st != stOk) return st;

  int32_t codeStart = 0;
  if (header != nullptr) {
    codeStart = 4 + header->nin;
    const int32_t nameWords = 16 * int32_t(header->nvars);
    if (stripNames && nameWords > 0) {
      // The names can go only now, since pass 2 looks variables up in them. With nin = 1 and nvars
      // = 2 the instructions move from word 37 down to word 5 and len shrinks by 32. The ranges
      // may overlap, hence memmove, and jump operands are relative offsets, so they stay valid.
      std::memmove(code + codeStart, code + codeStart + nameWords,
                   sizeof(ORVInstr) * size_t(len - codeStart - nameWords));
      len -= nameWords;
    } else if (!stripNames) {
      codeStart += nameWords;
    }
    // nvars keeps its value after stripping, so this flag is what tells a reader of the block that
    // no names follow the input indices.
    if (stripNames) header->flags = int16_t(header->flags | cbNamesStripped);
  }
  // The optimizer is given the instructions alone, as header words and names would be read as
  // opcodes. It receives the length by value, so the block keeps its size.
  if (ctx->optimizeLevel >= 2) optimizeJumps(code + codeStart, len - codeStart, ctx->optimizeLevel >= 3);
  *codeLength = len;
  // The error location is reset on success only; the failing returns above leave it for the caller
  // to report.
  ctx->errorFunction = -1;
  ctx->errorLine = 0;
  return stOk;
}
