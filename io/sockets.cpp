/*
 * Maps descriptors to the slots of one table, gSockets, which a single engine context owns at a
 * time. setUp builds a slot for the client and server built-ins, and socketaccept copies one from
 * its listening socket; both hand back the block's base plus the slot index. Later calls turn that
 * number back into a slot through slotOf, which refuses a foreign engine, a number out of range or
 * a closed slot. Writes go through sendText or straight to sendAll, while socketRead converts
 * received bytes in place. Line-end state, the end-of-file mark and the read clock live in the
 * slot because they must last from one call to the next.
 */
#include "io/sockets.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/options.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "io/netlayer.h"
#include "io/textmode.h"

namespace {

enum SocketProto : int32_t { protoTcp = 0, protoUdp = 1 };

// Plain data, copied whole when a socket is set up or accepted. The slot with inUse set owns its
// handle, which closeSlot closes.
struct SocketSlot {
  int32_t handle;
  double timeout;    // seconds; 0 or less: no limit
  double readClock;  // tick seconds when waiting for input began; -1 not running
  uint8_t textMode;
  uint8_t lastWasCR;   // text reads: the last byte received was a CR
  uint8_t inUse;
  uint8_t endOfFile;   // the peer closed the connection
  uint8_t lastSentCR;  // text writes: the last byte sent was a CR
  uint8_t raw;         // a message transfer: no conversion whatever the text mode
  int32_t proto;
  int32_t listenQueue;
};

// base and owner go together: a descriptor means something only to the engine whose block starts
// at base.
struct SocketTable {
  SocketSlot slots[kSocketSlots];
  const EngineContext* owner;
  int32_t base;  // -1 before the first use
};

SocketTable gSockets = {{}, nullptr, -1};

// The defaults here are repeated in defaultSettings and in the fallback arguments of readSettings,
// so a change has to be made in all three.
const OptionDescriptor kSocketOptions[] = {
    {"ListenQueue", otReal, 0, {5, 0, 0, 0}},
    {"Proto", otText1 + 2, 0, {'t', 'c', 'p', 0}},
    {"TextMode", otLogical, 0, {1, 0, 0, 0}},
    {"Timeout", otReal, 0, {30, 0, 0, 0}},
    {"", otEnd, 0, {0, 0, 0, 0}},
};

// Reserves the block at the first use (again for a new engine).
int32_t reserveBlock(EngineContext* ctx) {
  if (gSockets.base >= 0 && gSockets.owner == ctx) return stOk;
  // The slots are shared by all engines, so sockets of the previous owner are closed before their
  // descriptors lose their meaning. base and owner change only once the allocation has succeeded;
  // after a failure the next call tries again.
  closeAllSockets(ctx);
  const int32_t base = allocFileIds(ctx, kSocketIdBlock);
  if (base < 0) return stTooManyOpenFiles;
  gSockets.base = base;
  gSockets.owner = ctx;
  return stOk;
}

// With base 2000, descriptor 2003 is slot 3. 2016 and above still belong to the reserved block but
// match no slot. Testing the lower bound first keeps the subtraction from going negative.
SocketSlot* slotOf(const EngineContext* ctx, int32_t fd) {
  if (gSockets.base < 0 || gSockets.owner != ctx) return nullptr;
  if (fd < gSockets.base || fd - gSockets.base >= kSocketSlots) return nullptr;
  SocketSlot* s = &gSockets.slots[fd - gSockets.base];
  return s->inUse ? s : nullptr;
}

// Claims nothing: the same slot is returned until the caller stores a value with inUse set.
SocketSlot* freeSlot() {
  for (SocketSlot& s : gSockets.slots) {
    if (!s.inUse) return &s;
  }
  return nullptr;
}

// The inverse of slotOf; s must point into gSockets.slots, not at a local copy.
int32_t descriptorOf(const SocketSlot* s) { return gSockets.base + int32_t(s - gSockets.slots); }

void closeSlot(SocketSlot* s) {
  netClose(s->handle);
  *s = SocketSlot{};
  s->handle = -1;
}

// inUse stays 0, so a copy of these settings does not count as an open socket until setUp marks
// it.
SocketSlot defaultSettings() {
  SocketSlot s{};
  s.handle = -1;
  s.timeout = 30;
  s.readClock = -1.0;
  s.textMode = 1;
  s.proto = protoTcp;
  s.listenQueue = 5;
  return s;
}

// The settings of an option set (or []) at depth: TextMode, Timeout, Proto,
// and with a server also ListenQueue.
int32_t readSettings(EngineContext* ctx, int32_t depth, bool server, SocketSlot* s) {
  // Fields are written one after the other and an error can leave some of them changed. Callers
  // therefore pass a local slot, never a live one.
  double x = 0;
  if (int32_t st = getOptionNumber(ctx, depth, "TextMode", kSocketOptions, 1, &x); st != stOk) return st;
  s->textMode = uint8_t(doubleToLowBits(x, 1));
  if (int32_t st = getOptionNumber(ctx, depth, "Timeout", kSocketOptions, 30, &s->timeout); st != stOk) return st;
  if (server) {
    if (int32_t st = getOptionNumber(ctx, depth, "ListenQueue", kSocketOptions, 5, &x); st != stOk) return st;
    // Brought into 1 to 100 after truncation: 0.5 becomes 0 and then 1, 250 becomes 100.
    const int32_t q = clampToInt32(std::trunc(x));
    s->listenQueue = q < 1 ? 1 : q > 100 ? 100 : q;
  }
  // The option's value arrives on top of the stack, which is why it is read at depth 0. It is
  // dropped below on every path after this, also when the text is unknown or cannot be converted.
  if (int32_t st = getOptionValue(ctx, depth, "Proto", kSocketOptions); st != stOk) return st;
  char* text = nullptr;
  int32_t length = 0;
  int32_t st = toCString(ctx, 0, &text, &length);
  if (st == stOk) {
    if (strcasecmp(text, "tcp") == 0) s->proto = protoTcp;
    else if (strcasecmp(text, "udp") == 0) s->proto = protoUdp;
    else st = stUnknownOpt;
  }
  dropValues(ctx, 0, 1);
  return st;
}

// A host argument: a non-empty char array (42, 51), as 8-bit text.
int32_t hostArgument(EngineContext* ctx, int32_t depth, char* host, int32_t capacity) {
  if (!isCharArray(ctx, depth)) return stWrongType;
  int32_t length = 0;
  if (int32_t st = getText(ctx, depth, host, capacity, &length); st != stOk) return st;
  if (length == 0) return stBadArg;
  return stOk;
}

int32_t dnsError(EngineContext* ctx) {
  return raiseErrorId(ctx, "socket:dns", -1, "Cannot resolve host name", -1);
}

// An integer-valued real scalar at depth (43 otherwise).
int32_t integerScalar(EngineContext* ctx, int32_t depth, int32_t* n) {
  // NaN fails the comparison with its own truncation and is refused. An infinity equals its
  // truncation and goes on to the clamp.
  double x = 0;
  if (getRealScalar(ctx, depth, &x) != stOk || x != std::trunc(x)) return stWrongTypeArg;
  *n = clampToInt32(x);
  return stOk;
}

// Sends every byte, waiting for room in the send buffer within the slot's
// timeout; the break keys stop the wait.
int32_t sendAll(EngineContext* ctx, SocketSlot* s, const char* bytes, int32_t length) {
  // Taken once, so the timeout limits the whole transfer and not each wait. On a timeout or a
  // break, bytes already sent stay sent.
  const double start = netTickSeconds();
  while (length > 0) {
    int32_t sent = 0;
    const int32_t e = netSend(s->handle, bytes, length, &sent);
    if (e == 0) {
      bytes += sent;
      length -= sent;
      continue;
    }
    if (e != EAGAIN) return stIoErr;
    // Waits in short steps so that the break keys and the time limit are looked at between them. A
    // timeout of 0 or less leaves only the break keys to end the wait.
    while (!netWaitWritable(s->handle, 50)) {
      if (pollInterrupt(ctx)) return stHalted;
      if (s->timeout > 0 && netTickSeconds() > start + s->timeout) return stTimeout;
    }
  }
  return stOk;
}

// Text mode: a CR goes before every LF that does not follow a CR.
int32_t sendText(EngineContext* ctx, SocketSlot* s, const char* bytes, int32_t length) {
  char out[1024];
  int32_t n = 0;
  for (int32_t i = 0; i < length; ++i) {
    // One input byte can become two, so room for both is needed: at n = 1022 the pair still fits,
    // at 1023 the buffer is sent first.
    if (n + 2 > int32_t(sizeof out)) {
      if (int32_t st = sendAll(ctx, s, out, n); st != stOk) return st;
      n = 0;
    }
    if (bytes[i] == '\n' && !s->lastSentCR) out[n++] = '\r';
    out[n++] = bytes[i];
    // Records the input byte, not an inserted CR. Two LFs in a row thus go out as CR LF CR LF,
    // since the second one follows an LF.
    s->lastSentCR = bytes[i] == '\r';
  }
  return sendAll(ctx, s, out, n);
}

// The last argument is at depth 0. A client with options has host at 2, port at 1 and options at
// 0; without options host is at 1 and port at 0. The arguments stay on the stack until the socket
// is ready.
int32_t setUp(EngineContext* ctx, int32_t nargin, bool server) {
  if (int32_t st = reserveBlock(ctx); st != stOk) return st;
  // Tested before anything is opened, so a full table costs no connection attempt; the slot itself
  // is filled at the end.
  if (!freeSlot()) return stTooManyOpenFiles;
  const int32_t portDepth = server ? nargin - 1 : nargin - 2;
  char host[1024] = {};
  if (!server) {
    if (int32_t st = hostArgument(ctx, nargin - 1, host, int32_t(sizeof host)); st != stOk) return st;
  }
  int32_t port = 0;
  if (int32_t st = portArgument(ctx, portDepth, &port); st != stOk) return st;
  SocketSlot s = defaultSettings();
  const bool hasOptions = nargin == (server ? 2 : 3);
  if (hasOptions) {
    if (int32_t st = readSettings(ctx, 0, server, &s); st != stOk) return st;
  }
  uint32_t address = 0;
  // Resolved before the socket is opened, so a failure here leaves no handle to close.
  if (!server && !netResolveIPv4(host, &address)) return dnsError(ctx);
  int32_t error = 0;
  s.handle = netOpen(s.proto == protoUdp, &error);
  if (s.handle < 0) return stIoErr;
  const int32_t e = server ? netListen(s.handle, port, s.proto == protoUdp, s.listenQueue)
                           : netConnect(s.handle, address, port, s.timeout);
  if (e != 0) {
    // The handle is still only in the local copy, where closeAllSockets would not find it, so it
    // must be closed here.
    netClose(s.handle);
    return server ? stIoErr : connectError(ctx, e);
  }
  s.inUse = 1;
  SocketSlot* slot = freeSlot();
  *slot = s;
  dropValues(ctx, 0, nargin);
  return pushRealScalar(ctx, double(descriptorOf(slot)));
}

}  // namespace

