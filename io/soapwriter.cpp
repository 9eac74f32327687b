/*
 * Writes SOAP messages as text: the HTTP request head, the envelope around a call, response or
 * fault, and values from the engine's stack as typed XML. A message is built in order: an open
 * function, the values, then the matching close. Whoever opens a value's element leaves its start
 * tag unfinished, and soapWriteValue completes it before the content. Cells and lists recurse
 * through the stack, pushing each member, writing it from depth 0 and dropping it again. An error
 * midway leaves what was already written in the writer.
 */
#include "io/soapwriter.h"

#include <cstring>

#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"

const char kSoapEncodingNamespace[] = "http://schemas.xmlsoap.org/soap/encoding/";
const char kSoapEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kXmlSchemaNamespace[] = "http://www.w3.org/1999/XMLSchema";
const char kXmlSchemaInstanceNamespace[] = "http://www.w3.org/1999/XMLSchema-instance";

namespace {

// Only a call names the encoding; without the attribute an XML reader assumes UTF-8.
void putEnvelopeStart(SizedWriter* w, bool call) {
  putText(w, "<?xml version=\"1.0\"");
  if (call) putText(w, " encoding=\"UTF-8\"");
  putText(w, "?>\r\n<SOAP-ENV:Envelope SOAP-ENV:encodingStyle=\"");
  putText(w, kSoapEncodingNamespace);
  putText(w, "\" xmlns:SOAP-ENC=\"");
  putText(w, kSoapEncodingNamespace);
  putText(w, "\" xmlns:SOAP-ENV=\"");
  putText(w, kSoapEnvelopeNamespace);
  putText(w, "\" xmlns:xsd=\"");
  putText(w, kXmlSchemaNamespace);
  putText(w, "\" xmlns:xsi=\"");
  putText(w, kXmlSchemaInstanceNamespace);
  putText(w, "\">\r\n<SOAP-ENV:Body>\r\n");
}

const char kEnvelopeEnd[] = "</SOAP-ENV:Body>\r\n</SOAP-ENV:Envelope>\r\n";

// The namespace as an attribute value: & < > and " escaped.
void putNamespace(SizedWriter* w, const uint16_t* ns, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (ns[i] == '"') putText(w, "&quot;");
    else putXmlEscaped(w, ns + i, 1);
  }
}

int32_t checkMethod(const uint16_t* method, int32_t length) {
  return xmlElementNameAllowed(method, length) ? stOk : stBadArg;
}

// An empty namespace is refused, as XML does not allow a prefix such as m to be bound to nothing.
int32_t checkNamespace(const uint16_t* ns, int32_t length) {
  return length > 0 && xmlTextAllowed(ns, length) ? stOk : stBadArg;
}

}  // namespace

// The checks come before the first output, so a refusal leaves the writer untouched. contentLength
// stands ahead of the body, so the body's size must be known by now.
int32_t writeSoapRequestHead(SizedWriter* w, const char* path, const char* soapAction, const char* agent,
                             const char* host, int32_t port, int64_t contentLength) {
  // A quotation mark would end the quoted header value early. A null action is allowed and gives
  // an empty pair of quotes.
  if (soapAction && (!httpTokenAllowed(soapAction, true) || std::strchr(soapAction, '"'))) return stBadArg;
  if (int32_t st = checkRequestTexts(path, agent, host, port); st != stOk) return st;
  putRequestLine(w, path, " HTTP/1.1", agent);
  putText(w, "\r\nHost: ");
  if (host) putHostAndPort(w, host, port);
  putContentTypeAndLength(w, contentLength);
  putText(w, "\r\nSOAPAction: \"");
  if (soapAction) putText(w, soapAction);
  putText(w, "\"\r\nConnection: close\r\n\r\n");
  return stOk;
}

namespace {

// The envelope start and the method element of a call, or of a response up
// to "<Result".
int32_t putMethodOpen(SizedWriter* w, const uint16_t* method, int32_t methodLength, const uint16_t* ns,
                      int32_t nsLength, bool call) {
  if (int32_t st = checkMethod(method, methodLength); st != stOk) return st;
  if (int32_t st = checkNamespace(ns, nsLength); st != stOk) return st;
  putEnvelopeStart(w, call);
  putText(w, "<m:");
  putUtf8(w, method, methodLength);
  putText(w, call ? " xmlns:m=\"" : "Response xmlns:m=\"");
  putNamespace(w, ns, nsLength);
  // A response stops inside the start tag of Result, so that the value written next can add its
  // type attributes; putMethodClose supplies the end tag. Method Add gives the element m:Add in a
  // call and m:AddResponse in a response.
  putText(w, call ? "\">\r\n" : "\">\r\n<Result");
  return stOk;
}

// method must be the one given at the opening, as nothing here remembers it.
int32_t putMethodClose(SizedWriter* w, const uint16_t* method, int32_t methodLength, bool call) {
  if (int32_t st = checkMethod(method, methodLength); st != stOk) return st;
  putText(w, call ? "</m:" : "</Result>\r\n</m:");
  putUtf8(w, method, methodLength);
  putText(w, call ? ">\r\n" : "Response>\r\n");
  putText(w, kEnvelopeEnd);
  return stOk;
}

}  // namespace

