// The network layer under the socket class and the web-service client: BSD
// sockets of IPv4, every descriptor close-on-exec and non-blocking once it
// is set up, writes that never raise SIGPIPE (a dead peer is an error
// answer), and a monotonic tick clock in seconds.
//
// Answers are errno values: 0 success, EAGAIN for "nothing yet / no room
// yet" (EWOULDBLOCK and EINPROGRESS are folded into it), any other value
// the failure.
#pragma once
#include <cstdint>

// Seconds of the monotonic clock (64-bit, never wraps).
double netTickSeconds();

// A dotted IPv4 address as it stands, else the first IPv4 address of a
// host-name lookup. False when neither gives one. The address is in
// network order.
bool netResolveIPv4(const char* host, uint32_t* address);
// The dotted text of an address; false when it cannot be formatted.
bool netFormatIPv4(uint32_t address, char* text, int32_t capacity);
// The machine's host name, NUL-terminated; an errno answer.
int32_t netHostName(char* text, int32_t capacity);

// A new socket of the kind (stream for TCP, datagram for UDP), close-on-exec
// and non-blocking; -1 on failure (errno in *error).
int32_t netOpen(bool udp, int32_t* error);
// Connects to address:port, waiting at most timeout seconds (0 or less: the
// platform's own limit) for a stream connection to be set up.
int32_t netConnect(int32_t fd, uint32_t address, int32_t port, double timeout);
// SO_REUSEADDR, bind to any local address and the port, and for TCP listen.
int32_t netListen(int32_t fd, int32_t port, bool udp, int32_t backlog);
// A pending connection as a new non-blocking close-on-exec socket.
int32_t netAccept(int32_t fd, int32_t* accepted);
// As much of the bytes as the socket takes now (*sent may be short).
int32_t netSend(int32_t fd, const char* bytes, int32_t length, int32_t* sent);
// What has arrived, at most capacity bytes; *closed when the peer has
// closed the connection (0 bytes, answer 0).
int32_t netRecv(int32_t fd, char* buffer, int32_t capacity, int32_t* received, bool* closed);
// One datagram of a UDP socket; EMSGSIZE when it was longer than capacity
// (its rest is lost: the caller reports it rather than pass a cut message).
int32_t netRecvDatagram(int32_t fd, char* buffer, int32_t capacity, int32_t* received);
// Waits at most milliseconds for the socket to take bytes: true when it can.
bool netWaitWritable(int32_t fd, int32_t milliseconds);
void netClose(int32_t fd);
