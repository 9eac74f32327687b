// Start-up and shutdown: the order of the steps, the settings and their
// persistence, the engine block, the host table, the timer and key callbacks,
// the start-up script, the Options logic and the host's file helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "tests/host/host_fixture.h"

namespace {

using Log = std::vector<std::string>;

// ---------------------------------------------------------------------------
// A recorder in front of the real engine operations.

Log* gRecord = nullptr;
// What recTimer was given, kept in globals because the engine operations are plain function
// pointers with no room for a test object. They keep their values between tests, so read them
// after a start that has set them.
const void* gTimerState = nullptr;
int32_t gTimerStateSize = 0;
bool gTimerStateZero = false;

// Without a current log the note is dropped. This matters at the end of a test, when the fixture
// shuts the host down through these same recorders after the log is gone.
void note(const std::string& s) {
  if (gRecord) gRecord->push_back(s);
}

// The fixture replaces entries in its own copy of the table, so forwarding through this one
// reaches the real operation and does not call the recorder again.
const HostEngineOps& real() { return realEngineOps(); }

// Like most recorders below, it notes the call first and then forwards it. The log thus has the
// order in which calls begin, and the host still works with a real engine.
int32_t recInit(void* b, int64_t size, EngineContext** ctx) {
  note("initEngineContext " + std::to_string(size));
  return real().initEngineContext(b, size, ctx);
}
int32_t recInitInBlocks(void* const* blocks, const int64_t* sizes, int32_t count, EngineContext** ctx,
                        int32_t* used) {
  note("initEngineContextInBlocks " + std::to_string(count));
  return real().initEngineContextInBlocks(blocks, sizes, count, ctx, used);
}
void recEncoding(EngineContext* c, char code) {
  note(std::string("setTextEncoding ") + code);
  real().setTextEncoding(c, code);
}
// A table is identified in the log by the name of its first row, so the table passed must have at
// least one.
int32_t recRegister(EngineContext* c, const BuiltinEntry* t, bool front) {
  note(std::string("registerFunctionTable ") + t[0].name + (front ? " front" : " back"));
  return real().registerFunctionTable(c, t, front);
}
void recAbort(EngineContext* c, AbortPoll p, void* a) {
  note("setAbortPoll");
  real().setAbortPoll(c, p, a);
}
// Looks at the timer memory before the engine gets it, so the result tells what the host prepared.
// It reads three states of n bytes, 24 bytes for n = 8; a host that passed less memory would make
// this read past its end.
void recTimer(EngineContext* c, HostTimer t, void* s, int32_t n) {
  note("setHostTimer " + std::to_string(n));
  gTimerState = s;
  gTimerStateSize = n;
  const uint8_t* b = static_cast<const uint8_t*>(s);
  gTimerStateZero = true;
  for (int i = 0; i < 3 * n; ++i) gTimerStateZero = gTimerStateZero && b[i] == 0;
  real().setHostTimer(c, t, s, n);
}
void recLineInfo(EngineContext* c, bool on) {
  note(std::string("setEmitLineInfo ") + (on ? "1" : "0"));
  real().setEmitLineInfo(c, on);
}
void recCompile(EngineContext* c, int32_t level, bool skip) {
  note("setCompileOptions " + std::to_string(level) + (skip ? " skip" : " keep"));
  real().setCompileOptions(c, level, skip);
}
int32_t recDisplay(EngineContext* c, char mode, int32_t digits, char unit, bool loose, int32_t extra,
                   int32_t flag) {
  note(std::string("setDisplaySettings ") + mode + " " + std::to_string(digits) + " " + unit +
       (loose ? " loose" : " compact"));
  return real().setDisplaySettings(c, mode, digits, unit, loose, extra, flag);
}
void recResetFiles(EngineContext* c) {
  note("resetFileTable");
  real().resetFileTable(c);
}
void recCloseFiles(EngineContext* c) {
  note("closeAllFiles");
  real().closeAllFiles(c);
}
void recResetSerial(EngineContext* c) {
  note("resetSerialTable");
  real().resetSerialTable(c);
}
void recCloseSerial(EngineContext* c) {
  note("closeAllSerialPorts");
  real().closeAllSerialPorts(c);
}
void recCloseSockets(EngineContext* c) {
  note("closeAllSockets");
  real().closeAllSockets(c);
}
void recSeparator(EngineContext* c, char s) {
  note(std::string("setPathSeparator ") + s);
  real().setPathSeparator(c, s);
}
// A negative length means that the text ends at its zero byte, so the note has to measure it; the
// engine gets the length unchanged.
void recPath(EngineContext* c, const char* t, int32_t n) {
  note("setLibraryPath " + std::string(t, n < 0 ? std::strlen(t) : size_t(n)));
  real().setLibraryPath(c, t, n);
}
void recBase(EngineContext* c) {
  note("initBaseWorkspace");
  real().initBaseWorkspace(c);
}
// Unlike recPath, this takes n as a real length; a negative one would turn into a huge size_t.
int32_t recExecute(EngineContext* c, const char* t, int32_t n, bool keep) {
  note("executeCommandLine " + std::string(t, size_t(n)));
  return real().executeCommandLine(c, t, n, keep);
}
// Does not forward: the log gets the size, but no bitmap is made through this operation.
void recBitmap(int32_t w, int32_t h) {
  note("createGraphicsBitmap " + std::to_string(w) + "x" + std::to_string(h));
}

// Writes a banner as an extension does while it installs.
int32_t bannerExtensions(EngineContext* c, int32_t reserved, const char* folder, bool single) {
  // Nothing is loaded from the folder. The banner goes out through the engine's stream 1, so the
  // host's handling of extension messages is tested on the normal output path.
  note(std::string("loadExtensions ") + std::to_string(reserved) + " " + folder + (single ? " single" : ""));
  (void)streamWrite(c, 1, "Banner", -1);  // the test checks the effect, not the answer
  (void)streamNewline(c, 1);
  return stOk;
}

// A fixture whose engine operations go through the recorders. They are put in by the constructor,
// after the base has filled the table and before start() hands it to the host. The newest object
// owns the log: with two alive, the notes of both go to the second one.
struct RecordedHost : HostFixture {
  Log log;
  RecordedHost() {
    gRecord = &log;
    ops.initEngineContext = &recInit;
    ops.initEngineContextInBlocks = &recInitInBlocks;
    ops.setTextEncoding = &recEncoding;
    ops.registerFunctionTable = &recRegister;
    ops.setAbortPoll = &recAbort;
    ops.setHostTimer = &recTimer;
    ops.setEmitLineInfo = &recLineInfo;
    ops.setCompileOptions = &recCompile;
    ops.setDisplaySettings = &recDisplay;
    ops.resetFileTable = &recResetFiles;
    ops.closeAllFiles = &recCloseFiles;
    ops.resetSerialTable = &recResetSerial;
    ops.closeAllSerialPorts = &recCloseSerial;
    ops.closeAllSockets = &recCloseSockets;
    ops.setPathSeparator = &recSeparator;
    ops.setLibraryPath = &recPath;
    ops.initBaseWorkspace = &recBase;
    ops.executeCommandLine = &recExecute;
    ops.loadExtensions = &bannerExtensions;
    ops.createGraphicsBitmap = &recBitmap;
  }
  // Runs before the log member and the base are destroyed. The base then shuts the host down,
  // which would write into a dead log if the pointer stayed set.
  ~RecordedHost() { gRecord = nullptr; }
};

TEST(Startup, StepsRunInOrder) {
  RecordedHost f;
  f.writeFile("orvstartup.txt", "s = 1;");
  f.start();
  // The whole log is compared, so an extra, missing or moved step fails. The order carries
  // dependencies: a context must exist before tables are registered, and the base workspace before
  // the start-up script creates s in it.
  const Log expected = {
      "initEngineContextInBlocks 4",
      "setTextEncoding u",
      "registerFunctionTable +errmsgtable back",
      "registerFunctionTable @graphics back",
      "loadExtensions 97 " + f.folder.path + "/ORVExt",
      "setAbortPoll",
      "setHostTimer 8",
      "setEmitLineInfo 1",
      "setCompileOptions 4 keep",
      "setDisplaySettings g 4 j compact",
      "resetFileTable",
      "setPathSeparator /",
      "setLibraryPath " + f.folder.path + "/Lib",
      "resetSerialTable",
      "closeAllSockets",
      "initBaseWorkspace",
      "createGraphicsBitmap 240x232",
      "executeCommandLine s = 1;",
  };
  EXPECT_EQ(f.log, expected);
  // The window side: text view first, the fragments item greyed (no file),
  // the focus on the command line and the 10 ms timer at the end.
  const Log& calls = f.window.calls;
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "menu 32798 off");
  EXPECT_EQ(calls[1], "view text");
  EXPECT_EQ(calls[calls.size() - 2], "focus");
  EXPECT_EQ(calls.back(), "timer 10");
  // Hidden extension messages: the banner was dropped.
  EXPECT_EQ(f.window.appended.find("Banner"), std::string::npos);
  // The timer state: three zeroed 8-byte states handed with state size 8.
  EXPECT_EQ(gTimerState, f.host->timerStates);
  EXPECT_EQ(gTimerStateSize, 8);
  EXPECT_TRUE(gTimerStateZero);
  EXPECT_EQ(sizeof f.host->timerStates, 24u);