int32_t writeSoapCallOpen(SizedWriter* w, const uint16_t* method, int32_t methodLength, const uint16_t* ns,
                          int32_t nsLength) {
  return putMethodOpen(w, method, methodLength, ns, nsLength, true);
}

int32_t writeSoapCallClose(SizedWriter* w, const uint16_t* method, int32_t methodLength) {
  return putMethodClose(w, method, methodLength, true);
}

int32_t writeSoapResponseOpen(SizedWriter* w, const uint16_t* method, int32_t methodLength, const uint16_t* ns,
                              int32_t nsLength) {
  return putMethodOpen(w, method, methodLength, ns, nsLength, false);
}

int32_t writeSoapResponseClose(SizedWriter* w, const uint16_t* method, int32_t methodLength) {
  return putMethodClose(w, method, methodLength, false);
}

// code has two uses: with codeText it is that text's length, without it the number to print. A
// codeText of 6 units needs code 6, which then never appears in the output.
int32_t writeSoapFault(SizedWriter* w, int32_t code, const uint16_t* codeText, const uint16_t* message,
                       int32_t messageLength) {
  if ((codeText && !xmlTextAllowed(codeText, code)) || !xmlTextAllowed(message, messageLength)) return stBadArg;
  putEnvelopeStart(w, false);
  putText(w, "<SOAP-ENV:Fault>\r\n<faultcode>");
  if (codeText) putXmlEscaped(w, codeText, code);
  else putInteger(w, code);
  putText(w, "</faultcode>\r\n<faultstring>");
  putXmlEscaped(w, message, messageLength);
  putText(w, "</faultstring>\r\n</SOAP-ENV:Fault>\r\n");
  putText(w, kEnvelopeEnd);
  return stOk;
}

// ---------------------------------------------------------------------------
// Values

namespace {

void putTypedStart(SizedWriter* w, const char* type) {
  putText(w, " xsi:type=\"xsd:");
  putText(w, type);
  putText(w, "\">");
}

// Only the total count is written, not the dimensions, so a 2 by 2 array becomes 4 items in a row.
void putArrayHead(SizedWriter* w, const char* type, int32_t count) {
  putText(w, " SOAP-ENC:arrayType=\"xsd:");
  putText(w, type);
  putText(w, "[");
  putInteger(w, count);
  putText(w, "]\" xsi:type=\"SOAP-ENC:Array\">\r\n");
}

// An array of scalars: each item typed, its content written by `item`.
template <typename Item>
void putScalarArray(SizedWriter* w, const char* type, int32_t count, Item item) {
  putArrayHead(w, type, count);
  for (int32_t i = 0; i < count; ++i) {
    putText(w, "<item");
    putTypedStart(w, type);
    item(i);
    putText(w, "</item>\r\n");
  }
}

int32_t writeTimeInstant(SizedWriter* w, const double* values, int32_t count) {
  int32_t f[8];
  if (int32_t st = dateFields(values, count, f); st != stOk) return st;
  putTypedStart(w, "timeInstant");
  putDateAndTime(w, f, "-");
  // The offset's sign is reversed for the text: fields 6 and 7 of -2 and 0 give +02:00, 5 and 30
  // give -05:30. The minutes decide the sign only when the hours are 0, so 0 and -30 give +00:30.
  // Two zeros give -00:00.
  const bool east = f[6] < 0 || (f[6] == 0 && f[7] < 0);
  putText(w, east ? "+" : "-");
  putDigits(w, f[6] < 0 ? -f[6] : f[6], 2);
  putText(w, ":");
  putDigits(w, f[7] < 0 ? -f[7] : f[7], 2);
  return stOk;
}

}  // namespace

