// The engine's error table and its lookups.
#include "engine/errortable.h"

#include <cstring>

#include "engine/status.h"

// Plain rows in ascending code order, then the detailed rows, then the end.
const ErrorTableRow kEngineErrorTable[] = {
    {1, "stackOverflow", "Stack overflow"},
    {2, "stackOverflow", "Stack overflow"},
    {3, "dataOverflow", "Data stack overflow"},
    {4, "dataOverflow", "Data stack overflow"},
    {5, "varOverflow", "Variable overflow"},
    {6, "codeOverflow", "Code overflow"},
    {7, "symbTableTooLarge", "Symbol table too large"},
    {8, "outOfMem", "Not enough memory"},
    {9, "noConvergence", "Algorithm does not converge"},
    {10, "user", "User error"},
    {11, "unknown", "Unknown error"},
    {12, "illegal", "Illegal error"},
    {20, "incompSize", "Incompatible size"},
    {21, "badSize", "Bad size"},
    {22, "nonVector", "Non-vector array"},
    {23, "nonColumnVector", "Not a column vector"},
    {24, "nonRowVector", "Not a row vector"},
    {25, "nonMatrix", "Non-matrix array"},
    {26, "nonSquareSize", "Non-square matrix"},
    {27, "badIndexType", "Bad index type"},
    {28, "nonIntegerIndex", "Non-integer index"},
    {29, "indexOutOfRange", "Index out of range"},
    {30, "delMultipleDim", "Deleting elements along multiple dimensions"},
    {31, "badListIndex", "Bad list index"},
    {32, "wrongNumInd", "Wrong number of indices"},
    {33, "incompSize", "Incompatible size of selection array"},
    {34, "badDim", "Bad dimension"},
    {35, "wrongVarType", "Wrong variable type"},
    {36, "wrongVarType", "Wrong variable type"},
    {37, "wrongVarType", "Wrong variable type"},
    {38, "undefField", "Undefined structure field"},
    {39, "invalidFieldAccess", "Invalid access to private field of object"},
    {40, "incompAsgnSize", "Incompatible size of right-hand side expression in assignment"},
    {41, "wrongBoolType", "Wrong type for boolean value"},
    {42, "wrongType", "Wrong type"},
    {43, "wrongType", "Wrong type"},
    {44, "invalidID", "Invalid ID"},
    {45, "semAlrdyUnlocked", "Semaphore already unlocked"},
    {46, "nonIntArg", "Non-integer argument"},
    {47, "outOfRangeArg", "Argument out of range"},
    {48, "nonScalarArg", "Non-scalar argument"},
    {49, "nonObjectArg", "Non-object argument"},
    {50, "nonPermutation", "Not a permutation of consecutive integers"},
    {51, "badArg", "Bad argument"},
    {52, "unknownOpt", "Unknown option"},
    {53, "objTooLarge", "Object too large"},
    {54, "undefVar", "Undefined variable"},
    {55, "undefFun", "Undefined function"},
    {56, "undefFunOrVar", "Undefined function or variable"},
    {57, "tooManyArgin", "Too many input arguments"},
    {58, "tooFewArgin", "Too few input arguments"},
    {59, "tooManyArgout", "Too many output arguments"},
    {60, "tooFewArgout", "Too few output arguments"},
    {61, "notEnoughVarargoutEl", "Not enough elements in varargout"},
    {62, "syntaxErr", "Syntax error"},
    {63, "missingFunName", "\"function\" keyword without function name"},
    {64, "badFunHeader", "Bad function header"},
    {65, "badDefinition", "Bad definition"},
    {66, "misplacedVarargin", "\"varargin\" not as the last input argument"},
    {67, "misplacedVarargout", "\"varargout\" not as the last input argument"},
    {68, "unexpectedPersistent", "Persistent variable declaration not in a function"},
    {69, "badLibName", "Bad library name in \"use\" statement"},
    {70, "includeNotPermitted", "\"include\" statement not permitted here"},
    {71, "missingExpr", "Missing expression"},
    {72, "unexpectedExpr", "Unexpected expression"},
    {73, "incompleteExpr", "Incomplete expression"},
    {74, "badForAssignment", "\"for\" not followed by a single assignment"},
    {75, "badVarName", "Bad variable name"},
    {76, "unterminatedString", "String without right quote"},
    {77, "unknownEscape", "Unknown escape character sequence"},
    {78, "unexpectedComma", "Unexpected comma"},
    {79, "unexpectedSemicolon", "Unexpected semicolon"},
    {80, "unexpectedRightPar", "Unexpected right parenthesis"},
    {81, "unexpectedRightBracket", "Unexpected right bracket"},
    {82, "unexpectedRightBrace", "Unexpected right brace"},
    {83, "unexpectedColon", "Unexpected colon"},
    {84, "misplacedListFlattening", "Misplaced list flattening"},
    {85, "unsupportedIntSize", "Unsupported literal integer size"},
    {86, "unrecognizedToken", "Unrecognized token"},
    {87, "misplacedEnd", "\"end\" not in an index expression"},
    {88, "misplacedBeginning", "\"beginning\" not in an index expression"},
    {89, "misplacedMatrixrow", "\"matrixrow\" not in an index expression"},
    {90, "misplacedMatrixcol", "\"matrixcol\" not in an index expression"},
    {91, "wrongIndex", "\"matrixrow\" or \"matrixcol\" used in the wrong index"},
    {92, "compOutOfMemory", "Compilation overflow"},
    {93, "tooManyNestedSubexpr", "Too many nested subexpressions"},
    {94, "varTableOverflow", "Variable table overflow"},
    {95, "exprTooLarge", "Expression too large"},
    {96, "tooManyNestedPar", "Too many nested (), [] and {}"},
    {97, "tooManyNestedBlocks", "Too many nested programming structures"},
    {98, "incorrectNargin", "Wrong number of input arguments"},
    {99, "incorrectNargout", "Wrong number of output arguments"},
    {100, "tooManyIndices", "Too many indices"},
    {101, "varNotFound", "Variable not found"},
    {102, "unboundedConstruct", "Unbounded language construct"},
    {103, "unexpectedEnd", "Unexpected \"end\""},
    {104, "unexpectedElse", "Unexpected \"else\""},
    {105, "unexpectedCase", "\"case\" or \"otherwise\" without matching \"switch\""},
    {106, "unexpectedCatch", "\"catch\" without matching \"try\""},
    {107, "unexpectedBreak", "\"break\" or \"continue\" not in a loop"},
    {108, "unexpectedUntil", "\"until\" without matching \"repeat\""},
    {109, "reusedVarName", "Variable name reused"},
    {110, "tooManyUserFun", "Too many user functions"},
    {111, "funAlreadyDefined", "Attempt to redefine a function"},
    {112, "funNotFound", "Can't find function definition"},
    {113, "unknownFun", "Unknown variable or function"},
    {114, "unexpectedExprEnd", "Unexpected end of expression"},
    {115, "unexpectedStatement", "Unexpected statement"},
    {116, "nullName", "Null name"},
    {117, "nameTooLong", "Name too long"},
    {118, "badFunRef", "Bad function reference"},
    {119, "unexpectedFunHeader", "Unexpected function header"},
    {120, "unexpectedEndFunction", "Unexpected \"endfunction\""},
    {121, "unexpectedConstDef", "Unexpected constant definition"},
    {122, "expectedFunHeader", "Function header expected"},
    {123, "badAsgnVar", "Bad variable in the left part of an assignment"},
    {124, "badForVar", "Bad variable in a for loop"},
    {125, "srcNotFound", "Source code not found"},
    {126, "libNotFound", "Library not found"},
    {127, "includeSyntax", "\"include\" not followed by a file name"},
    {128, "includeDepth", "Too many nested \"include\" statements"},
    {200, "fileNotFound", "File not found"},
    {201, "badFileID", "Bad file ID"},
    {202, "ioErr", "Read/write error"},
    {203, "seekErr", "Bad seek"},
    {204, "tooManyOpenFiles", "Too many open files"},
    {205, "eof", "End of file"},
    {206, "timeout", "Timeout"},
    {207, "OS", "OS error"},
    {210, "badContext", "Bad context"},
    {211, "assert", "Assertion is false"},
    {213, "secViolation", "Security violation"},
    {214, "secViolationGlobal", "Security violation (global or persistent var)"},
    {220, "suspended", "Execution halted"},
    {221, "halted", "Execution halted"},
    {225, "debugging", "Execution suspended for debugging"},
    {300, "init", "Initialization error"},
    {1000, "notSupported", "Not supported"},

    // Detailed rows: the first one of a code is used, later ones never.
    {2, "stackOverflow", "Stack overflow for variable %v"},
    {4, "dataOverflow", "Data stack overflow for variable %v"},
    {5, "varOverflow", "Not enough memory for variable %v"},
    {27, "badIndexType", "Bad index type for variable %v"},
    {28, "indexOutOfRange", "Non-integer index for variable %v"},
    {29, "indexOutOfRange", "Index out of range (%i) for variable %v"},
    {31, "badListIndex", "Bad list index for variable %v"},
    {32, "wrongNumInd", "Wrong number of indices (%i) for variable %v"},
    {33, "incompSize", "Incompatible size of selection array for variable %v"},
    {34, "badDim", "Bad dimension (%i)"},
    {35, "wrongVarType", "Wrong type for variable %v"},
    {36, "wrongVarType", "Attempt to access field %f of non-struct variable %v"},
    {37, "wrongVarType", "Attempt to access to element %i of non-list variable %v"},
    {38, "undefField", "Undefined structure field %f"},
    {40, "incompAsgnSize", "Incompatible size of right-hand side expression in assignment to variable %v"},
    {54, "undefVar", "Undefined variable %v"},
    {54, "undefVar", "Undefined variable %n %v"},
    {55, "undefFun", "Undefined function %n"},
    {56, "undefFunOrVar", "Undefined function or variable %n"},
    {98, "incorrectNargin", "Wrong number of input arguments (%i) for function %n"},
    {99, "incorrectNargout", "Wrong number of output arguments (%i) for function %n"},
    {86, "unrecognizedToken", "Unrecognized token %c"},
    {101, "varNotFound", "Variable not found %S"},
    {102, "unboundedConstruct", "Unbounded language construct %s"},
    {111, "funAlreadyDefined", "Attempt to redefine function %f"},
    {112, "funNotFound", "Can't find function definition %f"},
    {113, "unknownFun", "Unknown variable or function %S"},
    {117, "nameTooLong", "Name too long %S"},
    {118, "badFunRef", "Bad function reference %c"},
    {125, "srcNotFound", "Source code not found %S"},
    {126, "libNotFound", "Library not found %S"},
    {127, "includeSyntax", "\"include\" not followed by a file name in %S"},
    {128, "includeDepth", "Too many nested \"include\" statements in %S"},

    {0, nullptr, nullptr},
};

