/*
 * Opens and configures terminal devices and moves bytes through their non-blocking descriptors.
 * Each transfer first waits in poll with a time-out and then reads or writes what the device takes
 * at once, repeating until the count is met, the wait runs out, a call fails or the interrupt
 * check stops it. openSerialDevice must come first, since the transfers rely on the non-blocking
 * raw mode it sets.
 */
#include "io/serialport.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// B0 serves as the answer for a speed without a constant, since termios uses it for hanging up and
// not as a speed.
speed_t speedConstant(int32_t speed) {
  switch (speed) {
    case 75: return B75;
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;  // 450, 7200, 14400, 28800 and unlisted speeds
  }
}

int64_t nowMicros() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Pauses below 2 ms that are not whole milliseconds spin on the clock, the rest sleep: 500 spins,
// 1000 and 2500 sleep.
void pause(int32_t micros) {
  if (micros <= 0) return;
  if (micros <= 2000 && micros % 1000 != 0) {
    const int64_t end = nowMicros() + micros;
    while (nowMicros() < end) {
    }
    return;
  }
  timespec t = {micros / 1000000, long(micros % 1000000) * 1000};
  // The remaining time is written back to t, so a sleep broken by a signal resumes instead of
  // starting over.
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &t, &t) == EINTR) {
  }
}

bool waitFor(int32_t fd, short events, int32_t timeoutMs) {
  pollfd p = {fd, events, 0};
  for (;;) {
    // poll takes a negative time-out as endless, so it is turned into 0.
    const int n = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

bool interrupted(SerialInterrupt i) { return i.check && i.check(i.data); }

}  // namespace

int32_t openSerialDevice(const char* path, int32_t speed, int32_t stopBits, bool handshake, int32_t* fd) {
  const speed_t constant = speedConstant(speed);
  if (constant == B0) return kSerialBadSpeed;
  // O_NONBLOCK also keeps open from waiting for a carrier; O_NOCTTY keeps the port from becoming
  // the controlling terminal.
  const int f = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (f < 0) return kSerialDevice;
  termios t;
  if (ioctl(f, TIOCEXCL) != 0 || tcgetattr(f, &t) != 0) {
    close(f);
    return kSerialDevice;
  }
  cfmakeraw(&t);
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  if (stopBits != 10) t.c_cflag |= CSTOPB;
  if (handshake) t.c_cflag |= CRTSCTS;
  // With both at 0 a read returns at once with what is there; the waiting is left to poll.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, constant) != 0 || cfsetospeed(&t, constant) != 0 || tcsetattr(f, TCSANOW, &t) != 0) {
    close(f);
    return kSerialDevice;
  }
  int dtr = TIOCM_DTR;
  (void)ioctl(f, TIOCMBIS, &dtr);  // not every device has modem lines
  tcflush(f, TCIFLUSH);
  *fd = f;
  return kSerialOk;
}

int32_t serialWriteBytes(int32_t fd, const char* bytes, int32_t count, int32_t timeoutMs, int32_t pauseMicros,
                         SerialInterrupt interrupt) {
  // With a pause each write carries one byte, so that the pause falls between bytes.
  const int32_t piece = pauseMicros > 0 ? 1 : count;
  while (count > 0) {
    if (!waitFor(fd, POLLOUT, timeoutMs)) return kSerialIo;
    const ssize_t n = write(fd, bytes, size_t(count < piece ? count : piece));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return kSerialIo;
    bytes += n;
    count -= int32_t(n);
    if (pauseMicros > 0) {
      pause(pauseMicros);
      if (interrupted(interrupt)) return kSerialInterrupted;
    }
  }
  return kSerialOk;
}

int32_t serialReadBytes(int32_t fd, char* buffer, int32_t capacity, int32_t timeoutMs, int32_t* count,
                        SerialInterrupt interrupt) {
  *count = 0;
  while (*count < capacity) {
    if (!waitFor(fd, POLLIN, timeoutMs)) return *count > 0 ? kSerialOk : kSerialTimeout;
    const ssize_t n = read(fd, buffer + *count, size_t(capacity - *count));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return kSerialIo;
    if (n == 0) return *count > 0 ? kSerialOk : kSerialTimeout;
    *count += int32_t(n);
    // The bytes read so far stay counted when the check stops the transfer.
    if (interrupted(interrupt)) return kSerialInterrupted;
  }
  return kSerialOk;
}

int32_t serialPurgeInput(int32_t fd) { return tcflush(fd, TCIFLUSH) == 0 ? kSerialOk : kSerialIo; }
int32_t serialDrainOutput(int32_t fd) { return tcdrain(fd) == 0 ? kSerialOk : kSerialIo; }
void serialCloseDevice(int32_t fd) {
  if (fd >= 0) close(fd);
}
