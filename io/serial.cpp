/*
 * Provides the script functions and stream hooks of the serial ports over a fixed table of slots.
 * Opening reads the settings, maps the port name to a device path, opens the device and answers an
 * id: the reserved base plus the slot's index. Reads, writes, closes and controls bring that id
 * back to find the slot, and an id of a free slot or another context is refused. The table has one
 * owning context at a time; an open from another one closes the ports and reserves new ids.
 */
#include "io/serial.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/list.h"
#include "engine/options.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "io/serialport.h"
#include "io/textmode.h"

namespace {

struct SerialSlot {
  int32_t handle;
  int32_t pauseMicros;  // after each written byte; 0 none
  int32_t timeoutMs;
  uint8_t textMode;
  uint8_t lastWasCR;
  uint8_t inUse;
};

struct SerialTable {
  SerialSlot slots[kSerialSlots];
  const EngineContext* owner;
  int32_t base;  // -1 before the first open
};

SerialTable gSerial = {{}, nullptr, -1};

constexpr int32_t kPathCapacity = 256;
// An empty string selects the default path. Neither closing nor resetting the slots clears these.
char gPortPaths[kSerialPortNames][kPathCapacity] = {};

// The defaults are repeated in readOptionSet and, in converted units, in SerialSettings, so a
// change has to reach all three.
const OptionDescriptor kSerialOptions[] = {
    {"BPS", otReal, 0, {19200, 0, 0, 0}},
    {"Delay", otReal, 0, {0, 0, 0, 0}},
    {"Handshake", otLogical, 0, {0, 0, 0, 0}},
    {"StopBits", otReal, 0, {2, 0, 0, 0}},
    {"TextMode", otLogical, 0, {0, 0, 0, 0}},
    {"Timeout", otReal, 0, {1, 0, 0, 0}},
    {"", otEnd, 0, {0, 0, 0, 0}},
};

// These values apply when only a name is given and to whatever an option text leaves out. stopBits
// counts tenths: 10, 15 and 20 stand for 1, 1.5 and 2.
struct SerialSettings {
  int32_t speed = 19200;
  int32_t stopBits = 20;
  bool handshake = false;
  int32_t timeoutMs = 1000;
  int32_t pauseMicros = 0;
  bool textMode = false;
};

// Testing fd against base first keeps the difference from going negative. With base 100, ids 100
// to 115 can reach a slot; the rest of the reserved block is refused.
SerialSlot* slotOf(const EngineContext* ctx, int32_t fd) {
  if (gSerial.base < 0 || gSerial.owner != ctx) return nullptr;
  if (fd < gSerial.base || fd - gSerial.base >= kSerialSlots) return nullptr;
  SerialSlot* s = &gSerial.slots[fd - gSerial.base];
  return s->inUse ? s : nullptr;
}

void closeSlot(SerialSlot* s) {
  serialCloseDevice(s->handle);
  *s = SerialSlot{};
  // SerialSlot{} leaves 0 here, which is a real descriptor number; serialCloseDevice ignores
  // negative ones.
  s->handle = -1;
}

bool breakKeys(void* ctx) { return pollInterrupt(static_cast<EngineContext*>(ctx)); }

// The port name of an index 0 to 7: "COM1:" ...
bool portName(int32_t index, char name[8]) {
  if (index < 0 || index >= kSerialPortNames) return false;
  std::snprintf(name, 8, "COM%d:", int(index + 1));
  return true;
}

// The caller guarantees an index of 0 to 7 and room for kPathCapacity characters. Index 0 without
// an override gives /dev/ttyS0.
void portPath(int32_t index, char* path) {
  if (gPortPaths[index][0]) std::strcpy(path, gPortPaths[index]);
  else std::snprintf(path, kPathCapacity, "/dev/ttyS%d", int(index));
}

int32_t raiseSerial(EngineContext* ctx, int32_t code) {
  switch (code) {
    case kSerialDevice: return raiseErrorId(ctx, "serial:device", -1, "Cannot open serial port", -1);
    case kSerialIo: return raiseErrorId(ctx, "serial:write", -1, "Cannot write to serial port", -1);
    case kSerialTimeout: return raiseErrorId(ctx, "serial:timeout", -1, "Serial port timeout", -1);
    case kSerialInterrupted: return stHalted;
    case kSerialBadName: return raiseErrorId(ctx, "serial:devname", -1, "Bad serial port name", -1);
    case kSerialBadSpeed: return raiseErrorId(ctx, "serial:bps", -1, "Unsupported serial port speed", -1);
    default: return stIoErr;
  }
}

// Digits after position i; 0 without any (saturating).
int32_t digitsAt(const char* text, int32_t length, int32_t* i) {
  int64_t v = 0;
  while (*i < length && text[*i] >= '0' && text[*i] <= '9') {
    v = v * 10 + (text[(*i)++] - '0');
    // Capping after each digit keeps the next product far below the 64-bit limit; 99999999999
    // gives 2147483647.
    if (v > INT32_MAX) v = INT32_MAX;
  }
  return int32_t(v);
}

// Commas and unknown characters are skipped, and a later number overrides an earlier one.
// b9600,T500,h,t,s1 gives speed 9600, 500 ms, handshake, text mode and stopBits 10. No letter sets
// the pause, which stays 0.
void parseOptionText(const char* text, int32_t length, SerialSettings* s) {
  for (int32_t i = 0; i < length;) {
    const char c = text[i++];
    switch (c) {
      case 'b': s->speed = digitsAt(text, length, &i); break;
      case 'T': s->timeoutMs = digitsAt(text, length, &i); break;
      case 'h': s->handshake = true; break;
      case 't': s->textMode = true; break;
      case 's':
        // 1.5 is tried before 1, which would otherwise match its first digit and give 10. An s
        // followed by anything else keeps the current value.
        if (i + 2 < length && text[i] == '1' && text[i + 1] == '.' && text[i + 2] == '5') {
          s->stopBits = 15;
          i += 3;
        } else if (i < length && text[i] == '1') {
          s->stopBits = 10;
          ++i;
        } else if (i < length && text[i] == '2') {
          s->stopBits = 20;
          ++i;
        }
        break;
      default: break;
    }
  }
}

// Converts to the port layer's units: Timeout 0.5, StopBits 1 and Delay 0.25 give 500 ms, 10 and
// 250000 µs. s is written only after every option has been read and the time-out accepted.
int32_t readOptionSet(EngineContext* ctx, SerialSettings* s) {
  double bps = 0, timeout = 0, stop = 0, delay = 0;
  bool text = false, handshake = false;
  if (int32_t st = getOptionNumber(ctx, 0, "BPS", kSerialOptions, 19200, &bps); st != stOk) return st;
  if (int32_t st = getOptionNumber(ctx, 0, "Timeout", kSerialOptions, 1, &timeout); st != stOk) return st;
  if (int32_t st = getOptionNumber(ctx, 0, "StopBits", kSerialOptions, 2, &stop); st != stOk) return st;
  if (int32_t st = getOptionBool(ctx, 0, "TextMode", kSerialOptions, false, &text); st != stOk) return st;
  if (int32_t st = getOptionBool(ctx, 0, "Handshake", kSerialOptions, false, &handshake); st != stOk) return st;
  if (int32_t st = getOptionNumber(ctx, 0, "Delay", kSerialOptions, 0, &delay); st != stOk) return st;
  // The negated test also refuses NaN, for which every ordered comparison is false.
  if (!(timeout >= 0)) return stBadArg;  // a negative time-out would mean waiting for ever
  s->speed = clampToInt32(std::trunc(bps));
  s->timeoutMs = clampToInt32(std::trunc(timeout * 1000));
  s->stopBits = clampToInt32(std::trunc(stop * 10));
  s->textMode = text;
  s->handshake = handshake;
  // NaN becomes 0 here too.
  if (!(delay > 0)) delay = 0;
  if (delay > 1) delay = 1;
  s->pauseMicros = clampToInt32(std::trunc(delay * 1000000));
  return stOk;
}

// The name and settings are copied into locals before the arguments are dropped, and a slot is
// filled only once the device has opened, so a failed open uses up no slot.
int32_t serialdevopenBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  if (nargin < 1 || nargin > 2) return stIllegal;
  if (gSerial.base < 0 || gSerial.owner != ctx) {
    // The base and owner are about to change, so ports left open by a former owner would reappear
    // under the new owner's ids.
    closeAllSerialPorts(ctx);
    const int32_t base = allocFileIds(ctx, kSerialIdBlock);
    if (base < 0) return stTooManyOpenFiles;
    gSerial.base = base;
    gSerial.owner = ctx;
  }
  // The first argument lies deepest: the name is at depth 1 when settings follow it and at 0 when
  // alone.
  if (!isCharArray(ctx, nargin - 1)) return stWrongType;
  char name[kPathCapacity];
  int32_t nameLength = 0;
  if (int32_t st = getText(ctx, nargin - 1, name, kPathCapacity, &nameLength); st != stOk) return st;
  name[nameLength < kPathCapacity ? nameLength : kPathCapacity - 1] = 0;
  SerialSettings s;
  if (nargin == 2) {
    if (isCharArray(ctx, 0)) {
      char text[256];
      int32_t length = 0;
      if (int32_t st = getText(ctx, 0, text, int32_t(sizeof text), &length); st != stOk) return st;
      parseOptionText(text, length, &s);
    } else if (int32_t st = readOptionSet(ctx, &s); st != stOk) {
      return st;
    }
  }
  dropValues(ctx, 0, nargin);
  SerialSlot* slot = nullptr;
  for (SerialSlot& candidate : gSerial.slots) {
    if (!candidate.inUse) {
      slot = &candidate;
      break;
    }
  }
  if (!slot) return stTooManyOpenFiles;
  char path[kPathCapacity] = {};
  int32_t index = -1;
  // The match is exact, colon and capitals included: COM1: is found, com1: and COM1 are not.
  for (int32_t i = 0; i < kSerialPortNames; ++i) {
    char n[8];
    if (portName(i, n) && std::strcmp(n, name) == 0) index = i;
  }
  if (index >= 0) portPath(index, path);
  else if (std::strncmp(name, "/dev/", 5) == 0) std::strcpy(path, name);
  else return raiseSerial(ctx, kSerialBadName);
  int32_t fd = -1;
  if (const int32_t code = openSerialDevice(path, s.speed, s.stopBits, s.handshake, &fd); code != kSerialOk)
    return raiseSerial(ctx, code);
  *slot = SerialSlot{fd, s.pauseMicros, s.timeoutMs, uint8_t(s.textMode), 0, 1};
  return pushRealScalar(ctx, double(gSerial.base + int32_t(slot - gSerial.slots)));
}

