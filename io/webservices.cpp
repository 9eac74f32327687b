/*
 * Writes, reads and calls XML-RPC and SOAP messages for the language. The writers run writeBody
 * twice, once to size the body and once to fill a buffer, then return the text or write it to a
 * descriptor. The readers and the client collect bytes until httpMessageComplete accepts them, the
 * input ends or the buffer is full, then decode them with parseMessage. When input is still
 * missing both return stRetryLater, with their state left on the stack above the arguments under a
 * Token. The client's sockets stay in the static table gClients between entries, and the abort and
 * thread-removal hooks close them there.
 */
#include "io/webservices.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/options.h"
#include "engine/services.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "io/netlayer.h"
#include "io/soapwriter.h"
#include "io/sockets.h"
#include "io/wsreader.h"
#include "io/xmlrpcwriter.h"

namespace {

// Serves both the option setters (callsetBuiltin) and the lookups in readCallOptions, so a new
// option needs a row here and a lookup there. The otEnd row closes the table.
const OptionDescriptor kWebServiceOptions[] = {
    {"Server", otTextPointer, 0, {0, 0, 0, 0}},
    {"Port", otReal, 0, {80, 0, 0, 0}},
    {"Timeout", otReal, 0, {10, 0, 0, 0}},
    {"Debug", otLogical, 1, {0, 0, 0, 0}},
    {"", otEnd, 0, {0, 0, 0, 0}},
};

// The local machine, for a URL without a host and no Server option.
const char kLocalHost[] = "localhost";

// Counts the closing NUL, so the longest text is 2047 characters. WriteArgs and CallSettings share
// this size, which is what lets webServiceCall copy host and path between them with strcpy.
constexpr int32_t kTextCapacity = 2048;  // host, path, soapAction, Server

// ---------------------------------------------------------------------------
// Arguments

struct Units {
  // Characters of 16 bits, with no terminator: use count. Null means that no text was given, which
  // writeBody relies on to tell a textual SOAP fault code from a numeric one.
  const uint16_t* units = nullptr;
  int32_t count = 0;
};

int32_t charUnits(EngineContext* ctx, int32_t depth, Units* u) {
  if (!isCharArray(ctx, depth)) return stWrongType;
  int32_t ndims = 0, size = 0;
  const int32_t* dims = nullptr;
  uint8_t isUnsigned = 0;
  void* data = nullptr;
  if (int32_t st = getIntegerArray(ctx, depth, &ndims, &dims, &u->count, &size, &isUnsigned, &data); st != stOk)
    return st;
  u->units = static_cast<const uint16_t*>(data);
  return stOk;
}

// Text of a char array as 8-bit text (the low byte of each character, as
// the stream layer keeps it), NUL-terminated; 42 for another value, 51
// when it does not fit.
int32_t textArgument(EngineContext* ctx, int32_t depth, char* out, int32_t capacity) {
  // Only the low byte survives, so character 0x20AC is kept as 0xAC. Callers that need the full
  // characters, as for method names, namespaces and fault messages, use charUnits instead.
  Units u;
  if (int32_t st = charUnits(ctx, depth, &u); st != stOk) return st;
  if (u.count >= capacity) return stBadArg;
  for (int32_t i = 0; i < u.count; ++i) out[i] = char(u.units[i] & 0xFF);
  out[u.count] = 0;
  return stOk;
}

// Tells a descriptor from text in an argument that may be either; a failed read only means "no"
// here and is not reported.
bool isRealScalarValue(EngineContext* ctx, int32_t depth) {
  double x = 0;
  return getRealScalar(ctx, depth, &x) == stOk;
}

int32_t byteBufferAt(EngineContext* ctx, int32_t depth, uint8_t** bytes, int32_t* capacity) {
  int32_t ndims = 0, size = 0;
  const int32_t* dims = nullptr;
  uint8_t isUnsigned = 0;
  void* data = nullptr;
  if (int32_t st = getIntegerArray(ctx, depth, &ndims, &dims, capacity, &size, &isUnsigned, &data); st != stOk)
    return st;
  *bytes = static_cast<uint8_t*>(data);
  return stOk;
}

// Pushes a uint8 row of half the free data space as a byte buffer.
int32_t pushByteBuffer(EngineContext* ctx, uint8_t** bytes, int32_t* capacity) {
  // Half the space is left for what follows, since parseMessage needs its work buffer and the
  // decoded values while these bytes are still on the stack. With 10000 bytes free the buffer gets
  // 10000 / 2 - 64 = 4936; with fewer than 256 free it is refused.
  int32_t free = 0;
  void* at = nullptr;
  freeDataSpace(ctx, &free, &at);
  int32_t n = free / 2 - 64;
  if (n < 64) return stDataOverflow;
  const int32_t dims[2] = {1, n};
  void* data = nullptr;
  if (int32_t st = pushNewTypedArray(ctx, 2, dims, 1, 1, &data); st != stOk) return st;
  *bytes = static_cast<uint8_t*>(data);
  *capacity = n;
  return stOk;
}

int32_t saxError(EngineContext* ctx, const SaxParser* p, int32_t code) {
  // Callers clear the SaxParser before use, because this also runs for read errors and time-outs
  // where no parser was ever started. A null or empty message falls back to a fixed text. SOAP
  // messages raise the same identifier.
  const char* message = saxErrorMessage(p, code, nullptr);
  return raiseErrorId(ctx, "xmlrpc:SAX", -1, (message && message[0]) ? message : "XML error", -1);
}

// ---------------------------------------------------------------------------
// HTTP framing: whether the bytes hold a whole message (the head, then the
// body of its Content-Length or its chunks up to the last one).

bool headerIs(const uint8_t* line, int64_t length, const char* name) {
  // The line is not NUL-terminated, so its length is tested before the comparison. Names are
  // passed with their colon, which keeps a longer header name with the same beginning from
  // matching.
  const int64_t n = int64_t(std::strlen(name));
  return length >= n && strncasecmp(reinterpret_cast<const char*>(line), name, size_t(n)) == 0;
}

// True means "stop collecting", not "well formed": broken or oversized messages also give true, so
// that the parser reports them instead of the caller waiting for bytes that may never come.
bool httpMessageComplete(const uint8_t* b, int64_t n) {
  int64_t headEnd = -1;
  for (int64_t i = 0; i + 1 < n; ++i) {
    // A blank line ends the head, with bare LF or CR LF accepted. For "\r\n\r\n" the match is at
    // the first LF, and headEnd is i + 3, the first byte of the body. A CR that is the last byte
    // so far is no match yet.
    if (b[i] == '\n' && (b[i + 1] == '\n' || (b[i + 1] == '\r' && i + 2 < n && b[i + 2] == '\n'))) {
      headEnd = b[i + 1] == '\n' ? i + 2 : i + 3;
      break;
    }
  }
  if (headEnd < 0) return false;
  int64_t contentLength = -1;
  bool chunked = false;
  for (int64_t at = 0; at < headEnd;) {
    int64_t end = at;
    while (end < headEnd && b[end] != '\n') ++end;
    const uint8_t* line = b + at;
    const int64_t length = end - at;
    if (headerIs(line, length, "content-length:")) {
      int64_t v = 0;
      bool digits = false;
      // Starts after the 15 characters of "content-length:". Characters other than digits are
      // skipped, and a header without digits leaves the length unknown. The test against INT32_MAX
      // inside the loop also keeps v from overflowing. If the header is repeated, the last one
      // with digits counts.
      for (int64_t k = 15; k < length; ++k) {
        if (b[at + k] >= '0' && b[at + k] <= '9') {
          v = v * 10 + (b[at + k] - '0');
          digits = true;
          if (v > INT32_MAX) return true;  // the reader refuses it
        }
      }
      if (digits) contentLength = v;
    } else if (headerIs(line, length, "transfer-encoding:")) {
      // Looks for "chunked" anywhere after the 18 characters of the header name, so it is also
      // found in a list of codings. The bound k + 7 keeps the comparison inside the line.
      for (int64_t k = 18; k + 7 <= length; ++k) {
        if (strncasecmp(reinterpret_cast<const char*>(line + k), "chunked", 7) == 0) chunked = true;
      }
    }
    at = end + 1;
  }
  // Chunking is tested before the length, so a Content-Length sent along with it is ignored.
  if (chunked) {
    for (int64_t at = headEnd;;) {
      int64_t end = at;
      while (end < n && b[end] != '\n') ++end;
      if (end >= n) return false;
      int64_t size = 0;
      bool any = false;
      // Reads the hexadecimal size up to the first other character, such as the CR or a ";"
      // extension. "1a" gives 1 * 16 + 10 = 26, so the next size line is looked for after 26 bytes
      // of data and their line end.
      for (int64_t k = at; k < end; ++k) {
        const int c = b[k];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                      : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) break;
        size = size * 16 + d;
        any = true;
        if (size > INT32_MAX) return true;
      }
      if (!any) return true;  // malformed: the reader says so
      // The size line of the last chunk is enough; trailer lines after it are not waited for.
      if (size == 0) return true;
      // This may point past the bytes received so far; the test below then reports the message as
      // incomplete. Being 64-bit, the sum cannot overflow with a size of at most INT32_MAX.
      at = end + 1 + size;
      if (at < n && b[at] == '\r') ++at;
      if (at < n && b[at] == '\n') ++at;
      if (at >= n) return false;
    }
  }
  // With neither a length nor chunks, only the end of the input can finish the message, so the
  // answer stays false and the callers rely on end of file or a closed connection.
  if (contentLength >= 0) return n - headEnd >= contentLength;
  return false;
}

