// The serial port layer over termios: raw 8-bit ports with no parity, the
// speed, stop bits and hardware handshake asked for, and transfers bounded
// by a per-byte time-out in milliseconds (poll), so that a port never
// blocks without limit. Answers are the port-layer codes: 0 success, 1 the
// port cannot be opened or configured, 2 a read or write failed, 3 no byte
// within the time-out, 4 stopped by the interrupt check, 6 a speed without
// a termios constant.
#pragma once
#include <cstdint>

constexpr int32_t kSerialOk = 0, kSerialDevice = 1, kSerialIo = 2, kSerialTimeout = 3, kSerialInterrupted = 4,
                  kSerialBadName = 5, kSerialBadSpeed = 6;

// The interrupt check of a transfer: true stops it (code 4).
struct SerialInterrupt {
  bool (*check)(void* data);
  void* data;
};

// Opens the device exclusively, close-on-exec and non-blocking, applies
// the settings (stop-bit code 10 one stop bit, anything else two; a code
// of 15 has no termios equivalent and gets two), asserts DTR and discards
// pending input. *fd receives the descriptor on 0.
int32_t openSerialDevice(const char* path, int32_t speed, int32_t stopBits, bool handshake, int32_t* fd);
// Writes the bytes, waiting at most timeoutMs for room before each piece;
// with a pause (µs) one byte at a time with the pause after each.
int32_t serialWriteBytes(int32_t fd, const char* bytes, int32_t count, int32_t timeoutMs, int32_t pauseMicros,
                         SerialInterrupt interrupt);
// Reads up to capacity bytes, waiting at most timeoutMs for each next one:
// 0 with the bytes that came (count may be short of capacity after a
// time-out when some came), 3 when none came at all.
int32_t serialReadBytes(int32_t fd, char* buffer, int32_t capacity, int32_t timeoutMs, int32_t* count,
                        SerialInterrupt interrupt);
// Discards pending input; waits until the output has gone.
int32_t serialPurgeInput(int32_t fd);
int32_t serialDrainOutput(int32_t fd);
void serialCloseDevice(int32_t fd);
