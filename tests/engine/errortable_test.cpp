#include "engine/errortable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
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

// The placeholders of a message, each as its letter; '?' for a '%' that is
// not followed by one of the letters the error raiser fills in.
std::string placeholders(const char* message) {
  std::string letters;
  for (const char* p = message; *p != '\0'; ++p) {
    if (*p != '%') continue;
    const char letter = p[1];
    letters += letter != '\0' && std::strchr("vifncsS", letter) ? letter : '?';
    if (letter != '\0') ++p;
  }
  return letters;
}

// The status constants of engine/status.h ("stName = code,"), read from the
// header itself so that a new code can never be left without a row.
std::map<std::string, int32_t> statusConstants() {
  std::map<std::string, int32_t> named;
  std::ifstream in(ORV_STATUS_HEADER);
  EXPECT_TRUE(in.good()) << ORV_STATUS_HEADER;
  const std::regex constant(R"(^\s*(st[A-Za-z0-9]+)\s*=\s*(\d+)\s*,)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, constant)) named[m[1]] = std::stoi(m[2]);
  }
  return named;
}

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
  const std::map<std::string, int32_t> named = statusConstants();
  // Success and the steering codes that have no row keep their own constants.
  EXPECT_EQ(stInterrupted, 212);
  EXPECT_EQ(stRetryLater, 222);
  EXPECT_EQ(stWaitInput, 223);
  EXPECT_EQ(stYield, 224);
  EXPECT_EQ(stDrawBufferTooSmall, 10001);
  const std::set<int32_t> withoutRow = {stOk,        stInterrupted, stRetryLater,
                                        stWaitInput, stYield,       stDrawBufferTooSmall};

  // One name per code, and a plain row for every named code but those.
  std::set<int32_t> namedCodes;
  for (const auto& [name, code] : named) {
    EXPECT_TRUE(namedCodes.insert(code).second) << name << " repeats code " << code;
    const ErrorTableRow* row = findErrorEntry(kNoContext, code, false);
    if (withoutRow.count(code) != 0) {
      EXPECT_EQ(row, nullptr) << name;
      continue;
    }
    ASSERT_NE(row, nullptr) << name << " = " << code << " has no row";
    EXPECT_LT(row - kEngineErrorTable, kEngineErrorPlainRows) << name;
  }
  // Every plain row has a name.
  for (int32_t i = 0; i < kEngineErrorPlainRows; ++i) {
    EXPECT_EQ(namedCodes.count(kEngineErrorTable[i].code), 1u) << "row " << i;
  }
  EXPECT_EQ(namedCodes.size(), size_t(kEngineErrorPlainRows) + withoutRow.size());

  // The header was read as the compiler reads it.
  EXPECT_EQ(named.at("stStackOverflow"), stStackOverflow);
  EXPECT_EQ(named.at("stIncompSizeSelection"), stIncompSizeSelection);
  EXPECT_EQ(named.at("stUndefVar"), stUndefVar);
  EXPECT_EQ(named.at("stDebugging"), stDebugging);
  EXPECT_EQ(named.at("stNotSupported"), stNotSupported);
}

