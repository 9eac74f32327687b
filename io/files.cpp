/*
 * Serves files to the stream layer as descriptors backed by C library streams. Opening a file
 * reserves a descriptor block when the context has none, checks the name against the policy and
 * puts the stream in the first free slot; the hooks later find that slot again by subtracting the
 * block's base from the descriptor. They all share one global table, which belongs to one context
 * at a time. The policy levels are global too and are consulted only at opening, so a change does
 * not affect files already open.
 */
#include "io/files.h"

#include <cstdio>
#include <cstring>

#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"

namespace {

// While inUse is set the slot owns its stream, and closeSlot is what ends that ownership. An
// all-zero slot is a free one.
struct FileSlot {
  int32_t inUse;
  FILE* stream;
  int32_t textMode;
  int32_t lastWasCR;  // text reads: the last byte delivered was a CR
};

struct FileTable {
  FileSlot slots[kFileSlots];
  const EngineContext* owner;  // the context whose descriptors the block is
  int32_t base;                // the block's first descriptor; -1 before the first fopen
};

FileTable gFiles = {{}, nullptr, -1};

// savedRead holds the read level between the two calls of relaxReadPolicy.
struct FilePolicyLevels {
  int32_t read, write, savedRead;
};
FilePolicyLevels gPolicy = {0, 0, 0};

// The slot of an open file's descriptor, or null (the hook then answers 201).
FileSlot* slotOf(const EngineContext* ctx, int32_t fd) {
  // Without the owner test, a descriptor of another context with the same number could reach these
  // files.
  if (gFiles.base < 0 || gFiles.owner != ctx) return nullptr;
  // The lower bound is tested first, so the difference is never negative and cannot overflow,
  // however large fd is.
  if (fd < gFiles.base || fd - gFiles.base >= kFileSlots) return nullptr;
  FileSlot* s = &gFiles.slots[fd - gFiles.base];
  return s->inUse ? s : nullptr;
}

void closeSlot(FileSlot* s) {
  if (s->stream) std::fclose(s->stream);
  *s = FileSlot{};
}

// The name as the codec encodes it (UTF-8), NUL-terminated; 42 for a value
// that is not a char array, 53 for a name longer than the buffer.
int32_t encodeName(EngineContext* ctx, int32_t depth, char* buffer, int32_t capacity) {
  if (!isCharArray(ctx, depth)) return stWrongType;
  int32_t ndims = 0, count = 0, size = 0;
  const int32_t* dims = nullptr;
  uint8_t isUnsigned = 0;
  void* data = nullptr;
  if (int32_t st = getIntegerArray(ctx, depth, &ndims, &dims, &count, &size, &isUnsigned, &data); st != stOk)
    return st;
  const uint16_t* chars = static_cast<const uint16_t*>(data);
  int32_t position = 0;
  // The encoder advances i itself, as one character may take more than one unit. Passing capacity
  // - 1 keeps a byte free for the closing NUL.
  for (int32_t i = 0; i < count;) {
    if (!encodeCodecCharacter(ctx, chars, count, &i, reinterpret_cast<uint8_t*>(buffer), &position, capacity - 1))
      return stObjTooLarge;
  }
  buffer[position] = 0;
  return stOk;
}

// The mode's first two characters as 8-bit text; "" when absent or empty.
int32_t readMode(EngineContext* ctx, int32_t depth, char mode[3]) {
  mode[0] = mode[1] = mode[2] = 0;
  if (!isCharArray(ctx, depth)) return stWrongType;
  char* text = nullptr;
  int32_t length = 0;
  if (int32_t st = toCString(ctx, depth, &text, &length); st != stOk) return st;
  for (int32_t i = 0; i < length && i < 2; ++i) mode[i] = text[i];
  return stOk;
}

// Finds two adjacent dots anywhere, so a name like a..b matches as well as a parent directory
// step.
bool hasDotDot(const char* name) { return std::strstr(name, "..") != nullptr; }

// Every line end (CR, LF, or a pair of the two different ones) as one LF;
// 202 at the first short write.
int32_t writeText(FILE* f, const char* bytes, int32_t length) {
  int32_t i = 0;
  while (i < length) {
    int32_t run = i;
    while (run < length && bytes[run] != '\r' && bytes[run] != '\n') ++run;
    // Ordinary bytes go out in whole runs; the run is empty when line ends follow each other.
    if (run > i && std::fwrite(bytes + i, 1, size_t(run - i), f) != size_t(run - i)) return stIoErr;
    if (run == length) break;
    if (std::fputc('\n', f) == EOF) return stIoErr;
    const char first = bytes[run];
    i = run + 1;
    // A second line-end byte is swallowed only if it differs from the first: CR LF CR LF gives two
    // LFs, and so does LF LF.
    if (i < length && (bytes[i] == '\r' || bytes[i] == '\n') && bytes[i] != first) ++i;
  }
  return stOk;
}

int32_t readText(FileSlot* s, char* buffer, int32_t length, int32_t* count) {
  int32_t kept = 0;
  // Keeps reading until the buffer is full or nothing more comes, because dropped LFs free room.
  // With length 1 and a CR just delivered, a following LF is discarded and the loop reads again
  // instead of returning an empty result.
  while (kept < length) {
    const int32_t start = kept;
    const int32_t got = int32_t(std::fread(buffer + start, 1, size_t(length - start), s->stream));
    if (got == 0) break;
    // Converted in place: the kept bytes never run ahead of the read ones.
    for (int32_t k = start; k < start + got; ++k) {
      const char b = buffer[k];
      // The CR was already delivered as LF, so its own LF is dropped. The flag lives in the slot
      // so that this also works when the pair is split between two calls.
      if (b == '\n' && s->lastWasCR) {
        s->lastWasCR = 0;
        continue;
      }
      s->lastWasCR = b == '\r';
      buffer[kept++] = b == '\r' ? '\n' : b;
    }
  }
  *count = kept;
  // Bytes already converted are delivered first; the end or an error is reported by a call that
  // gets none.
  if (kept > 0) return stOk;
  return std::feof(s->stream) ? stEof : stIoErr;
}

BuiltinEntry hook(const char* name, BuiltinFn fn, uint8_t flag) {
  return makeBuiltinEntry(name, fn, 0, flag, 0, 0, 0);
}

}  // namespace

