// Status codes answered by every engine operation. 0 is success; positive
// codes are rows of the error table; negative codes are errors raised with an
// identifier of the user's own group (its NamePool offset).
#pragma once
#include <cstdint>

enum Status : int32_t {
  stOk = 0,
  stStackOverflow = 1,
  stDataOverflow = 3,
  stVarOverflow = 5,
  stCodeOverflow = 6,
  stSymbTableTooLarge = 7,
  stUser = 10,
  stIllegal = 12,
  stNonMatrix = 25,
  stWrongBoolType = 41,
  stWrongType = 42,       // accessor: not of the class asked for, try the next
  stWrongTypeArg = 43,    // handler gave up: an object's method may be tried
  stNonIntArg = 46,
  stOutOfRangeArg = 47,
  stNonScalarArg = 48,
  stObjTooLarge = 53,
  stNameTooLong = 117,
  stBadFileID = 201,
  stEof = 205,
  stInterrupted = 212,
  stSuspended = 220,
  stHalted = 221,
  stRetryLater = 222,
  stWaitInput = 223,
  stYield = 224,
  stDebugging = 225,
  stInit = 300,
  stNotSupported = 1000,
  stDrawBufferTooSmall = 10001,
};
