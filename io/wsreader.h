// The XML-RPC and SOAP message readers: an HTTP message in, engine values
// out.
//
// A WsDecoder reads one message in one of four modes (XML-RPC or SOAP, call
// or response). readHttpEnvelope reads the HTTP head with the parser's line
// reader, then parses the body; the decoder's element handlers keep a stack
// of at most 16 open elements with their child counts, check every event
// against the grammar of the mode and call the builder slots, which push
// the decoded values on the engine's value stack. Values left on success,
// the last on top:
//   XML-RPC call:  path, method name, parameter list
//   SOAP call:     path, namespace, method name, parameter structure
//   response:      fault flag (logical), value
// On failure the values pushed so far stay for the caller to drop.
//
// Every refusal stops the parse with the "interrupted" status of its event
// (start element 4, end element 5, characters 6), so that the read
// built-ins report them as "xmlrpc:SAX" with the parser's message.
//
// HTTP: field names are compared without regard to case and trimmed;
// Content-Length (at least 0) bounds the body, chunked transfer coding is
// decoded, and the body ends when the root element has closed (nothing
// after it is read). A call must be a POST; a response must be 200, or, for
// SOAP, 500 carrying a Fault. Lengths count bytes: when the source delivers
// bytes (utf8Source), units are bytes, and the body is decoded from UTF-8
// (bad sequences become U+FFFD) before the parser sees it; when it delivers
// characters, each counts as its UTF-8 length.
//
// The text of an element may come in several character events (split by a
// comment or a CDATA boundary); it is joined in the parser buffer's second
// half, where no attribute list lives while text is being collected, and
// handled when the element ends. Whitespace after tags is kept (the
// decoder sets keepTagWhitespace), so a string keeps its leading blanks;
// between elements only whitespace may stand.
//
// Values: XML-RPC int/i4 (a leading "+" allowed), boolean 0 or 1, double
// (exponents, "+", nan and inf in any case; correctly rounded), string,
// untyped value (a string), dateTime.iso8601 (yyyymmddThh:mm:ss), base64
// (characters outside its alphabet skipped), struct, array. SOAP: the
// xsi:type of each element (int, boolean as 0/1/true/false, string, float or
// double, timeInstant with either zone sign, base64, Array); an element
// without a type is a structure. Not read: XML-RPC <nil/> and <i8>, SOAP
// Header, href/id references.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "io/sax.h"

enum XmlRpcElement : int32_t {
  xeNone = 0,
  xeMethodCall = 1,
  xeMethodName,
  xeMethodResponse,
  xeFault,
  xeParams,
  xeParam,
  xeStruct,
  xeMember,
  xeName,
  xeArray,
  xeData,
  xeValue,
  xeInt,
  xeI4,
  xeBoolean,
  xeDouble,
  xeString,
  xeDateTime,
  xeBase64,  // 19
};

enum SoapElement : int32_t {
  seEnvelope = 21,
  seBody,
  seMethod,  // the call or response element: Body's one child other than Fault
  seFault,
  seFaultCode,
  seFaultString,
  seFaultActor,
  seDetail,
  seInt,
  seBoolean,
  seDouble,
  seString,
  seTimeInstant,
  seBase64,
  seArray,
  seStruct,  // 36
  seSkipped = 40,  // an element inside a fault's detail
};

constexpr int32_t kWsStackDepth = 16;

