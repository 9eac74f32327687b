// The instruction set of the virtual machine.
//
// Compiled code is a run of signed 16-bit words (`ORVInstr`). An instruction
// is one opcode word followed by its operand words:
// - opcodes 0 to 299 are engine opcodes; their operands follow their row of
//   the property table (kOpcodePropertyTable);
// - opcode 300 + k calls registered built-in number k with two int16
//   operands, the number of inputs and the number of outputs (negative: the
//   call is a statement);
// - a negative opcode word is not an instruction (the machine answers 1000).
//
// Operand kinds (`operandKind` of a property row; `operandCount` operands of
// that kind follow the opcode word):
//   0 none; 1 int16 (one word); 2 and 3 int32 (two words, low half first;
//   kind 3 marks the two int32 literal pushes, kind 2 is used by no opcode);
//   4 int64 (four words, least significant first); 5 double (four words,
//   IEEE 754 binary64 little-endian, starting at an address that is a multiple
//   of 8: nop words go before the opcode as needed, see doubleOperandPadding);
//   6 8-bit text (a length word n, then the n bytes in memory order, two to a
//   word, the last word padded); 7 16-bit text (a length word n, then n words).
//
// Jump rule: an offset operand counts words from the start of the next
// instruction, the word after all of the instruction's operands; offset 0
// continues with the next instruction, so a `jump` with offset -2 designates
// its own opcode word. The one-operand jumps (`jump`, `jumpiftrue`,
// `jumpiffalse`, `jumpifdiff`, `getfor`, `getcount`, `jumpor`, `jumpand`, and
// `donotjump`, which carries an offset but never jumps) have the offset as
// their only operand; `setcatch` has it as the first of two operands and
// counts from after the second.
//
// These numbers, encodings and the jump rule are fixed: code compiled ahead of
// time is carried inside the program and runs in place.
//
// Enumerators: every opcode has one, "RUX_op_" followed by its mnemonic, the
// name the C-source dump writes. A mnemonic that begins with "-" marks an
// opcode the C-source dump refuses; "-" cannot appear in an identifier, so
// the enumerator of such an opcode is "RUX_op_" followed by the mnemonic
// without its "-" (RUX_op_pushstring for "-pushstring"). The 25 opcodes
// without a row in the mnemonic table get the name of their language
// function (RUX_op_realmin, RUX_op_sec, RUX_op_assert ...) or, for 24 to 29,
// 101 and 102, the names pushint32lit, pushuint32lit, pushint64, pushuint64,
// pushint64lit, pushuint64lit, getexprrow and getexprcol.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

using ORVInstr = int16_t;

constexpr int32_t kOpcodeCount = 300;          // engine opcodes 0..299
constexpr int32_t kFirstBuiltinOpcode = 300;   // 300 + k calls built-in k
constexpr int32_t kBuiltinCallLength = 3;      // opcode, inputs, outputs
constexpr int32_t kOpcodeNameRows = 275;       // rows of the mnemonic table
constexpr uint32_t kOpcodeNameEnd = 0xffff;    // opcode of its end row