int32_t portArgument(EngineContext* ctx, int32_t depth, int32_t* port) {
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (getPlainMatrix(ctx, depth, &rows, &cols, &re, &im) != stOk) return stWrongType;
  if (rows != 1 || cols != 1) return stBadSize;
  // Truncation comes before the range test: 65535.7 is accepted as 65535 and -0.5 as 0. The
  // negated test below also refuses NaN, for which both comparisons are false.
  const double p = std::trunc(re[0]);
  if (!(p >= 0 && p <= 65535)) return stBadArg;
  *port = int32_t(p);
  return stOk;
}

bool setSocketRaw(EngineContext* ctx, int32_t fd, bool raw) {
  SocketSlot* s = slotOf(ctx, fd);
  if (!s) return false;
  // Kept apart from textMode, so clearing it brings the old conversion back without the caller
  // having to save anything.
  s->raw = raw ? 1 : 0;
  return true;
}

int32_t connectError(EngineContext* ctx, int32_t error) {
  if (error == EFAULT) return raiseErrorId(ctx, "errno:EFAULT", -1, "Invalid address", -1);
  if (error == ECONNREFUSED) return raiseErrorId(ctx, "errno:ECONNREFUSED", -1, "Connection refused", -1);
  return stIoErr;
}

// fd = socketnew(host, port [, options])
int32_t socketnewBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  if (nargin < 2 || nargin > 3) return stIllegal;
  return setUp(ctx, nargin, false);
}