int32_t serialdevsetBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return setOptions(ctx, nargin, kSerialOptions);
}

// names = serialdevname; name = serialdevname(n): '' for n without a port.
int32_t serialdevnameBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  if (nargin == 0) {
    for (int32_t i = 0; i < kSerialPortNames; ++i) {
      char n[8];
      portName(i, n);
      if (int32_t st = pushText(ctx, -1, n); st != stOk) return st;
    }
    return makeList(ctx, kSerialPortNames, 0, nullptr, 0);
  }
  int32_t n = 0;
  if (int32_t st = popInteger(ctx, &n); st != stOk) return st;
  char name[8] = {};
  if (n < 1 || !portName(n - 1, name)) name[0] = 0;
  return pushText(ctx, -1, name);
}

int32_t flushdeviceBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  if (gSerial.base < 0) return stBadFileID;
  int32_t fd = 0;
  if (int32_t st = popInteger(ctx, &fd); st != stOk) return st;
  SerialSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  return serialPurgeInput(s->handle) == kSerialOk ? stOk : stIoErr;
}

int32_t closedeviceBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  int32_t fd = 0;
  if (int32_t st = popInteger(ctx, &fd); st != stOk) return st;
  // serialClose answers stBadFileID for -1 even after closing the ports, so the request is met
  // here, where it succeeds.
  if (fd == -1) {
    if (gSerial.owner == ctx) closeAllSerialPorts(ctx);
    return stOk;
  }
  return serialClose(ctx, fd, 0);
}

