// A small streaming XML parser in the manner of SAX.
//
// The parser reads 16-bit text units through a read callback into a work
// buffer that the caller lends it, and reports what it finds to five event
// callbacks: start and end of the document, start of an element (with its
// attribute list), end of an element, and character data. It builds no tree,
// allocates nothing and does not validate: it checks the syntax of each
// construct it meets, not the nesting of elements. There is no DTD and no
// entity expansion beyond the five predefined references and character
// references, so no document can make it read anything else or grow.
//
// The buffer of n units has two halves: the input half (n / 2 units) holds
// the input read so far, always from the buffer's start (a consumed
// construct is moved out); the attribute half (the rest) receives the
// attribute list of the tag being read. Names, texts and attribute lists
// handed to callbacks point into the buffer and live for the call only.
//
// Attribute list: for each attribute its name, a 0 unit, its value
// (references decoded), a 0 unit; then one more 0 unit. A tag without
// attributes gives the single 0 unit. Element names lose their namespace
// prefix (the part up to a ':'); attribute names keep it.
//
// Whitespace directly after an element tag is skipped (never reported),
// other text is reported as it is, in one piece per run: a run ends at the
// next markup and includes the CDATA sections inside it. A decoder that
// must see all whitespace sets keepTagWhitespace. Character references to 0,
// to a surrogate or past U+10FFFF are refused; those beyond U+FFFF give a
// surrogate pair.
//
// Line numbers count CR, LF and CR LF pairs in everything consumed, comments
// and declarations included; a construct's line ends are added when it is
// consumed, so after an error the line is the one on which the failing
// construct began. The same record also reads lines (saxReadLine,
// saxNextLine), so that an HTTP head can be read from a source before its
// XML body is parsed with the same buffer.
//
// A construct that cannot complete in the input half fails with 9 ("Not
// enough memory"); the parser never asks for room it does not have, so a
// source that has nothing for a while (answers 0 with no unit) is asked
// again, and only a full input half that cannot progress is an error.
#pragma once
#include <cstdint>

enum SaxError : int32_t {
  saxOk = 0,
  saxInterrupted = 1,
  saxStartDocumentInterrupted = 2,
  saxEndDocumentInterrupted = 3,
  saxStartElementInterrupted = 4,
  saxEndElementInterrupted = 5,
  saxCharactersInterrupted = 6,
  saxNoReadCallback = 7,
  saxNoBuffer = 8,
  saxNotEnoughMemory = 9,
  saxReadError = 10,
  saxTimeout = 11,
  saxIncompleteTag = 12,
  saxIncompleteCData = 13,
  saxBadTag = 14,
  saxBadAttributeName = 15,
  saxAttributeWithoutValue = 16,
  saxIncompleteAttribute = 17,
  saxBadComment = 18,
  saxIncompleteEntity = 19,  // a reference in text still open when the data end
  saxUnknownEntity = 20,
  saxInvalidLiteralEntity = 21,
  saxBadEntity = 22,
  saxEndOfFile = 23,
  saxNoData = 24,
  saxHttpError = 25,
  saxUnsupportedFeature = 26,
};

// Read callback: fills up to maximum units at dst and sets *delivered; answers
// 0 (any count, also 0: nothing yet), 23 when no more data will come (nothing
// delivered), or another code that ends the caller's operation. With a limit
// it delivers at most *limit units and lowers *limit by what it delivered.
using SaxReadFn = int32_t (*)(uint16_t* dst, int32_t maximum, int32_t* delivered, int32_t* limit, void* data);
// Event callbacks answer true to go on.
using SaxDocumentFn = bool (*)(void* user);
using SaxStartElementFn = bool (*)(const uint16_t* name, int32_t length, const uint16_t* attributes, void* user);
using SaxEndElementFn = bool (*)(const uint16_t* name, int32_t length, void* user);
using SaxCharactersFn = bool (*)(const uint16_t* text, int32_t length, void* user);

