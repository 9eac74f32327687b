/*
 * Keeps one library path for the whole process, finds source files along it, and provides the
 * built-ins that show or set the path, run text in a restricted frame and mark a function as
 * trusted. File lookups end in searchLibraryPath, which takes a copy of the path, builds a full
 * name for each entry and hands it to a reader until one succeeds. The hook, the ".m" search and
 * the extension search differ only in the reader, the extension and the outputs they pass to it.
 * The path and the separator are plain static state, so a change made through one engine shows in
 * the next search of another.
 */
#include "compiler/sandbox.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compiler/entry.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"

namespace {

// The path and the separator belong to the program, not to an engine.
char gLibraryPath[kLibraryPathCapacity] = {};
char gSeparator = '/';

// The bound leaves out the last byte, so the result lies between 0 and 1023 and an index one past
// it is still inside the buffer.
int32_t pathLength() { return int32_t(strnlen(gLibraryPath, kLibraryPathCapacity - 1)); }

// Calls visit(entry, length) for each entry of the path, in order, until it
// answers true; true when one did.
template <typename Visit>
bool forEachPathEntry(const char* path, int32_t n, Visit&& visit) {
  int32_t i = 0;
  // For "a;;b" the visits are "a", the empty entry and "b". For "a;" the index reaches n after the
  // first visit and the loop ends. An empty path visits nothing, so not even the bare file name is
  // tried, while ";" gives one empty entry and does try it.
  while (i < n) {
    int32_t j = i;
    while (j < n && path[j] != ';') ++j;
    if (visit(path + i, j - i)) return true;
    i = j + 1;
  }
  return false;
}

// entry [separator] name extension into full; false when it holds more than
// kMaxFullPath characters (nothing is cut).
bool composeFullPath(const char* entry, int32_t entryLength, const char* name, const char* extension, char* full) {
  const int64_t nameLength = int64_t(std::strlen(name));
  const int64_t extensionLength = extension ? int64_t(std::strlen(extension)) : 0;
  // The length test comes first because an empty entry has no last character to look at.
  const bool separator = entryLength > 0 && entry[entryLength - 1] != gSeparator;
  const int64_t total = entryLength + (separator ? 1 : 0) + nameLength + extensionLength;
  // A total of exactly 254 still passes: with the NUL it fills the 255 bytes of a kFullPathBuffer
  // array.
  if (total > kMaxFullPath) return false;
  char* out = full;
  std::memcpy(out, entry, size_t(entryLength));
  out += entryLength;
  if (separator) *out++ = gSeparator;
  std::memcpy(out, name, size_t(nameLength));
  out += nameLength;
  if (extensionLength > 0) std::memcpy(out, extension, size_t(extensionLength));
  out += extensionLength;
  *out = 0;
  return true;
}

bool endsWith(const char* text, size_t n, const char* suffix) {
  const size_t m = std::strlen(suffix);
  // The comparison of lengths must come first, since n - m is unsigned and would wrap for a text
  // shorter than the suffix.
  return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

// Opens a regular file for reading; null for anything else.
std::FILE* openRegularFile(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  struct stat info;
  // On POSIX systems fopen can succeed on a directory, so the type is checked as well. The check
  // uses the open file, not the path, so the file tested is the one that is read.
  if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

// The reader given as a hook's data word. A row whose data word is 0 gets
// the context's default hook data instead, which is no reader: the engine's
// own reader serves then.
SourceFileReader readerOf(EngineContext* ctx, EntryData data) {
  if (data == 0 || (ctx && data == EntryData(ctx->defaultHookData))) return &readSourceFileFromDisk;
  return reinterpret_cast<SourceFileReader>(data);
}

// The path as a char array, its bytes decoded as the host's encoding.
int32_t pushPathText(EngineContext* ctx, const char* bytes, int32_t n) {
  int32_t characters = n;
  char* buffer = nullptr;
  int32_t st = reserveCodecBuffer(ctx, &characters, &buffer);
  if (st != stOk) return st;
  if (n > 0) std::memcpy(buffer, bytes, size_t(n));
  return decodeCodecValue(ctx, n);
}

}  // namespace

// ---------------------------------------------------------------------------
// The path

void setPathSeparator(char separator) { gSeparator = separator; }
char pathSeparator() { return gSeparator; }

// A negative length means text is NUL-terminated; a given length is cut to 1023. Since pathLength
// stops at the first NUL, a NUL inside the text ends the path there. memmove allows text to point
// into the path buffer itself.
void setLibraryPath(const char* text, int32_t length) {
  if (!text) {
    gLibraryPath[0] = 0;
    return;
  }
  size_t n = length < 0 ? strnlen(text, kLibraryPathCapacity - 1) : size_t(length);
  n = std::min<size_t>(n, kLibraryPathCapacity - 1);
  std::memmove(gLibraryPath, text, n);
  gLibraryPath[n] = 0;
}

// The caller must use the returned count, as no NUL is written. A smaller buffer gets the start of
// the path, with no sign that it was cut.
int32_t getLibraryPath(char* buffer, int32_t capacity) {
  if (!buffer || capacity <= 0) return 0;
  const int32_t n = std::min({pathLength(), capacity, kLibraryPathCapacity});
  std::memcpy(buffer, gLibraryPath, size_t(n));
  return n;
}

// The ';' is written even to an empty path: appending "lib" to "" gives ";lib" and returns 5, and
// the empty first entry makes searches try the bare name first. A null text adds just the ';'.
// When the path already has 1023 characters nothing is added and the result is 1024.
int32_t appendLibraryPath(const char* text, int32_t length) {
  int32_t n = pathLength();
  if (n < kLibraryPathCapacity - 1) gLibraryPath[n++] = ';';
  if (text) {
    const int32_t m = length < 0 ? int32_t(strnlen(text, kLibraryPathCapacity)) : length;
    for (int32_t i = 0; i < m && n < kLibraryPathCapacity - 1; ++i) gLibraryPath[n++] = text[i];
  }
  gLibraryPath[n] = 0;
  return n + 1;
}

// The order of the entries decides which file wins. Every status other than stOk moves on to the
// next entry, so a reader's own error code is not passed on and the caller sees stFileNotFound.
int32_t searchLibraryPath(const char* name, const char* extension, char* fullPathOut, SourceFileReader reader,
                          char* destination, int32_t capacity, int32_t* length) {
  if (!name || !reader) return stFileNotFound;
  // The walk uses a local copy, so a reader that changes the library path does not disturb the
  // search in progress.
  char path[kLibraryPathCapacity];
  const int32_t n = getLibraryPath(path, kLibraryPathCapacity);
  const bool found = forEachPathEntry(path, n, [&](const char* entry, int32_t entryLength) {
    char full[kFullPathBuffer];
    if (!composeFullPath(entry, entryLength, name, extension, full)) return false;  // too long: not this file
    if (fullPathOut) std::memcpy(fullPathOut, full, std::strlen(full) + 1);
    int32_t got = 0;
    // With a destination the count goes to a local first and reaches *length just on success, so a
    // failed try leaves no stray value there. Without one, length goes straight to the reader,
    // whose contract leaves it untouched.
    if (reader(full, destination, capacity, destination ? &got : length) != stOk) return false;
    if (destination && length) *length = got;
    return true;
  });
  return found ? stOk : stFileNotFound;
}

int32_t readLibraryHook(EngineContext* ctx, const char* name, const char* extension, char* destination,
                        int32_t capacity, int32_t* length, int32_t* firstLine, EntryData reader) {
  // Both outputs are set before the search, so they hold 0 and 1 even when no entry has the file.
  if (length) *length = 0;
  if (firstLine) *firstLine = 1;
  return searchLibraryPath(name, extension, nullptr, readerOf(ctx, reader), destination, capacity, length);
}

int32_t searchFunctionFile(EngineContext* ctx, const char* name, char* destination, int32_t capacity,
                           int32_t* length, int32_t* found, SourceFileReader reader) {
  (void)ctx;
  const int32_t st = searchLibraryPath(name, ".m", nullptr, reader ? reader : &readSourceFileFromDisk, destination,
                                       capacity, length);
  // *found is written on success alone; a caller that tests it must clear it beforehand.
  if (st != stOk) {
    if (length) *length = 0;
  } else if (found) {
    *found = 1;
  }
  return st;
}

const char* searchWithExtensions(EngineContext* ctx, const char* name, const char* extensionList,
                                 SourceFileReader reader) {
  (void)ctx;
  // The returned pointer refers to this buffer, so its text lasts until the next call, and failed
  // tries write here too.
  static char found[kFullPathBuffer];
  if (!reader) reader = &readSourceFileFromDisk;
  // The null destination turns each search into a test for existence; no file content is read.
  if (searchLibraryPath(name, nullptr, found, reader, nullptr, 0, nullptr) == stOk) return found;
  if (!extensionList) return nullptr;
  const char* p = extensionList;
  // Each round takes one '.' and the characters up to the next '.' or the NUL: ".orl.m" gives
  // ".orl", then ".m". A list that does not begin with '.' gives no extension at all.
  while (*p == '.') {
    const char* q = p + 1;
    while (*q != 0 && *q != '.') ++q;
    char extension[16];
    const size_t m = size_t(q - p);
    // m counts the dot, so 15 characters and the NUL just fit. A longer extension is skipped, not
    // cut.
    if (m < sizeof extension) {
      std::memcpy(extension, p, m);
      extension[m] = 0;
      if (searchLibraryPath(name, extension, found, reader, nullptr, 0, nullptr) == stOk) return found;
    }
    p = q;
  }
  return nullptr;
}

int32_t readSourceFileFromDisk(const char* fullPath, char* destination, int32_t capacity, int32_t* length) {
  if (!fullPath) return stFileNotFound;
  std::FILE* f = openRegularFile(fullPath);
  const size_t n = std::strlen(fullPath);
  // The minimum of 5 asks for at least one character before the suffix: "a.orl" is retried as
  // "a.orl.txt", but ".orl" alone is not.
  if (!f && n >= 5 && endsWith(fullPath, n, ".orl")) {
    char retry[kFullPathBuffer + 8];
    if (n + 4 < sizeof retry) {
      std::memcpy(retry, fullPath, n);
      std::memcpy(retry + n, ".txt", 5);
      f = openRegularFile(retry);
    }
  }
  if (!f) return stFileNotFound;
  if (destination) {
    // A file longer than capacity yields its first capacity bytes and still stOk, so a length
    // equal to capacity does not prove that the whole file was read.
    const size_t got = capacity > 0 ? std::fread(destination, 1, size_t(capacity), f) : 0;
    if (length) *length = int32_t(got);
  }
  std::fclose(f);
  return stOk;
}

// ---------------------------------------------------------------------------
// path

int32_t pathBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin < 0) return stIllegal;
  if (nargin > 2) return stTooManyArgin;
  char path[kLibraryPathCapacity];
  if (nargin == 0) {
    const int32_t n = getLibraryPath(path, kLibraryPathCapacity);
    if (nargout >= 1) return pushPathText(ctx, path, n);
    int32_t st = stOk;
    // The visitor answers true on a stream error, which ends the walk and leaves the error in st.
    // An empty entry prints as a blank line.
    forEachPathEntry(path, n, [&](const char* entry, int32_t entryLength) {
      if (entryLength > 0) st = streamWrite(ctx, 1, entry, entryLength);
      if (st == stOk) st = streamNewline(ctx, 1);
      return st != stOk;
    });
    if (st != stOk) return st;
    return nargout < 0 ? pushVoid(ctx) : stOk;
  }