BuiltinEntry row(const char* name, BuiltinFunction fn, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                 uint8_t maxOut) {
  return makeBuiltinEntry(name, entryFn(fn), 0, minIn, maxIn, minOut, maxOut);
}
BuiltinEntry hook(const char* name, BuiltinFn fn, uint8_t flag) { return makeBuiltinEntry(name, fn, 0, flag, 0, 0, 0); }

}  // namespace

// A length of 0 or less succeeds without touching the port. The port layer reports a time-out as
// kSerialIo, so it ends as stIoErr.
int32_t serialWrite(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length, EntryData) {
  SerialSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  if (length <= 0) return stOk;
  const int32_t code = serialWriteBytes(s->handle, bytes, length, s->timeoutMs, s->pauseMicros, {&breakKeys, ctx});
  return code == kSerialOk ? stOk : code == kSerialInterrupted ? stHalted : stIoErr;
}

// In binary mode one round is enough. In text mode the conversion may keep fewer bytes than came,
// and another round asks for the rest: with length 10, ten bytes of which eight are kept lead to a
// request for two more.
int32_t serialRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t length, int32_t* count, EntryData) {
  SerialSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  *count = 0;
  while (*count < length) {
    const int32_t want = length - *count;
    int32_t got = 0;
    const int32_t code = serialReadBytes(s->handle, buffer + *count, want, s->timeoutMs, &got, {&breakKeys, ctx});
    if (code == kSerialInterrupted) return stHalted;
    if (code == kSerialIo) return stIoErr;
    // This round brought nothing, but bytes kept from an earlier round still make the read a
    // success.
    if (code == kSerialTimeout) return *count > 0 ? stOk : stTimeout;
    *count += s->textMode ? convertTextRead(buffer + *count, got, &s->lastWasCR) : got;
    // A short read ended on the time-out: the bytes that came are the answer.
    if (got < want) break;
  }
  return stOk;
}