struct WsDecoder {
  SaxParser parser;  // its user data is the decoder
  uint8_t isCall;
  uint8_t isSoap;
  uint8_t done;        // the root element closed correctly
  uint8_t utf8Source;  // the source delivers bytes of UTF-8 text
  struct {
    int32_t code;
    int32_t children;
    uint32_t name;  // a hash of the local name: the end tag must match
  } stack[kWsStackDepth];
  int32_t depth;
  // Builder slots (empty: no action, the event is accepted).
  bool (*onRequestPath)(EngineContext*, const uint16_t* path, int32_t length);
  bool (*onMethodName)(EngineContext*, const uint16_t* name, int32_t length, const uint16_t* ns, int32_t nsLength);
  bool (*onResponseDone)(EngineContext*);
  bool (*onFaultDone)(EngineContext*);
  bool (*onParamDone)(EngineContext*);
  bool (*onParamName)(EngineContext*, const uint16_t* name, int32_t length);
  bool (*onNamedParamDone)(EngineContext*);
  bool (*onInt)(EngineContext*, int32_t v);
  bool (*onBoolean)(EngineContext*, bool b);
  bool (*onDouble)(EngineContext*, double x);
  bool (*onString)(EngineContext*, const uint16_t* text, int32_t length);
  bool (*onDateTime)(EngineContext*, const int32_t fields[6]);
  bool (*onTimeInstant)(EngineContext*, const int32_t fields[8]);
  bool (*onBase64)(EngineContext*, const uint8_t* bytes, int32_t count);
  bool (*onStructBegin)(EngineContext*);
  bool (*onMemberName)(EngineContext*, const uint16_t* name, int32_t length);
  bool (*onMemberDone)(EngineContext*);
  bool (*onArrayBegin)(EngineContext*);
  bool (*onItemDone)(EngineContext*);
  EngineContext* builderData;
  // The text of the open element, collected behind the input half.
  int32_t textLength;
  uint8_t textOpen;      // collecting for the top element
  uint8_t textNonBlank;  // it holds more than whitespace
  uint8_t sawFault;
  int32_t httpStatus;
  // Body framing between the source and the parser.
  SaxReadFn innerRead;
  void* innerData;
  uint8_t chunked, chunkPhase, chunkDigits, chunkLineEmpty;
  int64_t chunkRemaining;
  int64_t bodyRemaining;  // bytes of Content-Length left; -1 without one
  uint8_t bodyEnded;
  uint8_t headEndsWithCR;  // an LF that starts the body still belongs to the head
  uint8_t utf8Need;  // continuation bytes still expected
  uint32_t utf8Code;
  uint32_t utf8Least;    // the least character of the sequence's length
  uint16_t pendingUnit;  // a unit that did not fit the last read (0: none)
};

// Sets up a decoder of one mode: the parser initialised (its handlers and
// user data set, keepTagWhitespace on), every builder slot empty.
void initWsDecoder(WsDecoder* d, bool isSoap, bool isCall);
// Installs the builders of the decoder's mode and their data.
void installWsBuilders(WsDecoder* d, EngineContext* ctx);

// Reads the head and the body through the parser's read callback and
// buffer (set by the caller): 0 when the whole message was read and its root
// closed; 23 when the data ended before that; 24 when a call was expected
// and the source held nothing; 25 for a malformed head; a parser or read
// status otherwise.
[[nodiscard]] int32_t readHttpEnvelope(WsDecoder* d);

// The read callback over a stream descriptor: bytes as units 0 to 255 (set
// utf8Source on the decoder). 0, 23 (end of data), 11 (timeout), 10 (read
// error); 1 when the break keys stop a read that is still waiting.
struct FdSource {
  EngineContext* ctx;
  int32_t fd;
  uint8_t echo;  // the bytes read are also written to descriptor 2
};
int32_t readXmlFromFd(uint16_t* dst, int32_t maximum, int32_t* delivered, int32_t* limit, void* source);

// Number texts: leading and trailing whitespace, an optional sign.
// parseXmlInt refuses values outside int32; parseXmlDouble reads decimals
// with an optional exponent, and nan, inf, infinity in any case.
bool parseXmlInt(const uint16_t* text, int32_t length, int32_t* out);
bool parseXmlDouble(const uint16_t* text, int32_t length, double* out);
// Decodes base64 text in place (bytes from the start of the same memory);
// answers the byte count.
int32_t decodeBase64Text(uint16_t* text, int32_t length, uint8_t** bytes);

// The builders.
bool buildText(EngineContext* ctx, const uint16_t* text, int32_t length);
bool buildMethodCallStart(EngineContext* ctx, const uint16_t* name, int32_t length, const uint16_t* ns,
                          int32_t nsLength);
bool buildSoapCallStart(EngineContext* ctx, const uint16_t* name, int32_t length, const uint16_t* ns,
                        int32_t nsLength);
bool buildAppendItem(EngineContext* ctx);
bool buildResponseDone(EngineContext* ctx);
bool buildFaultDone(EngineContext* ctx);
bool buildInt(EngineContext* ctx, int32_t v);
bool buildBoolean(EngineContext* ctx, bool b);
bool buildDouble(EngineContext* ctx, double x);
bool buildDateTime(EngineContext* ctx, const int32_t fields[6]);
bool buildTimeInstant(EngineContext* ctx, const int32_t fields[8]);
bool buildBytes(EngineContext* ctx, const uint8_t* bytes, int32_t count);
bool buildStructBegin(EngineContext* ctx);
bool buildArrayBegin(EngineContext* ctx);
bool buildMemberDone(EngineContext* ctx);
