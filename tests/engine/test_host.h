// Test stand-ins for the host application and for a byte-at-a-time device,
// registered as built-in tables of hook rows.
//
//   EngineBlock e(1 << 20);
//   TestHost host(e.ctx);            // registers its table at the back
//   streamWrite(e.ctx, 1, "hi", -1);
//   EXPECT_EQ(host.text(1), "hi");
//
// TestHost serves descriptors 0 to 2 as the host application does: "+write"
// (line end CR LF unless another is given; OrvPad's on Linux is LF)
// captures descriptors 1 and 2, "+read" (whole-buffer reads)
// serves descriptor 0 from queued lines and answers 223 while none is
// queued, "+iocbuffering" counts nested begin/end requests, and
// "+errmsgtable" points at the engine's error table.
//
// ByteDevice reserves a block of descriptors with allocFileIds and serves it
// like the file class: "+read" with stream flag 0 (line-mode reads fetch one
// byte per call), "+write" (line end LF), "+fclose" and "+iocontrol". Each
// descriptor has input bytes of which only `ready` can be read before the
// device has "no byte yet" (0 with count 0, which line reads turn into 222);
// once the input is used up the device answers 205 when `atEnd` is set.
//
// Objects register themselves with their own address as the rows' data word:
// they must outlive the engine's use and never move (copying is deleted).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "compiler/entry.h"
#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/errortable.h"
#include "engine/frames.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/vm.h"

// A hook row: name, function word, data word, stream flag (the first limit byte).
inline BuiltinEntry testHookRow(const char* name, BuiltinFn fn, EntryData data, uint8_t streamFlag = 0) {
  BuiltinEntry e{};
  e.fn = fn;
  e.data = data;
  e.classWord = 0;
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.minIn = streamFlag;
  e.maxIn = kAnyCount;
  e.minOut = 0;
  e.maxOut = 0;
  return e;
}

// One call that reached a "+write" row.
struct WriteRecord {
  int32_t fd;
  std::string bytes;
};

struct TestHost {
  EngineContext* ctx = nullptr;
  int32_t registerStatus = -1;

  std::string raw[3];               // bytes written to descriptors 1 and 2, as delivered
  std::vector<WriteRecord> writes;  // every delivery, in order
  std::deque<std::string> lines;    // input lines for descriptor 0
  int32_t readCalls = 0;
  int32_t bufferingDepth = 0;             // nested begin requests still open
  int32_t refreshes = 0;                  // times the depth came back to zero
  std::vector<WriteRecord> bufferingLog;  // fd and "1"/"0" per request

  BuiltinEntry table[5];

  explicit TestHost(EngineContext* c, bool atFront = false, uint8_t lineEnd = leCRLF) : ctx(c) {
    const EntryData self = EntryData(reinterpret_cast<intptr_t>(this));
    table[0] = testHookRow("+errmsgtable", entryFn(&kEngineErrorTable[0]), 0);
    table[1] = testHookRow("+write", entryFn(&TestHost::writeHook), self, lineEnd);
    table[2] = testHookRow("+iocbuffering", entryFn(&TestHost::bufferingHook), self);
    table[3] = testHookRow("+read", entryFn(&TestHost::readHook), self, 1);
    table[4] = BuiltinEntry{};
    registerStatus = registerFunctionTable(ctx, table, atFront);
    EXPECT_EQ(registerStatus, 0);
  }
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // What reached descriptor 1 or 2, with CR LF line ends shown as LF.
  std::string text(int32_t fd) const {
    std::string s;
    for (size_t i = 0; i < raw[fd].size(); ++i) {
      if (raw[fd][i] == '\r' && i + 1 < raw[fd].size() && raw[fd][i + 1] == '\n') continue;
      s += raw[fd][i];
    }
    return s;
  }
  void clearOutput() {
    raw[1].clear();
    raw[2].clear();
    writes.clear();
  }
  void queueLine(const std::string& line) { lines.push_back(line); }

  // One typed line run as the host runs it, with fresh output: the command
  // line, then the machine for as long as it answers 220 (at most maxRounds
  // times). After an uncaught error (not a debugger stop) the frames are
  // unwound to unwindTarget: 0 the base workspace, -1 as the host, keeping a
  // stopped frame. Answers the last status.
  int32_t typeLine(const std::string& line, int32_t unwindTarget = 0, int32_t maxRounds = 100000) {
    clearOutput();
    int32_t st = executeCommandLine(ctx, line.data(), int32_t(line.size()), true);
    for (int32_t n = 0; st == stSuspended && n < maxRounds; ++n) st = runCode(ctx, 1);
    if (st != stOk && st != stDebugging) unwindFrames(ctx, unwindTarget);
    return st;
  }

  static TestHost* self(EntryData data) { return reinterpret_cast<TestHost*>(data); }

