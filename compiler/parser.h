// Pass 1 of the compiler: the statement parser.
//
// parseStatements walks a source text once, statement by statement, and
// writes one StatementRecord per statement: its kind, its source line and up
// to two texts in normalised form (blanks, comments and continuations
// removed, matrix elements separated by explicit ',' and ';'). On the way it
// parses a function header into the CodeBlockHeader, turns default values of
// inputs into ordinary statements, turns command syntax into a call with
// string arguments, and enters every assigned variable into the variable
// table, so that pass 2 knows every variable before it emits code. There is
// no syntax tree: the records are the only intermediate form.
//
// The records live on the free part of the DataStack (above its top, nothing
// pushed) for the duration of one compilation.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/frames.h"

// ---------------------------------------------------------------------------
// Statement records

enum StatementKind : int32_t {
  skExpression = 0,       // expression or assignment, not displayed (ended by ';')
  skExpressionShown = 1,  // expression or assignment, displayed
  skIf = 3,
  skElseif = 4,
  skElse = 5,
  skEnd = 6,
  skSwitch = 7,
  skCase = 8,
  skOtherwise = 9,
  skFor = 10,
  skWhile = 11,
  skRepeat = 12,
  skUntil = 13,
  skBreak = 14,
  skContinue = 15,
  skReturn = 16,
  skTry = 18,
  skCatch = 19,
  skGlobal = 20,
  skPersistent = 21,
};

// Five int32 words, then text 1 (padded to a multiple of 4 bytes), then
// text 2 (padded the same way); the next record follows.
//   count: kinds 0 and 1 the number of assignment targets (0 without
//          assignment); kind 10 the number of loop variables (1); kinds 20
//          and 21 the number of declared names; otherwise 0.
//   text 1: the assignment targets as written, brackets included ("[a,b]",
//          "x(2)"), the loop variable of a for, or the declared names of
//          global/persistent separated by ','.
//   text 2: the expression: value of an assignment or expression statement,
//          the condition of if/elseif/while/until, the value of switch/case,
//          the range of for.
// The texts are not NUL-terminated.
struct StatementRecord {
  int32_t kind;
  int32_t line;
  int32_t count;
  int32_t length1;
  int32_t length2;
};
static_assert(sizeof(StatementRecord) == 20);
constexpr int32_t kStatementRecordWords = 5;

inline int32_t statementTextWords(int32_t bytes) { return (bytes + 3) / 4; }
inline const char* statementText1(const StatementRecord* r) { return reinterpret_cast<const char*>(r + 1); }
inline const char* statementText2(const StatementRecord* r) {
  return statementText1(r) + 4 * statementTextWords(r->length1);
}
// Words of a record: 5 + ceil(length1 / 4) + ceil(length2 / 4).
inline int32_t statementRecordWords(const StatementRecord* r) {
  return kStatementRecordWords + statementTextWords(r->length1) + statementTextWords(r->length2);
}
inline const StatementRecord* nextStatementRecord(const StatementRecord* r) {
  return reinterpret_cast<const StatementRecord*>(reinterpret_cast<const int32_t*>(r) + statementRecordWords(r));
}

// ---------------------------------------------------------------------------
// The variable table: an array of 32-byte names (NUL-padded; a name of
// exactly 32 characters has no NUL) with a count and a capacity.

constexpr int32_t kVariableNameBytes = 32;

// Kinds reported by lookupVariable.
enum VarargKind : int32_t {
  vkNone = 0,
  vkVarargin = 1,
  vkVarargout = 2,
};

// Reads the name at *position (a letter or '_', then name characters) and
// finds it in names[0 .. *count), or appends it:
//   not a name start: stBadVarName; names null: stVarNotFound;
//   longer than 32: nameTooLong (117, raised naming it);
//   found: its index (with refuseExisting: stReusedVarName);
//   not found: capacity < 1 varNotFound (101, raised naming it); table full
//   stVarTableOverflow; else appended, *count + 1.
// On success *position is past the name; index and varargKind may be null.
[[nodiscard]] int32_t lookupVariable(const char* text, int32_t length, int32_t* position, char* names,
                                     int32_t* count, int32_t capacity, bool refuseExisting, int32_t* index,
                                     int32_t* varargKind, EngineContext* ctx);

// The index of the name (length bytes) in names[0 .. count), or -1.
int32_t findVariableName(const char* names, int32_t count, const char* name, int32_t length);

// Where pass 1 keeps the variable names of a function while it runs: word
// 4 + (capacity / 17 - 5) of the header buffer, room for capacity / 17 - 5
// names (capacity = the header buffer's size in 16-bit words).
inline int32_t headerScratchNamesWord(int32_t headerCapacity) { return 4 + (headerCapacity / 17 - 5); }
inline int32_t headerNameCapacity(int32_t headerCapacity) {
  int32_t n = headerCapacity / 17 - 5;
  return n > 0 ? n : 0;
}

// ---------------------------------------------------------------------------
// Pass 1

// Parses text[0 .. length) into records appended from records[0] (capacity
// in int32 words); *recordsUsed receives the words used.
//   hasHeader          the text is a function or inline function: its first
//                      statement must be a "function" header or a "define";
//                      the CodeBlockHeader is written into header (capacity
//                      in 16-bit words) and *codeLength is set to the header
//                      words (4 + inputs + 16 x variables); variables go into
//                      the header's own table.
//                      Without it (command line, eval, str2obj) no header is
//                      written and variables go into the caller's table
//                      (variableNames, *variableCount, variableCapacity).
//   allowNextFunction  a second header ends the text instead of failing.
//   skipDefinitions    "function" definitions (up to the next line starting
//                      with "endfunction", or to the end) and "define"
//                      statements are skipped.
//   firstLine          the number of the text's first line.
// errorLine is set to each statement's line as it starts, so that an error
// names the statement's line. Answers 0 or the error status.
[[nodiscard]] int32_t parseStatements(EngineContext* ctx, int32_t* records, int32_t recordsCapacity,
                                      int32_t* recordsUsed, const char* text, int32_t length,
                                      bool allowNextFunction, int16_t* header, int32_t headerCapacity,
                                      int32_t* codeLength, char* variableNames, int32_t* variableCount,
                                      int32_t variableCapacity, bool hasHeader, bool skipDefinitions,
                                      int32_t firstLine);

// Copies one statement's expression from *position into output in normalised
// form, up to the statement's end (',' or ';' at depth 0, or a line end
// outside '['), which is consumed. With count non-null the assignment
// targets are split off: text 1 at output[0 .. *length1), the expression
// from the next multiple of 4 bytes (output + 4 * ceil(*length1 / 4)),
// *length2 bytes; *count the number of targets (0 without '='). Without an
// '=' (or with count null) *length1 is 0 and the expression starts at
// output[0]. *ended receives the character that ended the statement (';',
// ',', '\n' for a line end, 0 for the end of the text) when not null.
[[nodiscard]] int32_t extractExpression(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                                        char* output, int32_t outputCapacity, int32_t* length2, int32_t* count,
                                        int32_t* length1, int32_t* line, char* ended = nullptr);

// Copies a statement in command syntax as the text of a call:
// "format long g" becomes "format('long','g')". *ended as for
// extractExpression.
[[nodiscard]] int32_t commandSyntaxArgs(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                                        char* output, int32_t outputCapacity, int32_t* outputLength, int32_t* line,
                                        char* ended = nullptr);

// True when the statement at position is in command syntax (a name, blanks,
// then an argument word).
bool isCommandSyntax(const char* text, int32_t length, int32_t position);