// fd = socketservernew(port [, options])
int32_t socketservernewBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  if (nargin < 1 || nargin > 2) return stIllegal;
  return setUp(ctx, nargin, true);
}

// fd2 = socketaccept(fd)
int32_t socketacceptBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  double x = 0;
  // Checked ahead of the pop so that a wrong argument gives this status and stays on the stack.
  if (getRealScalar(ctx, 0, &x) != stOk) return stWrongTypeArg;
  if (int32_t st = popRealScalar(ctx, &x); st != stOk) return st;
  SocketSlot* listening = slotOf(ctx, clampToInt32(std::trunc(x)));
  if (!listening) return stBadFileID;
  if (listening->proto == protoUdp) return stIoErr;
  int32_t accepted = -1;
  const int32_t e = netAccept(listening->handle, &accepted);
  if (e == EAGAIN) {
    // The pop took the descriptor away; it goes back so that the repeated call finds its argument
    // in place.
    if (int32_t st = pushRealScalar(ctx, x); st != stOk) return st;
    return stRetryLater;
  }
  if (e != 0) return stIoErr;
  SocketSlot* slot = freeSlot();
  if (!slot) {
    netClose(accepted);
    return stTooManyOpenFiles;
  }
  *slot = *listening;
  // The copy brings inUse, the text mode and the timeout from the listening socket. The handle,
  // end of file and CR state belong to one connection and are set afresh.
  slot->handle = accepted;
  slot->endOfFile = 0;
  slot->lastWasCR = slot->lastSentCR = 0;
  return pushRealScalar(ctx, double(descriptorOf(slot)));
}