TEST(ErrorTable, PlainIdentifiersNameTheLowestCodeOfTheirGroup) {
  // The codes that share the identifier of a lower code (the lowest of their
  // group); every other plain row has an identifier of its own.
  const std::map<int32_t, int32_t> sharesWith = {{2, 1}, {4, 3}, {33, 20}, {36, 35}, {37, 35}, {43, 42}};
  const std::regex word("[A-Za-z][A-Za-z0-9]*");
  std::map<std::string, int32_t> lowestCode;
  for (int32_t i = 0; i < kEngineErrorPlainRows; ++i) {
    const ErrorTableRow& row = kEngineErrorTable[i];
    EXPECT_TRUE(std::regex_match(row.identifier, word)) << "row " << i << ": " << row.identifier;
    const auto [first, fresh] = lowestCode.emplace(row.identifier, row.code);
    const auto shared = sharesWith.find(row.code);
    if (fresh) {
      EXPECT_TRUE(shared == sharesWith.end()) << row.code << " should share " << row.identifier;
    } else {
      ASSERT_TRUE(shared != sharesWith.end()) << row.code << " repeats " << row.identifier;
      EXPECT_EQ(first->second, shared->second) << row.code;
    }
  }
  // The lookup by identifier agrees with the table.
  for (const auto& [identifier, code] : lowestCode) {
    EXPECT_EQ(errorCodeFromIdIn(kEngineErrorTable, (kEngineErrorPrefix + identifier).c_str(), -1), code)
        << identifier;
  }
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
  const ErrorTableRow* t = kEngineErrorTable;
  // Plain messages are complete texts: no placeholders.
  for (int32_t i = 0; i < kEngineErrorPlainRows; ++i) {
    EXPECT_EQ(placeholders(t[i].message), "") << "row " << i << ": " << t[i].message;
  }
  // A detailed message has placeholders, all of them ones the raiser fills
  // in, and says more than its plain row; it carries its plain row's
  // identifier (but for 28, whose detailed row carries that of 29).
  std::set<int32_t> seen;
  for (int32_t i = kEngineErrorPlainRows; i < kEngineErrorTableRows - 1; ++i) {
    const ErrorTableRow& row = t[i];
    const std::string letters = placeholders(row.message);
    EXPECT_FALSE(letters.empty()) << "row " << i << ": " << row.message;
    EXPECT_EQ(letters.find('?'), std::string::npos) << "row " << i << ": " << row.message;
    const ErrorTableRow* plain = findErrorEntry(kNoContext, row.code, false);
    ASSERT_NE(plain, nullptr) << row.code;
    EXPECT_STRNE(row.message, plain->message) << row.code;
    EXPECT_STREQ(row.identifier, row.code == stNonIntegerIndex ? "indexOutOfRange" : plain->identifier) << row.code;
    // The detailed lookup reaches the first detailed row of every code.
    if (seen.insert(row.code).second) {
      EXPECT_EQ(findErrorEntry(kNoContext, row.code, true), &row) << row.code;
    }
  }

  // Rows that show each placeholder.
  const ExpectedRow cases[] = {
      {2, "stackOverflow", "Stack overflow for variable %v"},
      {29, "indexOutOfRange", "Index out of range (%i) for variable %v"},
      {36, "wrongVarType", "Attempt to access field %f of non-struct variable %v"},
      {55, "undefFun", "Undefined function %n"},
      {98, "incorrectNargin", "Wrong number of input arguments (%i) for function %n"},
      {86, "unrecognizedToken", "Unrecognized token %c"},
      {102, "unboundedConstruct", "Unbounded language construct %s"},
      {127, "includeSyntax", "\"include\" not followed by a file name in %S"},
  };
  for (const ExpectedRow& c : cases) {
    const ErrorTableRow* row = findErrorEntry(kNoContext, c.code, true);
    ASSERT_NE(row, nullptr) << c.code;
    EXPECT_EQ(row->code, c.code);
    EXPECT_STREQ(row->identifier, c.identifier) << c.code;
    EXPECT_STREQ(row->message, c.message) << c.code;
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
      {5, "five", "Five"},       {7, "seven", "Seven"},      {5, "fiveA", "Five %v"},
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
      {1, "one", "One"},
      {2, "two", nullptr},
      {3, "three", "Three"},
      {0, nullptr, nullptr},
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
      {"ORV:stackOverflow", -1, 1},     // shared by 1 and 2: the lowest
      {"ORV:wrongType", -1, 42},        // shared by 42 and 43
      {"ORV:indexOutOfRange", -1, 29},  // also on the detailed row of 28
      {"ORV:incompSize", -1, 20},       // shared by 20 and 33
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
    EXPECT_EQ(errorCodeFromId(kNoContext, c.text, c.length), c.code) << "\"" << c.text << "\" length " << c.length;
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