  // Cleared so that the comparison below sees the shutdown steps alone.
  f.log.clear();
  f.stop();
  EXPECT_EQ(f.log, (Log{"closeAllFiles", "closeAllSerialPorts", "closeAllSockets"}));
}

// The script's unknown name causes an error text, which marks where the script ran in the output.
// A banner at a lower position was therefore written before the script.
TEST(Startup, ExtensionBannersShowOnlyWhenMessagesAreNotHidden) {
  RecordedHost f;
  f.setting("hideextmsg", "0");
  f.writeFile("orvstartup.txt", "unknownStartupName");
  f.writeFile("orvcodefragments.xml", "<fragments/>");
  f.start();
  const size_t banner = f.window.appended.find("Banner\n");
  const size_t script = f.window.appended.find("unknownStartupName");
  ASSERT_NE(banner, std::string::npos);
  ASSERT_NE(script, std::string::npos);
  EXPECT_LT(banner, script);
  // A count of 0 means that the host made no call for this menu item, neither to enable nor to
  // grey it.
  EXPECT_EQ(f.window.menuEnabled.count(cmdCodeFragments), 0u);  // present: not greyed
  // Without "loadext" nothing is loaded.
  RecordedHost g;
  g.setting("loadext", "0");
  g.start();
  for (const std::string& s : g.log) EXPECT_EQ(s.find("loadExtensions"), std::string::npos);
}

