// The sized text writer and the XML-RPC message writer.
//
// A SizedWriter appends bytes to a buffer of fixed capacity, or with no
// buffer only counts them. Every operation advances the position by the
// whole length of what it produces, stored or not, so a message is built
// twice with the same calls: a sizing pass without a buffer, whose final
// position is the body length for Content-Length, then the writing pass.
// Nothing depends on where a piece starts, so both passes give the same
// bytes. `fits` is cleared by any piece that ended past the capacity; the
// caller fails the message with dataOverflow then. Positions are 64-bit, so
// measuring never overflows.
//
// Operations return their fit flag; those that take texts of the caller
// (names, paths, fault texts) return a status instead: 51 (badArg) for a
// text that cannot be written safely, so that no name, path or header
// value can inject markup or header lines:
// - method names of XML-RPC: only A-Z a-z 0-9 _ . : /;
// - paths and host names: no space and no control character;
// - agent and server texts: no control character;
// - texts inside XML (strings, fault texts): no C0 control other than TAB,
//   LF and CR, and not U+FFFE or U+FFFF, which XML 1.0 cannot carry.
//
// The engine's 16-bit texts are written as UTF-8: a surrogate pair as one
// 4-byte character, a lone surrogate as U+FFFD. In element content "<", "&"
// and ">" are escaped (so "]]>" cannot occur) and CR is written as "&#13;"
// (a peer's parser would turn a raw CR into LF).
//
// Doubles are plain decimals with at most 15 significant digits (the
// reader of the other side reads them correctly rounded, but 15 digits do
// not always give back the same double): "1.", "0.5", "nan", "-inf".
#pragma once
#include <cstdint>

#include "engine/context.h"

struct SizedWriter {
  uint8_t* buffer;    // null: measure only
  int32_t capacity;   // bytes
  int64_t position;   // bytes produced so far
  bool fits;          // every piece so far ended within the capacity
};

// A writer that only measures (any length fits), and one into a buffer.
inline SizedWriter sizingWriter() { return {nullptr, INT32_MAX, 0, true}; }
inline SizedWriter bufferWriter(uint8_t* buffer, int32_t capacity) { return {buffer, capacity, 0, true}; }

// Primitives.
bool putBytes(SizedWriter* w, const void* bytes, int64_t count);  // stored all or nothing
bool putText(SizedWriter* w, const char* text);                     // NUL-terminated
bool putInteger(SizedWriter* w, int32_t value);
// count < 0: up to the first 0 unit.
bool putUtf8(SizedWriter* w, const uint16_t* units, int32_t count);
bool putXmlEscaped(SizedWriter* w, const uint16_t* units, int32_t count);
bool putXmlDouble(SizedWriter* w, double x);
// Standard base64 with "=" padding, a line feed before every group of four
// that follows 60 characters, none at the start or end.
bool putBase64(SizedWriter* w, const uint8_t* bytes, int64_t count);

// Text checks of the writers (true when the text may be written).
bool xmlTextAllowed(const uint16_t* units, int32_t count);
bool xmlRpcMethodNameAllowed(const uint16_t* units, int32_t count);
// A name the parser reads back as one element name: a letter or "_", then
// letters, digits, "_", "-" and ".".
bool xmlElementNameAllowed(const uint16_t* units, int32_t count);
bool xmlElementNameAllowed(const char* bytes, int32_t count);
// count < 0: NUL-terminated.
bool httpTokenAllowed(const char* text, bool spaceAllowed);

// HTTP heads. The request goes over HTTP/1.0, with a Host line when a host
// is given (":port" unless the port is 80); the response over HTTP/1.1 with
// "Connection: close". Null agent, host or server: no such line. 51 for
// an empty path, a port outside 0 to 65535 and texts refused above.
[[nodiscard]] int32_t writeXmlRpcRequestHead(SizedWriter* w, const char* path, const char* agent, const char* host,
                                             int32_t port, int64_t contentLength);
[[nodiscard]] int32_t writeHttpResponseHead(SizedWriter* w, int32_t status, const char* server,
                                            int64_t contentLength);
// The pieces both request heads share: the checks above; "POST path
// version" and the User-Agent line; the host with ":port" unless 80; the
// Content-Type and Content-Length lines.
[[nodiscard]] int32_t checkRequestTexts(const char* path, const char* agent, const char* host, int32_t port);
void putRequestLine(SizedWriter* w, const char* path, const char* version, const char* agent);
void putHostAndPort(SizedWriter* w, const char* host, int32_t port);
void putContentTypeAndLength(SizedWriter* w, int64_t contentLength);

// XML-RPC message pieces.
[[nodiscard]] int32_t writeXmlRpcCallHead(SizedWriter* w, const uint16_t* method, int32_t count, bool hasParams);
bool writeXmlRpcParamOpen(SizedWriter* w);
bool writeXmlRpcParamClose(SizedWriter* w);
bool writeXmlRpcCallTail(SizedWriter* w, bool hasParams);
bool writeXmlRpcResponseHead(SizedWriter* w);
bool writeXmlRpcResponseTail(SizedWriter* w);
[[nodiscard]] int32_t writeXmlRpcFault(SizedWriter* w, int32_t code, const uint16_t* text, int32_t count);

// The type element of the value at depth (the content of its <value>):
// a real scalar a double, a 1-element logical a boolean, a char array a
// string, six doubles a dateTime (year 0-9999, month 1-12, day 1-31, hour
// 0-23, minute 0-59, second 0-60, each truncated; else 47), a 1-element
// int32 an int, int8 and uint8 arrays base64, plain lists and cell arrays
// (flattened) arrays, structures and objects structs. 21 for logical or
// int32 arrays of another size, 42 for values without an encoding, 51 for
// texts that XML cannot carry, the code of "xmlrpc:nestingTooDeep" for a
// non-empty list or structure at nesting level 9 or deeper. Callers start
// at level 0. The stack is left as it was.
[[nodiscard]] int32_t xmlrpcWriteValue(EngineContext* ctx, int32_t depth, SizedWriter* w, int32_t level);

// Shared with the SOAP writer.
[[nodiscard]] int32_t raiseNestingTooDeep(EngineContext* ctx);
// The six fields of a dateTime or the eight of a timeInstant, truncated and
// checked: 47 when one is out of range. Zone hours -23 to 23, minutes -59
// to 59.
[[nodiscard]] int32_t dateFields(const double* values, int32_t count, int32_t fields[8]);
bool putDigits(SizedWriter* w, int32_t value, int32_t digits);
// Year, month and day (with the separator between them), "T", hh:mm:ss.
void putDateAndTime(SizedWriter* w, const int32_t fields[6], const char* dateSeparator);
// Walks the fields of a structure or object at depth: each call pushes a
// copy of the next field's value and gives its name; 29 after the last.
struct FieldCursor {
  int32_t index = 0;
  int64_t offset = 0;
};
[[nodiscard]] int32_t pushNextField(EngineContext* ctx, int32_t depth, FieldCursor* cursor, const char** name,
                                    int32_t* length);