  // The new path: the first text (at most 1022 characters) and ';', then the
  // second within the room left and ';'. The texts are taken in the host's
  // encoding, as file names are.
  for (int32_t depth = 0; depth < nargin; ++depth) {
    const int32_t st = encodeText(ctx, depth, 0);
    if (st != stOk) return st;
  }
  int32_t n = 0;
  // The first argument lies deepest, so counting down takes the texts in the order they were
  // written. "a" and "b" give "a;b;", and "" and "b" give ";b;".
  for (int32_t depth = nargin - 1; depth >= 0; --depth) {
    int32_t count = 0, size = 0;
    uint8_t isUnsigned = 0;
    void* bytes = nullptr;
    const int32_t st = getIntegerArray(ctx, depth, nullptr, nullptr, &count, &size, &isUnsigned, &bytes);
    if (st != stOk) return st;
    // The 2 keeps a place for the closing ';' and the NUL. After "lib;" n is 4, so the second text
    // may have 1018 characters: 4 + 1018 + 1 makes 1023.
    if (count > kLibraryPathCapacity - 2 - n) return stObjTooLarge;
    if (count > 0) std::memcpy(path + n, bytes, size_t(count));
    n += count;
    // The first text always ends with ';' (an empty one becomes ";").
    if ((count > 0 || depth == nargin - 1) && (n == 0 || path[n - 1] != ';')) path[n++] = ';';
  }
  // The library path changes only here, after both texts were accepted; an error above leaves the
  // old path in force.
  setLibraryPath(path, n);
  dropValues(ctx, 0, nargin);
  if (nargout >= 1) return pushPathText(ctx, path, n);
  return nargout < 0 ? pushVoid(ctx) : stOk;
}