TEST(Startup, HostTableRowsAndTheEngineRowsBehindThem) {
  // The third row stays zeroed; its empty name ends the list. The rows replace the engine's own,
  // so the expected table does not change when the engine gains functions. The fixture puts the
  // real rows back when it ends.
  static BuiltinEntry engineRows[3] = {};
  std::strcpy(engineRows[0].name, "engineOne");
  std::strcpy(engineRows[1].name, "engineTwo");
  HostFixture f;
  // Has to be set before start(), which builds the host's table from it.
  gEngineMainTable = engineRows;
  f.start();
  const std::vector<BuiltinEntry>& t = f.host->table;
  const char* names[] = {
      "+errmsgtable", "+readlib", "+write",    "+iocbuffering", "clc",     "+read",     "orvpath",
      "path",         "!ORV",     "sandbox",   "sandboxtrust",  "str2obj", "engineOne", "engineTwo",
      "!ORV",         "extload",  "extunload", "exteval",       ""};
  // 12 host rows, the 2 engine rows, 4 rows for extensions and the empty row that ends the table
  // make 19. The ht... constants used below index this same order, so a row put in the middle
  // shifts them.
  ASSERT_EQ(t.size(), 19u);
  for (size_t i = 0; i < t.size(); ++i) EXPECT_STREQ(t[i].name, names[i]);
  EXPECT_EQ(entryErrorTable(&t[htErrorTable]), &kEngineErrorTable[0]);
  EXPECT_EQ(t[htWrite].minIn, 1);  // LF line ends
  EXPECT_EQ(t[htRead].minIn, 1);   // whole-line reads
  EXPECT_EQ(t[htOrvpath].minOut, 1);
  EXPECT_EQ(t[htOrvpath].maxOut, 1);
  EXPECT_EQ(t[htPath].maxIn, 2);
  // The data field is an integer, so function and object addresses are compared after a cast. The
  // library reader's row holds a function; the rows for writing, buffering and clc hold the host
  // they act on.
  EXPECT_EQ(t[htReadLib].data, EntryData(reinterpret_cast<intptr_t>(&readLibraryFile)));
  const EntryData self = EntryData(reinterpret_cast<intptr_t>(f.host));
  EXPECT_EQ(t[htWrite].data, self);
  EXPECT_EQ(t[htBuffering].data, self);
  EXPECT_EQ(t[htClc].data, self);
  EXPECT_EQ(t[htRead].data, 0);
  // The host's table, then "@graphics".
  EXPECT_EQ(f.host->engine->tableCount, 2);
}

