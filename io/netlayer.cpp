/*
 * Wraps IPv4 stream and datagram sockets in calls that return at once with an errno answer; only
 * netConnect, netWaitWritable and a host-name lookup can wait. A client goes from netOpen through
 * netConnect to netSend and netRecv, a server from netOpen through netListen to netAccept. After a
 * short send or EAGAIN the caller can use netWaitWritable before it sends the rest. Nothing is
 * remembered between calls, so the caller owns each descriptor until it passes it to netClose.
 */
#include "io/netlayer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int32_t folded(int e) { return (e == EWOULDBLOCK || e == EINPROGRESS) ? EAGAIN : e; }

sockaddr_in socketAddress(uint32_t address, int32_t port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = htons(uint16_t(port));
  return a;
}

}  // namespace

double netTickSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Whole milliseconds, as the read clock is specified.
  return double(int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000) * 0.001;
}

bool netResolveIPv4(const char* host, uint32_t* address) {
  in_addr a;
  if (inet_pton(AF_INET, host, &a) == 1) {
    *address = a.s_addr;
    return true;
  }
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return true;
}

bool netFormatIPv4(uint32_t address, char* text, int32_t capacity) {
  in_addr a;
  a.s_addr = address;
  return inet_ntop(AF_INET, &a, text, socklen_t(capacity)) != nullptr;
}

int32_t netHostName(char* text, int32_t capacity) {
  if (gethostname(text, size_t(capacity)) != 0) return errno;
  text[capacity - 1] = 0;
  return 0;
}

int32_t netOpen(bool udp, int32_t* error) {
  const int fd = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  *error = fd < 0 ? errno : 0;
  return fd;
}

int32_t netConnect(int32_t fd, uint32_t address, int32_t port, double timeout) {
  const sockaddr_in a = socketAddress(address, port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return 0;
  // EINPROGRESS means the handshake goes on in the background; any other errno is final. The
  // deadline is fixed once before the loop, so a poll cut short by a signal does not extend the
  // total wait.
  if (errno != EINPROGRESS) return errno;
  // Set-up of a stream connection: bounded by the timeout.
  const double deadline = netTickSeconds() + (timeout > 0 ? timeout : 75.0);
  for (;;) {
    pollfd p = {fd, POLLOUT, 0};
    const double left = deadline - netTickSeconds();
    if (left <= 0) return ETIMEDOUT;
    // The cast cuts off the fraction, so 1 is added: with 0.0004 s left poll waits 1 ms instead of
    // spinning with a timeout of 0.
    const int n = poll(&p, 1, int(left * 1000) + 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) continue;
    // poll also wakes for a failed attempt, so a ready socket does not prove a connection.
    // SO_ERROR holds the outcome: 0 when connected, else for example ECONNREFUSED.
    int e = 0;
    socklen_t length = sizeof e;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &length) != 0) return errno;
    return e;
  }
}

int32_t netListen(int32_t fd, int32_t port, bool udp, int32_t backlog) {
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return errno;
  const sockaddr_in a = socketAddress(htonl(INADDR_ANY), port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return errno;
  if (!udp && listen(fd, backlog) != 0) return errno;
  return 0;
}

int32_t netAccept(int32_t fd, int32_t* accepted) {
  const int s = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (s < 0) return folded(errno);
  *accepted = s;
  return 0;
}

int32_t netSend(int32_t fd, const char* bytes, int32_t length, int32_t* sent) {
  *sent = 0;
  for (;;) {
    const ssize_t n = send(fd, bytes, size_t(length), MSG_NOSIGNAL);
    if (n >= 0) {
      *sent = int32_t(n);
      return 0;
    }
    if (errno != EINTR) return folded(errno);
  }
}

int32_t netRecv(int32_t fd, char* buffer, int32_t capacity, int32_t* received, bool* closed) {
  *received = 0;
  *closed = false;
  for (;;) {
    const ssize_t n = recv(fd, buffer, size_t(capacity), 0);
    if (n > 0) {
      *received = int32_t(n);
      return 0;
    }
    // recv also gives 0 when it is asked for 0 bytes, so only a capacity above 0 lets this mean
    // that the peer closed.
    if (n == 0) {
      *closed = capacity > 0;
      return 0;
    }
    if (errno != EINTR) return folded(errno);
  }
}

int32_t netRecvDatagram(int32_t fd, char* buffer, int32_t capacity, int32_t* received) {
  *received = 0;
  for (;;) {
    // With MSG_TRUNC the result is the datagram's full length, not the part copied: 1500 bytes
    // into a buffer of 1000 give 1500 and so EMSGSIZE. An empty datagram is a success with 0
    // bytes.
    const ssize_t n = recv(fd, buffer, size_t(capacity), MSG_TRUNC);
    if (n > capacity) return EMSGSIZE;
    if (n >= 0) {
      *received = int32_t(n);
      return 0;
    }
    if (errno != EINTR) return folded(errno);
  }
}

bool netWaitWritable(int32_t fd, int32_t milliseconds) {
  pollfd p = {fd, POLLOUT, 0};
  const int n = poll(&p, 1, milliseconds);
  return n > 0;
}

void netClose(int32_t fd) {
  if (fd >= 0) close(fd);
}