enum Opcode : int32_t {
  RUX_op_nop = 0,
  RUX_op_push0 = 1,
  RUX_op_push1 = 2,
  RUX_op_pushj = 3,
  RUX_op_pushpi = 4,
  RUX_op_pushinf = 5,
  RUX_op_pushnan = 6,
  RUX_op_realmin = 7,
  RUX_op_realmax = 8,
  RUX_op_eps = 9,
  RUX_op_pushtrue = 10,
  RUX_op_pushfalse = 11,
  RUX_op_pushrealint = 12,
  RUX_op_pushintimag = 13,
  RUX_op_pushreal = 14,
  RUX_op_pushimag = 15,
  RUX_op_pushsinglereal = 16,
  RUX_op_pushsingleimag = 17,
  RUX_op_pushint8 = 18,
  RUX_op_pushint16 = 19,
  RUX_op_pushint32 = 20,
  RUX_op_pushuint8 = 21,
  RUX_op_pushuint16 = 22,
  RUX_op_pushuint32 = 23,
  RUX_op_pushint32lit = 24,
  RUX_op_pushuint32lit = 25,
  RUX_op_pushint64 = 26,
  RUX_op_pushuint64 = 27,
  RUX_op_pushint64lit = 28,
  RUX_op_pushuint64lit = 29,
  RUX_op_pushintrange = 30,  // int16 operands start, stop, step
  RUX_op_pushstring = 31,
  RUX_op_pushwstring = 32,
  RUX_op_pushvoid = 33,
  RUX_op_dispstring = 34,
  RUX_op_dispwstring = 35,
  RUX_op_pop = 36,
  RUX_op_pickn = 37,
  RUX_op_rolln = 38,
  RUX_op_show = 39,
  RUX_op_format = 40,
  RUX_op_sprintf = 41,
  RUX_op_fprintf = 42,
  RUX_op_sscanf = 43,
  RUX_op_fscanf = 44,
  RUX_op_fgetl = 45,
  RUX_op_fgets = 46,
  RUX_op_fread = 47,
  RUX_op_sread = 48,
  RUX_op_fwrite = 49,
  RUX_op_swrite = 50,
  RUX_op_bwrite = 51,
  RUX_op_fclose = 52,
  RUX_op_redirect = 53,
  RUX_op_fflush = 54,
  RUX_op_fseek = 55,
  RUX_op_ftell = 56,
  RUX_op_feof = 57,
  RUX_op_pushemptya = 58,
  RUX_op_horzcat = 59,
  RUX_op_vertcat = 60,
  RUX_op_cat = 61,
  RUX_op_makelist = 62,
  RUX_op_addtolist = 63,
  RUX_op_prependtolist = 64,
  RUX_op_join = 65,
  RUX_op_cell = 66,
  RUX_op_ndims = 67,
  RUX_op_size = 68,
  RUX_op_length = 69,
  RUX_op_reshape = 70,
  RUX_op_squeeze = 71,
  RUX_op_permute = 72,
  RUX_op_ipermute = 73,
  RUX_op_zeros = 74,
  RUX_op_ones = 75,
  RUX_op_eye = 76,
  RUX_op_rand = 77,
  RUX_op_randn = 78,
  RUX_op_magic = 79,
  RUX_op_colon = 80,
  RUX_op_sub2ind = 81,
  RUX_op_ind2sub = 82,
  RUX_op_global = 83,
  RUX_op_clear = 84,
  RUX_op_getvar = 85,
  RUX_op_subsref = 86,
  RUX_op_setvar = 87,
  RUX_op_subsasgn = 88,
  RUX_op_showvar = 89,
  RUX_op_setshowvar = 90,
  RUX_op_showwithvarname = 91,
  RUX_op_inc = 92,
  RUX_op_dec = 93,
  RUX_op_clearop = 94,
  RUX_op_extractfield = 95,
  RUX_op_extractindfield = 96,
  RUX_op_extractmat = 97,
  RUX_op_extractlistel = 98,
  RUX_op_getexprbeg = 99,
  RUX_op_getexprend = 100,
  RUX_op_getexprrow = 101,
  RUX_op_getexprcol = 102,
  RUX_op_pushvarrefget = 103,
  RUX_op_pushvarrefset = 104,
  RUX_op_getvarfromref = 105,
  RUX_op_getvarindfromref = 106,
  RUX_op_setvarfromref = 107,
  RUX_op_setvarindfromref = 108,
  RUX_op_nargin = 109,
  RUX_op_nargout = 110,
  RUX_op_deal = 111,
  RUX_op_var2struct = 112,
  RUX_op_uplus = 113,
  RUX_op_uminus = 114,
  RUX_op_conj = 115,
  RUX_op_complex = 116,
  RUX_op_real = 117,
  RUX_op_imag = 118,
  RUX_op_abs = 119,
  RUX_op_angle = 120,
  RUX_op_sign = 121,
  RUX_op_ctranspose = 122,
  RUX_op_transpose = 123,
  RUX_op_fliplr = 124,
  RUX_op_flipud = 125,
  RUX_op_flipdim = 126,
  RUX_op_rot90 = 127,
  RUX_op_sort = 128,
  RUX_op_unique = 129,
  RUX_op_fix = 130,
  RUX_op_floor = 131,
  RUX_op_ceil = 132,
  RUX_op_round = 133,
  RUX_op_exp = 134,
  RUX_op_expm1 = 135,
  RUX_op_log = 136,
  RUX_op_log10 = 137,
  RUX_op_log1p = 138,
  RUX_op_log2 = 139,
  RUX_op_sin = 140,
  RUX_op_cos = 141,
  RUX_op_tan = 142,
  RUX_op_sec = 143,
  RUX_op_csc = 144,
  RUX_op_cot = 145,
  RUX_op_sinh = 146,
  RUX_op_cosh = 147,
  RUX_op_tanh = 148,
  RUX_op_sech = 149,
  RUX_op_csch = 150,
  RUX_op_coth = 151,
  RUX_op_asin = 152,
  RUX_op_acos = 153,
  RUX_op_atan = 154,
  RUX_op_asec = 155,
  RUX_op_acsc = 156,
  RUX_op_acot = 157,
  RUX_op_atan2 = 158,
  RUX_op_asinh = 159,
  RUX_op_acosh = 160,
  RUX_op_atanh = 161,
  RUX_op_asech = 162,
  RUX_op_acsch = 163,
  RUX_op_acoth = 164,
  RUX_op_sinc = 165,
  RUX_op_sqrt = 166,
  RUX_op_det = 167,
  RUX_op_sum = 168,
  RUX_op_prod = 169,
  RUX_op_mean = 170,
  RUX_op_cov = 171,
  RUX_op_cumsum = 172,
  RUX_op_cumprod = 173,
  RUX_op_diag = 174,
  RUX_op_tril = 175,
  RUX_op_triu = 176,
  RUX_op_repmat = 177,
  RUX_op_trace = 178,
  RUX_op_diff = 179,
  RUX_op_kron = 180,
  RUX_op_ischar = 181,
  RUX_op_setstr = 182,
  RUX_op_char = 183,
  RUX_op_double = 184,
  RUX_op_single = 185,
  RUX_op_int8 = 186,
  RUX_op_int16 = 187,
  RUX_op_int32 = 188,
  RUX_op_uint8 = 189,
  RUX_op_uint16 = 190,
  RUX_op_uint32 = 191,
  RUX_op_int64 = 192,
  RUX_op_uint64 = 193,
  RUX_op_isnumeric = 194,
  RUX_op_isfloat = 195,
  RUX_op_isinteger = 196,
  RUX_op_isscalar = 197,
  RUX_op_isvector = 198,
  RUX_op_isletter = 199,
  RUX_op_isdigit = 200,
  RUX_op_isspace = 201,
  RUX_op_upper = 202,
  RUX_op_lower = 203,
  RUX_op_strcmp = 204,
  RUX_op_strcmpi = 205,
  RUX_op_findstr = 206,
  RUX_op_strmatch = 207,
  RUX_op_deblank = 208,
  RUX_op_strtrim = 209,
  RUX_op_plus = 210,
  RUX_op_minus = 211,
  RUX_op_mtimes = 212,
  RUX_op_mrdivide = 213,
  RUX_op_mldivide = 214,
  RUX_op_times = 215,
  RUX_op_rdivide = 216,
  RUX_op_ldivide = 217,
  RUX_op_rem = 218,
  RUX_op_mod = 219,
  RUX_op_conv = 220,
  RUX_op_conv2 = 221,
  RUX_op_deconv = 222,
  RUX_op_filter = 223,
  RUX_op_addpol = 224,
  RUX_op_mpower = 225,
  RUX_op_power = 226,
  RUX_op_inv = 227,
  RUX_op_eq = 228,
  RUX_op_ne = 229,
  RUX_op_same = 230,
  RUX_op_unsame = 231,
  RUX_op_lt = 232,
  RUX_op_gt = 233,
  RUX_op_le = 234,
  RUX_op_ge = 235,
  RUX_op_and = 236,
  RUX_op_or = 237,
  RUX_op_xor = 238,
  RUX_op_not = 239,
  RUX_op_any = 240,
  RUX_op_all = 241,
  RUX_op_min = 242,
  RUX_op_max = 243,
  RUX_op_find = 244,
  RUX_op_isempty = 245,
  RUX_op_islogical = 246,
  RUX_op_logical = 247,
  RUX_op_isfinite = 248,
  RUX_op_isinf = 249,
  RUX_op_isnan = 250,
  RUX_op_exist = 251,
  RUX_op_num2list = 252,
  RUX_op_list2num = 253,
  RUX_op_islist = 254,
  RUX_op_iscell = 255,
  RUX_op_replist = 256,
  RUX_op_struct = 257,
  RUX_op_isstruct = 258,
  RUX_op_isfield = 259,
  RUX_op_getfield = 260,
  RUX_op_setfield = 261,
  RUX_op_rmfield = 262,
  RUX_op_fieldname = 263,
  RUX_op_class = 264,
  RUX_op_isobject = 265,
  RUX_op_isa = 266,
  RUX_op_methods = 267,
  RUX_op_eval = 268,
  RUX_op_feval = 269,
  RUX_op_builtin = 270,
  RUX_op_inline = 271,
  RUX_op_str2fun = 272,
  RUX_op_fun2str = 273,
  RUX_op_jump = 274,
  RUX_op_jumpiftrue = 275,
  RUX_op_jumpiffalse = 276,
  RUX_op_donotjump = 277,
  RUX_op_jumpifdiff = 278,
  RUX_op_getfor = 279,
  RUX_op_getcount = 280,
  RUX_op_makevec = 281,
  RUX_op_discardcount = 282,
  RUX_op_jumpor = 283,
  RUX_op_jumpand = 284,
  RUX_op_call = 285,
  RUX_op_calllocal = 286,
  RUX_op_applyin = 287,
  RUX_op_ret = 288,
  RUX_op_retexpr = 289,
  RUX_op_error = 290,
  RUX_op_warning = 291,
  RUX_op_rethrow = 292,
  RUX_op_lasterr = 293,
  RUX_op_lasterror = 294,
  RUX_op_setcatch = 295,
  RUX_op_stmtinfo = 296,
  RUX_op_info = 297,
  RUX_op_assert = 298,
  RUX_op_abort = 299,
};

