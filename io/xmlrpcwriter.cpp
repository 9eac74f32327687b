/*
 * Turns engine values and caller texts into XML-RPC messages and the HTTP heads in front of them,
 * as bytes appended to a SizedWriter. Output ends in putBytes or putByte, which share the writer's
 * position, and settle turns that position into the fit flag. Messages are built from matching
 * halves, a head or open and a tail or close, with xmlrpcWriteValue filling the space between. It
 * recurses through writeArray and writeStruct, which push one element on the engine stack, write
 * it and drop it again. The head and fault writers check their texts before they append, so a
 * refusal there leaves the writer untouched.
 */
#include "io/xmlrpcwriter.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"

// ---------------------------------------------------------------------------
// Primitives

namespace {

// One byte at the position, stored when it is inside the buffer.
void putByte(SizedWriter* w, uint8_t b) {
  // A byte that misses the end still moves the position. As the position does not go back, later
  // bytes miss too, and what is stored stays an unbroken prefix of the message.
  if (w->buffer && w->position < w->capacity) w->buffer[w->position] = b;
  ++w->position;
}

// Clears fits but does not set it again, so a caller can ignore the results of single pieces and
// look at the flag once at the end. Ending exactly at the capacity still fits.
bool settle(SizedWriter* w) {
  const bool fit = w->position <= w->capacity;
  if (!fit) w->fits = false;
  return fit;
}

bool isSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// The character at units[*i] (a pair gives one character beyond U+FFFF, a
// lone surrogate U+FFFD); *i moves past it.
uint32_t nextCharacter(const uint16_t* units, int32_t count, int32_t* i) {
  // For a pair such as 0xD83D 0xDE00 the high half gives 0x3D << 10 = 0xF400 and the low half
  // 0x200; with 0x10000 added the character is U+1F600.
  const uint32_t u = units[(*i)++];
  if (u >= 0xD800 && u <= 0xDBFF && *i < count && units[*i] >= 0xDC00 && units[*i] <= 0xDFFF)
    return 0x10000 + ((u - 0xD800) << 10) + (units[(*i)++] - 0xDC00);
  // Reached by a high half without its partner and by a low half standing first. The unit after a
  // lone high half is not consumed, so the next call reads it as a character of its own.
  return isSurrogate(u) ? 0xFFFD : u;
}

// UTF-8 by length class: the first byte carries the top bits, the following ones six bits apiece.
// U+20AC takes the three-byte branch and gives E2 82 AC. Surrogates must be gone by now, which
// nextCharacter sees to.
void putCharacter(SizedWriter* w, uint32_t c) {
  if (c < 0x80) {
    putByte(w, uint8_t(c));
  } else if (c < 0x800) {
    putByte(w, uint8_t(0xC0 | (c >> 6)));
    putByte(w, uint8_t(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    putByte(w, uint8_t(0xE0 | (c >> 12)));
    putByte(w, uint8_t(0x80 | ((c >> 6) & 0x3F)));
    putByte(w, uint8_t(0x80 | (c & 0x3F)));
  } else {
    putByte(w, uint8_t(0xF0 | (c >> 18)));
    putByte(w, uint8_t(0x80 | ((c >> 12) & 0x3F)));
    putByte(w, uint8_t(0x80 | ((c >> 6) & 0x3F)));
    putByte(w, uint8_t(0x80 | (c & 0x3F)));
  }
}

// A negative count needs a 0 unit in the text, as the scan has no other end. Callers resolve the
// count once, before their loops compare against it.
int32_t unitCount(const uint16_t* units, int32_t count) {
  if (count >= 0) return count;
  int32_t n = 0;
  while (units[n]) ++n;
  return n;
}

// Surrogates pass this test: putEscaped has them combined or replaced beforehand, and
// xmlTextAllowed has to let the halves of a pair through.
bool xmlCharacterAllowed(uint32_t c) {
  if (c < 0x20) return c == 9 || c == 10 || c == 13;
  return c != 0xFFFE && c != 0xFFFF;
}

// Characters of element content and attribute values: the markup
// characters as references; with quotes also the double quote.
bool putEscaped(SizedWriter* w, const uint16_t* units, int32_t count, bool quotes) {
  count = unitCount(units, count);
  for (int32_t i = 0; i < count;) {
    const uint32_t c = nextCharacter(units, count, &i);
    const char* reference = nullptr;
    if (c == '<') reference = "&lt;";
    else if (c == '&') reference = "&amp;";
    else if (c == '>') reference = "&gt;";
    else if (c == 13) reference = "&#13;";
    else if (c == '"' && quotes) reference = "&quot;";
    // A character XML cannot carry becomes U+FFFD here rather than an error. Writers that must
    // refuse such a text call xmlTextAllowed first.
    if (reference) putBytes(w, reference, int64_t(std::strlen(reference)));
    else putCharacter(w, xmlCharacterAllowed(c) ? c : 0xFFFD);
  }
  return settle(w);
}

}  // namespace

bool putBytes(SizedWriter* w, const void* bytes, int64_t count) {
  if (count < 0) count = 0;
  // The sum is 64-bit, so it cannot wrap near a capacity of INT32_MAX. An empty block skips the
  // copy, so its pointer is not used.
  if (w->buffer && w->position + count <= w->capacity && count > 0)
    std::memcpy(w->buffer + w->position, bytes, size_t(count));
  w->position += count;
  return settle(w);
}

bool putText(SizedWriter* w, const char* text) { return putBytes(w, text, int64_t(std::strlen(text))); }

bool putInteger(SizedWriter* w, int32_t value) {
  // The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room.
  char digits[16];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  return putBytes(w, digits, r.ptr - digits);
}

// Escapes nothing, so text placed inside markup has to be checked beforehand, as
// writeXmlRpcCallHead does with the method name.
bool putUtf8(SizedWriter* w, const uint16_t* units, int32_t count) {
  count = unitCount(units, count);
  for (int32_t i = 0; i < count;) putCharacter(w, nextCharacter(units, count, &i));
  return settle(w);
}

bool putXmlEscaped(SizedWriter* w, const uint16_t* units, int32_t count) {
  return putEscaped(w, units, count, false);
}

bool putXmlDouble(SizedWriter* w, double x) {
  // NaN and infinities leave first, because the code below cuts up digits and an exponent that
  // they do not have.
  if (std::isnan(x)) return putText(w, "nan");
  if (std::isinf(x)) return putText(w, x > 0 ? "inf" : "-inf");
  // The largest double has 309 integer digits; with sign and point that makes 311 characters.
  char text[340];
  int32_t n = 0;
  // Negative zero gets no sign and is written as "0".
  if (std::signbit(x) && x != 0) text[n++] = '-';
  x = std::fabs(x);
  if (x < 1e-16) {
    text[n++] = '0';
    return putBytes(w, text, n);
  }
  // At most 15 counted digits, correctly rounded: below 1 the digits after
  // the point count (zeros included), from 1 up the significant ones.
  char digits[340];
  // The fixed form has 15 decimals: 0.5 gives "0.500000000000000" and is trimmed to "0.5". A value
  // just under 1 may round up to "1.000000000000000", which ends as "1.".
  if (x < 1) {
    const auto r = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::fixed, 15);
    const int32_t length = int32_t(r.ptr - digits);  // "0.ddd" or "1.000" after a carry
    std::memcpy(text + n, digits, size_t(length));
    n += length;
  } else {
    const auto r = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::scientific, 14);
    // digits: "d.dddddddddddddde+XX"
    const char* e = static_cast<const char*>(std::memchr(digits, 'e', size_t(r.ptr - digits)));
    int32_t exponent = 0;
    // from_chars does not accept a plus sign, so it is stepped over.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
    char mantissa[15];
    mantissa[0] = digits[0];
    std::memcpy(mantissa + 1, digits + 2, 14);
    // The point is moved by hand: 1234.5 gives "1.23450000000000e+03", hence 4 integer digits,
    // "1234." and then the rest of the mantissa. For 1e20 there are 21 integer digits, and those
    // past the 15 known ones are filled with zeros.
    const int32_t integerDigits = exponent + 1;
    for (int32_t k = 0; k < integerDigits; ++k) text[n++] = k < 15 ? mantissa[k] : '0';
    text[n++] = '.';
    for (int32_t k = integerDigits; k < 15; ++k) text[n++] = mantissa[k];
  }
  // Trailing zeros go; the point stays.
  while (text[n - 1] == '0') --n;
  return putBytes(w, text, n);
}