// ---------------------------------------------------------------------------
// Parsing a whole message from memory

struct Mode {
  bool isSoap;
  bool isCall;
};

// The number of values the decoder leaves: path, namespace, method and parameters for a SOAP call,
// the same without the namespace for an XML-RPC call, fault flag and value for a response.
// parseMessage and arrangeOutputs both find their way on the stack by this count.
int32_t valuesOf(Mode m) { return m.isCall ? (m.isSoap ? 4 : 3) : 2; }

// Parses a message from bytes of UTF-8 (units null) or from characters,
// leaving the decoder's values on success; on failure the stack is as it
// was and the status is the parser's.
int32_t parseMessage(EngineContext* ctx, Mode m, const uint8_t* bytes, const uint16_t* units, int32_t count,
                     SaxParser* failed) {
  // Remembered so that a failure can remove whatever was pushed, however far the decoder got.
  const int32_t mark = ctx->descUsed;
  int32_t n = -2;
  uint16_t* work = nullptr;
  if (int32_t st = reserveWideCharArray(ctx, &n, &work); st != stOk) return st;
  WsDecoder d;
  initWsDecoder(&d, m.isSoap, m.isCall);
  installWsBuilders(&d, ctx);
  d.utf8Source = units ? 0 : 1;
  SaxTextSource source = {units ? static_cast<const void*>(units) : static_cast<const void*>(bytes), count, 0};
  saxSetReader(&d.parser, units ? &saxReadFromArray : &saxReadFromString);
  saxSetReaderData(&d.parser, &source);
  saxSetBuffer(&d.parser, work, n);
  const int32_t st = readHttpEnvelope(&d);
  if (st != 0) {
    *failed = d.parser;
    // A value takes three units of descUsed, so the difference divided by 3 is the number of
    // values to drop: the work buffer and any partial results.
    const int32_t extra = (ctx->descUsed - mark) / 3;
    dropValues(ctx, 0, extra);
    return st;
  }
  // The buffer was pushed before the results, so it lies just beneath them, at depth valuesOf(m).
  dropValues(ctx, valuesOf(m), 1);  // the work buffer
  return stOk;
}

// From the decoder's order to the outputs' (first output on top), nargout
// of them.
void arrangeOutputs(EngineContext* ctx, Mode m, int32_t nargout) {
  // A call with nargout 0 or less still yields one value.
  const int32_t wanted = nargout < 1 ? 1 : nargout;
  if (!m.isCall) {
    // fault flag, value: the value alone, or the flag on top of it.
    if (wanted == 1) dropValues(ctx, 1, 1);
    else rollValues(ctx, 2, 1);
    return;
  }
  if (m.isSoap) {
    // path, namespace, method, params -> path, params, namespace, method
    reverseValues(ctx, 3);
    // Traced with the top on the right: reversing the top three gives path, params, method,
    // namespace; swapping the top two then gives path, params, namespace, method.
    rollValues(ctx, 2, 1);
  } else {
    // path, method, params -> path, params, method
    rollValues(ctx, 2, 1);
  }
  // The surplus outputs are the deepest values, so they are cut from under the wanted ones. A SOAP
  // call read with nargout 2 keeps method and namespace and drops params and path.
  const int32_t total = valuesOf(m);
  if (wanted < total) dropValues(ctx, wanted, total - wanted);
}