TEST(Startup, SettingsAreReadWithTheirDefaults) {
  struct Case {
    const char* name;
    const char* value;
    char mode;
    int32_t digits;
    char unit;
  };
  // A missing value and an unknown one differ for "digits": without the setting there are 4
  // digits, while text other than "short", even an empty one, gives 9. Case does not matter there.
  // For "format" the first character is taken as it stands, so "exp" gives 'e' and "F" stays 'F';
  // an empty text falls back to 'g'.
  const std::vector<Case> cases = {
      {nullptr, nullptr, 'g', 4, 'j'}, {"digits", "SHORT", 'g', 4, 'j'},   {"digits", "Long", 'g', 9, 'j'},
      {"digits", "", 'g', 9, 'j'},     {"digits", "shorter", 'g', 9, 'j'}, {"imagchar", "", 'g', 4, 'j'},
      {"imagchar", "i", 'g', 4, 'i'},  {"format", "exp", 'e', 4, 'j'},     {"format", "", 'g', 4, 'j'},
      {"format", "F", 'F', 4, 'j'},
  };
  for (const Case& c : cases) {
    // A new host for each row, since the settings are read at start and a value left from the row
    // before would change the result.
    HostFixture f;
    if (c.name) f.setting(c.name, c.value);
    f.start();
    ASSERT_NE(f.host->engine, nullptr);
    EXPECT_EQ(f.host->engine->displayMode, c.mode)
        << (c.name ? c.name : "defaults") << "=" << (c.value ? c.value : "");
    EXPECT_EQ(f.host->engine->displayDigits, c.digits) << (c.name ? c.name : "defaults");
    EXPECT_EQ(f.host->engine->imaginaryUnit, c.unit) << (c.name ? c.name : "defaults");
    EXPECT_EQ(f.host->engine->looseSpacing, 0);
  }
  HostFixture f;
  f.setting("assert", "0");
  f.setting("mem", "2");
  f.start();
  EXPECT_FALSE(f.host->assertOn);
  EXPECT_EQ(f.host->engine->skipAsserts, 1);
  EXPECT_EQ(f.host->engine->optimizeLevel, 4);
  EXPECT_EQ(f.host->engine->emitLineInfo, 1);
  EXPECT_EQ(f.host->engineBlockBytes, 2 << 20);
  EXPECT_EQ(textEncodingCode(f.host->engine), 'u');
}

// Every "mem" the settings allow makes an engine whose four areas lie apart
// inside the reserved memory; from 64 MB on the data stack and the heap get
// most of it.
TEST(Startup, EveryAllowedMemoryMakesAnEngineWithSeparateAreas) {
  // Both limits, the values on either side of 64 where the memory is split differently, and sizes
  // whose byte count exceeds 32 bits: 2048 MB is already 2147483648 bytes.
  for (const char* mem : {"1", "63", "64", "1024", "2048", "3072", "4095"}) {
    HostFixture f;
    f.setting("mem", mem);
    f.start();
    EngineContext* c = f.host->engine;
    ASSERT_NE(c, nullptr) << mem;
    const auto* lo = static_cast<const uint8_t*>(f.host->engineBlock);
    const uint8_t* hi = lo + f.host->engineBlockBytes;
    // At most, not exactly: the block may come out smaller than the setting asks for.
    EXPECT_LE(f.host->engineBlockBytes, int64_t(std::atoi(mem)) << 20) << mem;
    struct Area {
      const uint8_t* from;
      int64_t bytes;
    };
    // The capacities count units of different size, so they are turned into bytes first: 8 per
    // data or heap cell, 4 per descriptor entry, 2 per code word. The context itself is checked as
    // a fifth area.
    const Area areas[] = {{reinterpret_cast<const uint8_t*>(c), int64_t(sizeof(EngineContext))},
                          {reinterpret_cast<const uint8_t*>(c->dataBase), 8 * int64_t(c->dataCapacity)},
                          {reinterpret_cast<const uint8_t*>(c->heapBase), 8 * int64_t(c->heapCells)},
                          {reinterpret_cast<const uint8_t*>(c->descBase), 4 * int64_t(c->descCapacity)},
                          {reinterpret_cast<const uint8_t*>(c->codeArea), 2 * int64_t(c->codeWords)}};
    for (const Area& a : areas) {
      EXPECT_GE(a.from, lo) << mem;
      EXPECT_LE(a.from + a.bytes, hi) << mem;
      for (const Area& b : areas) {
        if (&a == &b) continue;
        // One area must end at or before the start of the other; areas that touch are fine.
        EXPECT_TRUE(a.from + a.bytes <= b.from || b.from + b.bytes <= a.from) << mem;
      }
    }
    // For 64 MB this asks for more than 22369621 bytes of data stack and more than 26843545 bytes
    // of heap. The cast to int64_t comes before the shift, because 4095 << 20 does not fit an int.
    if (std::atoi(mem) >= kSplitMemoryMB) {
      EXPECT_GT(8 * int64_t(c->dataCapacity), (int64_t(std::atoi(mem)) << 20) / 3) << mem;
      EXPECT_GT(8 * int64_t(c->heapCells), (int64_t(std::atoi(mem)) << 20) * 2 / 5) << mem;
    }
    // Uses the memory as well as measuring it: 1000 ones, each raised to 2, add up to 2000.
    f.type("v = ones(1, 1000); w = sum(v + 1)");
    EXPECT_NE(f.window.written[1].find("w =\n  2000\n"), std::string::npos) << mem << f.window.written[1];
  }
}

