// The compile entry, the variable table, the table of functions that compile
// to one opcode, and the names of opcodes and callable functions.
#include "compiler/compile.h"

#include <cstring>

#include "compiler/codegen.h"
#include "compiler/expr.h"
#include "compiler/optimize.h"
#include "compiler/parser.h"
#include "engine/builtin.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/status.h"

// ---------------------------------------------------------------------------
// The functions that compile to one opcode: {opcode, input rule, output rule,
// name}, in their stored order.

const OpcodeFunctionRow kOpcodeFunctionTable[kOpcodeFunctionRows + 1] = {
    {119, 0x0001, 0x0001, "abs"},
    {153, 0x0001, 0x0001, "acos"},
    {160, 0x0001, 0x0001, "acosh"},
    {157, 0x0001, 0x0001, "acot"},
    {164, 0x0001, 0x0001, "acoth"},
    {156, 0x0001, 0x0001, "acsc"},
    {163, 0x0001, 0x0001, "acsch"},
    {224, 0x0002, 0x0001, "addpol"},
    {241, 0x8101, 0x0001, "all"},
    {236, 0x0002, 0x0001, "and"},
    {120, 0x0001, 0x0001, "angle"},
    {240, 0x8101, 0x0001, "any"},
    {155, 0x0001, 0x0001, "asec"},
    {162, 0x0001, 0x0001, "asech"},
    {152, 0x0001, 0x0001, "asin"},
    {159, 0x0001, 0x0001, "asinh"},
    {298, 0x0001, 0x0000, "assert"},
    {154, 0x0001, 0x0001, "atan"},
    {158, 0x0002, 0x0001, "atan2"},
    {161, 0x0001, 0x0001, "atanh"},
    {270, 0xff80, 0xff80, "builtin"},
    {51, 0x8101, 0x0001, "bwrite"},
    {183, 0xff80, 0x0001, "char"},
    {132, 0x0001, 0x0001, "ceil"},
    {66, 0x8801, 0x0001, "cell"},
    {264, 0xff81, 0x0001, "class"},
    {84, 0xff80, 0x0000, "clear"},
    {80, 0x8182, 0x0001, "colon"},
    {116, 0x0002, 0x0001, "complex"},
    {115, 0x0001, 0x0001, "conj"},
    {220, 0x8182, 0x0001, "conv"},
    {221, 0x8182, 0x0001, "conv2"},
    {141, 0x0001, 0x0001, "cos"},
    {147, 0x0001, 0x0001, "cosh"},
    {145, 0x0001, 0x0001, "cot"},
    {151, 0x0001, 0x0001, "coth"},
    {171, 0x8101, 0x0001, "cov"},
    {144, 0x0001, 0x0001, "csc"},
    {150, 0x0001, 0x0001, "csch"},
    {122, 0x0001, 0x0001, "ctranspose"},
    {173, 0x8101, 0x0001, "cumprod"},
    {172, 0x8101, 0x0001, "cumsum"},
    {208, 0x0001, 0x0001, "deblank"},
    {222, 0x0002, 0x8101, "deconv"},
    {167, 0x0001, 0x0001, "det"},
    {174, 0x8101, 0x0001, "diag"},
    {179, 0x8181, 0x0001, "diff"},
    {39, 0x0001, 0x0000, "disp"},
    {184, 0x0001, 0x0001, "double"},
    {9, 0x8080, 0x0001, "eps"},
    {228, 0x0002, 0x0001, "eq"},
    {290, 0xff81, 0x0000, "error"},
    {268, 0x0001, 0xff80, "eval"},
    {251, 0x8101, 0x0001, "exist"},
    {134, 0x0001, 0x0001, "exp"},
    {135, 0x0001, 0x0001, "expm1"},
    {76, 0x8181, 0x0001, "eye"},
    {11, 0x8800, 0x0001, "false"},
    {52, 0x0001, 0x0000, "fclose"},
    {57, 0x0001, 0x0001, "feof"},
    {269, 0xff80, 0xff80, "feval"},
    {54, 0x0001, 0x0000, "fflush"},
    {45, 0x8101, 0x0001, "fgetl"},
    {46, 0x8101, 0x0001, "fgets"},
    {263, 0x0001, 0x0001, "fieldnames"},
    {223, 0x8283, 0x8101, "filter"},
    {244, 0x8181, 0x8181, "find"},
    {206, 0x0002, 0x0001, "findstr"},
    {248, 0x0001, 0x0001, "isfinite"},
    {130, 0x0001, 0x0001, "fix"},
    {126, 0x0002, 0x0001, "flipdim"},
    {124, 0x0001, 0x0001, "fliplr"},
    {125, 0x0001, 0x0001, "flipud"},
    {131, 0x0001, 0x0001, "floor"},
    {40, 0x8100, 0x0000, "format"},
    {42, 0xff80, 0x8080, "fprintf"},
    {47, 0x8181, 0x8100, "fread"},
    {44, 0x8101, 0x8101, "fscanf"},
    {55, 0x8182, 0x8080, "fseek"},
    {56, 0x0001, 0x0001, "ftell"},
    {273, 0x0001, 0x0001, "fun2str"},
    {49, 0x8182, 0x0001, "fwrite"},
    {235, 0x0002, 0x0001, "ge"},
    {260, 0x0002, 0x0001, "getfield"},
    {233, 0x0002, 0x0001, "gt"},
    {59, 0x0002, 0x0001, "horzcat"},
    {61, 0xff81, 0x0001, "cat"},
    {3, 0x0000, 0x0001, "i"},
    {118, 0x0001, 0x0001, "imag"},
    {82, 0x0002, 0x8801, "ind2sub"},
    {5, 0x8880, 0x0001, "inf"},
    {5, 0x8880, 0x0001, "Inf"},
    {297, 0x0000, 0x0001, "info"},
    {271, 0xff80, 0x0001, "inline"},
    {227, 0x0001, 0x0001, "inv"},
    {187, 0x0001, 0x0001, "int16"},
    {188, 0x0001, 0x0001, "int32"},
    {192, 0x0001, 0x0001, "int64"},
    {186, 0x0001, 0x0001, "int8"},
    {73, 0x0002, 0x0001, "ipermute"},
    {266, 0x0002, 0x0001, "isa"},
    {255, 0x0001, 0x0001, "iscell"},
    {181, 0x0001, 0x0001, "ischar"},
    {200, 0x0001, 0x0001, "isdigit"},
    {245, 0x0001, 0x0001, "isempty"},
    {259, 0x0002, 0x0001, "isfield"},
    {249, 0x0001, 0x0001, "isinf"},
    {199, 0x0001, 0x0001, "isletter"},
    {254, 0x0001, 0x0001, "islist"},
    {246, 0x0001, 0x0001, "islogical"},
    {250, 0x0001, 0x0001, "isnan"},
    {194, 0x0001, 0x0001, "isnumeric"},
    {195, 0x0001, 0x0001, "isfloat"},
    {196, 0x0001, 0x0001, "isinteger"},
    {265, 0x0001, 0x0001, "isobject"},
    {197, 0x0001, 0x0001, "isscalar"},
    {201, 0x0001, 0x0001, "isspace"},
    {258, 0x0001, 0x0001, "isstruct"},
    {198, 0x0001, 0x0001, "isvector"},
    {3, 0x0000, 0x0001, "j"},
    {65, 0xff80, 0x0001, "join"},
    {180, 0x0002, 0x0001, "kron"},
    {293, 0x0000, 0x8101, "lasterr"},
    {294, 0x0000, 0x0001, "lasterror"},
    {217, 0x0002, 0x0001, "ldivide"},
    {234, 0x0002, 0x0001, "le"},
    {69, 0x0001, 0x0001, "length"},
    {253, 0x0001, 0x0001, "list2num"},
    {136, 0x0001, 0x0001, "log"},
    {137, 0x0001, 0x0001, "log10"},
    {138, 0x0001, 0x0001, "log1p"},
    {139, 0x0001, 0x0001, "log2"},
    {247, 0x0001, 0x0001, "logical"},
    {203, 0x0001, 0x0001, "lower"},
    {232, 0x0002, 0x0001, "lt"},
    {79, 0x0001, 0x0001, "magic"},
    {243, 0x8181, 0x8101, "max"},
    {170, 0x8101, 0x0001, "mean"},
    {267, 0x0001, 0x8080, "methods"},
    {242, 0x8181, 0x8101, "min"},
    {211, 0x0002, 0x0001, "minus"},
    {219, 0x0002, 0x0001, "mod"},
    {214, 0x0002, 0x0001, "mldivide"},
    {225, 0x0002, 0x0001, "mpower"},
    {213, 0x0002, 0x0001, "mrdivide"},
    {212, 0x0002, 0x0001, "mtimes"},
    {6, 0x8880, 0x0001, "nan"},
    {6, 0x8880, 0x0001, "NaN"},
    {109, 0x8080, 0x0001, "nargin"},
    {110, 0x8080, 0x0001, "nargout"},
    {111, 0xff80, 0xff80, "deal"},
    {112, 0x0000, 0x0001, "variables"},
    {67, 0x0001, 0x0001, "ndims"},
    {229, 0x0002, 0x0001, "ne"},
    {239, 0x0001, 0x0001, "not"},
    {252, 0x8101, 0x0001, "num2list"},
    {75, 0x8801, 0x0001, "ones"},
    {237, 0x0002, 0x0001, "or"},
    {72, 0x0002, 0x0001, "permute"},
    {210, 0x0002, 0x0001, "plus"},
    {4, 0x0000, 0x0001, "pi"},
    {226, 0x0002, 0x0001, "power"},
    {169, 0x8101, 0x0001, "prod"},
    {77, 0x8800, 0x0001, "rand"},
    {78, 0x8800, 0x0001, "randn"},
    {8, 0x8880, 0x0001, "realmax"},
    {7, 0x8880, 0x0001, "realmin"},
    {216, 0x0002, 0x0001, "rdivide"},
    {117, 0x0001, 0x0001, "real"},
    {53, 0x8180, 0x8080, "redirect"},
    {218, 0x0002, 0x0001, "rem"},
    {262, 0x0002, 0x0001, "rmfield"},
    {256, 0x0002, 0x0001, "replist"},
    {177, 0x8182, 0x0001, "repmat"},
    {70, 0x8881, 0x0001, "reshape"},
    {292, 0x0001, 0x0000, "rethrow"},
    {127, 0x8101, 0x0001, "rot90"},
    {133, 0x0001, 0x0001, "round"},
    {230, 0x0002, 0x0001, "same"},
    {143, 0x0001, 0x0001, "sec"},
    {149, 0x0001, 0x0001, "sech"},
    {261, 0x0003, 0x0001, "setfield"},
    {182, 0x0001, 0x0001, "setstr"},
    {121, 0x0001, 0x0001, "sign"},
    {140, 0x0001, 0x0001, "sin"},
    {165, 0x0001, 0x0001, "sinc"},
    {185, 0x0001, 0x0001, "single"},
    {146, 0x0001, 0x0001, "sinh"},
    {68, 0x8101, 0x8801, "size"},
    {128, 0x8181, 0x8100, "sort"},
    {41, 0xff80, 0x0001, "sprintf"},
    {166, 0x0001, 0x0001, "sqrt"},
    {71, 0x0001, 0x0001, "squeeze"},
    {48, 0x8181, 0x8100, "sread"},
    {43, 0x0002, 0x8181, "sscanf"},
    {272, 0x0001, 0x0001, "str2fun"},
    {204, 0x8182, 0x0001, "strcmp"},
    {205, 0x8182, 0x0001, "strcmpi"},
    {207, 0x8182, 0x0001, "strmatch"},
    {209, 0x0001, 0x0001, "strtrim"},
    {257, 0xff80, 0x0001, "struct"},
    {81, 0xff80, 0x0001, "sub2ind"},
    {88, 0x0003, 0x0001, "subsasgn"},
    {86, 0x0002, 0x0001, "subsref"},
    {168, 0x8101, 0x0001, "sum"},
    {50, 0x8101, 0x0001, "swrite"},
    {142, 0x0001, 0x0001, "tan"},
    {148, 0x0001, 0x0001, "tanh"},
    {215, 0x0002, 0x0001, "times"},
    {178, 0x0001, 0x0001, "trace"},
    {123, 0x0001, 0x0001, "transpose"},
    {175, 0x8101, 0x0001, "tril"},
    {176, 0x8101, 0x0001, "triu"},
    {10, 0x8800, 0x0001, "true"},
    {190, 0x0001, 0x0001, "uint16"},
    {191, 0x0001, 0x0001, "uint32"},
    {193, 0x0001, 0x0001, "uint64"},
    {189, 0x0001, 0x0001, "uint8"},
    {114, 0x0001, 0x0001, "uminus"},
    {129, 0x0001, 0x0001, "unique"},
    {231, 0x0002, 0x0001, "unsame"},
    {113, 0x0001, 0x0001, "uplus"},
    {202, 0x0001, 0x0001, "upper"},
    {60, 0x0002, 0x0001, "vertcat"},
    {291, 0xff81, 0x0000, "warning"},
    {238, 0x0002, 0x0001, "xor"},
    {74, 0x8801, 0x0001, "zeros"},
    {kOpcodeFunctionEnd, 0, 0, ""},
};

