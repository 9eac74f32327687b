// The table of functions that compile to one opcode, its lookups and its
// check.
#include "engine/opfunctions.h"

#include <cstring>

#include "engine/status.h"

// ---------------------------------------------------------------------------
// The functions that compile to one opcode: {opcode, input rule, output rule,
// name}, in their stored order.

// clang-format off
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
// clang-format on

namespace {

// Compares a counted name with the fixed 12-byte name field of a row. The name itself needs no
// terminator when the caller gives its length, because no more than n of its bytes are read. Case
// matters, which is why "inf" and "Inf" have separate rows in the table.
bool rowNameIs(const OpcodeFunctionRow& row, const char* name, size_t n) {
  // The bound comes first because it keeps row.name[n] inside the field: with 12 bytes and one
  // kept for the NUL, a name of 12 or more characters cannot match. The final NUL test rejects
  // mere prefixes: "atan" with n = 4 equals the first four characters of "atan2", but row.name[4]
  // is '2', so that row is passed over.
  return n < sizeof row.name && std::strncmp(row.name, name, n) == 0 && row.name[n] == '\0';
}

}  // namespace

// Linear search from the start of the table. The rows are only roughly alphabetical ("char" stands
// before "ceil", "isfinite" before "fix"), so a binary search by name would miss entries. The
// result is a row index, not an opcode: "acos" gives 1, and the opcode 153 has to be read from
// that row.
int32_t findOpcodeFunctionRow(const char* name, int32_t length) {
  if (name == nullptr) return -1;
  // The sign has to be tested before the cast, since a negative length turned into size_t would
  // become a huge count. A length of 0 stays 0 and finds nothing, because the searched rows all
  // have non-empty names.
  const size_t n = length < 0 ? std::strlen(name) : size_t(length);
  // The bound leaves out the end row, whose empty name would otherwise match a name of length 0.
  for (int32_t i = 0; i < kOpcodeFunctionRows; ++i)
    if (rowNameIs(kOpcodeFunctionTable[i], name, n)) return i;
  return -1;
}

// Reverse lookup by opcode, again by a linear scan. Several opcodes have two rows, and the stored
// order decides which one is found: 3 gives "i" rather than "j", 5 gives "inf" rather than "Inf",
// 6 gives "nan" rather than "NaN". Swapping such rows changes the name that
// opcodeFunctionNameFromTable reports.
int32_t opcodeFunctionRowOf(int32_t opcode) {
  // Rows store the opcode unsigned, so negative words are turned away before the cast below can
  // make large positive numbers of them.
  if (opcode < 0) return -1;
  // The end row is not visited, so the value 0xffff yields -1 like any other opcode without a row.
  for (int32_t i = 0; i < kOpcodeFunctionRows; ++i)
    if (kOpcodeFunctionTable[i].opcode == uint32_t(opcode)) return i;
  return -1;
}

// Takes no parameters so that it fits the OpcodeTableCheck pointer type and can be handed to
// checkOpcodeTables. If a row is removed without lowering kOpcodeFunctionRows, the end row moves
// into the checked range and its opcode 0xffff fails the range test.
int32_t checkOpcodeFunctionTable() { return checkOpcodeFunctionRows(kOpcodeFunctionTable, kOpcodeFunctionRows); }

// The caller must provide count + 1 readable rows, because rows[count] is read as the end row. The
// first failure ends the check, and the status does not tell which row caused it. A count of 0 is
// accepted if the single row present is a proper end row.
int32_t checkOpcodeFunctionRows(const OpcodeFunctionRow* rows, int32_t count) {
  if (rows == nullptr || count < 0) return stInit;
  for (int32_t i = 0; i < count; ++i) {
    const OpcodeFunctionRow& row = rows[i];
    if (row.opcode >= uint32_t(kOpcodeCount)) return stInit;
    // The lookups and opcodeFunctionNameFromTable treat the field as a C string, so a NUL must lie
    // within its 12 bytes. An empty name is reserved for the end row.
    if (row.name[0] == '\0' || std::memchr(row.name, 0, sizeof row.name) == nullptr) return stInit;
    // Ties the count rules to the property row of the opcode. For "atan2" the fixed rules 0x0002
    // and 0x0001 need a stack effect of two inputs and one output; for "size" both rules have bit
    // 15 set, so the opcode must have two operands.
    if (!opcodeFunctionRowAgrees(row.opcode, row.inputRule, row.outputRule)) return stInit;
  }
  // The loop has covered indexes 0 to count - 1, so this is the row just past them.
  const OpcodeFunctionRow& end = rows[count];
  if (end.opcode != kOpcodeFunctionEnd || end.name[0] != '\0') return stInit;
  return stOk;
}

// The pointer returned refers to the static table or to a string literal, so it stays valid for
// the whole run and must not be freed.
const char* opcodeFunctionNameFromTable(int32_t opcode) {
  switch (opcode) {
    // The four display opcodes are answered before the table is consulted, so they share the name
    // "disp" whatever rows exist. Searching the table for "disp" by name leads to the row of
    // opcode 39.
    case RUX_op_show:
    case RUX_op_showvar:
    case RUX_op_setshowvar:
    case RUX_op_showwithvarname: return "disp";
    default: break;
  }
  const int32_t row = opcodeFunctionRowOf(opcode);
  // The index may be -1 here, for example for a built-in call (300 and up), so it is tested before
  // it is used as a subscript.
  return row >= 0 ? kOpcodeFunctionTable[row].name : nullptr;
}