// Capitals mean SOAP and small letters XML-RPC; the letter C in either case is a call, and other
// letters are read as a response. The rows in webServiceRows pass these letters.
Mode modeOfKind(EntryData kind) {
  const char k = char(kind);
  return Mode{k == 'C' || k == 'R', k == 'c' || k == 'C'};
}

// ---------------------------------------------------------------------------
// Writers

struct WriteArgs {
  // 'c' call, 'r' response, 'f' fault and 'd' bare value for XML-RPC; 'C', 'R' and 'F' for the
  // SOAP forms.
  char kind;
  int32_t first;  // depth of the first argument after the descriptor
  int32_t count;  // arguments after the descriptor
  char host[kTextCapacity];
  char path[kTextCapacity];
  char action[kTextCapacity];
  bool hasHost, hasAction;
  Units method, ns, codeText, message;
  int32_t code;
};

// The body of a message; `shift` values lie above the arguments.
int32_t writeBody(EngineContext* ctx, const WriteArgs& a, SizedWriter* w, int32_t shift) {
  // Runs once for sizing with shift 0 and once for real with shift 1, when the output buffer lies
  // on top. Both runs must produce the same bytes, because the first fixes the body length stated
  // in the head.
  switch (a.kind) {
    case 'c': {
      const bool hasParams = a.count > 3;
      if (int32_t st = writeXmlRpcCallHead(w, a.method.units, a.method.count, hasParams); st != stOk) return st;
      // The first three arguments are not parameters. With host, path, method, p1, p2 the count is
      // 5 and first is 4, so p1 is read at depth 1 and p2 at depth 0, or at 2 and 1 once the
      // buffer is on top.
      for (int32_t i = 3; i < a.count; ++i) {
        writeXmlRpcParamOpen(w);
        if (int32_t st = xmlrpcWriteValue(ctx, a.first - i + shift, w, 0); st != stOk) return st;
        writeXmlRpcParamClose(w);
      }
      writeXmlRpcCallTail(w, hasParams);
      return stOk;
    }
    case 'C': {
      if (int32_t st = writeSoapCallOpen(w, a.method.units, a.method.count, a.ns.units, a.ns.count); st != stOk)
        return st;
      // The sixth argument, a structure of parameters, is optional; without it the call element is
      // written empty.
      if (a.count > 5) {
        if (int32_t st = soapWriteFields(ctx, a.first - 5 + shift, w, 0); st != stOk) return st;
      }
      return writeSoapCallClose(w, a.method.units, a.method.count);
    }
    case 'r':
      writeXmlRpcResponseHead(w);
      if (int32_t st = xmlrpcWriteValue(ctx, shift, w, 0); st != stOk) return st;
      writeXmlRpcResponseTail(w);
      return stOk;
    case 'd': return xmlrpcWriteValue(ctx, shift, w, 0);
    case 'R':
      if (int32_t st = writeSoapResponseOpen(w, a.method.units, a.method.count, a.ns.units, a.ns.count); st != stOk)
        return st;
      if (int32_t st = soapWriteValue(ctx, shift, w, 0); st != stOk) return st;
      return writeSoapResponseClose(w, a.method.units, a.method.count);
    case 'f': return writeXmlRpcFault(w, a.code, a.message.units, a.message.count);
    case 'F':
      // One parameter carries two meanings: the length of the code text when there is text, the
      // numeric code itself when the text pointer is null.
      return writeSoapFault(w, a.codeText.units ? a.codeText.count : a.code, a.codeText.units, a.message.units,
                            a.message.count);
    default: return stIllegal;
  }
}

// The call writers take no port, so 80 is passed; webServiceCall writes its own head with the real
// port. A SOAP fault is sent with HTTP status 500 but an XML-RPC fault with 200, and 'd' has no
// head at all.
int32_t writeHead(const WriteArgs& a, SizedWriter* w, int64_t bodyLength) {
  const char* agent = engineVersionText();
  switch (a.kind) {
    case 'c': return writeXmlRpcRequestHead(w, a.path, agent, a.hasHost ? a.host : nullptr, 80, bodyLength);
    case 'C':
      return writeSoapRequestHead(w, a.path, a.hasAction ? a.action : nullptr, agent, a.hasHost ? a.host : nullptr,
                                  80, bodyLength);
    case 'd': return stOk;
    case 'F': return writeHttpResponseHead(w, 500, agent, bodyLength);
    default: return writeHttpResponseHead(w, 200, agent, bodyLength);
  }
}

// Builds the message into a buffer pushed on top (head, then body):
// *length its bytes.
int32_t buildMessage(EngineContext* ctx, const WriteArgs& a, char** bytes, int64_t* length) {
  // The head comes first but must state the body's length, hence the sizing run, which stores
  // nothing.
  SizedWriter sizing = sizingWriter();
  if (int32_t st = writeBody(ctx, a, &sizing, 0); st != stOk) return st;
  const int64_t bodyLength = sizing.position;
  int32_t n = -2;
  if (int32_t st = reserveUtf8Buffer(ctx, &n, bytes); st != stOk) return st;
  // An early way out for a body that cannot fit. The head needs room too, so w.fits is tested
  // again after both are written.
  if (bodyLength > n) return stDataOverflow;
  SizedWriter w = bufferWriter(reinterpret_cast<uint8_t*>(*bytes), n);
  if (int32_t st = writeHead(a, &w, bodyLength); st != stOk) return st;
  if (int32_t st = writeBody(ctx, a, &w, 1); st != stOk) return st;
  if (!w.fits) return stDataOverflow;
  *length = w.position;
  return stOk;
}

// Writes the bytes to a descriptor unconverted; the device's answer.
int32_t writeRaw(EngineContext* ctx, int32_t fd, const char* bytes, int64_t length) {
  // Raw mode is switched off again only if this call reports that it was switched on, that is, for
  // a socket.
  const bool socket = setSocketRaw(ctx, fd, true);
  const int32_t st = streamWrite(ctx, fd, bytes, int32_t(length));
  if (socket) setSocketRaw(ctx, fd, false);
  return st;
}