namespace {

bool isLetterByte(char c) {
  const unsigned char l = static_cast<unsigned char>(c) | 0x20;
  return l >= 'a' && l <= 'z';
}
bool isNameStart(char c) { return isLetterByte(c) || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

bool rowNameIs(const OpcodeFunctionRow& row, const char* name, size_t n) {
  return n < sizeof row.name && std::strncmp(row.name, name, n) == 0 && row.name[n] == '\0';
}

}  // namespace

int32_t findOpcodeFunctionRow(const char* name, int32_t length) {
  if (name == nullptr) return -1;
  const size_t n = length < 0 ? std::strlen(name) : size_t(length);
  for (int32_t i = 0; i < kOpcodeFunctionRows; ++i)
    if (rowNameIs(kOpcodeFunctionTable[i], name, n)) return i;
  return -1;
}

int32_t opcodeFunctionRowOf(int32_t opcode) {
  if (opcode < 0) return -1;
  for (int32_t i = 0; i < kOpcodeFunctionRows; ++i)
    if (kOpcodeFunctionTable[i].opcode == uint32_t(opcode)) return i;
  return -1;
}

int32_t checkOpcodeFunctionTable() { return checkOpcodeFunctionRows(kOpcodeFunctionTable, kOpcodeFunctionRows); }

int32_t checkOpcodeFunctionRows(const OpcodeFunctionRow* rows, int32_t count) {
  if (rows == nullptr || count < 0) return stInit;
  for (int32_t i = 0; i < count; ++i) {
    const OpcodeFunctionRow& row = rows[i];
    if (row.opcode >= uint32_t(kOpcodeCount)) return stInit;
    if (row.name[0] == '\0' || std::memchr(row.name, 0, sizeof row.name) == nullptr) return stInit;
    if (!opcodeFunctionRowAgrees(row.opcode, row.inputRule, row.outputRule)) return stInit;
  }
  const OpcodeFunctionRow& end = rows[count];
  if (end.opcode != kOpcodeFunctionEnd || end.name[0] != '\0') return stInit;
  return stOk;
}

const char* opcodeFunctionNameFromTable(int32_t opcode) {
  switch (opcode) {
    case RUX_op_show:
    case RUX_op_showvar:
    case RUX_op_setshowvar:
    case RUX_op_showwithvarname: return "disp";
    default: break;
  }
  const int32_t row = opcodeFunctionRowOf(opcode);
  return row >= 0 ? kOpcodeFunctionTable[row].name : nullptr;
}

// ---------------------------------------------------------------------------
// Names

void opcodeName(EngineContext* ctx, int32_t opcode, bool operatorForm, char* buffer) {
  std::memset(buffer, 0, kVariableNameBytes);
  const char* name = nullptr;
  size_t n = 0;
  if (opcode >= kFirstBuiltinOpcode) {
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
      if (std::strncmp(op.functionName, name, n) == 0 && n < sizeof op.functionName &&
          op.functionName[n] == '\0') {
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
  n -= kOpcodeFunctionRows;
  if (ctx == nullptr) return nullptr;
  for (int32_t t = 0; t < ctx->tableCount; ++t) {
    const RegisteredTable& table = ctx->tables[t];
    const char* currentGroup = kOwnGroup;
    for (int32_t r = 0; r < table.entryCount; ++r) {
      const BuiltinEntry& row = table.entries[r];
      if (isGroupHeader(&row)) {
        currentGroup = row.name + 1;
        continue;
      }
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
  if (names == nullptr || length <= 0 || length > kVariableNameBytes) return -1;
  for (int32_t i = 0; i < count; ++i) {
    const char* row = names + size_t(i) * kVariableNameBytes;
    if (std::memcmp(row, name, size_t(length)) == 0 && (length == kVariableNameBytes || row[length] == '\0'))
      return i;
  }
  return -1;
}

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
    if (capacity < 1) return raiseError(ctx, stVarNotFound, -1, 0, n, text + start);
    if (*count >= capacity) return stVarTableOverflow;
    found = *count;
    char* row = names + size_t(found) * kVariableNameBytes;
    std::memset(row, 0, kVariableNameBytes);
    std::memcpy(row, text + start, size_t(n));
    ++*count;
  }
  if (varargKind != nullptr) {
    *varargKind = vkNone;
    if (n == 8 && std::memcmp(text + start, "varargin", 8) == 0) *varargKind = vkVarargin;
    if (n == 9 && std::memcmp(text + start, "varargout", 9) == 0) *varargKind = vkVarargout;
  }
  if (index != nullptr) *index = found;
  *position = end;
  return stOk;
}

// ---------------------------------------------------------------------------
// Compile entry

int32_t compileSource(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                      bool allowNextFunction, ORVInstr* code, int32_t codeCapacity, int32_t* codeLength,
                      char* variableNames, int32_t* variableCount, int32_t variableCapacity,
                      int32_t functionIndex, int32_t firstLine, int32_t outputsWanted, int32_t* valueCount,
                      bool keepAns, bool allowUnknownNames, bool skipDefinitions, bool stripNames) {
  std::memset(ctx->errorName, 0, sizeof ctx->errorName);
  if (code == nullptr || codeLength == nullptr || codeCapacity < 0 || length < 0 || (text == nullptr && length > 0))
    return stBadArg;
  const bool hasHeader = functionIndex != -1;
  *codeLength = 0;

  // Pass 1: the records on the free part of the data stack.
  int32_t* records = reinterpret_cast<int32_t*>(ctx->dataBase + ctx->dataTop);
  const int64_t recordUnits = int64_t(ctx->dataCapacity) - ctx->dataTop;
  const int32_t recordCapacity = recordUnits > 0 ? int32_t(recordUnits > 0x3fffffff ? 0x7ffffffe : 2 * recordUnits) : 0;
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
  int32_t len = hasHeader ? length0 : 0;
  const char* names = variableNames;
  int32_t nameCount = variableCount ? *variableCount : 0;
  int32_t passIndex = functionIndex;
  int32_t passOutputs = hasHeader ? 0 : outputsWanted;
  int32_t* passValueCount = hasHeader ? nullptr : valueCount;
  CodeBlockHeader* header = hasHeader ? reinterpret_cast<CodeBlockHeader*>(code) : nullptr;
  if (header != nullptr) {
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
      std::memmove(code + codeStart, code + codeStart + nameWords, sizeof(ORVInstr) * size_t(len - codeStart - nameWords));
      len -= nameWords;
    } else if (!stripNames) {
      codeStart += nameWords;
    }
    if (stripNames) header->flags = int16_t(header->flags | cbNamesStripped);
  }
  if (ctx->optimizeLevel >= 2) optimizeJumps(code + codeStart, len - codeStart, ctx->optimizeLevel >= 3);
  *codeLength = len;
  ctx->errorFunction = -1;
  ctx->errorLine = 0;
  return stOk;
}