// Each round pushes one field value on top and writes it from depth 0. Dropping it before testing
// the result keeps depth valid for the next round and the stack balanced on failure. Running past
// the last field is the normal end.
int32_t soapWriteFields(EngineContext* ctx, int32_t depth, SizedWriter* w, int32_t level) {
  FieldCursor cursor;
  for (;;) {
    const char* name = nullptr;
    int32_t length = 0;
    // Checked before the push, so that a refused name leaves the stack as it was.
    if (int32_t st = getFieldNameAt(ctx, depth, cursor.index + 1, &name, &length); st == stIndexOutOfRange)
      return stOk;
    else if (st != stOk) return st;
    if (!xmlElementNameAllowed(name, length)) return stBadArg;
    if (int32_t st = pushNextField(ctx, depth, &cursor, &name, &length); st != stOk) return st;
    putText(w, "<");
    putBytes(w, name, length);
    // level is passed unchanged, because the list case of soapWriteValue has already raised it.
    const int32_t st = soapWriteValue(ctx, 0, w, level);
    dropValues(ctx, 0, 1);
    if (st != stOk) return st;
    putText(w, "</");
    putBytes(w, name, length);
    putText(w, ">\r\n");
  }
}

// On entry the start tag is open after the element name; each successful path closes it and writes
// the content, and the caller adds the end tag. A value that fits no case answers stWrongType.
int32_t soapWriteValue(EngineContext* ctx, int32_t depth, SizedWriter* w, int32_t level) {
  double x = 0;
  if (getRealScalar(ctx, depth, &x) == stOk) {
    putTypedStart(w, "double");
    putXmlDouble(w, x);
    return stOk;
  }
  ArrayPlanes a;
  if (readArray(ctx, depth, &a) == stOk) {
    const int32_t count = int32_t(a.count);
    if (a.isLogical) {
      const uint8_t* b = a.re;
      if (count == 1) {
        putTypedStart(w, "boolean");
        putText(w, b[0] ? "1" : "0");
      } else {
        putScalarArray(w, "boolean", count, [&](int32_t i) { putText(w, b[i] ? "1" : "0"); });
      }
      return stOk;
    }
    if (a.isChar) {
      const uint16_t* chars = reinterpret_cast<const uint16_t*>(a.re);
      if (!xmlTextAllowed(chars, count)) return stBadArg;
      putTypedStart(w, "string");
      putXmlEscaped(w, chars, count);
      return stOk;
    }
    if (a.kind == akDouble) {
      const double* re = a.doubleRe();
      // A double array of 6 to 8 values is taken as a date, whatever its shape; 5 or 9 values give
      // an array of doubles.
      if (count >= 6 && count <= 8) return writeTimeInstant(w, re, count);
      putScalarArray(w, "double", count, [&](int32_t i) { putXmlDouble(w, re[i]); });
      return stOk;
    }
    if (a.kind == akInteger && a.elementSize == 4 && !a.isUnsigned) {
      const auto at = [&](int32_t i) {
        int32_t v = 0;
        std::memcpy(&v, a.re + 4 * i, sizeof v);
        return v;
      };
      if (count == 1) {
        putTypedStart(w, "int");
        putInteger(w, at(0));
      } else {
        putScalarArray(w, "int", count, [&](int32_t i) { putInteger(w, at(i)); });
      }
      return stOk;
    }
    // One-byte integers, signed or not, go out as raw bytes in base64; other sizes, and unsigned
    // 4-byte integers, fall through to stWrongType.
    if (a.kind == akInteger && a.elementSize == 1) {
      putText(w, " xsi:type=\"SOAP-ENC:base64\">");
      putBase64(w, a.re, count);
      return stOk;
    }
    return stWrongType;
  }
  int32_t ndims = 0, count = 0;
  const int32_t* dims = nullptr;
  ElementRecord* first = nullptr;
  if (getCellArray(ctx, depth, &ndims, &dims, &count, &first) == stOk) {
    // Tested before the array head is written. A cell at level 8 still passes, but a cell inside
    // it arrives at 9 and is refused, which bounds the recursion.
    if (level > 8) return raiseNestingTooDeep(ctx);
    putArrayHead(w, "ur-type", count);
    for (int32_t i = 1; i <= count; ++i) {
      if (int32_t st = pushListElement(ctx, depth, i); st != stOk) return st;
      putText(w, "<item");
      const int32_t st = soapWriteValue(ctx, 0, w, level + 1);
      dropValues(ctx, 0, 1);
      if (st != stOk) return st;
      putText(w, "</item>\r\n");
    }
    return stOk;
  }
  if (getList(ctx, depth, &count, &first) == stOk) {
    // An empty list recurses no further, so it is accepted at any level.
    if (count > 0 && level > 8) return raiseNestingTooDeep(ctx);
    putText(w, ">\r\n");
    return soapWriteFields(ctx, depth, w, level + 1);
  }
  return stWrongType;
}