int32_t checkFilePolicy(int32_t level, const char* name, bool pipeMark) {
  // Level 0, like any number outside 1 to 4, takes the default and allows the name.
  switch (level) {
    case 1: return pipeMark ? stIoErr : stOk;
    case 2: return (name[0] == '/' || hasDotDot(name)) ? stIoErr : stOk;
    case 3: return (std::strchr(name, '/') || hasDotDot(name)) ? stIoErr : stOk;
    case 4: return stIoErr;
    default: return stOk;
  }
}

void setFilePolicy(int32_t readLevel, int32_t writeLevel) {
  gPolicy.read = readLevel;
  gPolicy.write = writeLevel;
}

// There is a single saved level, so each enter needs its leave before the next enter. A read level
// of 3 becomes 1 and then 3 again; 0 stays 0 throughout.
void relaxReadPolicy(bool enter) {
  if (enter) {
    gPolicy.savedRead = gPolicy.read;
    if (gPolicy.read > 1) gPolicy.read = 1;
  } else {
    gPolicy.read = gPolicy.savedRead;
  }
}

int32_t fopenBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  if (nargin < 1 || nargin > 2) return stIllegal;
  if (gFiles.base < 0 || gFiles.owner != ctx) {
    // A new engine: the files of an earlier one are closed.
    closeAllFiles(ctx);
    // The base and owner are stored only after the reservation succeeds, so after a failure the
    // next fopen tries again.
    const int32_t base = allocFileIds(ctx, kFileIdBlock);
    if (base < 0) return stTooManyOpenFiles;
    gFiles.base = base;
    gFiles.owner = ctx;
  }
  char name[4096];
  // The last argument lies at depth 0, so the name is at nargin - 1: depth 1 with a mode, depth 0
  // without. Both are copied to local buffers before the values are dropped.
  if (int32_t st = encodeName(ctx, nargin - 1, name, int32_t(sizeof name)); st != stOk) return st;
  char mode[3] = {};
  if (nargin == 2) {
    if (int32_t st = readMode(ctx, 0, mode); st != stOk) return st;
  }
  dropValues(ctx, 0, nargin);

  // A pipe mark at the front, else at the end, only matters to the policy.
  char* plain = name;
  bool pipeMark = false;
  const size_t length = std::strlen(name);
  // The mark is removed and the rest is opened as an ordinary file; no command is run. Only one
  // mark goes: a name with one at each end keeps the last.
  if (name[0] == '|') {
    plain = name + 1;
    pipeMark = true;
  } else if (length > 0 && name[length - 1] == '|') {
    name[length - 1] = 0;
    pipeMark = true;
  }
  const char direction = mode[0] ? mode[0] : 'r';
  // Anything but r, including a, is judged by the write level.
  const int32_t level = direction == 'r' ? gPolicy.read : gPolicy.write;
  if (int32_t st = checkFilePolicy(level, plain, pipeMark); st != stOk) return st;

  FileSlot* slot = nullptr;
  for (FileSlot& s : gFiles.slots) {
    if (!s.inUse) {
      slot = &s;
      break;
    }
  }
  if (!slot) return stTooManyOpenFiles;
  const char* cmode = direction == 'r' ? "rbe" : direction == 'a' ? "abe" : "wbe";
  FILE* f = std::fopen(plain, cmode);
  // A file that cannot be opened is a result for the program, not an error status. The slot is
  // filled only after success, so it stays free here.
  if (!f) return pushRealScalar(ctx, -1);
  *slot = FileSlot{1, f, mode[1] == 't' ? 1 : 0, 0};
  return pushRealScalar(ctx, double(gFiles.base + int32_t(slot - gFiles.slots)));
}