// ---------------------------------------------------------------------------
// sandbox

int32_t sandboxBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin < 1) return nargin < 0 ? stIllegal : stTooFewArgin;
  if (nargin > 2) return stTooManyArgin;
  int32_t st = stOk;
  if (nargout < 0) {
    // The call's result: void, under the arguments.
    if ((st = pushVoid(ctx)) != stOk) return st;
    // The void was pushed on top; rolling it below the arguments keeps the source at depth nargin
    // - 1 for the steps that follow.
    rollValues(ctx, nargin + 1, nargin);
  }
  const int32_t sourceDepth = nargin - 1;
  if (!isCharArray(ctx, sourceDepth)) return stWrongType;
  if ((st = encodeText(ctx, sourceDepth, 0)) != stOk) return st;
  int32_t count = 0, size = 0;
  uint8_t isUnsigned = 0;
  void* bytes = nullptr;
  if ((st = getIntegerArray(ctx, sourceDepth, nullptr, nullptr, &count, &size, &isUnsigned, &bytes)) != stOk)
    return st;

  // The text goes to the far end of the DataStack, out of the way of the
  // compile, which takes its space from the top.
  const int32_t units = (count + 7) / 8;
  // The byte count is rounded up to 8-byte units, so 17 bytes take 3. The room is checked before
  // the copy is written into the free space.
  if (!dataRoom(ctx, units, srMayFill)) return stDataOverflow;
  char* copy = reinterpret_cast<char*>(ctx->dataBase + ctx->dataCapacity - units);
  if (count > 0) std::memmove(copy, bytes, size_t(count));
  // The source value may go only now that its bytes are copied. A second argument, if given, is
  // then the top value for evaluateText.
  dropValues(ctx, nargin - 1, 1);
  // Lowering the capacity hides the copy from everything that takes DataStack space during the
  // compile. It is raised again before st is tested, so a failed compile gives the space back too.
  ctx->dataCapacity -= units;
  st = evaluateText(ctx, copy, count, 0, nargin == 2, nargout == 1, currentLibrary(ctx), true, true, true, true,
                    true);
  ctx->dataCapacity += units;
  if (st != stOk) return st;
  // On success the current frame is the new one, which has not run yet. Restricting before
  // evaluateText, or after its failure, would hit the caller's frame instead.
  restrictCurrentFrame(ctx);
  return stOk;
}

