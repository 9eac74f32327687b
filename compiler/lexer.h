// Lexical rules of ORV source text.
//
// The compiler reads source text without a separate token stream: pass 1
// (compiler/parser.h) copies each statement into a normalised form and the
// expression compiler reads that form character by character. Both use the
// helpers here: character classes, blanks, comments and continuations,
// keywords, number and string literals, and the verbatim text blocks.
//
// Texts are byte strings with a length (never assumed NUL-terminated).
// Positions are byte offsets in a caller-owned integer that the helpers
// advance. A line counter, when given (may be null), is incremented once per
// line end passed; LF, CR and CR LF are one line end each.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/value.h"

// ---------------------------------------------------------------------------
// Character classes (tests on the byte; bytes 0x80-0xFF are never letters,
// digits or name characters)

inline bool isLetterChar(char c) {
  unsigned char l = static_cast<unsigned char>(c) | 0x20;
  return l >= 'a' && l <= 'z';
}
inline bool isDigitChar(char c) { return c >= '0' && c <= '9'; }
inline bool isNameChar(char c) { return isLetterChar(c) || isDigitChar(c) || c == '_'; }
// A letter or '_': the first character of a name.
inline bool isNameStart(char c) { return isLetterChar(c) || c == '_'; }
inline bool isBlankChar(char c) { return c == ' ' || c == '\t'; }
inline bool isLineEndChar(char c) { return c == '\n' || c == '\r'; }
inline bool isHighByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Longest name of a variable, field, function, class or library:
// kMaxNameLength (engine/value.h).

// ---------------------------------------------------------------------------
// Blanks, comments, continuations

// Results of skipBlanks.
enum SkipResult : int32_t {
  skNothing = 0,      // nothing skipped
  skSkipped = 1,      // blanks, comments or a continuation skipped
  skStatementEnd = 2  // a line end passed, (with endsStatement) a ',' or ';'
                      // passed, or the end of the text reached
};

// Skips, from *position, any run of blanks, comments ('%' and "//" to the
// line end, "/*" to "*/"), continuations ("..." to the next non-empty line),
// line ends and, with endsStatement, the characters ',' and ';'. Stops at a
// verbatim-block begin marker (it is never a comment). Answers a SkipResult;
// at the end of the text always skStatementEnd.
int32_t skipBlanks(EngineContext* ctx, const char* text, int32_t length, int32_t* position, bool endsStatement,
                   int32_t* line);

// True when the bytes at *position are the NUL-terminated keyword and the
// byte after it is not a name character (or the text ends there); *position
// then moves past it. Otherwise false and *position is unchanged.
bool matchKeyword(const char* text, int32_t length, int32_t* position, const char* keyword);

// Iterator over the reserved words: null gives the first ("break"), a word
// returned earlier (compared by address) the next one, null after the last.
const char* keywordAt(const char* previous);
// Number of reserved words.
constexpr int32_t kKeywordCount = 25;
// True when the name (length bytes) is a reserved word.
bool isReservedWord(const char* name, int32_t length);

// ---------------------------------------------------------------------------
// Number literals

// True when a number literal starts at position: a digit, or '.' followed by
// a digit.
bool numberLiteralAt(const char* text, int32_t length, int32_t position);

struct NumberLiteral {
  double value;          // floating literal: the value (imaginary part when imaginary)
  uint64_t integer;      // integer-class literal: the bits, wrapped modulo 2^64
  int32_t integerClass;  // 0 floating, else the ClassCode (ccInt8 .. ccUint64)
  uint8_t imaginary;     // 'i' or 'j' suffix
  uint8_t single;        // "single" suffix
  uint8_t decimalPoint;  // a decimal point was written (no pushrealint then)
  uint8_t pad;
};

// Reads the number literal at *position (numberLiteralAt must hold) and moves
// *position past it. Decimal literals get the correctly rounded value (the
// nearest double); hexadecimal ("0x"), binary ("0b") and octal (leading "0")
// literals accumulate their digits in double precision; integer-class
// literals ("255uint8", "0x7fffint16") in 64 bits modulo 2^64. A '.' followed
// by '*', '/', '\' or '^' belongs to an element-wise operator and ends the
// literal before it. Errors (raised, so that the message names them):
// stUnrecognizedToken naming the character where "int"/"uint" should
// stand, stUnsupportedIntSize for a size other than 8, 16, 32, 64.
[[nodiscard]] int32_t readNumberLiteral(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                                        NumberLiteral* literal);

// ---------------------------------------------------------------------------
// String literals

// The transpose rule: a quote after this character (the last one of the
// normalised text before it) is the transpose operator; after any other
// character, and at the start of an expression, it starts a string. A
// closing brace ends an operand as ')' and ']' do, so the expression
// compiler transposes after it: the statement splitter must agree, or
// `c{1}'; y = 2` would read the rest of the line as a string and lose its
// statement end.
inline bool quoteIsTranspose(char previous) {
  return previous == '.' || isLetterChar(previous) || isDigitChar(previous) || previous == ')' || previous == ']' ||
         previous == '}' || previous == '_';
}

// Reads the string literal whose opening quote stands at *position and moves
// *position past its closing quote. Two quotes in a row are one quote;
// backslash escapes \n \r \t \v \a \b \f \" \' \\, \xHH (up to 2 hex digits),
// \uHHHH (up to 4; none gives character 0), \ooo (1 to 3 octal digits,
// modulo 256); a backslash that is the text's last byte is an ordinary
// character. Bytes of 0x80 and above go through the context's codec decoder
// when one is installed (a failed decode gives no character), else they are
// 8-bit characters. The characters are written to chars[0 .. capacity)
// (chars may be null to measure); *count receives the number of characters,
// also those beyond capacity, which are counted but not written. *wide is set
// when a character above 255 was read or wideStringLiterals is set.
// Errors: stUnterminatedString, stUnknownEscape. The line counter (may
// be null) counts line ends inside the string.
[[nodiscard]] int32_t readStringLiteral(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                                        uint16_t* chars, int32_t capacity, int32_t* count, bool* wide,
                                        int32_t* line);

// ---------------------------------------------------------------------------
// Verbatim text blocks (only while ctx->textBlockStart is not empty)

// True when the begin marker is set and stands whole at position.
bool textBlockAt(EngineContext* ctx, const char* text, int32_t length, int32_t position);

// Reads the verbatim block whose begin marker stands at *position: *start and
// *blockLength give its text (markers excluded; copied byte for byte, no
// escapes) and *position moves past the end marker. A block without an end
// marker: stUnterminatedString. Line ends inside are counted.
[[nodiscard]] int32_t readTextBlock(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                                    int32_t* start, int32_t* blockLength, int32_t* line);