enum OperandKind : int32_t {
  opkNone = 0,
  opkInt16 = 1,
  opkInt32 = 2,     // used by no opcode
  opkInt32Lit = 3,  // the int32 literal pushes (24, 25)
  opkInt64 = 4,
  opkDouble = 5,    // 8-byte aligned operand
  opkText8 = 6,
  opkText16 = 7,
};

// stackEffect of an opcode without a function form: it cannot be reached as
// a function value by name and objects cannot overload it.
constexpr int32_t kNoFunctionForm = -2;
// A nibble of the stack effect with this value: the count is an operand.
constexpr int32_t kCountFromOperand = 15;

enum OpcodePropertyFlag : int32_t {
  opfPure = 1,      // no side effect, the value is its only effect
  opfMarked = 2,    // set on 145 rows; nothing reads it
};

// One row per engine opcode, in opcode order (row i describes opcode i).
// stackEffect: kNoFunctionForm, or a byte with the number of inputs in its
// high nibble and the number of outputs in its low nibble; a nibble of 15
// takes the count from an operand: inputs from the first operand word,
// outputs from the operand word after the one that gave the inputs, or from
// the first operand word when the inputs are fixed.
struct OpcodePropertyRow {
  int32_t opcode;
  int32_t operandKind;
  int32_t operandCount;
  int32_t stackEffect;
  int32_t propertyFlags;
};