int32_t webServiceWrite(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data) {
  WriteArgs a{};
  a.kind = char(data);
  int32_t fd = 1;
  bool hasFd = false;
  // Decides whether the first argument is a descriptor. Calls take a varying number of arguments,
  // so there its type decides: host is text, a descriptor a number. The other kinds have a fixed
  // count, and one argument more means a descriptor. Without one, output goes to descriptor 1.
  switch (a.kind) {
    case 'c':
    case 'C': hasFd = nargin > 0 && isRealScalarValue(ctx, nargin - 1); break;
    case 'f':
    case 'F': hasFd = nargin == 3; break;
    case 'r':
    case 'd': hasFd = nargin == 2; break;
    case 'R': hasFd = nargin == 4; break;
    default: return stIllegal;
  }
  if (hasFd) {
    // Only calls refuse a descriptor together with an output. For the other kinds the output wins:
    // the message is returned and nothing is written to the descriptor.
    if ((a.kind == 'c' || a.kind == 'C') && nargout >= 1) return stTooManyArgout;
    double x = 0;
    if (int32_t st = getRealScalar(ctx, nargin - 1, &x); st != stOk) return st;
    fd = clampToInt32(std::trunc(x));
  }
  // From here the descriptor is out of the count. It is the deepest value, so the depths of the
  // other arguments do not change, but the final drops must still use nargin.
  a.count = nargin - (hasFd ? 1 : 0);
  a.first = a.count - 1;
  switch (a.kind) {
    case 'c':
    case 'C': {
      const bool soap = a.kind == 'C';
      if (a.count < (soap ? 5 : 3)) return stTooFewArgin;
      if (int32_t st = textArgument(ctx, a.first, a.host, kTextCapacity); st != stOk) return st;
      // An empty host is allowed and leaves the host out of the head; an empty path is an error.
      a.hasHost = a.host[0] != 0;
      if (int32_t st = textArgument(ctx, a.first - 1, a.path, kTextCapacity); st != stOk) return st;
      if (!a.path[0]) return stBadArg;
      int32_t next = a.first - 2;
      if (soap) {
        if (int32_t st = textArgument(ctx, next--, a.action, kTextCapacity); st != stOk) return st;
        a.hasAction = a.action[0] != 0;
      }
      if (int32_t st = charUnits(ctx, next--, &a.method); st != stOk) return st;
      if (soap) {
        if (int32_t st = charUnits(ctx, next, &a.ns); st != stOk) return st;
      }
      break;
    }
    case 'f':
    case 'F': {
      if (a.count != 2) return stTooFewArgin;
      // A SOAP fault code may be text or a number, an XML-RPC code only a number, truncated toward
      // zero.
      if (a.kind == 'F' && isCharArray(ctx, 1)) {
        if (int32_t st = charUnits(ctx, 1, &a.codeText); st != stOk) return st;
      } else {
        double x = 0;
        if (int32_t st = convertToFloat(ctx, 1, 0, nullptr); st != stOk) return st;
        if (int32_t st = getRealScalar(ctx, 1, &x); st != stOk) return st;
        a.code = clampToInt32(std::trunc(x));
      }
      if (int32_t st = charUnits(ctx, 0, &a.message); st != stOk) return st;
      break;
    }
    case 'R':
      if (a.count != 3) return stTooFewArgin;
      if (int32_t st = charUnits(ctx, 2, &a.method); st != stOk) return st;
      if (int32_t st = charUnits(ctx, 1, &a.ns); st != stOk) return st;
      break;
    default:
      if (a.count != 1) return stTooFewArgin;
      break;
  }
  char* bytes = nullptr;
  int64_t length = 0;
  if (int32_t st = buildMessage(ctx, a, &bytes, &length); st != stOk) return st;
  if (nargout >= 1) {
    // Turns the buffer on top into the result in place, which leaves the arguments, descriptor
    // included, beneath it.
    if (int32_t st = decodeUtf8Value(ctx, int32_t(length)); st != stOk) return st;
    dropValues(ctx, 1, nargin);
    return stOk;
  }
  const int32_t st = writeRaw(ctx, fd, bytes, length);
  // Arguments and buffer go before the status is looked at, so a failed write leaves none of them
  // behind.
  dropValues(ctx, 0, nargin + 1);
  if (st != stOk) return st;
  return nargout < 0 ? pushVoid(ctx) : stOk;
}

// ---------------------------------------------------------------------------
// Readers

int32_t echoFlag(EngineContext* ctx, int32_t nargin, int32_t shift, bool* echo) {
  *echo = false;
  // The flag is the second argument, hence the top one; on a later entry the collected bytes lie
  // above it, which shift accounts for.
  if (nargin < 2) return stOk;
  return getBoolean(ctx, shift, echo);
}