int32_t serialClose(EngineContext* ctx, int32_t fd, EntryData) {
  if (fd == -1) {
    // closeAllSerialPorts ignores its context, so without this test one context could close
    // another's ports.
    if (gSerial.owner == ctx) closeAllSerialPorts(ctx);
    return stBadFileID;  // the other classes close theirs too
  }
  SerialSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  closeSlot(s);
  return stOk;
}

int32_t serialIoControl(EngineContext* ctx, int32_t fd, int32_t code, int32_t* value, EntryData) {
  SerialSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  switch (code) {
    case iocEndOfFile: *value = 0; return stOk;
    case iocSeekBegin:
    case iocSeekCurrent:
    case iocSeekEnd: return stIoErr;
    case iocTell: *value = 0; return stIoErr;
    case iocFlush: return serialDrainOutput(s->handle) == kSerialOk ? stOk : stIoErr;
    default: return stIllegal;
  }
}

bool setSerialPortPath(int32_t index, const char* path) {
  if (index < 0 || index >= kSerialPortNames) return false;
  if (!path) {
    gPortPaths[index][0] = 0;
    return true;
  }
  // At most 255 characters, so that the copies here and in portPath have room for the terminator.
  if (std::strlen(path) >= size_t(kPathCapacity)) return false;
  std::strcpy(gPortPaths[index], path);
  return true;
}

// Forgets the handles without closing them, so no port may be open at this point; base and owner
// stay.
void resetSerialTable(EngineContext*) {
  for (SerialSlot& s : gSerial.slots) {
    s = SerialSlot{};
    s.handle = -1;
  }
}

// Closes the ports whoever owns them. base and owner stay, so the ids remain reserved for the next
// open by that owner.
void closeAllSerialPorts(EngineContext*) {
  for (SerialSlot& s : gSerial.slots) {
    if (s.inUse) closeSlot(&s);
  }
}

const BuiltinEntry* serialRows() {
  // opendevice and devicename share functions with the serialdev names, but devicename requires
  // its argument and so never answers the whole list.
  static const BuiltinEntry rows[] = {
      makeBuiltinEntry("@serial", BuiltinFn{}, 0, 0, 0, 0, 0),
      row("serialdevopen", &serialdevopenBuiltin, 1, 2, 0, 1),
      row("serialdevset", &serialdevsetBuiltin, 0, kAnyCount, 0, 1),
      row("serialdevname", &serialdevnameBuiltin, 0, 1, 0, 1),
      hook("+read", entryFn(&serialRead), 0),
      hook("+write", entryFn(&serialWrite), leLF),
      hook("+fclose", entryFn(&serialClose), 0),
      hook("+iocontrol", entryFn(&serialIoControl), 0),
      row("opendevice", &serialdevopenBuiltin, 1, 2, 0, 1),
      row("flushdevice", &flushdeviceBuiltin, 1, 1, 0, 0),
      row("closedevice", &closedeviceBuiltin, 1, 1, 0, 0),
      row("devicename", &serialdevnameBuiltin, 1, 1, 0, 1),
      BuiltinEntry{},
  };
  return rows;
}