TEST(Startup, MemoryOutsideTheLimitsLeavesAUsableWindowWithoutEngine) {
  // Just below and just above the range, a negative number, and one too large for 32 bits.
  for (const char* mem : {"0", "-3", "4096", "5000000000"}) {
    HostFixture f;
    f.setting("mem", mem);
    f.setting("path", "/kept/path");
    f.writeFile("orvhistory.txt", "old\n!!\n");
    f.writeFile("orvstartup.txt", "x = 1");
    f.start();
    EXPECT_EQ(f.host->engine, nullptr) << mem;
    EXPECT_EQ(f.window.timerPeriod, 0) << mem;
    // The reason is shown at start and again for each typed line, which
    // stays on the command line.
    const std::string reason = "No engine: the memory setting mem=";
    // Index 2 is the error stream. Position 0 means that the reason is the first thing written
    // there.
    EXPECT_EQ(f.window.written[2].find(reason), 0u) << f.window.written[2];
    const size_t shown = f.window.written[2].size();
    f.type("x = 1");
    EXPECT_EQ(f.window.commandText, "x = 1");
    // What was added after the first message must equal that message, so the reason is repeated
    // word for word.
    EXPECT_EQ(f.window.written[2].substr(shown), f.window.written[2].substr(0, shown)) << mem;
    // The timer has to cope with a missing engine, and an empty line still switches to the
    // graphics view.
    onTimer(f.host);
    f.type("");
    EXPECT_TRUE(f.window.graphicsView);
    f.stop();
    // Integer settings are written; the others and the history keep their values.
    FileProfile back;
    openFileProfile(&back, f.settingsPath());
    // The test set no "assert", so reading 1 instead of the fallback -1 proves that the shutdown
    // wrote it. The path and the history must not be overwritten, as there is no engine state to
    // take them from.
    EXPECT_EQ(kFileProfileOps.getInt(&back, "assert", -1), 1);
    std::string path;
    kFileProfileOps.getString(&back, "path", "", &path);
    EXPECT_EQ(path, "/kept/path");
    EXPECT_EQ(readWholeFile(f.path("orvhistory.txt")), "old\n!!\n");
  }
}

TEST(Startup, ShutdownWritesTheEngineStateAndTheNextStartReadsIt) {
  HostFixture f;
  f.start();
  f.type("a = 1;");
  f.type("b = 2;");
  // Typed to show that it does not reach the history file, where it would read as a separator.
  f.type("!!");
  // As `format long` and `path` leave the engine.
  f.host->engine->displayMode = 'f';
  // The settings file knows just "short" and "long", so 15 digits are saved as "long" and come
  // back as 9 at the next start.
  f.host->engine->displayDigits = 15;
  f.host->engine->imaginaryUnit = 'i';
  const std::string path = "/lib/one;/caf\xC3\xA9/two";
  f.ops.setLibraryPath(f.host->engine, path.data(), int32_t(path.size()));
  f.host->memory = 6;
  f.stop();
  FileProfile back;
  openFileProfile(&back, f.settingsPath());
  std::string s;
  kFileProfileOps.getString(&back, "digits", "", &s);
  EXPECT_EQ(s, "long");
  kFileProfileOps.getString(&back, "format", "", &s);
  EXPECT_EQ(s, "f");
  kFileProfileOps.getString(&back, "imagchar", "", &s);
  EXPECT_EQ(s, "i");
  kFileProfileOps.getString(&back, "path", "", &s);
  EXPECT_EQ(s, path);
  EXPECT_EQ(kFileProfileOps.getInt(&back, "mem", 0), 6);
  EXPECT_EQ(kFileProfileOps.getInt(&back, "hideextmsg", -1), 1);
  EXPECT_EQ(readWholeFile(f.path("orvhistory.txt")), "a = 1;\n!!\nb = 2;\n!!\n");

  // The next start: 9 digits from "long", mode 'f', the history back.
  HostFixture g;
  // The second host has a folder of its own. It is pointed at the first one's settings, and the
  // history file is copied over, because the host looks for it in its own folder. Both must be
  // done before start().
  openFileProfile(&g.profile, f.settingsPath());
  writeWholeFile(g.path("orvhistory.txt"), readWholeFile(f.path("orvhistory.txt")));
  g.start();
  EXPECT_EQ(g.host->engine->displayDigits, 9);
  EXPECT_EQ(g.host->engine->displayMode, 'f');
  EXPECT_EQ(g.host->engineBlockBytes, 6 << 20);
  EXPECT_EQ(historyCount(g.host->history), 2);
  g.window.commandText = "";
  onHistoryPrevious(g.host);
  EXPECT_EQ(g.window.commandText, "b = 2;");
}