int32_t webServiceRead(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data) {
  const Mode m = modeOfKind(data);
  // The Token's sign tells what is being resumed. Zero or more is the number of bytes already in
  // the buffer above the arguments; a negative value is a fresh try with no buffer. The first
  // entry allows 10 repeats and pushes -10, the next computes 10 - 1 = 9 and pushes -9, until -1
  // leaves none.
  int32_t token = 0;
  const bool retry = getToken(ctx, 0, &token) != 0;
  if (retry) dropValues(ctx, 0, 1);
  // On a descriptor the collected bytes lie above the arguments.
  const int32_t shift = retry && token >= 0 ? 1 : 0;
  const int32_t sourceDepth = nargin - 1 + shift;
  // "No data" is tried again 10 times; the Token counts the tries left.
  const int32_t retries = retry && token < 0 ? -token - 1 : 10;
  bool echo = false;
  if (int32_t st = echoFlag(ctx, nargin, shift, &echo); st != stOk) return st;
  SaxParser failed;
  std::memset(&failed, 0, sizeof failed);

  if (!isRealScalarValue(ctx, sourceDepth)) {
    // Text: parsed from its characters as they are.
    Units text;
    if (int32_t st = charUnits(ctx, sourceDepth, &text); st != stOk) return st;
    const int32_t st = parseMessage(ctx, m, nullptr, text.units, text.count, &failed);
    // parseMessage has restored the stack, so only the Token lies above the arguments when the
    // call is run again.
    if (st == saxNoData && retries > 0) return pushToken(ctx, -retries) == stOk ? stRetryLater : stDataOverflow;
    // Codes from 1 to 39 are the parser's own and become a language error with its message; other
    // statuses are the engine's and pass through unchanged.
    if (st != stOk) return st > 0 && st < 40 ? saxError(ctx, &failed, st) : st;
    arrangeOutputs(ctx, m, nargout);
    dropValues(ctx, nargout < 1 ? 1 : nargout, nargin);
    return stOk;
  }

  double x = 0;
  if (int32_t st = getRealScalar(ctx, sourceDepth, &x); st != stOk) return st;
  const int32_t fd = clampToInt32(std::trunc(x));
  uint8_t* bytes = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;
  if (shift) {
    // The buffer is looked up anew on each later entry; only the byte count travels in the Token.
    if (int32_t st = byteBufferAt(ctx, 0, &bytes, &capacity); st != stOk) return st;
    count = token;
  } else {
    if (int32_t st = pushByteBuffer(ctx, &bytes, &capacity); st != stOk) return st;
    (void)streamIoControl(ctx, fd, iocPrepareRead, 0, nullptr, nullptr);
  }
  bool ended = false;
  // Reads all that is there now. Completeness is tested after the loop, so the loop ends when a
  // read brings nothing, at end of file or when the buffer is full.
  while (count < capacity) {
    int32_t got = 0;
    const bool socket = setSocketRaw(ctx, fd, true);
    const int32_t st = streamRead(ctx, fd, reinterpret_cast<char*>(bytes) + count, capacity - count, 0, &got);
    if (socket) setSocketRaw(ctx, fd, false);
    if (got > 0 && echo) (void)streamWrite(ctx, 2, reinterpret_cast<char*>(bytes) + count, got);
    // Bytes are counted before the status is judged, since a read may deliver some together with
    // an end or a retry status.
    if (got > 0) {
      count += got;
      // The time-out counts again from the last bytes that came.
      (void)streamIoControl(ctx, fd, iocPrepareRead, 0, nullptr, nullptr);
    }
    if (st == stEof) {
      ended = true;
      break;
    }
    if (st == stTimeout) return saxError(ctx, &failed, saxTimeout);
    if (st != stOk && st != stRetryLater) return saxError(ctx, &failed, saxReadError);
    if (got == 0) break;
  }
  // An input that ended without a byte counts as "no data yet". The buffer is dropped first
  // because a negative Token promises that there is none.
  if (ended && count == 0 && retries > 0) {
    dropValues(ctx, 0, 1);
    return pushToken(ctx, -retries) == stOk ? stRetryLater : stDataOverflow;
  }
  // The buffer stays in place under the Token. A full buffer is not waited on any longer: it is
  // parsed as it is, and the parser judges the result.
  if (!ended && count < capacity && !httpMessageComplete(bytes, count)) {
    if (int32_t st = pushToken(ctx, count); st != stOk) return st;
    return stRetryLater;
  }
  const int32_t st = parseMessage(ctx, m, bytes, nullptr, count, &failed);
  if (st != stOk) return st > 0 && st < 40 ? saxError(ctx, &failed, st) : st;
  arrangeOutputs(ctx, m, nargout);
  // Removes the byte buffer along with the arguments, from beneath the outputs.
  dropValues(ctx, nargout < 1 ? 1 : nargout, nargin + 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// Client sockets of waiting calls

constexpr int32_t kClientSockets = 16;

struct ClientSocket {
  int32_t fd;  // -1 free
  // Tells two uses of one slot apart. A resumed call holds the slot and this number; if the slot
  // was closed and taken by another call meanwhile, the numbers differ and the old call fails
  // instead of reading the other's answer.
  uint32_t generation;
  double deadline;  // tick seconds after which the call has given up
  const EngineContext* engine;  // the engine and language thread of the call
  int32_t thread;
};

ClientSocket gClients[kClientSockets] = {
    {-1, 0, 0, nullptr, 0}, {-1, 0, 0, nullptr, 0}, {-1, 0, 0, nullptr, 0}, {-1, 0, 0, nullptr, 0},
    {-1, 0, 0, nullptr, 0}, {-1, 0, 0, nullptr, 0}, {-1, 0, 0, nullptr, 0}, {-1, 0, 0, nullptr, 0},
    {-1, 0, 0, nullptr, 0}, {-1, 0, 0, nullptr, 0}, {-1, 0, 0, nullptr, 0}, {-1, 0, 0, nullptr, 0},
    {-1, 0, 0, nullptr, 0}, {-1, 0, 0, nullptr, 0}, {-1, 0, 0, nullptr, 0}, {-1, 0, 0, nullptr, 0},
};
// Kept in a double in the resume row, which holds any 32-bit value exactly.
uint32_t gNextGeneration = 1;

// Needs an open slot. The generation is left as it is, since fd -1 already marks the slot as free.
void releaseClient(int32_t slot) {
  netClose(gClients[slot].fd);
  gClients[slot].fd = -1;
}

// Closes the sockets of calls abandoned past their time-out.
void sweepClients(double now) {
  // One second of grace: a call begun at 100 with a timeout of 5 has the deadline 105 and is swept
  // once the clock is past 106. Sweeping happens only when a new call starts.
  for (int32_t i = 0; i < kClientSockets; ++i) {
    if (gClients[i].fd >= 0 && now > gClients[i].deadline + 1) releaseClient(i);
  }
}

// ---------------------------------------------------------------------------
// The client

struct CallSettings {
  // The values for a call without an options argument. With one, readCallOptions passes 10 as the
  // fallback for Timeout, not 5.
  double timeout = 5;
  bool debug = false;
  int32_t port = 80;
  char host[kTextCapacity] = {};
  char path[kTextCapacity] = {};
};

// The URL's host, port and path (the host and port stay when it has none).
int32_t parseUrl(const char* url, CallSettings* s) {
  const char* scheme = std::strstr(url, "://");
  if (scheme) {
    bool word = scheme > url;
    for (const char* p = url; p < scheme; ++p) {
      const char c = *p;
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
            c == '.'))
        word = false;
    }
    if (word && !(scheme - url == 4 && strncasecmp(url, "http", 4) == 0)) return stBadArg;
  }
  const char* rest = url;
  if (strncasecmp(url, "http://", 7) == 0) {
    rest = url + 7;
    int32_t n = 0;
    while (rest[n] && rest[n] != ':' && rest[n] != '/') ++n;
    if (n >= kTextCapacity) return stBadArg;
    std::memcpy(s->host, rest, size_t(n));
    s->host[n] = 0;
    rest += n;
    if (*rest == ':') {
      ++rest;
      int64_t port = 0;
      bool digits = false;
      while (*rest >= '0' && *rest <= '9') {
        port = port * 10 + (*rest++ - '0');
        digits = true;
        if (port > 65535) return stBadArg;
      }
      if (digits) s->port = int32_t(port);
      if (*rest && *rest != '/') return stBadArg;
    }
  }
  if (std::strlen(rest) >= size_t(kTextCapacity)) return stBadArg;
  std::strcpy(s->path, *rest ? rest : "/");
  return stOk;
}

