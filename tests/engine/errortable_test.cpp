#include "engine/errortable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "engine/status.h"

namespace {

// The lookups do not read the context yet.
EngineContext* const kNoContext = nullptr;

struct ExpectedRow {
  int32_t code;
  const char* identifier;
  const char* message;
};

// The detailed rows of the engine's table, in table order.
const ExpectedRow kDetailedRows[] = {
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
};

TEST(ErrorTable, PlainRunThenDetailedRunThenEndRow) {
  const ErrorTableRow* t = kEngineErrorTable;
  ASSERT_EQ(errorTableLength(t), kEngineErrorPlainRows + kEngineErrorDetailedRows);
  EXPECT_EQ(kEngineErrorPlainRows, 138);
  EXPECT_EQ(kEngineErrorDetailedRows, 33);

  // One plain row per code, strictly ascending, from code 1 to code 1000.
  EXPECT_EQ(t[0].code, 1);
  EXPECT_EQ(t[kEngineErrorPlainRows - 1].code, 1000);
  for (int32_t i = 1; i < kEngineErrorPlainRows; ++i) {
    EXPECT_LT(t[i - 1].code, t[i].code) << "row " << i;
  }
  // The detailed run starts where the order breaks; each of its rows has an
  // earlier plain row of the same code.
  EXPECT_GT(t[kEngineErrorPlainRows - 1].code, t[kEngineErrorPlainRows].code);
  std::map<int32_t, int> detailedPerCode;
  for (int32_t i = kEngineErrorPlainRows; i < kEngineErrorTableRows - 1; ++i) {
    const ErrorTableRow* first = findErrorEntryIn(t, t[i].code, false);
    ASSERT_NE(first, nullptr);
    EXPECT_LT(first - t, kEngineErrorPlainRows) << "row " << i;
    ++detailedPerCode[t[i].code];
  }
  EXPECT_EQ(detailedPerCode.size(), 32u);
  for (const auto& [code, count] : detailedPerCode) EXPECT_EQ(count, code == 54 ? 2 : 1) << code;

  for (int32_t i = 0; i < kEngineErrorTableRows - 1; ++i) {
    ASSERT_NE(t[i].identifier, nullptr);
    EXPECT_GT(std::strlen(t[i].identifier), 0u) << "row " << i;
    EXPECT_GT(std::strlen(t[i].message), 0u) << "row " << i;
  }
  const ErrorTableRow& end = t[kEngineErrorTableRows - 1];
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(end.identifier, nullptr);
  EXPECT_EQ(end.message, nullptr);
}

TEST(ErrorTable, EveryCodeHasNamedStatus) {
  const Status named[] = {
      stStackOverflow, stStackOverflowVar, stDataOverflow, stDataOverflowVar, stVarOverflow,
      stCodeOverflow, stSymbTableTooLarge, stOutOfMem, stNoConvergence, stUser, stUnknown,
      stIllegal, stIncompSize, stBadSize, stNonVector, stNonColumnVector, stNonRowVector,
      stNonMatrix, stNonSquareSize, stBadIndexType, stNonIntegerIndex, stIndexOutOfRange,
      stDelMultipleDim, stBadListIndex, stWrongNumInd, stIncompSizeSelection, stBadDim,
      stWrongVarType, stWrongVarTypeField, stWrongVarTypeElement, stUndefField,
      stInvalidFieldAccess, stIncompAsgnSize, stWrongBoolType, stWrongType, stWrongTypeArg,
      stInvalidID, stSemAlrdyUnlocked, stNonIntArg, stOutOfRangeArg, stNonScalarArg,
      stNonObjectArg, stNonPermutation, stBadArg, stUnknownOpt, stObjTooLarge, stUndefVar,
      stUndefFun, stUndefFunOrVar, stTooManyArgin, stTooFewArgin, stTooManyArgout,
      stTooFewArgout, stNotEnoughVarargoutEl, stSyntaxErr, stMissingFunName, stBadFunHeader,
      stBadDefinition, stMisplacedVarargin, stMisplacedVarargout, stUnexpectedPersistent,
      stBadLibName, stIncludeNotPermitted, stMissingExpr, stUnexpectedExpr, stIncompleteExpr,
      stBadForAssignment, stBadVarName, stUnterminatedString, stUnknownEscape, stUnexpectedComma,
      stUnexpectedSemicolon, stUnexpectedRightPar, stUnexpectedRightBracket,
      stUnexpectedRightBrace, stUnexpectedColon, stMisplacedListFlattening, stUnsupportedIntSize,
      stUnrecognizedToken, stMisplacedEnd, stMisplacedBeginning, stMisplacedMatrixrow,
      stMisplacedMatrixcol, stWrongIndex, stCompOutOfMemory, stTooManyNestedSubexpr,
      stVarTableOverflow, stExprTooLarge, stTooManyNestedPar, stTooManyNestedBlocks,
      stIncorrectNargin, stIncorrectNargout, stTooManyIndices, stVarNotFound,
      stUnboundedConstruct, stUnexpectedEnd, stUnexpectedElse, stUnexpectedCase,
      stUnexpectedCatch, stUnexpectedBreak, stUnexpectedUntil, stReusedVarName, stTooManyUserFun,
      stFunAlreadyDefined, stFunNotFound, stUnknownFun, stUnexpectedExprEnd,
      stUnexpectedStatement, stNullName, stNameTooLong, stBadFunRef, stUnexpectedFunHeader,
      stUnexpectedEndFunction, stUnexpectedConstDef, stExpectedFunHeader, stBadAsgnVar,
      stBadForVar, stSrcNotFound, stLibNotFound, stIncludeSyntax, stIncludeDepth, stFileNotFound,
      stBadFileID, stIoErr, stSeekErr, stTooManyOpenFiles, stEof, stTimeout, stOS, stBadContext,
      stAssert, stSecViolation, stSecViolationGlobal, stSuspended, stHalted, stDebugging, stInit,
      stNotSupported,
  };
  ASSERT_EQ(sizeof(named) / sizeof(named[0]), static_cast<size_t>(kEngineErrorPlainRows));
  for (int32_t i = 0; i < kEngineErrorPlainRows; ++i) {
    EXPECT_EQ(named[i], kEngineErrorTable[i].code) << "row " << i;
  }
  // Steering codes without a row keep their own constants.
  EXPECT_EQ(stInterrupted, 212);
  EXPECT_EQ(stRetryLater, 222);
  EXPECT_EQ(stWaitInput, 223);
  EXPECT_EQ(stYield, 224);
  EXPECT_EQ(stDrawBufferTooSmall, 10001);
}

TEST(ErrorTable, PlainRowTexts) {
  const ExpectedRow cases[] = {
      {1, "stackOverflow", "Stack overflow"},
      {2, "stackOverflow", "Stack overflow"},
      {4, "dataOverflow", "Data stack overflow"},
      {10, "user", "User error"},
      {12, "illegal", "Illegal error"},
      {20, "incompSize", "Incompatible size"},
      {28, "nonIntegerIndex", "Non-integer index"},
      {30, "delMultipleDim", "Deleting elements along multiple dimensions"},
      {33, "incompSize", "Incompatible size of selection array"},
      {37, "wrongVarType", "Wrong variable type"},
      {39, "invalidFieldAccess", "Invalid access to private field of object"},
      {40, "incompAsgnSize", "Incompatible size of right-hand side expression in assignment"},
      {42, "wrongType", "Wrong type"},
      {43, "wrongType", "Wrong type"},
      {45, "semAlrdyUnlocked", "Semaphore already unlocked"},
      {50, "nonPermutation", "Not a permutation of consecutive integers"},
      {54, "undefVar", "Undefined variable"},
      {61, "notEnoughVarargoutEl", "Not enough elements in varargout"},
      {63, "missingFunName", "\"function\" keyword without function name"},
      {67, "misplacedVarargout", "\"varargout\" not as the last input argument"},
      {69, "badLibName", "Bad library name in \"use\" statement"},
      {91, "wrongIndex", "\"matrixrow\" or \"matrixcol\" used in the wrong index"},
      {96, "tooManyNestedPar", "Too many nested (), [] and {}"},
      {103, "unexpectedEnd", "Unexpected \"end\""},
      {105, "unexpectedCase", "\"case\" or \"otherwise\" without matching \"switch\""},
      {112, "funNotFound", "Can't find function definition"},
      {128, "includeDepth", "Too many nested \"include\" statements"},
      {200, "fileNotFound", "File not found"},
      {202, "ioErr", "Read/write error"},
      {207, "OS", "OS error"},
      {214, "secViolationGlobal", "Security violation (global or persistent var)"},
      {220, "suspended", "Execution halted"},
      {221, "halted", "Execution halted"},
      {225, "debugging", "Execution suspended for debugging"},
      {300, "init", "Initialization error"},
      {1000, "notSupported", "Not supported"},
  };
  for (const ExpectedRow& c : cases) {
    const ErrorTableRow* row = findErrorEntry(kNoContext, c.code, false);
    ASSERT_NE(row, nullptr) << c.code;
    EXPECT_EQ(row->code, c.code);
    EXPECT_STREQ(row->identifier, c.identifier) << c.code;
    EXPECT_STREQ(row->message, c.message) << c.code;
    EXPECT_STREQ(errorMessageText(kNoContext, c.code), c.message) << c.code;
  }
}

TEST(ErrorTable, DetailedRowTexts) {
  constexpr int32_t n = sizeof(kDetailedRows) / sizeof(kDetailedRows[0]);
  ASSERT_EQ(n, kEngineErrorDetailedRows);
  std::map<int32_t, const ExpectedRow*> firstOfCode;
  for (int32_t i = 0; i < n; ++i) {
    const ExpectedRow& e = kDetailedRows[i];
    const ErrorTableRow& row = kEngineErrorTable[kEngineErrorPlainRows + i];
    EXPECT_EQ(row.code, e.code) << "detailed row " << i;
    EXPECT_STREQ(row.identifier, e.identifier) << "detailed row " << i;
    EXPECT_STREQ(row.message, e.message) << "detailed row " << i;
    firstOfCode.emplace(e.code, &e);
  }
  // The detailed lookup reaches the first detailed row of every code.
  for (const auto& [code, e] : firstOfCode) {
    const ErrorTableRow* row = findErrorEntry(kNoContext, code, true);
    ASSERT_NE(row, nullptr) << code;
    EXPECT_STREQ(row->message, e->message) << code;
  }
}

TEST(ErrorTable, OnlyTheFirstLaterRowIsUsed) {
  const ErrorTableRow* plain = findErrorEntry(kNoContext, stUndefVar, false);
  const ErrorTableRow* detailed = findErrorEntry(kNoContext, stUndefVar, true);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(detailed, nullptr);
  EXPECT_STREQ(plain->message, "Undefined variable");
  EXPECT_STREQ(detailed->message, "Undefined variable %v");
  // The second detailed row of 54 is in the table but never reached.
  EXPECT_STREQ(detailed[1].message, "Undefined variable %n %v");
  EXPECT_EQ(detailed[1].code, 54);

  // A code without a detailed row answers its plain row either way.
  for (int32_t code : {1, 42, 43, 220, 1000}) {
    EXPECT_EQ(findErrorEntry(kNoContext, code, true), findErrorEntry(kNoContext, code, false));
  }

  // The same rule on a table of another owner.
  const ErrorTableRow other[] = {
      {5, "five", "Five"},      {7, "seven", "Seven"},      {5, "fiveA", "Five %v"},
      {7, "sevenA", "Seven %i"}, {5, "fiveB", "Five %n %v"}, {0, nullptr, nullptr},
  };
  EXPECT_EQ(findErrorEntryIn(other, 5, false), &other[0]);
  EXPECT_EQ(findErrorEntryIn(other, 5, true), &other[2]);
  EXPECT_EQ(findErrorEntryIn(other, 7, true), &other[3]);
  EXPECT_EQ(findErrorEntryIn(other, 6, true), nullptr);
  // Identifiers are read from plain rows only.
  EXPECT_EQ(errorCodeFromIdIn(other, "ORV:seven", -1), 7);
  EXPECT_EQ(errorCodeFromIdIn(other, "ORV:fiveA", -1), 0);
  EXPECT_EQ(errorCodeFromIdIn(other, "ORV:fiveB", -1), 0);
}

TEST(ErrorTable, ReadersStopAtTheFirstNullMessage) {
  const ErrorTableRow cut[] = {
      {1, "one", "One"}, {2, "two", nullptr}, {3, "three", "Three"}, {0, nullptr, nullptr},
  };
  EXPECT_EQ(errorTableLength(cut), 1);
  EXPECT_EQ(findErrorEntryIn(cut, 3, false), nullptr);
  EXPECT_EQ(findErrorEntryIn(cut, 2, false), nullptr);
  EXPECT_EQ(errorCodeFromIdIn(cut, "ORV:three", -1), 0);
  EXPECT_EQ(findErrorEntryIn(cut, 1, true), &cut[0]);

  EXPECT_EQ(errorTableLength(nullptr), 0);
  EXPECT_EQ(findErrorEntryIn(nullptr, 1, false), nullptr);
  EXPECT_EQ(errorCodeFromIdIn(nullptr, "ORV:stackOverflow", -1), 0);
}

TEST(ErrorTable, CodesWithoutRows) {
  for (int32_t code : {212, 222, 223, 224, 10001, 13, 999, 1001, -8, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(findErrorEntry(kNoContext, code, false), nullptr) << code;
    EXPECT_EQ(findErrorEntry(kNoContext, code, true), nullptr) << code;
    // A code without a row is still reported, never with an empty text.
    EXPECT_STREQ(errorMessageText(kNoContext, code), "Error") << code;
  }
  // Success has neither a row (the end row does not count) nor a text.
  EXPECT_EQ(findErrorEntry(kNoContext, 0, false), nullptr);
  EXPECT_STREQ(errorMessageText(kNoContext, 0), "");
}

TEST(ErrorCodeFromId, IdentifiersOfTheEngineTable) {
  struct Case {
    const char* text;
    int32_t length;  // -1: NUL-terminated
    int32_t code;
  };
  const Case cases[] = {
      {"ORV:stackOverflow", -1, 1},    // shared by 1 and 2: the lowest
      {"ORV:wrongType", -1, 42},       // shared by 42 and 43
      {"ORV:indexOutOfRange", -1, 29},  // also on the detailed row of 28
      {"ORV:incompSize", -1, 20},      // shared by 20 and 33
      {"ORV:dataOverflow", -1, 3},
      {"ORV:wrongVarType", -1, 35},
      {"ORV:nonIntegerIndex", -1, 28},
      {"ORV:undefVar", -1, 54},
      {"ORV:OS", -1, 207},
      {"ORV:halted", -1, 221},
      {"ORV:notSupported", -1, 1000},
      {"ORV:", -1, 0},
      {"ORV", -1, 0},
      {"", -1, 0},
      {"orv:undefVar", -1, 0},
      {"ORV:undefvar", -1, 0},
      {"ORV:noSuchThing", -1, 0},
      {"ORV:undefVa", -1, 0},
      {"ORV:undefVarX", -1, 0},
      {"ORV: undefVar", -1, 0},
      {"XORV:undefVar", -1, 0},
      {"socket:dns", -1, 0},
      // An explicit length takes exactly that many characters.
      {"ORV:undefVar trailing", 12, 54},
      {"ORV:undefVar", 11, 0},
      {"ORV:undefVar", 4, 0},
      {"ORV:undefVar", 3, 0},
      {"ORV:undefVar", 0, 0},
      {"ORV:undef\0Var", 13, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorCodeFromId(kNoContext, c.text, c.length), c.code)
        << "\"" << c.text << "\" length " << c.length;
  }
  EXPECT_EQ(errorCodeFromId(kNoContext, nullptr, -1), 0);
  EXPECT_EQ(errorCodeFromId(kNoContext, nullptr, 10), 0);
}

TEST(ErrorCodeFromId, SteeringIdentifiersAreNotCodes) {
  // The table lists them, so they can be displayed ...
  EXPECT_EQ(errorCodeFromIdIn(kEngineErrorTable, "ORV:suspended", -1), stSuspended);
  EXPECT_EQ(errorCodeFromIdIn(kEngineErrorTable, "ORV:debugging", -1), stDebugging);
  // ... but an identifier raised by a program never suspends the machine or
  // fakes a debugger stop: the engine does not map it to a table code.
  EXPECT_EQ(errorCodeFromId(kNoContext, "ORV:suspended", -1), 0);
  EXPECT_EQ(errorCodeFromId(kNoContext, "ORV:debugging", -1), 0);
}

TEST(ErrorTable, StatusOperations) {
  EXPECT_EQ(notSupportedStatus(), 1000);
  EXPECT_EQ(initFailureStatus(), 300);
}

}  // namespace