// socketconnect(fd, host, port): the peer of a UDP socket.
int32_t socketconnectBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  int32_t fd = 0, port = 0;
  // Arguments lie in reverse: fd at depth 2, host at 1, port at 0. They are dropped only after the
  // peer has been set.
  if (int32_t st = integerScalar(ctx, 2, &fd); st != stOk) return st;
  if (!isCharArray(ctx, 1)) return stWrongTypeArg;
  if (int32_t st = integerScalar(ctx, 0, &port); st != stOk) return st;
  if (port < 0 || port > 65535) return stBadArg;
  SocketSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  if (s->proto != protoUdp) return stIoErr;
  char host[1024] = {};
  if (int32_t st = hostArgument(ctx, 1, host, int32_t(sizeof host)); st != stOk) return st;
  uint32_t address = 0;
  if (!netResolveIPv4(host, &address)) return dnsError(ctx);
  if (netConnect(s->handle, address, port, s->timeout) != 0) return stIoErr;
  dropValues(ctx, 0, 3);
  return stOk;
}

int32_t socketsetBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return setOptions(ctx, nargin, kSocketOptions);
}

// socketsetopt(fd [, options or name/value pairs]): TextMode and Timeout of
// the option set, options not named taking their defaults.
int32_t socketsetoptBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  if (nargin < 1) return stIllegal;
  int32_t fd = 0;
  if (int32_t st = integerScalar(ctx, nargin - 1, &fd); st != stOk) return st;
  if (int32_t st = reserveBlock(ctx); st != stOk) return st;
  // Two arguments mean the second is already an option set. Otherwise setOptions folds the pairs,
  // or none, into one set, so from here fd is at depth 1 and the set at depth 0.
  if (nargin != 2) {
    if (int32_t st = setOptions(ctx, nargin - 1, kSocketOptions); st != stOk) return st;
  }
  SocketSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  // Read into a local slot, so a bad option leaves the socket as it was. Proto is checked too, and
  // an unknown one fails the call, but only the text mode and the timeout are taken over.
  SocketSlot settings = defaultSettings();
  if (int32_t st = readSettings(ctx, 0, false, &settings); st != stOk) return st;
  s->textMode = settings.textMode;
  s->timeout = settings.timeout;
  dropValues(ctx, 0, 2);
  return stOk;
}

int32_t gethostnameBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  char name[256];
  if (netHostName(name, int32_t(sizeof name)) != 0) return stIoErr;
  return pushText(ctx, -1, name);
}

int32_t gethostbynameBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  char host[1024] = {};
  // Every failure of the host argument, a wrong type included, is reported as a bad argument.
  if (int32_t st = hostArgument(ctx, 0, host, int32_t(sizeof host)); st != stOk) return stBadArg;
  uint32_t address = 0;
  if (!netResolveIPv4(host, &address)) return dnsError(ctx);
  char text[64];
  if (!netFormatIPv4(address, text, int32_t(sizeof text))) return stIoErr;
  // The result goes on top first and the host name is then removed from beneath it, at depth 1.
  if (int32_t st = pushText(ctx, -1, text); st != stOk) return st;
  dropValues(ctx, 1, 1);
  return stOk;
}

int32_t socketWrite(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length, EntryData) {
  SocketSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  // Leaves lastSentCR as it was, and guarantees a last byte for the update further down.
  if (length <= 0) return stOk;
  if (s->textMode && !s->raw) return sendText(ctx, s, bytes, length);
  const int32_t st = sendAll(ctx, s, bytes, length);
  // Kept up to date in raw and binary writes as well, so a later text write that starts with an LF
  // knows whether a CR went before it.
  if (st == stOk) s->lastSentCR = bytes[length - 1] == '\r';
  return st;
}

