// The SOAP 1.1 message writer: section-5 encoded envelopes with xsi:type
// attributes for a call, a response and a fault, and the HTTP/1.1 POST head
// of a call (a response or fault takes writeHttpResponseHead).
//
// Built on the sized writer (io/xmlrpcwriter.h) and its two passes. Every
// envelope binds the same four namespaces: the SOAP 1.1 encoding and
// envelope namespaces and the 1999 XML Schema and Schema-instance ones.
// Method names and structure field names become element names, so they
// must be names the parser reads back (xmlElementNameAllowed), else 51; the
// method's namespace is an attribute value, escaped, and must not be empty
// (an empty prefix binding is not XML). soapAction goes between quotes in
// a header line: no control character and no double quote.
//
// timeInstant: year-month-dayThh:mm:ss followed by the zone, whose sign is
// the opposite of the value's: a zone of 5 hours is written "-05:00" (the
// zone is the offset to add to the local time to get UTC), -5 "+05:00".
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "io/xmlrpcwriter.h"

extern const char kSoapEncodingNamespace[];
extern const char kSoapEnvelopeNamespace[];
extern const char kXmlSchemaNamespace[];
extern const char kXmlSchemaInstanceNamespace[];

// Null soapAction: an empty one; null agent: no User-Agent line; null host:
// the Host line stays, empty. 51 as writeXmlRpcRequestHead, and for a
// soapAction with a control character or a double quote.
[[nodiscard]] int32_t writeSoapRequestHead(SizedWriter* w, const char* path, const char* soapAction,
                                           const char* agent, const char* host, int32_t port,
                                           int64_t contentLength);

[[nodiscard]] int32_t writeSoapCallOpen(SizedWriter* w, const uint16_t* method, int32_t methodLength,
                                        const uint16_t* ns, int32_t nsLength);
[[nodiscard]] int32_t writeSoapCallClose(SizedWriter* w, const uint16_t* method, int32_t methodLength);
// Ends with "<Result": the value's soapWriteValue follows at once.
[[nodiscard]] int32_t writeSoapResponseOpen(SizedWriter* w, const uint16_t* method, int32_t methodLength,
                                            const uint16_t* ns, int32_t nsLength);
[[nodiscard]] int32_t writeSoapResponseClose(SizedWriter* w, const uint16_t* method, int32_t methodLength);
// With codeText the faultcode is that text (code is its length), else the
// code in decimal.
[[nodiscard]] int32_t writeSoapFault(SizedWriter* w, int32_t code, const uint16_t* codeText,
                                     const uint16_t* message, int32_t messageLength);

// The rest of the start tag and the content of the element whose "<" and
// name the caller wrote (the caller writes its end tag). Statuses as
// xmlrpcWriteValue; a list at level 9 or deeper fails even when empty.
[[nodiscard]] int32_t soapWriteValue(EngineContext* ctx, int32_t depth, SizedWriter* w, int32_t level);
// One element per field of the structure at depth, its value written at
// `level`: the parameters of a call (level 0) and the members of a
// structure.
[[nodiscard]] int32_t soapWriteFields(EngineContext* ctx, int32_t depth, SizedWriter* w, int32_t level);