// A row of the mnemonic table: rows in opcode order, ended by a row with
// opcode kOpcodeNameEnd and a null mnemonic.
struct OpcodeNameRow {
  uint32_t opcode;
  const char* mnemonic;  // NUL-terminated
};

extern const OpcodePropertyRow kOpcodePropertyTable[kOpcodeCount];
extern const OpcodeNameRow kOpcodeNameTable[kOpcodeNameRows + 1];

// The property row of an engine opcode; null for any other word (built-in
// calls and negative words have no row).
const OpcodePropertyRow* opcodeProperties(int32_t opcode);

// The mnemonic of an opcode; null when the mnemonic table has no row for it
// (the 25 unnamed opcodes, built-in calls, negative words).
const char* opcodeMnemonic(int32_t opcode);

// The opcode whose mnemonic is exactly the text ("-pushstring" with its "-");
// -1 when no row has it. A length below 0 means that text is NUL-terminated.
int32_t findOpcodeByMnemonic(const char* text, int32_t length);

// The opcode has no side effect (bit 0 of its flags). Built-in calls and
// words without a row are never pure.
bool opcodeIsPure(int32_t opcode);

// Length in words of the instruction at code: 3 for a built-in call; by the
// operand kind and count of the property row otherwise: kind 1 count + 1;
// kinds 2 and 3, 2 x count + 1; kinds 4 and 5, 4 x count + 1; kind 6,
// 2 + (n + 1) / 2 and kind 7, 2 + n with n the length word; 1 for kind 0 and
// for a negative word. A negative text length counts as 0, so that a walk
// over damaged code still moves forward.
int32_t instructionLength(const ORVInstr* code);

