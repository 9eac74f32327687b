/*
 * Keeps typed lines in a caller's block of words, steps through them for the history keys and
 * carries them to and from a text file. New lines go behind the newest text; when slots or bytes
 * run out, the oldest entries are dropped and the rest slide down, so the texts stay contiguous.
 * Loading feeds each line that was read through the same adding step, so its limits and repeat
 * check apply there too. The block must be initialized before other calls, since every position is
 * computed from its first two words. Text pointers handed out point into the block and hold only
 * until its entries change.
 */
#include "host/history.h"

#include <cstdio>
#include <cstring>

namespace {

enum : int32_t { hwSize = 0, hwMaxEntries = 1, hwCount = 2, hwCursor = 3, hwOffsets = 4 };

inline int32_t maxEntries(const int32_t* b) { return b[hwMaxEntries]; }
// Four header words and 2 * M index words take 4 * (4 + 2M) = 8 * (M + 2) bytes. For n = 512, M is
// 16 and the texts occupy bytes 144 to 2047.
inline int32_t textAreaStart(const int32_t* b) { return (maxEntries(b) + 2) * 8; }
inline int32_t textAreaEnd(const int32_t* b) { return 4 * b[hwSize]; }
inline int32_t& entryOffset(int32_t* b, int32_t i) { return b[hwOffsets + i]; }
inline int32_t& entryLength(int32_t* b, int32_t i) { return b[hwOffsets + maxEntries(b) + i]; }
inline int32_t entryOffset(const int32_t* b, int32_t i) { return b[hwOffsets + i]; }
inline int32_t entryLength(const int32_t* b, int32_t i) { return b[hwOffsets + maxEntries(b) + i]; }
inline char* bytesOf(int32_t* b) { return reinterpret_cast<char*>(b); }
inline const char* bytesOf(const int32_t* b) { return reinterpret_cast<const char*>(b); }

// Removes the oldest entry; the texts of the others move down to the start
// of the text area.
void dropOldest(int32_t* b) {
  // With texts of 5, 3 and 4 bytes at 144, 149 and 152, the shift is 5: seven bytes move to 144
  // and the offsets become 144 and 147.
  const int32_t count = b[hwCount];
  if (count <= 0) return;
  if (count > 1) {
    const int32_t from = entryOffset(b, 1);
    const int32_t end = entryOffset(b, count - 1) + entryLength(b, count - 1);
    const int32_t shift = from - textAreaStart(b);
    std::memmove(bytesOf(b) + textAreaStart(b), bytesOf(b) + from, size_t(end - from));
    for (int32_t i = 1; i < count; ++i) {
      entryOffset(b, i - 1) = entryOffset(b, i) - shift;
      entryLength(b, i - 1) = entryLength(b, i);
    }
  }
  b[hwCount] = count - 1;
  // historyAdd sets the cursor to the count before calling, so both fall together and the cursor
  // can't go below 0.
  b[hwCursor] -= 1;
  if (b[hwCount] == 0) entryOffset(b, 0) = textAreaStart(b);
}

}  // namespace

void historyInit(int32_t* block, int32_t n) {
  if (n < 4) n = 4;
  block[hwSize] = n;
  block[hwMaxEntries] = n / 32;
  block[hwCount] = 0;
  block[hwCursor] = 0;
  // Below 32 words M is 0 and nothing can be stored; word 4 may then lie outside the block and is
  // left alone.
  if (block[hwMaxEntries] > 0) entryOffset(block, 0) = textAreaStart(block);
}

void historyClear(int32_t* block) {
  block[hwCount] = 0;
  block[hwCursor] = 0;
  if (maxEntries(block) > 0) entryOffset(block, 0) = textAreaStart(block);
}

int32_t historyCount(const int32_t* block) { return block[hwCount]; }

void historyAdd(int32_t* b, const char* text, int32_t length) {
  // Done before any early return, so a repeated or refused line also leaves the cursor after the
  // newest entry.
  b[hwCursor] = b[hwCount];
  if (length <= 0 || text == nullptr || maxEntries(b) <= 0) return;
  const int32_t count = b[hwCount];
  if (count > 0 && entryLength(b, count - 1) == length &&
      std::memcmp(bytesOf(b) + entryOffset(b, count - 1), text, size_t(length)) == 0)
    return;
  // A line longer than the whole text area is not kept, and nothing is
  // dropped for it.
  if (int64_t(textAreaStart(b)) + length > textAreaEnd(b)) return;
  // This ends at the latest with no entries left, because the check above has shown that the text
  // fits an empty area.
  for (;;) {
    const int32_t c = b[hwCount];
    if (c < maxEntries(b) &&
        (c == 0 || int64_t(entryOffset(b, c - 1)) + entryLength(b, c - 1) + length <= textAreaEnd(b)))
      break;
    dropOldest(b);
  }
  const int32_t c = b[hwCount];
  const int32_t at = c == 0 ? textAreaStart(b) : entryOffset(b, c - 1) + entryLength(b, c - 1);
  std::memcpy(bytesOf(b) + at, text, size_t(length));
  entryOffset(b, c) = at;
  entryLength(b, c) = length;
  b[hwCount] = c + 1;
  b[hwCursor] = c + 1;
}

void historyEntry(const int32_t* b, int32_t i, const char** text, int32_t* length) {
  if (i < 0 || i >= b[hwCount]) {
    *text = nullptr;
    *length = 0;
    return;
  }
  *text = bytesOf(b) + entryOffset(b, i);
  *length = entryLength(b, i);
}