TEST(Startup, LongLibraryPathSurvivesTheExitWhole) {
  HostFixture f;
  f.start();
  std::string path;
  while (path.size() < 1000) path += "/folder" + std::to_string(path.size()) + ";";
  // The loop stops between 1000 and 1010 bytes, since a piece has at most 11, so this pads with
  // 'x' to exactly 1023. A shorter buffer on the way to the Options or to the settings file would
  // cut the path.
  path.resize(1023, 'x');
  f.ops.setLibraryPath(f.host->engine, path.data(), int32_t(path.size()));
  OptionsModel m;
  optionsFromHost(f.host, &m);
  EXPECT_EQ(m.path, path);
  f.stop();
  FileProfile back;
  openFileProfile(&back, f.settingsPath());
  std::string s;
  kFileProfileOps.getString(&back, "path", "", &s);
  EXPECT_EQ(s, path);
}

TEST(Startup, StartupScriptErrorLeavesTheWorkspaceUsable) {
  HostFixture f;
  // The second line fails after the first has run. The history must still be loaded and later
  // lines must run as usual.
  f.writeFile("orvstartup.txt", "s = 5;\nnoSuchThing\n");
  f.writeFile("orvhistory.txt", "h1\n!!\n");
  f.start();
  EXPECT_NE(f.window.written[2].find("noSuchThing"), std::string::npos);
  EXPECT_EQ(historyCount(f.host->history), 1);
  const size_t errors = f.window.written[2].size();
  // Drops the output so far, so that the last check sees what the typed lines printed. "a = 2;"
  // shows nothing because of its semicolon; "a" alone shows the value.
  f.takeOutput();
  f.type("a = 2;");
  f.type("a");
  EXPECT_EQ(f.window.written[2].size(), errors);  // no new error
  EXPECT_NE(f.takeOutput().find("a ="), std::string::npos);
}

// ---------------------------------------------------------------------------
// Engine callbacks

int64_t gCounter = 0;
// Set to false to imitate a clock that cannot be read; the fake then returns before it touches its
// outputs.
bool gClockWorks = true;
bool fakeClock(int64_t* counter, int64_t* frequency) {
  if (!gClockWorks) return false;
  *counter = gCounter;
  *frequency = 1000;
  return true;
}

TEST(Callbacks, ElapsedSecondsReadsAndRestartsItsState) {
  setHostClock(&fakeClock);
  int64_t state = 0;
  gCounter = 5000;
  EXPECT_EQ(elapsedSeconds(&state, 0, 0), 5.0);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(elapsedSeconds(&state, 2, 1), 5.0);
  EXPECT_EQ(state, 5000);
  gCounter = 5250;
  EXPECT_EQ(elapsedSeconds(&state, 0, 0), 0.25);
  gCounter = 4000;  // a counter behind the state gives a negative time
  EXPECT_EQ(elapsedSeconds(&state, 0, 0), -1.0);
  gClockWorks = false;
  // Although a restart is asked for, a failed clock gives 0 and leaves the state at 5000, so a
  // later reading still counts from the old start.
  EXPECT_EQ(elapsedSeconds(&state, 0, 1), 0.0);
  EXPECT_EQ(state, 5000);
  gClockWorks = true;
  // The clock is set without naming a host, so the fixtures do not undo it; the fake is taken out
  // here for the tests that follow.
  setHostClock(nullptr);
  int64_t c = 0, hz = 0;
  EXPECT_TRUE(monotonicClock(&c, &hz));
  EXPECT_EQ(hz, 1000000000);
}

TEST(Callbacks, BreakKeysAreTheThreeArrows) {
  HostFixture f;
  f.start();
  EXPECT_FALSE(breakKeysPressed(f.host));
  for (int32_t k : {keyDown, keyLeft, keyRight}) {
    // Releases the key of the round before, so that one arrow alone must be enough. The host reads
    // this same object, which is why it is assigned in place.
    f.keys = FakeKeys{};
    f.keys.held[k] = true;
    EXPECT_TRUE(breakKeysPressed(f.host)) << k;
  }
  EXPECT_FALSE(breakKeysPressed(nullptr));
}

TEST(Callbacks, OrvpathIsTheFolderWithASlash) {
  HostFixture f;
  f.start();
  EngineContext* ctx = f.host->engine;
  ASSERT_EQ(orvpathBuiltin(ctx, 0, 1, 0), stOk);
  char text[512];
  // The builtin leaves its answer on the engine's stack; popping it here reads the text and takes
  // it off again.
  ASSERT_EQ(popText(ctx, text, sizeof text, nullptr), stOk);
  EXPECT_EQ(std::string(text), f.folder.path + "/");
  EXPECT_EQ(exeRelativePath(f.host, "Doc/index.htm"), f.folder.path + "/Doc/index.htm");
}

