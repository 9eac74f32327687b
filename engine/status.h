// Status codes answered by every engine operation. 0 is success; positive
// codes are rows of the error table (engine/errortable.h); negative codes are
// errors raised with an identifier of the user's own group (its NamePool
// offset). Every code of the engine's error table has a constant here; a few
// steering codes have no row and never reach the user as errors.
#pragma once
#include <cstdint>

enum Status : int32_t {
  stOk = 0,
  stStackOverflow = 1,
  stStackOverflowVar = 2,  // same identifier as 1; its detailed text names the variable
  stDataOverflow = 3,
  stDataOverflowVar = 4,  // same identifier as 3; its detailed text names the variable
  stVarOverflow = 5,
  stCodeOverflow = 6,
  stSymbTableTooLarge = 7,
  stOutOfMem = 8,
  stNoConvergence = 9,
  stUser = 10,
  stUnknown = 11,
  stIllegal = 12,
  stIncompSize = 20,
  stBadSize = 21,
  stNonVector = 22,
  stNonColumnVector = 23,
  stNonRowVector = 24,
  stNonMatrix = 25,
  stNonSquareSize = 26,
  stBadIndexType = 27,
  stNonIntegerIndex = 28,
  stIndexOutOfRange = 29,
  stDelMultipleDim = 30,
  stBadListIndex = 31,
  stWrongNumInd = 32,
  stIncompSizeSelection = 33,  // same identifier as 20
  stBadDim = 34,
  stWrongVarType = 35,         // 35 to 37 share one identifier
  stWrongVarTypeField = 36,    // field access on a value that is not a structure
  stWrongVarTypeElement = 37,  // element access on a value that is not a list
  stUndefField = 38,
  stInvalidFieldAccess = 39,
  stIncompAsgnSize = 40,
  stWrongBoolType = 41,
  stWrongType = 42,     // accessor: not of the class asked for, try the next
  stWrongTypeArg = 43,  // handler gave up: an object's method may be tried
  stInvalidID = 44,
  stSemAlrdyUnlocked = 45,
  stNonIntArg = 46,
  stOutOfRangeArg = 47,
  stNonScalarArg = 48,
  stNonObjectArg = 49,
  stNonPermutation = 50,
  stBadArg = 51,
  stUnknownOpt = 52,
  stObjTooLarge = 53,
  stUndefVar = 54,
  stUndefFun = 55,
  stUndefFunOrVar = 56,
  stTooManyArgin = 57,
  stTooFewArgin = 58,
  stTooManyArgout = 59,
  stTooFewArgout = 60,
  stNotEnoughVarargoutEl = 61,
  stSyntaxErr = 62,
  stMissingFunName = 63,
  stBadFunHeader = 64,
  stBadDefinition = 65,
  stMisplacedVarargin = 66,
  stMisplacedVarargout = 67,
  stUnexpectedPersistent = 68,
  stBadLibName = 69,
  stIncludeNotPermitted = 70,
  stMissingExpr = 71,
  stUnexpectedExpr = 72,
  stIncompleteExpr = 73,
  stBadForAssignment = 74,
  stBadVarName = 75,
  stUnterminatedString = 76,
  stUnknownEscape = 77,
  stUnexpectedComma = 78,
  stUnexpectedSemicolon = 79,
  stUnexpectedRightPar = 80,
  stUnexpectedRightBracket = 81,
  stUnexpectedRightBrace = 82,
  stUnexpectedColon = 83,
  stMisplacedListFlattening = 84,
  stUnsupportedIntSize = 85,
  stUnrecognizedToken = 86,
  stMisplacedEnd = 87,
  stMisplacedBeginning = 88,
  stMisplacedMatrixrow = 89,
  stMisplacedMatrixcol = 90,
  stWrongIndex = 91,
  stCompOutOfMemory = 92,
  stTooManyNestedSubexpr = 93,
  stVarTableOverflow = 94,
  stExprTooLarge = 95,
  stTooManyNestedPar = 96,
  stTooManyNestedBlocks = 97,
  stIncorrectNargin = 98,
  stIncorrectNargout = 99,
  stTooManyIndices = 100,
  stVarNotFound = 101,
  stUnboundedConstruct = 102,
  stUnexpectedEnd = 103,
  stUnexpectedElse = 104,
  stUnexpectedCase = 105,
  stUnexpectedCatch = 106,
  stUnexpectedBreak = 107,
  stUnexpectedUntil = 108,
  stReusedVarName = 109,
  stTooManyUserFun = 110,
  stFunAlreadyDefined = 111,
  stFunNotFound = 112,
  stUnknownFun = 113,
  stUnexpectedExprEnd = 114,
  stUnexpectedStatement = 115,
  stNullName = 116,
  stNameTooLong = 117,
  stBadFunRef = 118,
  stUnexpectedFunHeader = 119,
  stUnexpectedEndFunction = 120,
  stUnexpectedConstDef = 121,
  stExpectedFunHeader = 122,
  stBadAsgnVar = 123,
  stBadForVar = 124,
  stSrcNotFound = 125,
  stLibNotFound = 126,
  stIncludeSyntax = 127,
  stIncludeDepth = 128,
  stFileNotFound = 200,
  stBadFileID = 201,  // from a hook: not the hook's descriptor, ask the next one
  stIoErr = 202,
  stSeekErr = 203,
  stTooManyOpenFiles = 204,
  stEof = 205,  // also the answer of a read at the end of the data
  stTimeout = 206,
  stOS = 207,
  stBadContext = 210,
  stAssert = 211,
  stInterrupted = 212,  // no row: the host asked to stop; unwinds silently
  stSecViolation = 213,
  stSecViolationGlobal = 214,
  stSuspended = 220,   // steering: the host calls the loop again
  stHalted = 221,      // the host's break request
  stRetryLater = 222,  // no row: run the same instruction again later
  stWaitInput = 223,   // no row: the console has no input line yet
  stYield = 224,       // no row: let other threads run
  stDebugging = 225,   // stopped for the debugger
  stInit = 300,        // initialisation or registration refused
  stNotSupported = 1000,
  stDrawBufferTooSmall = 10001,  // no row (graphics draw buffer)
};

// The variable-type errors stWrongVarType to stInvalidFieldAccess: a value
// of the wrong kind for a variable, field or element access, which an
// overloaded method may still serve.
constexpr bool isVariableTypeError(int32_t status) {
  return status >= stWrongVarType && status <= stInvalidFieldAccess;
}