// Counts up to the end row without including it. For the engine's own table the result is 171,
// that is 138 plain rows plus 33 detailed ones, one less than kEngineErrorTableRows. The message
// alone decides where a table ends, so a row with a null message in the middle would hide
// everything behind it from this count and from the lookups below.
int32_t errorTableLength(const ErrorTableRow* table) {
  if (table == nullptr) return 0;
  int32_t n = 0;
  while (table[n].message != nullptr) ++n;
  return n;
}

// Two linear scans over the same table: the first finds the plain row, the second looks for a
// detailed row behind it. The result points into the table itself, so it stays usable only as long
// as the table does. Neither scan relies on ascending codes; what matters is that the plain row of
// a code stands before its detailed rows.
const ErrorTableRow* findErrorEntryIn(const ErrorTableRow* table, int32_t code, bool detailed) {
  // Zero is also the code of the end row, so codes of 0 and below are turned away before any row
  // is compared. A row registered with such a code can therefore never be found.
  if (table == nullptr || code <= 0) return nullptr;
  const ErrorTableRow* row = table;
  while (row->message != nullptr && row->code != code) ++row;
  // The scan stops either on a match or on the end row, and the message tells which. An unused
  // code such as 13 runs to the end row and gives null.
  if (row->message == nullptr) return nullptr;
  if (detailed) {
    // Starting at row + 1 stays within the table, because row is a real row here and at least the
    // end row follows it. For code 54 the scan stops at "Undefined variable %v", so the second
    // detailed row of 54 is not reached.
    for (const ErrorTableRow* later = row + 1; later->message != nullptr; ++later) {
      if (later->code == code) return later;
    }
  }
  // Also the answer when a detailed row was asked for and none exists: code 300 gives
  // "Initialization error" either way. A caller that asks for detail must therefore accept a
  // message without placeholders.
  return row;
}