int32_t readCallOptions(EngineContext* ctx, int32_t depth, CallSettings* s) {
  double x = 0;
  if (int32_t st = getOptionNumber(ctx, depth, "Timeout", kWebServiceOptions, 10, &s->timeout); st != stOk)
    return st;
  if (int32_t st = getOptionNumber(ctx, depth, "Port", kWebServiceOptions, 80, &x); st != stOk) return st;
  const double port = std::trunc(x);
  // Written as a negated range so that a NaN is refused too, before the conversion to an integer.
  if (!(port >= 0 && port <= 65535)) return stBadArg;
  s->port = int32_t(port);
  if (int32_t st = getOptionBool(ctx, depth, "Debug", kWebServiceOptions, false, &s->debug); st != stOk) return st;
  if (int32_t st = getOptionValue(ctx, depth, "Server", kWebServiceOptions); st != stOk) return st;
  // getOptionValue leaves the value on top; it is dropped whether or not its text could be used,
  // so the argument depths hold again for the caller.
  const int32_t st = isCharArray(ctx, 0) ? textArgument(ctx, 0, s->host, kTextCapacity) : stWrongType;
  dropValues(ctx, 0, 1);
  return st;
}

void debugEcho(EngineContext* ctx, const char* title, const char* bytes, int64_t length) {
  (void)streamWrite(ctx, 2, title, -1);
  (void)streamNewline(ctx, 2);
  (void)streamWrite(ctx, 2, bytes, int32_t(length));
  (void)streamNewline(ctx, 2);
}

// Sends the whole request within the timeout; the break keys stop it.
int32_t sendRequest(EngineContext* ctx, int32_t fd, const char* bytes, int64_t length, double start,
                    double timeout) {
  // Unlike receiving, this loop stays inside the call until all is sent. A send may take only part
  // of the bytes, so the pointer and the rest move on by what was sent. The timeout runs from
  // start, which includes resolving and connecting.
  while (length > 0) {
    if (pollInterrupt(ctx)) return stHalted;
    if (netTickSeconds() > start + timeout) return stTimeout;
    int32_t sent = 0;
    const int32_t e = netSend(fd, bytes, int32_t(length), &sent);
    if (e == EAGAIN) {
      netWaitWritable(fd, 50);
      continue;
    }
    if (e != 0) return stIoErr;
    bytes += sent;
    length -= sent;
  }
  return stOk;
}

// Columns of the row that carries a waiting call's state over to its next entry. The byte count is
// also in the Token, and that is the copy read back.
enum ResumeField { rfReceived, rfTimeout, rfDebug, rfSlot, rfStart, rfGeneration, rfSpare, kResumeFields };

// Receives what has arrived: 0 when the answer is complete, 222 when it is
// not yet, or the failure (the socket is then closed).
int32_t receiveAnswer(EngineContext* ctx, int32_t slot, uint8_t* answer, int32_t capacity, int32_t* received,
                      double start, double timeout) {
  const int32_t fd = gClients[slot].fd;
  // The slot stays open only when stRetryLater is returned; each other way out releases it, so
  // callers must not use the socket after that.
  while (*received < capacity) {
    int32_t got = 0;
    bool closed = false;
    const int32_t e = netRecv(fd, reinterpret_cast<char*>(answer) + *received, capacity - *received, &got, &closed);
    if (e == 0 && got > 0) {
      *received += got;
      if (pollInterrupt(ctx)) {
        releaseClient(slot);
        return stInterrupted;
      }
      // Stops as soon as the answer is whole, since a server may keep the connection open.
      if (httpMessageComplete(answer, *received)) break;
      continue;
    }
    if (e == 0 && closed) break;
    if (e != 0 && e != EAGAIN) {
      releaseClient(slot);
      return stIoErr;
    }
    // Reached only when nothing has arrived. The limit counts from the start of the call and is
    // not renewed by incoming bytes, unlike the time-out in webServiceRead.
    if (netTickSeconds() > start + timeout) {
      releaseClient(slot);
      return stTimeout;
    }
    return stRetryLater;
  }
  releaseClient(slot);
  return stOk;
}

int32_t faultError(EngineContext* ctx, bool soap) {
  // The fault structure is on top.
  const char* const names[2] = {"faultString", "faultstring"};
  const char* id = soap ? "soap:fault" : "xmlrpc:fault";
  const int32_t mark = ctx->descUsed;
  // XML-RPC spells the field faultString and SOAP faultstring; both are tried for either protocol.
  // Each try works on a picked copy of the structure, and what it leaves above mark is dropped
  // before the next. Text that is empty or has 1024 characters or more gives way to the general
  // message.
  for (const char* name : names) {
    if (pickValues(ctx, 0, 1) == stOk && pushText(ctx, -1, name) == stOk && opGetfield(ctx) == stOk) {
      char message[1024];
      if (isCharArray(ctx, 0) && textArgument(ctx, 0, message, int32_t(sizeof message)) == stOk && message[0])
        return raiseErrorId(ctx, id, -1, message, -1);
    }
    if (ctx->descUsed > mark) dropValues(ctx, 0, (ctx->descUsed - mark) / 3);
  }
  return raiseErrorId(ctx, id, -1, soap ? "SOAP fault" : "XML-RPC fault", -1);
}