bool putBase64(SizedWriter* w, const uint8_t* bytes, int64_t count) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (count < 0) count = 0;
  const int64_t groups = (count + 2) / 3;
  // The line feeds are counted too: 46 bytes make 16 groups, so 64 characters plus one line feed,
  // 65 in all. This must agree with the loop below, or the sizing and writing passes would differ.
  const int64_t length = 4 * groups + (groups > 0 ? (groups - 1) / 15 : 0);
  // Decides for the whole block at once: when measuring or out of room, the position moves by the
  // computed length and the input bytes are not read.
  if (!w->buffer || w->position + length > w->capacity) {
    w->position += length;
    return settle(w);
  }
  for (int64_t g = 0; g < groups; ++g) {
    if (g > 0 && g % 15 == 0) putByte(w, '\n');
    const int64_t i = 3 * g;
    // Bytes past the end count as 0, which fills up the bits of the last group.
    const uint32_t b0 = bytes[i], b1 = i + 1 < count ? bytes[i + 1] : 0, b2 = i + 2 < count ? bytes[i + 2] : 0;
    const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
    putByte(w, uint8_t(kAlphabet[(v >> 18) & 63]));
    putByte(w, uint8_t(kAlphabet[(v >> 12) & 63]));
    // The single byte 0x4D gives "TQ==": two characters carry its 8 bits and both remaining places
    // are padding. Two bytes leave one "=".
    putByte(w, uint8_t(i + 1 < count ? kAlphabet[(v >> 6) & 63] : '='));
    putByte(w, uint8_t(i + 2 < count ? kAlphabet[v & 63] : '='));
  }
  return settle(w);
}