TEST(Callbacks, LibraryFileReaderFindsOrlTxtToo) {
  TempFolder d;
  writeWholeFile(d.path + "/lib.orl", "function a\n");
  writeWholeFile(d.path + "/only.orl.txt", "function b\nend\n");
  char buffer[64];
  int32_t n = -1;
  EXPECT_EQ(readLibraryFile((d.path + "/lib.orl").c_str(), buffer, sizeof buffer, &n), stOk);
  EXPECT_EQ(std::string(buffer, size_t(n)), "function a\n");
  // The name asked for is "only.orl", the file found is "only.orl.txt". A buffer of 5 bytes gets
  // the first 5 and the answer is still stOk, so the status does not tell that text was cut.
  EXPECT_EQ(readLibraryFile((d.path + "/only.orl").c_str(), buffer, 5, &n), stOk);
  EXPECT_EQ(std::string(buffer, size_t(n)), "funct");
  // With no buffer and capacity 0 the call answers whether the file can be found.
  EXPECT_EQ(readLibraryFile((d.path + "/only.orl").c_str(), nullptr, 0, &n), stOk);
  EXPECT_EQ(readLibraryFile((d.path + "/none.orl").c_str(), buffer, 64, &n), stFileNotFound);
  // The second name is tried for names ending in ".orl", so plain "only" finds nothing, nor does a
  // bare ".orl".
  EXPECT_EQ(readLibraryFile((d.path + "/only").c_str(), buffer, 64, &n), stFileNotFound);
  EXPECT_EQ(readLibraryFile(".orl", buffer, 64, &n), stFileNotFound);
}

// ---------------------------------------------------------------------------
// Options

TEST(Options, DialogShowsTheEngineStateAndOkAppliesIt) {
  HostFixture f;
  f.start();
  // The state is set in the engine, not in the host's settings, so the dialog must read it from
  // there: 'f' appears as "fixed" and 15 digits as "long".
  f.host->engine->displayMode = 'f';  // after `format long`
  f.host->engine->displayDigits = 15;
  f.window.optionsEdit = nullptr;
  onOptions(f.host);
  ASSERT_EQ(f.window.optionsShown.size(), 1u);
  const OptionsModel& shown = f.window.optionsShown[0];
  EXPECT_EQ(shown.digits, "long");
  EXPECT_EQ(shown.format, "fixed");
  EXPECT_EQ(shown.imaginaryUnit, "j");
  EXPECT_EQ(shown.memory, kDefaultMemoryMB);
  EXPECT_TRUE(shown.assertOn);
  EXPECT_TRUE(shown.hideMessages);
  EXPECT_EQ(shown.path, f.folder.path + "/Lib");
  // OK without changes: 9 digits, not 15.
  EXPECT_EQ(f.host->engine->displayDigits, 9);
  EXPECT_EQ(f.host->engine->displayMode, 'f');

  // Stands in for the user: it changes the model while the dialog is shown, and the OK that
  // follows applies the result.
  f.window.optionsEdit = [](OptionsModel* m) {
    m->format = "exp";
    m->imaginaryUnit = "i";
    m->digits = "short";
    m->assertOn = false;
    m->memory = 12;
    m->loadExtensions = false;
    m->hideMessages = false;
    m->path = "/a;/b\xC3\xA9";
  };
  onOptions(f.host);
  EXPECT_EQ(f.host->engine->displayMode, 'e');
  EXPECT_EQ(f.host->engine->imaginaryUnit, 'i');
  EXPECT_EQ(f.host->engine->displayDigits, 4);
  EXPECT_EQ(f.host->engine->skipAsserts, 1);
  EXPECT_EQ(f.host->memory, 12);
  EXPECT_FALSE(f.host->loadExtensions);
  EXPECT_FALSE(f.host->hideExtensionMessages);
  // The path reached the engine as UTF-8 and comes back unchanged.
  f.window.optionsEdit = nullptr;
  // A second OK without edits shows what the engine now holds, so the values have made the way in
  // and out again.
  onOptions(f.host);
  EXPECT_EQ(f.window.optionsShown.back().path, "/a;/b\xC3\xA9");
  EXPECT_EQ(f.window.optionsShown.back().format, "exp");
  EXPECT_FALSE(f.window.optionsShown.back().assertOn);
}