struct SaxParser {
  SaxReadFn read;
  void* readerData;
  uint16_t* buffer;
  int32_t inputCapacity;  // floor(n / 2)
  int32_t held;           // input units at the buffer's start
  int32_t decoded;        // units at the start that are decoded text of an unfinished run
  int32_t line;           // 1 at start
  int32_t attributeCapacity;  // n - floor(n / 2)
  SaxDocumentFn startDocument;
  SaxDocumentFn endDocument;
  SaxStartElementFn startElement;
  SaxEndElementFn endElement;
  SaxCharactersFn characters;
  void* userData;
  // Options and the state that carries across rounds.
  uint8_t keepTagWhitespace;  // report whitespace after tags as text
  uint8_t skippingWhitespace;  // the whitespace after a tag runs on into the next input
  uint8_t lastWasCR;           // the last consumed unit was a CR (a following LF ends no line)
  uint8_t runOpen;             // a text run is being decoded
  uint8_t runLastWasCR;        // lastWasCR inside the open run
  int32_t runLines;            // line ends decoded in the open run, added at its delivery
};

// Set-up.
void saxInit(SaxParser* p);  // clears every field; line 1
void saxSetReader(SaxParser* p, SaxReadFn read);
void saxSetReaderData(SaxParser* p, void* data);
// units = null (with n 0) detaches the buffer.
void saxSetBuffer(SaxParser* p, uint16_t* units, int32_t n);
void saxSetStartDocument(SaxParser* p, SaxDocumentFn fn);
void saxSetEndDocument(SaxParser* p, SaxDocumentFn fn);
void saxSetStartElement(SaxParser* p, SaxStartElementFn fn);
void saxSetEndElement(SaxParser* p, SaxEndElementFn fn);
void saxSetCharacters(SaxParser* p, SaxCharactersFn fn);
void saxSetUserData(SaxParser* p, void* data);
// Empties the parser for a new source (held, decoded, line 1); callbacks,
// buffer, options and data stay.
void saxReset(SaxParser* p);

// Parses one document to the end of the data. limit (or null) points to the
// number of units the source may still deliver; at 0 or less the source
// counts as ended. Answers 0 or a SaxError; every error stops at once, and no
// end-document event follows it.
[[nodiscard]] int32_t saxParse(SaxParser* p, int32_t* limit);

// The next line of the source without its line end (it starts at the
// buffer's start): 0 with line and length; 23 when the source has ended and
// nothing is held; 9 when a line does not fit in the input half; 7, 8 or the
// read callback's error.
[[nodiscard]] int32_t saxReadLine(SaxParser* p, const uint16_t** line, int32_t* length, int32_t* limit);
// Removes the current line and its line end (CR, LF or CR LF, also when
// the LF of a CR LF has not arrived yet) from the held input; line + 1.
void saxNextLine(SaxParser* p);

// Read callbacks over text in memory: 8-bit bytes (each byte one unit,
// zero-extended) or 16-bit units. length and position count the source's
// own elements.
struct SaxTextSource {
  const void* data;
  int32_t length;
  int32_t position;
};
int32_t saxReadFromString(uint16_t* dst, int32_t maximum, int32_t* delivered, int32_t* limit, void* source);
int32_t saxReadFromArray(uint16_t* dst, int32_t maximum, int32_t* delivered, int32_t* limit, void* source);

// Decodes the unit or reference at *position of units[0..count): writes one
// unit, or two (a surrogate pair, for a reference beyond U+FFFF), to out and
// their number to *outCount, and moves *position past what it used. Answers
// 0; 23 when the reference is not complete before count; 20 for an unknown
// name; 21 for character references that are empty, not digits of their
// base, 0, a surrogate or beyond U+10FFFF; 22 for a unit that cannot be in a
// reference.
[[nodiscard]] int32_t saxDecodeEntity(const uint16_t* units, int32_t count, int32_t* position, uint16_t out[2],
                                      int32_t* outCount);

// The message of a code ("" outside 1 to 26) and, when line is not null,
// the parser's current line.
const char* saxErrorMessage(const SaxParser* p, int32_t code, int32_t* line);
