// The command history block, its keys and its file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/history.h"
#include "tests/host/host_fixture.h"

namespace {

// Tests the command history, which lives whole in one fixed array of 32-bit words, so the tests
// read its header, offsets and lengths straight from the array. The wrapper sets up such a block,
// adds lines, lists the entries oldest first and plays the up and down keys, with the answer of
// one key press passed by hand as the edited line of the next. Later tests feed the loader from a
// string in pieces of chosen size, then go through real files in a temporary folder. The limits
// checked come from the layout: 16 entries and 1904 bytes of text.
struct History {
  int32_t block[kHistoryWords];
  History() { historyInit(block, kHistoryWords); }

  void add(const std::string& s) { historyAdd(block, s.data(), int32_t(s.size())); }
  std::vector<std::string> entries() const {
    std::vector<std::string> v;
    for (int32_t i = 0; i < historyCount(block); ++i) {
      const char* t;
      int32_t n;
      historyEntry(block, i, &t, &n);
      v.emplace_back(t, size_t(n));
    }
    return v;
  }
  // A history key with the edited line; the answer ("" for none).
  std::string up(const std::string& edited = "") { return step(true, edited); }
  std::string down(const std::string& edited = "") { return step(false, edited); }
  // The pointer and length go in as the edited line and come back as the entry to show. A null
  // pointer afterwards means no answer and becomes "". The answer is copied at once, because a
  // later add may move or drop text inside the block.
  std::string step(bool previous, const std::string& edited) {
    const char* t = edited.data();
    int32_t n = int32_t(edited.size());
    previous ? historyPrevious(block, &t, &n) : historyNext(block, &t, &n);
    return t ? std::string(t, size_t(n)) : std::string();
  }
};

// The text area of the host's block: from byte (16 + 2) * 8 to byte 2048.
constexpr int32_t kTextArea = 2048 - 144;

// Four header words, 16 offsets and 16 lengths make 36 words, so the text starts at byte 144.
// Offsets therefore begin at word 4 and lengths at word 20. With "abc" stored, the used size is
// 147 bytes rounded up to 37 words.
TEST(History, BlockLayoutOfTheHostSize) {
  History h;
  EXPECT_EQ(h.block[0], 512);
  EXPECT_EQ(h.block[1], 16);
  EXPECT_EQ(historyUsedWords(h.block), 4);
  historyInit(h.block, kHistoryWords);
  h.add("abc");
  EXPECT_EQ(h.block[4], 144);  // offset of entry 0
  EXPECT_EQ(h.block[20], 3);   // its length
  EXPECT_EQ(historyUsedWords(h.block), (144 + 3 + 3) / 4);
}

TEST(History, SeventeenthEntryDropsTheOldest) {
  History h;
  for (int i = 1; i <= 17; ++i) h.add("line " + std::to_string(i));
  const std::vector<std::string> e = h.entries();
  ASSERT_EQ(e.size(), 16u);
  EXPECT_EQ(e.front(), "line 2");
  EXPECT_EQ(e.back(), "line 17");
}

TEST(History, LongEntriesDropTheOldestUntilTheNewOneFits) {
  History h;
  const std::string a(600, 'a'), b(600, 'b'), c(600, 'c'), d(700, 'd');
  h.add(a);
  h.add(b);
  h.add(c);
  ASSERT_EQ(h.entries().size(), 3u);
  h.add(d);  // 1800 + 700 > 1904: a goes, then 1200 + 700 = 1900 fits
  EXPECT_EQ(h.entries(), (std::vector<std::string>{b, c, d}));
  h.add(std::string(kTextArea, 'x'));  // exactly the whole area: every other entry goes
  EXPECT_EQ(h.entries(), (std::vector<std::string>{std::string(kTextArea, 'x')}));
}

// 1905 bytes could not fit even in an empty block. The length has to be checked before old entries
// are dropped, or the whole history would be lost for a line that is then refused.
TEST(History, LineLongerThanTheTextAreaAddsNothingAndDropsNothing) {
  History h;
  h.add("one");
  h.add("two");
  h.add(std::string(kTextArea + 1, 'p'));
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(h.up(), "two");
}

// A line is compared with the newest entry alone: the second "a" is skipped, but "a" after "b" is
// stored again.
TEST(History, RepeatsAndEmptyLines) {
  History h;
  h.add("a");
  h.add("a");
  h.add("");
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"a"}));
  h.add("b");
  h.add("a");
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"a", "b", "a"}));
}

// The edited line decides whether a key press stores something. If it equals the entry being
// shown, the cursor just moves; if it is new text, it is added first and the cursor then steps
// from it.
TEST(History, KeysWalkTheEntriesAndKeepTheEditedLine) {
  History h;
  EXPECT_EQ(h.up(), "");  // nothing stored
  EXPECT_EQ(h.down(), "");
  h.add("first");
  h.add("second");
  // Up with an empty line shows the newest entry and adds nothing.
  EXPECT_EQ(h.up(), "second");
  EXPECT_EQ(h.entries().size(), 2u);
  EXPECT_EQ(h.up("second"), "first");
  EXPECT_EQ(h.up("first"), "first");  // up on the oldest keeps it
  EXPECT_EQ(h.down("first"), "second");
  EXPECT_EQ(h.down("second"), "second");  // down on the newest keeps it
  // Typing "abc" and pressing up stores it and shows the entry before it;
  // down brings it back.
  historyResetCursor(h.block);
  // "abc" becomes the newest entry, so the step up from it lands on "second", not on "abc" itself.
  EXPECT_EQ(h.up("abc"), "second");
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"first", "second", "abc"}));
  EXPECT_EQ(h.down("second"), "abc");
  // An edited line too long to keep: up shows the newest entry.
  historyResetCursor(h.block);
  EXPECT_EQ(h.up(std::string(kTextArea + 1, 'z')), "abc");
}