int32_t socketRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t length, int32_t* count, EntryData) {
  SocketSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  *count = 0;
  while (*count < length) {
    int32_t got = 0;
    bool closed = false;
    const int32_t e = s->proto == protoUdp ? netRecvDatagram(s->handle, buffer + *count, length - *count, &got)
                                           : netRecv(s->handle, buffer + *count, length - *count, &got, &closed);
    // Nothing more to take now. Bytes gathered in earlier passes are still delivered with stOk; if
    // the peer has closed, it is the next read, finding nothing, that answers stEof.
    if (e == EAGAIN || (e == 0 && got == 0)) {
      if (closed && s->proto == protoTcp) s->endOfFile = 1;
      if (s->endOfFile && *count == 0) return stEof;
      // Can only fire when no data has come since iocPrepareRead, because received bytes stop the
      // clock.
      if (s->readClock >= 0 && s->timeout > 0 && netTickSeconds() > s->readClock + s->timeout) return stTimeout;
      return stOk;
    }
    if (e != 0) return stIoErr;
    s->readClock = -1.0;
    // Conversion can shrink the data: CR LF arrives as 2 bytes and counts as 1. The loop then asks
    // for the rest of the length.
    const int32_t kept = s->textMode && !s->raw ? convertTextRead(buffer + *count, got, &s->lastWasCR) : got;
    if (pollInterrupt(ctx)) return stHalted;
    *count += kept;
    // A datagram is one read.
    if (s->proto == protoUdp) break;
  }
  return stOk;
}

int32_t socketClose(EngineContext* ctx, int32_t fd, EntryData) {
  if (fd == -1) {
    // Another engine's sockets are left alone and the answer is still stOk. The block stays
    // reserved, so the next socket reuses the same descriptors.
    if (gSockets.owner == ctx) closeAllSockets(ctx);
    return stOk;
  }
  SocketSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  closeSlot(s);
  return stOk;
}

int32_t socketIoControl(EngineContext* ctx, int32_t fd, int32_t code, int32_t* value, EntryData) {
  SocketSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  switch (code) {
    // Set by socketRead alone, so a closed peer shows here only after a read has met the close.
    case iocEndOfFile: *value = s->endOfFile; return stOk;
    case iocFlush: return stOk;  // every write has been sent
    case iocPrepareRead: s->readClock = netTickSeconds(); return stOk;
    default: return stIoErr;
  }
}

// Clears the slots without closing handles, so it has to run before any socket is opened.
void initSockets(EngineContext*) {
  for (SocketSlot& s : gSockets.slots) {
    s = SocketSlot{};
    s.handle = -1;
  }
}

// Closes every open slot whichever engine is passed in; reserveBlock relies on this when the table
// changes owner.
void closeAllSockets(EngineContext*) {
  for (SocketSlot& s : gSockets.slots) {
    if (s.inUse) closeSlot(&s);
  }
}

namespace {
BuiltinEntry row(const char* name, BuiltinFunction fn, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                 uint8_t maxOut) {
  return makeBuiltinEntry(name, entryFn(fn), 0, minIn, maxIn, minOut, maxOut);
}
// The flag travels in the place where row puts the minimum input count.
BuiltinEntry hook(const char* name, BuiltinFn fn, uint8_t flag) { return makeBuiltinEntry(name, fn, 0, flag, 0, 0, 0); }
}  // namespace

// socketaccept, socketconnect and gethostbyname ignore nargin and read fixed depths, so their rows
// state exact counts, such as 3 and 3 for socketconnect. The table is static, so the pointer stays
// valid.
const BuiltinEntry* socketRows() {
  static const BuiltinEntry rows[] = {
      makeBuiltinEntry("@socket", BuiltinFn{}, 0, 0, 0, 0, 0),
      row("socketaccept", &socketacceptBuiltin, 1, 1, 1, 1),
      row("socketconnect", &socketconnectBuiltin, 3, 3, 0, 0),
      row("socketnew", &socketnewBuiltin, 2, 3, 1, 1),
      row("socketservernew", &socketservernewBuiltin, 1, 2, 1, 1),
      row("socketset", &socketsetBuiltin, 0, kAnyCount, 1, 1),
      row("socketsetopt", &socketsetoptBuiltin, 1, kAnyCount, 0, 0),
      row("gethostname", &gethostnameBuiltin, 0, 0, 1, 1),
      row("gethostbyname", &gethostbynameBuiltin, 1, 1, 1, 1),
      hook("+read", entryFn(&socketRead), 0),
      hook("+write", entryFn(&socketWrite), leCRLF),
      hook("+fclose", entryFn(&socketClose), 0),
      hook("+iocontrol", entryFn(&socketIoControl), 0),
      BuiltinEntry{},
  };
  return rows;
}