// Input and output counts of the instruction at code, from the stack effect
// of its row (a nibble of 15 reads the operand as described above); a
// built-in call takes both from its two operands. An opcode without a
// function form, or a negative word, answers stBadArg (51). Either pointer
// may be null.
int32_t opcodeArgCounts(const ORVInstr* code, int32_t* inputs, int32_t* outputs);

// For an opcode that carries a jump offset (the one-operand jumps,
// `donotjump` and `setcatch`): the number of words from its opcode word to
// the word the offset counts from (2, or 3 for `setcatch`). 0 for any other
// word. The offset is always operand word 1.
int32_t jumpOffsetBase(int32_t opcode);

// The word an offset-carrying instruction designates: the start of the next
// instruction + offset words. Null when the instruction carries no offset.
// (For `donotjump` it is the target a listing shows; `setcatch` treats an
// offset of 0 or less as "no handler", which the caller decides.)
const ORVInstr* jumpDestination(const ORVInstr* instruction);

// The offset to store in the offset-carrying instruction at word position
// `position` so that it designates word position `target`.
inline int32_t jumpOffsetFor(int32_t opcode, int32_t position, int32_t target) {
  return target - (position + jumpOffsetBase(opcode));
}

// The opcode has a double operand (kind 5).
bool opcodeHasDoubleOperand(int32_t opcode);

// Nop words to write before an instruction with a double operand whose
// opcode word would otherwise land at this byte address, so that the operand
// (one word after the opcode) starts at a multiple of 8: 0 when the address
// is 6 modulo 8, 1 at 4, 2 at 2, 3 at 0. Code areas are 8-aligned, so a word
// position p relative to such a base has the address 2 p.
inline int32_t doubleOperandPadding(uint64_t opcodeByteAddress) {
  return int32_t(((6 - (opcodeByteAddress & 7)) & 7) >> 1);
}

// Operand words read and written as the encodings above define them. The
// words of an int32, int64 or double operand lie in memory in the order of a
// little-endian value, so a byte copy is exact; the copies also keep clear of
// any alignment or aliasing assumption.
static_assert(std::endian::native == std::endian::little, "operand words are little-endian");

inline int32_t readInt32Operand(const ORVInstr* words) {
  int32_t v;
  std::memcpy(&v, words, sizeof v);
  return v;
}
inline int64_t readInt64Operand(const ORVInstr* words) {
  int64_t v;
  std::memcpy(&v, words, sizeof v);
  return v;
}
inline double readDoubleOperand(const ORVInstr* words) {
  double v;
  std::memcpy(&v, words, sizeof v);
  return v;
}
inline void writeInt32Operand(ORVInstr* words, int32_t v) { std::memcpy(words, &v, sizeof v); }
inline void writeInt64Operand(ORVInstr* words, int64_t v) { std::memcpy(words, &v, sizeof v); }
inline void writeDoubleOperand(ORVInstr* words, double v) { std::memcpy(words, &v, sizeof v); }

// Words that hold an 8-bit text of n bytes after its length word.
inline int32_t text8Words(int32_t n) { return n > 0 ? (n + 1) / 2 : 0; }
// The bytes of an 8-bit text operand, given its length word.
inline const char* text8Bytes(const ORVInstr* lengthWord) {
  return reinterpret_cast<const char*>(lengthWord + 1);
}

// One row of the compiler's table of functions that compile to an opcode
// agrees with the property row of its opcode: a fixed input count word (bit
// 15 clear) equals the input nibble of the stack effect, a fixed output count
// word the output nibble, and when one or both count words are variable (bit
// 15 set) their number equals the operand count. Rows of opcodes without a
// function form are not checked (true); an opcode outside 0..299 never agrees.
bool opcodeFunctionRowAgrees(uint32_t opcode, uint32_t inputCount, uint32_t outputCount);

// A check of further tables against these, run after the own check; answers
// 0 or a failure status.
using OpcodeTableCheck = int32_t (*)();

// The consistency check run when an engine is created: one property row per
// opcode 0..299 in order, each with operand count 0 for kind 0 and above 0
// for any other kind, a valid kind and stack effect (a count taken from an
// operand must find an int16 operand to read); the mnemonic table in
// ascending opcode order with non-empty texts and its end row after 275 rows;
// then `extra` when given (the compiler's table of functions compiled to
// opcodes, row by row with opcodeFunctionRowAgrees). 0, or stInit (300).
int32_t checkOpcodeTables(OpcodeTableCheck extra = nullptr);