int32_t fileWrite(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length, EntryData) {
  FileSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  // The descriptor is checked before the length, so even an empty write to a foreign descriptor
  // answers stBadFileID.
  if (length <= 0) return stOk;
  if (s->textMode) return writeText(s->stream, bytes, length);
  return std::fwrite(bytes, 1, size_t(length), s->stream) == size_t(length) ? stOk : stIoErr;
}

int32_t fileRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t length, int32_t* count, EntryData) {
  FileSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  *count = 0;
  if (length <= 0) return stOk;
  if (s->textMode) return readText(s, buffer, length, count);
  const size_t got = std::fread(buffer, 1, size_t(length), s->stream);
  *count = int32_t(got);
  // A short read counts as success; end of file is reported only when no byte came.
  if (got > 0) return stOk;
  return std::feof(s->stream) ? stEof : stIoErr;
}

int32_t fileClose(EngineContext* ctx, int32_t fd, EntryData) {
  // Descriptor -1 means all files and is handled before the lookup, which would reject it.
  if (fd == -1) {
    closeAllFiles(ctx);
    return stOk;
  }
  FileSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  closeSlot(s);
  return stOk;
}

// value carries data both ways: the offset going in for a seek, the answer coming out for end of
// file and tell. Flush leaves it alone.
int32_t fileIoControl(EngineContext* ctx, int32_t fd, int32_t code, int32_t* value, EntryData) {
  FileSlot* s = slotOf(ctx, fd);
  if (!s) return stBadFileID;
  FILE* f = s->stream;
  switch (code) {
    // feof turns true only after a read has run into the end, not when the position merely reaches
    // it.
    case iocEndOfFile: *value = std::feof(f) ? 1 : 0; return stOk;
    case iocSeekBegin:
    case iocSeekCurrent:
    case iocSeekEnd: {
      const int whence = code == iocSeekBegin ? SEEK_SET : code == iocSeekCurrent ? SEEK_CUR : SEEK_END;
      if (fseeko(f, off_t(*value), whence) != 0) return stIoErr;
      // The next byte read no longer follows the earlier CR, so an LF at the new position must be
      // kept.
      s->lastWasCR = 0;
      return stOk;
    }
    case iocTell: {
      const off_t at = ftello(f);
      if (at < 0 || at > off_t(INT32_MAX)) return stIoErr;
      *value = int32_t(at);
      return stOk;
    }
    case iocFlush: return std::fflush(f) == 0 ? stOk : stIoErr;
    default: return stIllegal;
  }
}

void resetFileTable(EngineContext*) {
  for (FileSlot& s : gFiles.slots) s = FileSlot{};
}

// The base and owner stay as they are, so the same context goes on using its block at the next
// fopen.
void closeAllFiles(EngineContext*) {
  for (FileSlot& s : gFiles.slots) {
    if (s.inUse) closeSlot(&s);
  }
}

const BuiltinEntry* fileRows() {
  static const BuiltinEntry rows[] = {
      makeBuiltinEntry("fopen", entryFn(&fopenBuiltin), 0, 1, 2, 0, 1),
      hook("+read", entryFn(&fileRead), 0),
      hook("+write", entryFn(&fileWrite), leLF),
      hook("+fclose", entryFn(&fileClose), 0),
      hook("+iocontrol", entryFn(&fileIoControl), 0),
      BuiltinEntry{},
  };
  return rows;
}