// Turns the argument into a name and a library, finds the function's index and sets a flag in its
// code block. The mark belongs to the function's code, not to the reference or text passed in.
int32_t sandboxtrustBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargout;
  if (nargin < 1) return nargin < 0 ? stIllegal : stTooFewArgin;
  if (nargin > 1) return stTooManyArgin;
  // Sandboxed code may not trust anything: it would lift its own restriction.
  if (currentFrameSandboxed(ctx)) return stSecViolation;

  char name[2 * kMaxNameLength + 3];
  int32_t length = 0;
  int32_t library = currentLibrary(ctx);
  ValueHeader* h = nullptr;
  uint64_t* data = nullptr;
  locateValue(ctx, 0, &h, &data);
  if (h->flags == vfTyped && h->w2 == bkFunctionRef) {
    // int16 name length, int16 library, the name's bytes, a NUL.
    int16_t words[2];
    std::memcpy(words, data, sizeof words);
    // h->w1 counts 8-byte units and the name starts at byte 4, so a block of 2 units can hold a
    // name of at most 12 bytes. A stored length beyond that is refused before the name is copied.
    if (words[0] < 0 || 4 + int64_t(words[0]) > 8 * int64_t(h->w1)) return stBadArg;
    length = std::min<int32_t>(words[0], int32_t(sizeof name) - 1);
    std::memcpy(name, reinterpret_cast<const char*>(data) + 4, size_t(length));
    // A reference carries its own library, which replaces the caller's for the lookup.
    library = words[1];
  } else if (isCharArray(ctx, 0)) {
    int32_t st = getText(ctx, 0, name, int32_t(sizeof name) - 1, &length);
    // A text too long for the name buffer is reported as an undefined function, not as an
    // oversized object.
    if (st == stObjTooLarge) return raiseError(ctx, stUndefFun, -1, 0, -1, "");
    if (st != stOk) return st;
  } else {
    return stWrongTypeArg;
  }
  name[length] = 0;
  const int32_t index = findQualifiedFunction(ctx, name, length, library);
  if (index == kMalformedFunctionName) return stBadArg;
  if (index < 0) return raiseError(ctx, stUndefFun, -1, 0, -1, name);
  // The argument can go because its name was copied above; the error returns before this leave it
  // on the stack.
  dropValues(ctx, 0, 1);

  // The flag lives in the code block's header, so a function without code must be compiled first.
  // The block is then looked up again, since it did not exist before.
  if (!functionCodeBlock(ctx, index)) {
    int32_t st = compileFunction(ctx, index, nullptr, 0, false, 1, false);
    if (st != stOk) return st;
  }
  auto* header = const_cast<CodeBlockHeader*>(functionCodeBlock(ctx, index));
  if (!header) return stIllegal;
  header->flags = int16_t(header->flags | cbTrusted);
  return stOk;
}
