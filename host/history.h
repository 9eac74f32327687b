// The command history: one fixed block of n int32 words, no allocation.
//
//   word 0              n, the block size in words
//   word 1              M = n / 32, the largest number of entries
//   word 2              count of entries
//   word 3              cursor: the entry the history keys showed last;
//                       count means "after the newest entry"
//   words 4 .. 4+M-1    byte offset of each entry's text from the block start
//   words 4+M .. 4+2M-1 byte length of each entry's text
//   bytes (M+2)*8 .. 4n the texts, packed oldest first, no terminators
//
// Entries are the UTF-8 bytes of executed lines. The history file holds each
// entry followed by the separator "\n!!\n"; an entry that is exactly "!!" is
// never written.
#pragma once
#include <cstdint>
#include <string>

constexpr int32_t kHistoryWords = 512;         // the host's block
constexpr int32_t kHistorySavedEntries = 100;  // entries written at exit
constexpr int32_t kHistoryLoadWindow = 128;    // bytes the file reader looks at
constexpr char kHistorySeparator[] = "\n!!\n";
constexpr int32_t kHistorySeparatorLength = 4;

void historyInit(int32_t* block, int32_t n);
// No entries; the size stays.
void historyClear(int32_t* block);
int32_t historyCount(const int32_t* block);
// Stores a line as the newest entry, dropping the oldest entries until it
// fits; a repeat of the newest entry and an empty line add nothing, and so
// does a line longer than the whole text area (then nothing is dropped
// either). The cursor goes after the newest entry. text must not point into
// the block.
void historyAdd(int32_t* block, const char* text, int32_t length);
// The history keys. On entry *text/*length describe the line being edited;
// on return they give the entry to show (pointing into the block), or null
// and 0 when there is none.
void historyPrevious(int32_t* block, const char** text, int32_t* length);
void historyNext(int32_t* block, const char** text, int32_t* length);
// Entry i (0 = oldest), or null and 0 outside 0 .. count-1.
void historyEntry(const int32_t* block, int32_t i, const char** text, int32_t* length);
void historyResetCursor(int32_t* block);
// Sets word 0 to the words in use (the end of the last text rounded up to
// whole words; 4 when empty) and answers it.
int32_t historyUsedWords(int32_t* block);
// With no entries historyInit(block, n); otherwise only word 0 := n.
void historySetSize(int32_t* block, int32_t n);

// writer(bytes, length, file) and reader(buffer, capacity, &got, file);
// the reader answers the bytes it read (also in *got).
using HistoryWriter = int32_t (*)(const char* bytes, int32_t length, void* file);
using HistoryReader = int32_t (*)(char* buffer, int32_t capacity, int32_t* got, void* file);

// Writes the last k entries (all when there are fewer), each followed by the
// separator; an entry that is exactly "!!" is skipped.
void historySave(const int32_t* block, int32_t k, HistoryWriter writer, void* file);
// Replaces the entries by those of the reader's stream. An entry is read back
// only when it and its separator lie within the 128 bytes that begin at its
// first byte (longer entries are skipped); bytes after the last separator are
// dropped.
void historyLoad(int32_t* block, HistoryReader reader, void* file);
// Position of the first "\n!!\n" in the bytes, or -1.
int32_t findHistorySeparator(const char* bytes, int32_t length);

// The history file at path: a missing or unreadable file leaves the history
// empty; a file that cannot be written is skipped silently.
void loadHistoryFile(int32_t* block, const std::string& path);
void saveHistoryFile(const int32_t* block, const std::string& path);