// True when the identifier equals the n characters at name exactly. The
// identifier is read only up to its terminator.
static bool identifierEquals(const char* identifier, const char* name, int32_t n) {
  // The caller passes n of 0 or more, having checked that the text is at least as long as the
  // prefix. With n equal to 0 the loop is skipped and only an empty identifier would match.
  for (int32_t i = 0; i < n; ++i) {
    // The terminator is tested first, so the loop ends before reading past a short identifier. It
    // also means that a name containing a NUL byte matches nothing, even where the identifier ends
    // at that same position.
    if (identifier[i] == '\0' || identifier[i] != name[i]) return false;
  }
  // Rejects an identifier that merely starts with the name: "badArg" does not match the name
  // "bad", since identifier[3] is 'A'.
  return identifier[n] == '\0';
}

// Strips the prefix, then walks the table for the first plain row with the remaining identifier.
// Several codes can share one identifier, and the earliest row wins: "ORV:wrongVarType" gives 35,
// never 36 or 37, and "ORV:incompSize" gives 20, not 33. Going from a code to its identifier and
// back may thus end at a different code, so the order of the plain rows is part of the result.
int32_t errorCodeFromIdIn(const ErrorTableRow* table, const char* text, int32_t length) {
  if (table == nullptr || text == nullptr) return 0;
  // sizeof counts the terminating NUL of the array, hence the minus one: 5 - 1 = 4 characters for
  // "ORV:".
  const int32_t prefixLength = static_cast<int32_t>(sizeof(kEngineErrorPrefix) - 1);
  if (length < 0) {
    size_t n = std::strlen(text);
    // strlen gives a size_t, which may not fit the 32-bit length; the value is capped before the
    // cast so that it cannot turn negative.
    length = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  }
  // The length test must come first: a text with an explicit length need not be terminated, and
  // memcmp would read past the end of one shorter than four characters.
  if (length < prefixLength || std::memcmp(text, kEngineErrorPrefix, prefixLength) != 0) {
    return 0;
  }
  const char* name = text + prefixLength;
  // For "ORV:eof" the length 7 leaves n = 3 and the name "eof", which leads to code 205. The name
  // is not terminated at n when an explicit length was given, so it has to be compared by count.
  const int32_t n = length - prefixLength;
  for (const ErrorTableRow* row = table; row->message != nullptr; ++row) {
    // Rows without an identifier are skipped before the comparison, which would otherwise read
    // through a null pointer. Testing the identifier first also keeps the search cheap, as the
    // second scan of the table below runs only for rows whose identifier matches.
    if (row->identifier == nullptr || !identifierEquals(row->identifier, name, n)) continue;
    // Only plain rows name codes: a match on a detailed row is skipped.
    if (findErrorEntryIn(table, row->code, false) == row) return row->code;
  }
  return 0;
}