  static int32_t writeHook(EngineContext*, int32_t fd, const char* bytes, int32_t length, EntryData data) {
    if (fd != 1 && fd != 2) return stBadFileID;
    TestHost* h = self(data);
    std::string s(bytes, size_t(length));
    h->raw[fd] += s;
    h->writes.push_back({fd, s});
    return stOk;
  }
  static int32_t readHook(EngineContext*, int32_t fd, char* buffer, int32_t length, int32_t* count,
                          EntryData data) {
    if (fd != 0) return stBadFileID;
    TestHost* h = self(data);
    ++h->readCalls;
    if (h->lines.empty()) return stWaitInput;
    std::string line = h->lines.front();
    h->lines.pop_front();  // the rest of a line longer than the buffer is dropped, as by the host
    int32_t n = 0;
    for (; n < length && size_t(n) < line.size(); ++n) buffer[n] = line[size_t(n)] == '\r' ? '\n' : line[size_t(n)];
    *count = n;
    return stOk;
  }
  static int32_t bufferingHook(EngineContext*, int32_t fd, int32_t on, EntryData data) {
    if (fd != 1 && fd != 2) return stBadFileID;
    TestHost* h = self(data);
    h->bufferingLog.push_back({fd, on ? "1" : "0"});
    if (on) {
      ++h->bufferingDepth;
    } else if (h->bufferingDepth > 0 && --h->bufferingDepth == 0) {
      ++h->refreshes;
    }
    return stOk;
  }
};

struct ByteDevice {
  struct Stream {
    std::string input;     // bytes the device can deliver, from `position`
    int64_t ready = -1;    // bytes deliverable before "no byte yet"; -1 unlimited
    bool atEnd = true;     // 205 once the input is used up (else: no byte yet)
    int32_t position = 0;  // read position (seek and tell)
    std::string written;
    bool open = true;
    int32_t flushes = 0;
    int32_t prepares = 0;
  };

  EngineContext* ctx = nullptr;
  int32_t first = -1;  // first descriptor of the block
  int32_t count = 0;
  int32_t closeAllAnswer = 0;  // answer to "+fclose" with -1 (the file class: 0)
  std::vector<Stream> streams;
  std::vector<std::string> log;  // "read fd", "close fd", "ioctl fd code", ... in call order
  int32_t readCalls = 0;
  BuiltinEntry table[5];

  ByteDevice(EngineContext* c, int32_t descriptors, bool atFront = true) : ctx(c), count(descriptors) {
    first = allocFileIds(ctx, descriptors);
    streams.resize(size_t(descriptors));
    const EntryData self = EntryData(reinterpret_cast<intptr_t>(this));
    table[0] = testHookRow("+read", entryFn(&ByteDevice::readHook), self, 0);
    table[1] = testHookRow("+write", entryFn(&ByteDevice::writeHook), self, leLF);
    table[2] = testHookRow("+fclose", entryFn(&ByteDevice::closeHook), self);
    table[3] = testHookRow("+iocontrol", entryFn(&ByteDevice::ioControlHook), self);
    table[4] = BuiltinEntry{};
    EXPECT_EQ(registerFunctionTable(ctx, table, atFront), 0);
  }
  ByteDevice(const ByteDevice&) = delete;
  ByteDevice& operator=(const ByteDevice&) = delete;

  Stream& at(int32_t fd) { return streams[size_t(fd - first)]; }
  bool serves(int32_t fd) const { return fd >= first && fd < first + count; }

  static ByteDevice* self(EntryData data) { return reinterpret_cast<ByteDevice*>(data); }

  static int32_t readHook(EngineContext*, int32_t fd, char* buffer, int32_t length, int32_t* n, EntryData data) {
    ByteDevice* d = self(data);
    if (!d->serves(fd)) return stBadFileID;
    ++d->readCalls;
    d->log.push_back("read " + std::to_string(fd));
    Stream& s = d->at(fd);
    *n = 0;
    if (!s.open) return stIoErr;
    while (*n < length && size_t(s.position) < s.input.size() && s.ready != 0) {
      buffer[(*n)++] = s.input[size_t(s.position++)];
      if (s.ready > 0) --s.ready;
    }
    if (*n == 0 && size_t(s.position) >= s.input.size() && s.atEnd) return stEof;
    return stOk;
  }
  static int32_t writeHook(EngineContext*, int32_t fd, const char* bytes, int32_t length, EntryData data) {
    ByteDevice* d = self(data);
    if (!d->serves(fd)) return stBadFileID;
    d->at(fd).written.append(bytes, size_t(length));
    return stOk;
  }
  static int32_t closeHook(EngineContext*, int32_t fd, EntryData data) {
    ByteDevice* d = self(data);
    d->log.push_back("close " + std::to_string(fd));
    if (fd == -1) {
      for (Stream& s : d->streams) s.open = false;
      return d->closeAllAnswer;
    }
    if (!d->serves(fd)) return stBadFileID;
    d->at(fd).open = false;
    return stOk;
  }
  static int32_t ioControlHook(EngineContext*, int32_t fd, int32_t code, int32_t* value, EntryData data) {
    ByteDevice* d = self(data);
    if (!d->serves(fd)) return stBadFileID;
    d->log.push_back("ioctl " + std::to_string(fd) + " " + std::to_string(code));
    Stream& s = d->at(fd);
    const int64_t size = int64_t(s.input.size());
    int64_t to = 0;
    switch (code) {
      case iocEndOfFile: *value = s.position >= size ? 1 : 0; return stOk;
      case iocSeekBegin: to = *value; break;
      case iocSeekCurrent: to = int64_t(s.position) + *value; break;
      case iocSeekEnd: to = size + *value; break;
      case iocTell: *value = s.position; return stOk;
      case iocFlush: ++s.flushes; return stOk;
      case iocPrepareRead: ++s.prepares; return stOk;
      default: return stIllegal;
    }
    if (to < 0 || to > size) return stIoErr;
    s.position = int32_t(to);
    return stOk;
  }
};