TEST(Options, CancelChangesNothing) {
  HostFixture f;
  f.start();
  f.window.optionsAnswer = false;
  // The edits are made although the answer is Cancel. They must stay in the dialog's model and
  // reach neither the host nor the engine.
  f.window.optionsEdit = [](OptionsModel* m) {
    *m = OptionsModel{};
    m->format = "exp";
    m->memory = 30;
    m->assertOn = false;
    m->path = "/elsewhere";
  };
  onOptions(f.host);
  EXPECT_EQ(f.host->engine->displayMode, 'g');
  EXPECT_EQ(f.host->memory, kDefaultMemoryMB);
  EXPECT_TRUE(f.host->assertOn);
  EXPECT_EQ(f.host->engine->skipAsserts, 0);
  OptionsModel m;
  optionsFromHost(f.host, &m);
  EXPECT_EQ(m.path, f.folder.path + "/Lib");
  // A layer without a dialog (the terminal) has no Options.
  HostFixture g;
  g.window.hasOptionsDialog = false;
  g.start();
  onMenuCommand(g.host, cmdOptions);
  EXPECT_TRUE(g.window.optionsShown.empty());
}

TEST(Options, MemoryFieldAcceptsOneTo4095) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Spaces around the number are accepted, other characters are not, and a number too large for 32
  // bits is refused instead of wrapping into the range. The value is compared for accepted texts
  // alone.
  for (const Case& c : std::vector<Case>{{"1", true, 1},
                                         {"40", true, 40},
                                         {" 8 ", true, 8},
                                         {"4095", true, 4095},
                                         {"0", false, 0},
                                         {"4096", false, 0},
                                         {"", false, 0},
                                         {"abc", false, 0},
                                         {"4x", false, 0},
                                         {"99999999999", false, 0}}) {
    int32_t v = -1;
    EXPECT_EQ(parseOptionsMemory(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_STREQ(kOptionsMemoryRefusal, "Please enter an integer between 1 and 4095.");
}

// ---------------------------------------------------------------------------
// The settings file

TEST(SettingsFile, ValuesRoundTripAndBadIntegersReadAsMissing) {
  TempFolder d;
  // The folders in between do not exist yet, so commit has to create them.
  const std::string path = d.path + "/deeper/Quorvel/OrvPad.conf";
  FileProfile p;
  openFileProfile(&p, path);
  kFileProfileOps.writeInt(&p, "mem", 12);
  // A backslash, line ends and an equals sign would break a file of name=value lines if written as
  // they are. They must come back unchanged through a second profile, which can know them from the
  // file alone.
  kFileProfileOps.writeString(&p, "path", "a\\b\nc\rd=e");
  kFileProfileOps.writeString(&p, "empty", "");
  ASSERT_EQ(kFileProfileOps.commit(&p), 0);
  FileProfile q;
  openFileProfile(&q, path);
  std::string s;
  kFileProfileOps.getString(&q, "path", "", &s);
  EXPECT_EQ(s, "a\\b\nc\rd=e");
  // An empty value that is stored differs from a missing one: the fallback is not used.
  kFileProfileOps.getString(&q, "empty", "fallback", &s);
  EXPECT_EQ(s, "");
  kFileProfileOps.getString(&q, "missing", "fallback", &s);
  EXPECT_EQ(s, "fallback");
  EXPECT_EQ(kFileProfileOps.getInt(&q, "mem", 4), 12);
  // A space before the number is accepted. Text that is no number, or an empty value, gives the
  // caller's default, while numbers beyond 32 bits are held at the nearest limit. The comment line
  // and the line without an equals sign must not disturb the rest.
  writeWholeFile(path, "# comment\nmem= 7\nassert=yes\nloadext=\nhuge=99999999999\nneg=-99999999999\nno equals\n");
  openFileProfile(&q, path);
  EXPECT_EQ(kFileProfileOps.getInt(&q, "mem", 4), 7);
  EXPECT_EQ(kFileProfileOps.getInt(&q, "assert", 1), 1);
  EXPECT_EQ(kFileProfileOps.getInt(&q, "loadext", 1), 1);
  EXPECT_EQ(kFileProfileOps.getInt(&q, "huge", 0), INT32_MAX);
  EXPECT_EQ(kFileProfileOps.getInt(&q, "neg", 0), INT32_MIN);
  FileProfile none;
  openFileProfile(&none, d.path + "/missing.conf");
  EXPECT_EQ(kFileProfileOps.getInt(&none, "mem", 4), 4);
}

TEST(SettingsFile, LivesInTheUserConfigurationFolder) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // A copy, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg/", 1);
  // The slash at the end of the variable is not doubled. Below, an empty variable counts as unset
  // and leads to .config in the home folder.
  EXPECT_EQ(defaultSettingsPath(), "/tmp/cfg/Quorvel/OrvPad.conf");
  ::setenv("XDG_CONFIG_HOME", "", 1);
  const char* home = std::getenv("HOME");
  EXPECT_EQ(defaultSettingsPath(), std::string(home ? home : ".") + "/.config/Quorvel/OrvPad.conf");
  // Puts back the earlier state, including that the variable was unset, since later tests share
  // this environment.
  if (saved) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