// The row returned belongs to a constant table with static storage, so callers may keep the
// pointer for the whole run and must not free it.
const ErrorTableRow* findErrorEntry(EngineContext* ctx, int32_t code, bool detailed) {
  return findErrorEntryIn(kEngineErrorTable, code, detailed);
}

// Codes that steer the virtual machine instead of unwinding it. They have
// rows so that they can be displayed, but a program must not raise them.
static bool isSteeringCode(int32_t code) { return code == stSuspended || code == stDebugging; }

int32_t errorCodeFromId(EngineContext* ctx, const char* text, int32_t length) {
  const int32_t code = errorCodeFromIdIn(kEngineErrorTable, text, length);
  // The filter sits here and not in errorCodeFromIdIn, so a direct search of a table still reports
  // 220 for "ORV:suspended", while this function turns it into 0. "ORV:halted" is not filtered and
  // gives 221, although its message is the same as that of 220.
  return isSteeringCode(code) ? 0 : code;
}

const char* errorMessageText(EngineContext* ctx, int32_t code) {
  // Has to be handled before the lookup: code 0 has no row, so success would otherwise be shown as
  // "Error".
  if (code == stOk) return "";
  // Asks for the plain row on purpose of display: detailed messages hold placeholders such as %v,
  // and nothing here fills them in. Code 29 gives "Index out of range", not the text with %i and
  // %v.
  const ErrorTableRow* row = findErrorEntry(ctx, code, false);
  // Both outcomes are constant text with static storage, so the caller never owns or frees the
  // result. Negative codes have no row and end up as "Error" too.
  return row != nullptr ? row->message : "Error";
}

// This status has a plain row, so errorMessageText turns it into "Not supported".
int32_t notSupportedStatus() { return stNotSupported; }

// Likewise backed by a plain row, shown as "Initialization error".
int32_t initFailureStatus() { return stInit; }