void historyPrevious(int32_t* b, const char** text, int32_t* length) {
  // A line typed but not executed is stored first. With a, b stored and c typed, the cursor goes
  // 3, 2, 1 and b is shown. Once an older entry is shown, edits to it are not stored.
  if (b[hwCursor] == b[hwCount] && *text != nullptr && *length > 0) {
    historyAdd(b, *text, *length);
    // Step over the edited line itself, now the newest entry (it is not, when
    // it was too long to be kept).
    const char* newest = nullptr;
    int32_t newestLength = 0;
    historyEntry(b, b[hwCount] - 1, &newest, &newestLength);
    if (newest && newestLength == *length && std::memcmp(newest, *text, size_t(newestLength)) == 0)
      b[hwCursor] -= 1;
  }
  if (b[hwCount] == 0) {
    *text = nullptr;
    *length = 0;
    return;
  }
  if (b[hwCursor] > 0) b[hwCursor] -= 1;
  historyEntry(b, b[hwCursor], text, length);
}

void historyNext(int32_t* b, const char** text, int32_t* length) {
  if (b[hwCount] == 0) {
    *text = nullptr;
    *length = 0;
    return;
  }
  int32_t cursor = b[hwCursor] + 1;
  // Stops at the newest entry, which is also what a cursor standing after it shows.
  if (cursor > b[hwCount] - 1) cursor = b[hwCount] - 1;
  b[hwCursor] = cursor;
  historyEntry(b, cursor, text, length);
}

void historyResetCursor(int32_t* block) { block[hwCursor] = block[hwCount]; }

int32_t historyUsedWords(int32_t* b) {
  int32_t words = 4;
  const int32_t c = b[hwCount];
  // A last text ending at byte 157 gives (157 + 3) / 4 = 40 words. The text area then ends there,
  // so historySetSize should restore the full size before lines are added.
  if (c > 0) words = (entryOffset(b, c - 1) + entryLength(b, c - 1) + 3) / 4;
  b[hwSize] = words;
  return words;
}

void historySetSize(int32_t* block, int32_t n) {
  // With entries present word 1 must stay, because the place of the length table depends on it.
  if (block[hwCount] == 0) historyInit(block, n);
  else block[hwSize] = n;
}

int32_t findHistorySeparator(const char* bytes, int32_t length) {
  for (int32_t i = 0; i + kHistorySeparatorLength <= length; ++i)
    if (std::memcmp(bytes + i, kHistorySeparator, kHistorySeparatorLength) == 0) return i;
  return -1;
}

void historySave(const int32_t* b, int32_t k, HistoryWriter writer, void* file) {
  const int32_t count = b[hwCount];
  // Skipped "!!" entries still count towards k.
  const int32_t first = k < count ? count - k : 0;
  for (int32_t i = first; i < count; ++i) {
    const char* text = bytesOf(b) + entryOffset(b, i);
    const int32_t length = entryLength(b, i);
    if (length == 2 && text[0] == '!' && text[1] == '!') continue;
    writer(text, length, file);
    writer(kHistorySeparator, kHistorySeparatorLength, file);
  }
}

void historyLoad(int32_t* b, HistoryReader reader, void* file) {
  // Empties the block before reading, so word 0 must already hold its size.
  historyInit(b, b[hwSize]);
  char window[kHistoryLoadWindow];
  int32_t have = 0;
  auto fill = [&] {
    // Repeats after short reads, so the window falls short of 128 bytes only at the end of the
    // stream.
    while (have < kHistoryLoadWindow) {
      int32_t got = 0;
      reader(window + have, kHistoryLoadWindow - have, &got, file);
      if (got <= 0) break;
      have += got;
    }
  };
  // Takes the entry text that ends at position i of the window off the
  // window (with its separator) and refills it.
  auto consume = [&](int32_t i) {
    const int32_t rest = have - i - kHistorySeparatorLength;
    std::memmove(window, window + i + kHistorySeparatorLength, size_t(rest));
    have = rest;
    fill();
  };
  fill();
  while (have > 0) {
    int32_t i = findHistorySeparator(window, have);
    if (i >= 0) {
      // Added before consume, which overwrites the text in the window.
      historyAdd(b, window, i);
      consume(i);
      continue;
    }
    // The entry does not fit in one window: skip to the next separator.
    for (;;) {
      // The last three bytes are kept because a separator may straddle two reads.
      if (have > kHistorySeparatorLength - 1) {
        std::memmove(window, window + have - (kHistorySeparatorLength - 1), kHistorySeparatorLength - 1);
        have = kHistorySeparatorLength - 1;
      }
      int32_t got = 0;
      reader(window + have, kHistoryLoadWindow - have, &got, file);
      if (got <= 0) return;
      have += got;
      i = findHistorySeparator(window, have);
      if (i >= 0) break;
    }
    // Drops the tail of the long entry unstored; the window then begins at the next entry's first
    // byte.
    consume(i);
  }
}

namespace {

int32_t writeToFile(const char* bytes, int32_t length, void* file) {
  return int32_t(std::fwrite(bytes, 1, size_t(length), static_cast<std::FILE*>(file)));
}

int32_t readFromFile(char* buffer, int32_t capacity, int32_t* got, void* file) {
  *got = int32_t(std::fread(buffer, 1, size_t(capacity), static_cast<std::FILE*>(file)));
  return *got;
}

}  // namespace

void loadHistoryFile(int32_t* block, const std::string& path) {
  // Where the C runtime has a text mode, as on Windows, CR LF arrives as the "\n" the separator
  // search needs.
  std::FILE* f = std::fopen(path.c_str(), "rt");
  if (!f) return;
  historyLoad(block, &readFromFile, f);
  std::fclose(f);
}

void saveHistoryFile(const int32_t* block, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wt");
  if (!f) return;
  historySave(block, kHistorySavedEntries, &writeToFile, f);
  std::fclose(f);
}