// The answer bytes are on top, the arguments below them: decode the answer
// and leave the result alone.
int32_t finishCall(EngineContext* ctx, int32_t nargin, bool soap, int32_t received, bool debug) {
  uint8_t* answer = nullptr;
  int32_t capacity = 0;
  if (int32_t st = byteBufferAt(ctx, 0, &answer, &capacity); st != stOk) return st;
  if (debug) debugEcho(ctx, "Response:", reinterpret_cast<char*>(answer), received);
  SaxParser failed;
  std::memset(&failed, 0, sizeof failed);
  const int32_t st = parseMessage(ctx, Mode{soap, false}, answer, nullptr, received, &failed);
  if (st != stOk) return st > 0 && st < 40 ? saxError(ctx, &failed, st) : st;
  // The flag and the value are on top now; the answer bytes and all arguments go from beneath
  // them. That leaves the flag at depth 1 and the value, or the fault structure, at depth 0.
  dropValues(ctx, 2, nargin + 1);
  bool fault = false;
  if (int32_t s2 = getBoolean(ctx, 1, &fault); s2 != stOk) return s2;
  if (fault) return faultError(ctx, soap);
  dropValues(ctx, 1, 1);
  return stOk;
}

// Entered once with the arguments and again after each stRetryLater. The stack then holds, from
// the top, the Token, the resume row, the answer buffer and the arguments, and nargin still counts
// the arguments alone.
int32_t webServiceCall(EngineContext* ctx, int32_t nargin, bool soap) {
  int32_t token = 0;
  if (getToken(ctx, 0, &token)) {
    // A later entry: the row below the Token, the answer bytes below it.
    dropValues(ctx, 0, 1);
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (getPlainMatrix(ctx, 0, &rows, &cols, &re, &im) != stOk || rows * cols != kResumeFields) return stIllegal;
    double row[kResumeFields];
    // Copied out before the row is dropped, because its values are needed for the rest of this
    // entry and for the next row.
    std::memcpy(row, re, sizeof row);
    dropValues(ctx, 0, 1);
    const int32_t slot = clampToInt32(row[rfSlot]);
    // The socket may be gone by now, closed by an abort or swept as overdue, or the slot may serve
    // a later call. If slot 3 was noted with generation 7 and now has 9, this call ends with an
    // I/O error.
    if (slot < 0 || slot >= kClientSockets || gClients[slot].fd < 0 ||
        double(gClients[slot].generation) != row[rfGeneration])
      return stIoErr;
    uint8_t* answer = nullptr;
    int32_t capacity = 0;
    if (int32_t st = byteBufferAt(ctx, 0, &answer, &capacity); st != stOk) return st;
    int32_t received = token;
    const int32_t st = receiveAnswer(ctx, slot, answer, capacity, &received, row[rfStart], row[rfTimeout]);
    if (st == stRetryLater) {
      // Row and Token are pushed in the same order as on the first entry, above the buffer that
      // never left the stack.
      row[rfReceived] = received;
      double* out = nullptr;
      if (int32_t s2 = pushNewMatrix(ctx, 1, kResumeFields, &out, nullptr); s2 != stOk) return s2;
      std::memcpy(out, row, sizeof row);
      if (int32_t s2 = pushToken(ctx, received); s2 != stOk) return s2;
      return stRetryLater;
    }
    if (st != stOk) return st;
    return finishCall(ctx, nargin, soap, received, row[rfDebug] != 0);
  }

  // A first entry: the arguments.
  if (nargin < (soap ? 4 : 2)) return stTooFewArgin;
  char url[kTextCapacity];
  if (int32_t st = textArgument(ctx, nargin - 1, url, kTextCapacity); st != stOk) return st;
  if (!url[0]) return stBadArg;
  WriteArgs a{};
  a.kind = soap ? 'C' : 'c';
  if (int32_t st = charUnits(ctx, nargin - 2, &a.method); st != stOk) return st;
  if (soap) {
    if (int32_t st = charUnits(ctx, nargin - 3, &a.ns); st != stOk) return st;
    if (int32_t st = textArgument(ctx, nargin - 4, a.action, kTextCapacity); st != stOk) return st;
    a.hasAction = a.action[0] != 0;
  }
  CallSettings s;
  std::strcpy(s.host, kLocalHost);
  const int32_t optionsIndex = soap ? 4 : 2;
  if (nargin > optionsIndex) {
    if (int32_t st = readCallOptions(ctx, nargin - 1 - optionsIndex, &s); st != stOk) return st;
    if (!s.host[0]) std::strcpy(s.host, kLocalHost);
  }
  if (int32_t st = parseUrl(url, &s); st != stOk) return st;
  if (!s.host[0]) return stBadArg;
  std::strcpy(a.path, s.path);
  std::strcpy(a.host, s.host);
  a.hasHost = true;
  // The parameters: XML-RPC from the fourth argument on (writeBody counts
  // them from a.first as the call writer does), SOAP the sixth.
  a.count = soap ? (nargin > 5 ? 6 : 5) : (nargin > 3 ? nargin : 3);
  // URL, method and options fill the three places that host, path and method have in the call
  // writer, so writeBody's indexes fit both. For four arguments count is 4 and first is 3, and the
  // one parameter is at depth 0.
  a.first = nargin - 1;
  // The same two runs as in buildMessage, done here because the head must carry the port from the
  // settings.
  SizedWriter sizing = sizingWriter();
  if (int32_t st = writeBody(ctx, a, &sizing, 0); st != stOk) return st;
  const int64_t bodyLength = sizing.position;
  char* request = nullptr;
  int32_t n = -2;
  if (int32_t st = reserveUtf8Buffer(ctx, &n, &request); st != stOk) return st;
  if (bodyLength > n) return stDataOverflow;
  SizedWriter w = bufferWriter(reinterpret_cast<uint8_t*>(request), n);
  const char* agent = engineVersionText();
  const int32_t headStatus = soap ? writeSoapRequestHead(&w, a.path, a.hasAction ? a.action : nullptr, agent,
                                                         s.host, s.port, bodyLength)
                                  : writeXmlRpcRequestHead(&w, a.path, agent, s.host, s.port, bodyLength);
  if (headStatus != stOk) return headStatus;
  if (int32_t st = writeBody(ctx, a, &w, 1); st != stOk) return st;
  if (!w.fits) return stDataOverflow;
  if (s.debug) debugEcho(ctx, "Request:", request, w.position);

  // Connect and send.
  const double now = netTickSeconds();
  sweepClients(now);
  int32_t slot = -1;
  // A slot is found before a connection is opened, but it is marked as taken only once connected.
  // Failures up to there therefore close fd directly, and later ones go through releaseClient.
  for (int32_t i = 0; i < kClientSockets && slot < 0; ++i) {
    if (gClients[i].fd < 0) slot = i;
  }
  if (slot < 0) return stTooManyOpenFiles;
  uint32_t address = 0;
  if (!netResolveIPv4(s.host, &address)) return raiseErrorId(ctx, "ws:dns", -1, "Cannot resolve host name", -1);
  int32_t error = 0;
  const int32_t fd = netOpen(false, &error);
  if (fd < 0) return stIoErr;
  if (const int32_t e = netConnect(fd, address, s.port, s.timeout); e != 0) {
    netClose(fd);
    if (e == ECONNREFUSED) return raiseErrorId(ctx, "errno:ECONNREFUSED", -1, "Connection refused", -1);
    return e == ETIMEDOUT ? stTimeout : stIoErr;
  }
  gClients[slot] = ClientSocket{fd, gNextGeneration++, now + s.timeout, ctx, ctx->currentThread};
  if (int32_t st = sendRequest(ctx, fd, request, w.position, now, s.timeout); st != stOk) {
    releaseClient(slot);
    return st;
  }
  // Done before the answer buffer is pushed, because that buffer takes half of the space then
  // free.
  dropValues(ctx, 0, 1);  // the request

  uint8_t* answer = nullptr;
  int32_t capacity = 0;
  if (int32_t st = pushByteBuffer(ctx, &answer, &capacity); st != stOk) {
    releaseClient(slot);
    return st;
  }
  int32_t received = 0;
  // Tried at once, so that an answer already here ends the call without another entry.
  const int32_t st = receiveAnswer(ctx, slot, answer, capacity, &received, now, s.timeout);
  if (st == stRetryLater) {
    double* row = nullptr;
    if (int32_t s2 = pushNewMatrix(ctx, 1, kResumeFields, &row, nullptr); s2 != stOk) {
      releaseClient(slot);
      return s2;
    }
    row[rfReceived] = received;
    row[rfTimeout] = s.timeout;
    row[rfDebug] = s.debug ? 1 : 0;
    row[rfSlot] = slot;
    row[rfStart] = now;
    row[rfGeneration] = double(gClients[slot].generation);
    row[rfSpare] = 0;
    if (int32_t s2 = pushToken(ctx, received); s2 != stOk) return s2;
    return stRetryLater;
  }
  if (st != stOk) return st;
  return finishCall(ctx, nargin, soap, received, s.debug);
}