// ---------------------------------------------------------------------------
// Checks

bool xmlTextAllowed(const uint16_t* units, int32_t count) {
  // Looks at units, not characters, so a lone surrogate is accepted here and later written as
  // U+FFFD.
  count = unitCount(units, count);
  for (int32_t i = 0; i < count; ++i)
    if (!xmlCharacterAllowed(units[i])) return false;
  return true;
}

bool xmlRpcMethodNameAllowed(const uint16_t* units, int32_t count) {
  count = unitCount(units, count);
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t u = units[i];
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                    u == '.' || u == ':' || u == '/';
    if (!ok) return false;
  }
  return true;
}

namespace {

// Serves 16-bit and byte names alike. Unlike the other checks it takes no negative count: zero or
// less is refused as an empty name.
template <typename Unit>
bool elementNameAllowed(const Unit* units, int32_t count) {
  if (count <= 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t u = static_cast<std::make_unsigned_t<Unit>>(units[i]);
    const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
    const bool other = (u >= '0' && u <= '9') || u == '-' || u == '.';
    if (!letter && (i == 0 || !other)) return false;
  }
  return true;
}

}  // namespace

bool xmlElementNameAllowed(const uint16_t* units, int32_t count) { return elementNameAllowed(units, count); }
bool xmlElementNameAllowed(const char* bytes, int32_t count) { return elementNameAllowed(bytes, count); }

