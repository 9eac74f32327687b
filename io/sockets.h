// The socket device class: TCP and UDP sockets as descriptors of the stream
// layer ("@socket" group).
//
// socketnew connects a client, socketservernew binds a server socket on
// every local address, socketaccept takes a pending connection; reads and
// writes then go through the stream operations, which reach the class
// through its hook rows. After set-up every socket is non-blocking: a read
// delivers what has arrived and never waits, an accept with nothing pending
// answers 222 so that other language threads run meanwhile. The class keeps
// 16 slots in a block of descriptors reserved at its first use.
//
// Beyond the plain socket calls:
// - a peer that closes its connection sets the slot's end of file, so feof
//   answers true and a read that finds nothing answers 205;
// - writes send every byte: a short send or a full send buffer waits for
//   room within the socket's Timeout (206 when it passes), the break keys
//   stopping the wait (221); a dead peer is 202, never a signal;
// - text mode puts a CR before an LF only when the byte sent before it was
//   not already a CR (also across writes), so a CR LF line end goes out
//   unchanged;
// - a datagram longer than the read's buffer answers 202 rather than
//   arrive cut short;
// - ports outside 0 to 65535 are refused (51); a connection accepted with no
//   free slot is closed before the 204 answer.
// The "+iocontrol" codes: 0 end of file, 5 flush (nothing is buffered: 0),
// 6 start the read clock; others 202.
#pragma once
#include <cstdint>

#include "engine/builtin.h"

constexpr int32_t kSocketSlots = 16;
constexpr int32_t kSocketIdBlock = 1024;

int32_t socketWrite(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length, EntryData data);
int32_t socketRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t length, int32_t* count, EntryData data);
int32_t socketClose(EngineContext* ctx, int32_t fd, EntryData data);
int32_t socketIoControl(EngineContext* ctx, int32_t fd, int32_t code, int32_t* value, EntryData data);

// The "@socket" group: its header, the built-ins and the four hooks; ended
// by an empty row.
const BuiltinEntry* socketRows();

// For the host: every slot free (start-up); every socket closed (exit).
void initSockets(EngineContext* ctx);
void closeAllSockets(EngineContext* ctx);

// Shared with the web-service client: a port argument (a 1-by-1 plain
// double, 21 for another size, 42 for another class, 51 outside 0 to 65535)
// truncated to an integer.
[[nodiscard]] int32_t portArgument(EngineContext* ctx, int32_t depth, int32_t* port);
// Turns the line-end conversion of a socket off (raw true) or back to what
// it was, for the message readers and writers; false when fd is not a
// socket of the class (nothing to do then).
bool setSocketRaw(EngineContext* ctx, int32_t fd, bool raw);
// The error of a platform failure of connecting: "errno:EFAULT",
// "errno:ECONNREFUSED", else 202.
[[nodiscard]] int32_t connectError(EngineContext* ctx, int32_t error);