int32_t xmlrpccallBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return webServiceCall(ctx, nargin, false);
}
int32_t soapcallBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return webServiceCall(ctx, nargin, true);
}
// The break keys stop the program: no waiting call survives it.
int32_t clientsOnAbort(EngineContext*, EntryData) {
  // Closes the open slots whatever engine or thread they belong to, unlike the thread hook below.
  closeAllClientSockets();
  return stOk;
}

// A removed thread's waiting call is never resumed: its socket goes now.
int32_t clientsOnThreadRemove(EngineContext* ctx, intptr_t thread, EntryData) {
  for (int32_t i = 0; i < kClientSockets; ++i) {
    // The table is shared, so the engine is compared as well: a thread number alone does not say
    // whose thread it is.
    if (gClients[i].fd >= 0 && gClients[i].engine == ctx && gClients[i].thread == thread) releaseClient(i);
  }
  return stOk;
}

int32_t callsetBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return setOptions(ctx, nargin, kWebServiceOptions);
}

BuiltinEntry row(const char* name, BuiltinFunction fn, EntryData data, uint8_t minIn, uint8_t maxIn,
                 uint8_t minOut, uint8_t maxOut) {
  return makeBuiltinEntry(name, entryFn(fn), data, minIn, maxIn, minOut, maxOut);
}

}  // namespace

void closeAllClientSockets() {
  for (int32_t i = 0; i < kClientSockets; ++i) {
    if (gClients[i].fd >= 0) releaseClient(i);
  }
}

// One function serves several rows, told apart by the letter in the data column. The count limits
// include the optional descriptor or echo flag, so webServiceWrite checks again what remains
// without the descriptor. The "+" rows are hooks, not functions to be called by name.
const BuiltinEntry* webServiceRows() {
  const uint8_t any = kAnyCount;
  static const BuiltinEntry rows[] = {
      makeBuiltinEntry("@webservices", BuiltinFn{}, 0, 0, 0, 0, 0),
      row("xmlrpcwritecall", &webServiceWrite, 'c', 3, any, 0, 1),
      row("xmlrpcwriteresponse", &webServiceWrite, 'r', 1, 2, 0, 1),
      row("xmlrpcwritefault", &webServiceWrite, 'f', 2, 3, 0, 1),
      row("xmlrpcwritedata", &webServiceWrite, 'd', 1, 2, 0, 1),
      row("xmlrpcreadcall", &webServiceRead, 'c', 1, 2, 1, 3),
      row("xmlrpcreadresponse", &webServiceRead, 'r', 1, 2, 1, 2),
      makeBuiltinEntry("@webservices", BuiltinFn{}, 0, 0, 0, 0, 0),
      row("xmlrpccall", &xmlrpccallBuiltin, 0, 2, any, 0, 1),
      row("xmlrpccallset", &callsetBuiltin, 0, 0, any, 1, 1),
      makeBuiltinEntry("+onabort", entryFn(&clientsOnAbort), 0, 0, 0, 0, 0),
      makeBuiltinEntry("+threadremove", entryFn(&clientsOnThreadRemove), 0, 0, 0, 0, 0),
      makeBuiltinEntry("@webservices", BuiltinFn{}, 0, 0, 0, 0, 0),
      row("soapwritecall", &webServiceWrite, 'C', 5, 6, 0, 1),
      row("soapwriteresponse", &webServiceWrite, 'R', 3, 4, 0, 1),
      row("soapwritefault", &webServiceWrite, 'F', 2, 3, 0, 1),
      row("soapreadcall", &webServiceRead, 'C', 1, 2, 1, 4),
      row("soapreadresponse", &webServiceRead, 'R', 1, 2, 1, 2),
      makeBuiltinEntry("@webservices", BuiltinFn{}, 0, 0, 0, 0, 0),
      row("soapcall", &soapcallBuiltin, 0, 4, 6, 0, 1),
      row("soapcallset", &callsetBuiltin, 0, 0, any, 1, 1),
      BuiltinEntry{},
  };
  return rows;
}