// Reads the text as unsigned bytes, so those from 0x80 up are not mistaken for negative values
// below 0x20; they are accepted.
bool httpTokenAllowed(const char* text, bool spaceAllowed) {
  for (const unsigned char* t = reinterpret_cast<const unsigned char*>(text); *t; ++t)
    if (*t < 0x20 || *t == 0x7F || (*t == ' ' && !spaceAllowed)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// HTTP heads

int32_t checkRequestTexts(const char* path, const char* agent, const char* host, int32_t port) {
  // The path is required, while agent and host may be null. The port is checked even when no host
  // is given.
  if (!path || !*path || !httpTokenAllowed(path, false)) return stBadArg;
  if ((agent && !httpTokenAllowed(agent, true)) || (host && !httpTokenAllowed(host, false))) return stBadArg;
  return port < 0 || port > 65535 ? stBadArg : stOk;
}

// Leaves its last line without a line end, because the header pieces that follow begin with CR LF.
// The version must bring its own leading blank, as " HTTP/1.0" does.
void putRequestLine(SizedWriter* w, const char* path, const char* version, const char* agent) {
  putText(w, "POST ");
  putText(w, path);
  putText(w, version);
  if (agent) {
    putText(w, "\r\nUser-Agent: ");
    putText(w, agent);
  }
}

void putHostAndPort(SizedWriter* w, const char* host, int32_t port) {
  putText(w, host);
  if (port != 80) {
    putText(w, ":");
    putInteger(w, port);
  }
}

void putContentTypeAndLength(SizedWriter* w, int64_t contentLength) {
  putText(w, "\r\nContent-Type: text/xml\r\nContent-Length: ");
  // A body that fits a buffer has at most INT32_MAX bytes, since the capacity is 32-bit, so the
  // clamp leaves its length unchanged.
  putInteger(w, clampToInt32(double(contentLength)));
}

int32_t writeXmlRpcRequestHead(SizedWriter* w, const char* path, const char* agent, const char* host, int32_t port,
                               int64_t contentLength) {
  if (int32_t st = checkRequestTexts(path, agent, host, port); st != stOk) return st;
  putRequestLine(w, path, " HTTP/1.0", agent);
  if (host) {
    putText(w, "\r\nHost: ");
    putHostAndPort(w, host, port);
  }
  putContentTypeAndLength(w, contentLength);
  // The first CR LF ends the last header line, the second is the empty line before the body.
  putText(w, "\r\n\r\n");
  return stOk;
}

int32_t writeHttpResponseHead(SizedWriter* w, int32_t status, const char* server, int64_t contentLength) {
  if (server && !httpTokenAllowed(server, true)) return stBadArg;
  // Keeps the status at three digits, as the status line requires.
  if (status < 100 || status > 999) return stBadArg;
  putText(w, "HTTP/1.1 ");
  putInteger(w, status);
  switch (status) {
    case 200: putText(w, " OK"); break;
    case 400: putText(w, " Bad Request"); break;
    case 405: putText(w, " Method not Allowed"); break;
    case 500: putText(w, " Internal Server Error"); break;
    default: putText(w, " "); break;  // the blank before an empty reason phrase
  }
  putText(w, "\r\nConnection: close");
  if (server) {
    putText(w, "\r\nServer: ");
    putText(w, server);
  }
  putText(w, "\r\nContent-Length: ");
  putInteger(w, clampToInt32(double(contentLength)));
  putText(w, "\r\nContent-Type: text/xml\r\n\r\n");
  return stOk;
}

// ---------------------------------------------------------------------------
// XML-RPC pieces

namespace {
const char kXmlDeclaration[] = "<?xml version=\"1.0\"?>\r\n";
}

// hasParams must have the same value here and in writeXmlRpcCallTail, or the params element is
// left open or closed without being opened. Parameters go between the two, enclosed by
// writeXmlRpcParamOpen and writeXmlRpcParamClose.
int32_t writeXmlRpcCallHead(SizedWriter* w, const uint16_t* method, int32_t count, bool hasParams) {
  if (!xmlRpcMethodNameAllowed(method, count)) return stBadArg;
  putText(w, kXmlDeclaration);
  putText(w, "<methodCall>\r\n<methodName>");
  putUtf8(w, method, count);
  putText(w, "</methodName>\r\n");
  if (hasParams) putText(w, "<params>\r\n");
  return stOk;
}

bool writeXmlRpcParamOpen(SizedWriter* w) { return putText(w, "<param>\r\n<value>\r\n"); }
bool writeXmlRpcParamClose(SizedWriter* w) { return putText(w, "</value>\r\n</param>\r\n"); }

bool writeXmlRpcCallTail(SizedWriter* w, bool hasParams) {
  if (hasParams) putText(w, "</params>\r\n");
  return putText(w, "</methodCall>\r\n");
}

// Stops inside an open value element: one xmlrpcWriteValue belongs between this and
// writeXmlRpcResponseTail.
bool writeXmlRpcResponseHead(SizedWriter* w) {
  putText(w, kXmlDeclaration);
  return putText(w, "<methodResponse>\r\n<params>\r\n<param>\r\n<value>\r\n");
}

bool writeXmlRpcResponseTail(SizedWriter* w) {
  return putText(w, "</value>\r\n</param>\r\n</params>\r\n</methodResponse>\r\n");
}

int32_t writeXmlRpcFault(SizedWriter* w, int32_t code, const uint16_t* text, int32_t count) {
  // Without this check putXmlEscaped would quietly replace the forbidden characters instead of
  // refusing the text.
  if (!xmlTextAllowed(text, count)) return stBadArg;
  putText(w, kXmlDeclaration);
  putText(w,
          "<methodResponse>\r\n<fault>\r\n<value>\r\n<struct>\r\n<member>\r\n<name>faultCode</name>\r\n"
          "<value>\r\n<int>");
  putInteger(w, code);
  putText(w, "</int>\r\n</value>\r\n</member>\r\n<member>\r\n<name>faultString</name>\r\n<value><string>");
  putXmlEscaped(w, text, count);
  putText(w,
          "</string>\r\n</value>\r\n</member>\r\n</struct>\r\n</value>\r\n</fault>\r\n</methodResponse>\r\n");
  return stOk;
}

// ---------------------------------------------------------------------------
// Values

int32_t raiseNestingTooDeep(EngineContext* ctx) {
  return raiseErrorId(ctx, "xmlrpc:nestingTooDeep", -1,
                      "Nesting of structures and lists too deep in XML-RPC arguments", -1);
}

int32_t dateFields(const double* values, int32_t count, int32_t fields[8]) {
  static const int32_t kLow[8] = {0, 1, 1, 0, 0, 0, -23, -59};
  static const int32_t kHigh[8] = {9999, 12, 31, 23, 59, 60, 23, 59};
  for (int32_t k = 0; k < 8; ++k) {
    // Fields beyond count become 0, which lies within the zone limits, so a six-field date passes
    // the last two checks. Later entries of fields are not set when one is refused.
    fields[k] = k < count ? clampToInt32(values[k]) : 0;
    if (fields[k] < kLow[k] || fields[k] > kHigh[k]) return stOutOfRangeArg;
  }
  return stOk;
}

// Fills from the right and pads with zeros: 7 with two digits gives "07". The value must not be
// negative and digits at most 4, the size of text; values checked by dateFields keep to this.
bool putDigits(SizedWriter* w, int32_t value, int32_t digits) {
  char text[4];
  for (int32_t k = digits - 1; k >= 0; --k, value /= 10) text[k] = char('0' + value % 10);
  return putBytes(w, text, digits);
}

void putDateAndTime(SizedWriter* w, const int32_t fields[6], const char* dateSeparator) {
  putDigits(w, fields[0], 4);
  putText(w, dateSeparator);
  putDigits(w, fields[1], 2);
  putText(w, dateSeparator);
  putDigits(w, fields[2], 2);
  putText(w, "T");
  putDigits(w, fields[3], 2);
  putText(w, ":");
  putDigits(w, fields[4], 2);
  putText(w, ":");
  putDigits(w, fields[5], 2);
}

// Start with a fresh cursor and leave the list unchanged between calls, because the cursor
// remembers a position in its data. The caller drops the pushed copy before the next call, so that
// depth names the same list again.
int32_t pushNextField(EngineContext* ctx, int32_t depth, FieldCursor* cursor, const char** name, int32_t* length) {
  int32_t count = 0;
  ElementRecord* first = nullptr;
  if (int32_t st = getList(ctx, depth, &count, &first); st != stOk) return st;
  const int32_t kind = valueHeaderAt(ctx, depth)->w2;
  // Lists of these kinds are refused, as they are not walked as named fields.
  if (kind == lkPlainList || kind == lkCellArray) return stWrongType;
  if (cursor->index >= count) return stIndexOutOfRange;
  uint64_t* data = reinterpret_cast<uint64_t*>(first);
  const ElementRecord* e = reinterpret_cast<const ElementRecord*>(data + cursor->offset);
  // The element's length in 8-byte units, needed to reach the next one since values differ in
  // size.
  const int64_t units = 2 + valueUnits(e->flags, e->w1, e->w2);
  // The name is fetched before the push, which would shift what depth refers to.
  if (int32_t st = getFieldNameAt(ctx, depth, cursor->index + 1, name, length); st != stOk) return st;
  if (int32_t st = pushElementCopy(ctx, data, cursor->offset); st != stOk) return st;
  // The cursor moves after both calls have succeeded, so a failed call leaves it on the same
  // field.
  cursor->offset += units;
  ++cursor->index;
  return stOk;
}

namespace {

int32_t writeDateTime(SizedWriter* w, const double* values) {
  int32_t f[8];
  // The fields are checked before the opening tag, so a date out of range adds nothing to the
  // output.
  if (int32_t st = dateFields(values, 6, f); st != stOk) return st;
  putText(w, "<dateTime.iso8601>");
  putDateAndTime(w, f, "");
  putText(w, "</dateTime.iso8601>\r\n");
  return stOk;
}

int32_t writeArray(EngineContext* ctx, int32_t depth, SizedWriter* w, int32_t level, int32_t count) {
  // Levels 0 to 8 may hold elements. An empty array is written at any level, since it leads no
  // deeper.
  if (count > 0 && level > 8) return raiseNestingTooDeep(ctx);
  putText(w, "<array>\r\n<data>\r\n");
  for (int32_t i = 1; i <= count; ++i) {
    if (int32_t st = pushListElement(ctx, depth, i); st != stOk) return st;
    putText(w, "<value>\r\n");
    // The pushed copy is on top, hence depth 0. It is dropped before the status is looked at, so
    // the stack is restored on failure as well and depth is right for the next element.
    const int32_t st = xmlrpcWriteValue(ctx, 0, w, level + 1);
    dropValues(ctx, 0, 1);
    if (st != stOk) return st;
    putText(w, "</value>\r\n");
  }
  putText(w, "</data>\r\n</array>\r\n");
  return stOk;
}

int32_t writeStruct(EngineContext* ctx, int32_t depth, SizedWriter* w, int32_t level, int32_t count) {
  if (count > 0 && level > 8) return raiseNestingTooDeep(ctx);
  putText(w, "<struct>\r\n");
  FieldCursor cursor;
  for (;;) {
    const char* name = nullptr;
    int32_t length = 0;
    const int32_t got = pushNextField(ctx, depth, &cursor, &name, &length);
    // The regular end of the walk, reached at once for a structure without fields; other codes are
    // real errors.
    if (got == stIndexOutOfRange) break;
    if (got != stOk) return got;
    putText(w, "<member>\r\n<name>");
    // A member name is text: escaped, so that no name can end the element.
    for (int32_t k = 0; k < length; ++k) {
      // Through uint8_t a byte from 0x80 up becomes the character of the same number, U+0080 to
      // U+00FF, and not a sign-extended unit.
      const uint16_t u = uint8_t(name[k]);
      putXmlEscaped(w, &u, 1);
    }
    putText(w, "</name>\r\n<value>\r\n");
    const int32_t st = xmlrpcWriteValue(ctx, 0, w, level + 1);
    dropValues(ctx, 0, 1);
    if (st != stOk) return st;
    putText(w, "</value>\r\n</member>\r\n");
  }
  putText(w, "</struct>\r\n");
  return stOk;
}

}  // namespace

// Tries one reading of the value after another, and the first that succeeds decides the element.
// An error inside a nested value comes after part of the output, so the message must then be given
// up.
int32_t xmlrpcWriteValue(EngineContext* ctx, int32_t depth, SizedWriter* w, int32_t level) {
  double x = 0;
  if (getRealScalar(ctx, depth, &x) == stOk) {
    putText(w, "<double>");
    putXmlDouble(w, x);
    putText(w, "</double>\r\n");
    return stOk;
  }
  ArrayPlanes a;
  if (readArray(ctx, depth, &a) == stOk) {
    const int32_t count = int32_t(a.count);
    // Logical and char arrays are settled before the numeric kinds are looked at, so six
    // characters are not taken for a date.
    if (a.isLogical) {
      if (count != 1) return stBadSize;
      putText(w, a.re[0] ? "<boolean>1</boolean>\r\n" : "<boolean>0</boolean>\r\n");
      return stOk;
    }
    if (a.isChar) {
      const uint16_t* chars = reinterpret_cast<const uint16_t*>(a.re);
      if (!xmlTextAllowed(chars, count)) return stBadArg;
      putText(w, "<string>");
      putXmlEscaped(w, chars, count);
      putText(w, "</string>\r\n");
      return stOk;
    }
    if (a.kind == akDouble && count == 6) return writeDateTime(w, a.doubleRe());
    if (a.kind == akInteger && a.elementSize == 4 && !a.isUnsigned) {
      if (count != 1) return stBadSize;
      int32_t v = 0;
      // Copied bytewise because re points to raw bytes, not to an int32_t.
      std::memcpy(&v, a.re, sizeof v);
      putText(w, "<int>");
      putInteger(w, v);
      putText(w, "</int>\r\n");
      return stOk;
    }
    if (a.kind == akInteger && a.elementSize == 1) {
      putText(w, "<base64>");
      putBase64(w, a.re, count);
      putText(w, "</base64>\r\n");
      return stOk;
    }
    return stWrongType;
  }
  int32_t ndims = 0, count = 0;
  const int32_t* dims = nullptr;
  ElementRecord* first = nullptr;
  // Cell arrays have to be caught before getList, because what reaches writeStruct is walked by
  // field name.
  if (getCellArray(ctx, depth, &ndims, &dims, &count, &first) == stOk) return writeArray(ctx, depth, w, level, count);
  if (getList(ctx, depth, &count, &first) == stOk) return writeStruct(ctx, depth, w, level, count);
  return stWrongType;
}