// 512 words give 16 entries and 64 words give 2. Once "x" is stored, a change to 256 words alters
// the size word but must leave the entry limit at 16, since the place of the lengths and the text
// depends on it.
TEST(History, SetSizeOnlyReinitialisesAnEmptyBlock) {
  History h;
  historySetSize(h.block, 64);
  EXPECT_EQ(h.block[1], 2);
  historyInit(h.block, kHistoryWords);
  h.add("x");
  historySetSize(h.block, 256);
  EXPECT_EQ(h.block[0], 256);
  EXPECT_EQ(h.block[1], 16);
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"x"}));
  historyClear(h.block);
  EXPECT_EQ(historyCount(h.block), 0);
}

// A reader over a string, handing out at most `chunk` bytes per call.
struct StringReader {
  std::string data;
  size_t at = 0;
  int32_t chunk = 1 << 20;
  // Static, so that it can be passed as a plain function pointer; the reader itself arrives
  // through self. At the end of the data it delivers 0 bytes.
  static int32_t read(char* buffer, int32_t capacity, int32_t* got, void* self) {
    StringReader* r = static_cast<StringReader*>(self);
    int32_t n = capacity < r->chunk ? capacity : r->chunk;
    if (size_t(n) > r->data.size() - r->at) n = int32_t(r->data.size() - r->at);
    r->data.copy(buffer, size_t(n), r->at);
    r->at += size_t(n);
    *got = n;
    return n;
  }
};

// The "stale" entry shows that loading replaces what the block held: it is missing from the
// expected lists, even for an empty file.
std::vector<std::string> loaded(const std::string& file, int32_t chunk) {
  History h;
  h.add("stale");
  StringReader r;
  r.data = file;
  r.chunk = chunk;
  historyLoad(h.block, &StringReader::read, &r);
  return h.entries();
}

// An entry and its 4-byte separator must fit in 128 bytes: 124 + 4 does, 125 + 4 does not. An
// entry that is too long is skipped and reading goes on behind its separator.
TEST(History, LoadKeepsEntriesThatFitTheWindowWithTheirSeparator) {
  const std::string sep = "\n!!\n";
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"entries of 10, 200 and 30 bytes",
       std::string(10, 'a') + sep + std::string(200, 'b') + sep + std::string(30, 'c') + sep,
       {std::string(10, 'a'), std::string(30, 'c')}},
      {"124 bytes fit, 125 do not",
       std::string(124, 'x') + sep + std::string(125, 'y') + sep + "z" + sep,
       {std::string(124, 'x'), "z"}},
      {"bytes after the last separator are dropped", "a" + sep + "tail", {"a"}},
      {"repeated entries are stored once", "a" + sep + "a" + sep + "b" + sep, {"a", "b"}},
      {"a long entry at the end", "a" + sep + std::string(300, 'q') + sep, {"a"}},
      {"a long entry without separator", "a" + sep + std::string(300, 'q'), {"a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loaded(c.file, 1 << 20), c.entries) << c.what;
    // Small reads split the separator between calls, so the loader has to recognise it across read
    // borders.
    EXPECT_EQ(loaded(c.file, 1), c.entries) << c.what << " (one byte per read)";
    EXPECT_EQ(loaded(c.file, 7), c.entries) << c.what << " (seven bytes per read)";
  }
}

// An entry "!!" would look like a separator in the file, so saving leaves it out.
TEST(History, FileRoundTripSkipsTheBangBangEntry) {
  TempFolder folder;
  const std::string path = folder.path + "/orvhistory.txt";
  History h;
  h.add("x = 1");
  h.add("!!");
  h.add("y = 'caf\xC3\xA9'");
  saveHistoryFile(h.block, path);
  EXPECT_EQ(readWholeFile(path), "x = 1\n!!\ny = 'caf\xC3\xA9'\n!!\n");
  History back;
  back.add("old");
  loadHistoryFile(back.block, path);
  EXPECT_EQ(back.entries(), (std::vector<std::string>{"x = 1", "y = 'caf\xC3\xA9'"}));
  // A missing file leaves the history as it is; an unwritable one is skipped.
  loadHistoryFile(back.block, folder.path + "/missing.txt");
  EXPECT_EQ(back.entries().size(), 2u);
  // Nothing is asserted here; the call just has to return.
  saveHistoryFile(back.block, folder.path + "/no/such/folder/orvhistory.txt");
}

TEST(History, SaveWritesTheLastKEntries) {
  History h;
  for (int i = 0; i < 5; ++i) h.add(std::to_string(i));
  std::string out;
  historySave(
      h.block, 2,
      [](const char* b, int32_t n, void* s) {
        static_cast<std::string*>(s)->append(b, size_t(n));
        return n;
      },
      &out);
  EXPECT_EQ(out, "3\n!!\n4\n!!\n");
  // A separator needs its closing line feed: the first text has one at byte 2, the second ends
  // right after "!!" and gives -1.
  EXPECT_EQ(findHistorySeparator("ab\n!!\ncd", 8), 2);
  EXPECT_EQ(findHistorySeparator("ab\n!!", 5), -1);
}

}  // namespace
