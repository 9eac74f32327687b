// The stream layer: hook offering, redirection, the string sink, line reads,
// descriptor blocks, and the stream opcodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/errors.h"
#include "engine/frame.h"
#include "engine/frames.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "engine/value.h"
#include "engine/vm.h"
#include "tests/engine/asm_builder.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"
#include "tests/engine/vm_fixture.h"

namespace {

// Runs the engine's stream functions from two sides: by direct calls such as streamWrite and
// streamRead, and through the stream opcodes, entered singly by runOpcode or in assembled code
// under runCode. Each test builds an engine, registers hook tables that record what reaches them,
// and compares those records with the expected deliveries. A hook that answers stBadFileID passes
// the request on to the next row, so the order of registration, and whether a table goes to the
// front, decides who sees it. Hook rows carry raw addresses of the test's local objects, which
// therefore must stay in place while the engine is used.
constexpr int64_t kArea = 1 << 20;

// Runs one stream opcode through the handler that registerStreamOpcodes
// enters, over assembled words.
template <typename... Ints>
int32_t runOpcode(EngineContext* ctx, const char* mnemonic, Ints... operands) {
  // The handler reads its operands straight from the assembler's words, and code is only a
  // reference to them, so the assembler has to live until the handler has returned.
  AsmBuilder a;
  a.op(mnemonic, operands...);
  const std::vector<ORVInstr>& code = a.finish();
  EXPECT_TRUE(a.ok());
  // Starting from a zeroed table makes a mnemonic that registerStreamOpcodes does not cover show
  // up as a null handler. The explicit return below is needed because EXPECT_NE only records the
  // failure, and gtest's fatal ASSERT macros cannot be used in a function that returns a value.
  OpcodeDispatch table{};
  registerStreamOpcodes(&table);
  OpcodeHandler h = table.handler[code[0]];
  EXPECT_NE(h, nullptr) << mnemonic;
  if (!h) return -1;
  // The step names the opcode word, the position just behind it where the operands start, and the
  // end of the code, so a handler runs here without the machine's loop around it.
  VmStep step{code.data(), code.data() + 1, code.data() + code.size(), code[0], false};
  return h(ctx, &step);
}

// A stack value takes three units of descUsed, so descUsed 6 means two values. Tests that check
// the stack effect of an opcode rely on this count.
int32_t values(EngineContext* ctx) { return ctx->descUsed / 3; }

// The count is tested first so that no header is looked up on an empty stack. The flags are
// compared as a whole: a header with a further flag beside vfVoid does not pass.
bool topIsVoid(EngineContext* ctx) { return values(ctx) > 0 && valueHeaderAt(ctx, 0)->flags == vfVoid; }

// Only a positive pendingError is followed to its text. Otherwise the answer is an empty string,
// which makes a text comparison fail cleanly instead of reading a block that does not exist.
std::string pendingErrorText(EngineContext* ctx) {
  return ctx->pendingError > 0 ? std::string(errorBlockText(ctx, ctx->pendingError)) : std::string();
}

// A table of "+write" rows that answer a fixed status and record the order in
// which they were asked.
struct WriteProbe {
  // Owned by the test and shared by its probes, so the entries of several rows stand in one list
  // in the order of the calls.
  std::vector<std::string>* order;
  std::string name;
  // Read again at each call, which lets a test change a row's answer after registration.
  int32_t answer;
};
// The entry is made before the answer is given, so rows that decline are recorded too. A probe
// named "a" that gets "xy" for descriptor 7 adds "a:7:xy".
int32_t probeWrite(EngineContext*, int32_t fd, const char* bytes, int32_t length, EntryData data) {
  auto* p = reinterpret_cast<WriteProbe*>(data);
  p->order->push_back(p->name + ":" + std::to_string(fd) + ":" + std::string(bytes, size_t(length)));
  return p->answer;
}

// The live row's data word is the address of the probe member in this same object. The table must
// therefore be built in place and neither copied nor moved, or the row would still point at the
// old probe.
struct ProbeTable {
  WriteProbe probe;
  // Room for the longest form: a row without a function, the live row and the blank entry that
  // closes the table.
  BuiltinEntry rows[3];
  ProbeTable(std::vector<std::string>* order, const char* name, int32_t answer, uint8_t lineEnd = leLF,
             bool withEmptyRow = false)
      : probe{order, name, answer} {
    int i = 0;
    if (withEmptyRow) rows[i++] = testHookRow("+write", BuiltinFn{}, 0);  // no function: skipped
    rows[i++] = testHookRow("+write", entryFn(&probeWrite), EntryData(reinterpret_cast<intptr_t>(&probe)), lineEnd);
    // The index is 1 here without the empty row and 2 with it, so the closing entry directly
    // follows the live row in both forms.
    rows[i] = BuiltinEntry{};
  }
};

// ---------------------------------------------------------------------------
// Descriptor blocks

TEST(StreamIds, BlocksAreHandedOutInOrderAndNeverReused) {
  EngineBlock e(kArea);
  ASSERT_EQ(e.status, 0);
  EXPECT_EQ(allocFileIds(e.ctx, 32), 1024);
  EXPECT_EQ(allocFileIds(e.ctx, 32), 1056);
  // A count of zero answers the next free number, 1024 + 32 + 32 = 1088, without reserving it.
  // That is why the request for one descriptor below gets 1088 as well, the refused negative count
  // in between having moved nothing.
  EXPECT_EQ(allocFileIds(e.ctx, 0), 1088);
  EXPECT_EQ(allocFileIds(e.ctx, -5), -1);  // refused: would hand out numbers again
  EXPECT_EQ(allocFileIds(e.ctx, 1), 1088);
  // Places the counter three below the top of the range. Ten more would overflow and are refused
  // without moving it, while three more end exactly at INT32_MAX and are still granted.
  e.ctx->nextFileId = INT32_MAX - 3;
  EXPECT_EQ(allocFileIds(e.ctx, 10), -1);  // would run past the int32 range
  EXPECT_EQ(allocFileIds(e.ctx, 3), INT32_MAX - 3);
}

// ---------------------------------------------------------------------------
// Hook offering

TEST(StreamHooks, OfferedInRegistrationOrderUntilOneAnswersOtherThan201) {
  EngineBlock e(kArea);
  std::vector<std::string> order;
  ProbeTable a(&order, "a", stBadFileID, leLF, true);
  ProbeTable b(&order, "b", stOk);
  ProbeTable c(&order, "c", stOk);
  ASSERT_EQ(registerFunctionTable(e.ctx, b.rows, false), 0);
  ASSERT_EQ(registerFunctionTable(e.ctx, c.rows, false), 0);
  ASSERT_EQ(registerFunctionTable(e.ctx, a.rows, true), 0);  // at the front: asked first

  // Length -1 stands for a zero-terminated text, so the hooks see the two bytes "xy". The
  // function-less row in a's table leaves no trace in the order, and c is not asked because b has
  // already answered stOk.
  EXPECT_EQ(streamWrite(e.ctx, 7, "xy", -1), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"a:7:xy", "b:7:xy"}));

  // An error ends the offer at once and is answered.
  order.clear();
  b.probe.answer = stIoErr;
  EXPECT_EQ(streamWrite(e.ctx, 7, "z", 1), stIoErr);
  EXPECT_EQ(order, (std::vector<std::string>{"a:7:z", "b:7:z"}));

  // Every row declines: 201, also for descriptors 1 and 2.
  order.clear();
  b.probe.answer = c.probe.answer = stBadFileID;
  EXPECT_EQ(streamWrite(e.ctx, 1, "q", 1), stBadFileID);
  EXPECT_EQ(order, (std::vector<std::string>{"a:1:q", "b:1:q", "c:1:q"}));
}

TEST(StreamHooks, WithoutAnyWriteRowOnlyStandardOutputAndErrorSucceed) {
  EngineBlock e(kArea);
  EXPECT_EQ(streamWrite(e.ctx, 1, "x", 1), 0);
  EXPECT_EQ(streamWrite(e.ctx, 2, "x", 1), 0);
  EXPECT_EQ(streamNewline(e.ctx, 1), 0);
  EXPECT_EQ(streamWrite(e.ctx, 0, "x", 1), stBadFileID);
  EXPECT_EQ(streamWrite(e.ctx, 1024, "x", 1), stBadFileID);
  // The success without a row is limited to writes and line ends. A buffering request for the same
  // descriptor 1 answers stBadFileID, as control and close requests do for 1024.
  EXPECT_EQ(streamBuffering(e.ctx, 1, 1), stBadFileID);
  EXPECT_EQ(streamIoControl(e.ctx, 1024, iocTell, 0, nullptr, nullptr), stBadFileID);
  EXPECT_EQ(streamClose(e.ctx, 1024), stBadFileID);
  // Redirected to a descriptor nobody serves: 201.
  ASSERT_EQ(setRedirect(e.ctx, 1, 1024, false), 0);
  // What counts is the descriptor reached after redirection: the caller still writes to 1, but the
  // built-in success for 1 does not apply to target 1024.
  EXPECT_EQ(streamWrite(e.ctx, 1, "x", 1), stBadFileID);
}

TEST(StreamHooks, EachWriteRowGetsItsOwnLineEnd) {
  EngineBlock e(kArea);
  std::vector<std::string> order;
  ProbeTable cr(&order, "cr", stBadFileID, leCR);
  ProbeTable lf(&order, "lf", stBadFileID, leLF);
  ASSERT_EQ(registerFunctionTable(e.ctx, cr.rows, false), 0);
  ASSERT_EQ(registerFunctionTable(e.ctx, lf.rows, false), 0);
  TestHost host(e.ctx);  // CR LF
  // The caller passes no bytes; the line end comes from the flag of the row being asked. Both
  // probes decline, so this one request is offered three times, as CR, as LF and finally as CR LF
  // to the host.
  EXPECT_EQ(streamNewline(e.ctx, 2), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"cr:2:\r", "lf:2:\n"}));
  EXPECT_EQ(host.raw[2], "\r\n");

  ByteDevice dev(e.ctx, 4);  // LF, registered at the front
  EXPECT_EQ(streamNewline(e.ctx, dev.first + 1), 0);
  EXPECT_EQ(dev.at(dev.first + 1).written, "\n");
}

// Four digits are an upper limit and no padding: 2.5 stays "2.5", 1.0 / 3 becomes "0.3333", and
// 1024 gets no decimal point.
TEST(StreamHooks, WriteNumberUsesFourFractionDigits) {
  EngineBlock e(kArea);
  TestHost host(e.ctx);
  EXPECT_EQ(streamWriteNumber(e.ctx, 1, 2.5), 0);
  EXPECT_EQ(streamWrite(e.ctx, 1, " ", 1), 0);
  EXPECT_EQ(streamWriteNumber(e.ctx, 1, 1.0 / 3), 0);
  EXPECT_EQ(streamWrite(e.ctx, 1, " ", 1), 0);
  EXPECT_EQ(streamWriteNumber(e.ctx, 1, 1024), 0);
  EXPECT_EQ(host.text(1), "2.5 0.3333 1024");
}

TEST(StreamHooks, BufferingAndIoControl) {
  EngineBlock e(kArea);
  TestHost host(e.ctx);
  // Requests nest. The host's depth runs 1, 2, 1, 0 over the four calls, and it counts a refresh
  // only when the depth comes back to zero, not at the first end request.
  EXPECT_EQ(streamBuffering(e.ctx, 1, 1), 0);
  EXPECT_EQ(streamBuffering(e.ctx, 1, 1), 0);
  EXPECT_EQ(streamBuffering(e.ctx, 1, 0), 0);
  EXPECT_EQ(host.refreshes, 0);
  EXPECT_EQ(streamBuffering(e.ctx, 1, 0), 0);
  EXPECT_EQ(host.refreshes, 1);
  EXPECT_EQ(streamBuffering(e.ctx, 3, 1), 0);  // the sink ignores it
  EXPECT_EQ(streamBuffering(e.ctx, 0, 1), stBadFileID);
  // Buffering follows the redirection of standard error.
  ASSERT_EQ(setRedirect(e.ctx, 2, 1, true), 0);
  host.bufferingLog.clear();
  EXPECT_EQ(streamBuffering(e.ctx, 2, 1), 0);
  // With the copy flag set, one request reaches descriptor 2 first and then its target 1, in the
  // same order as written bytes. The log was cleared before, since it already held the four nested
  // requests.
  ASSERT_EQ(host.bufferingLog.size(), 2u);
  EXPECT_EQ(host.bufferingLog[0].fd, 2);
  EXPECT_EQ(host.bufferingLog[1].fd, 1);

  ByteDevice dev(e.ctx, 2);
  const int32_t fd = dev.first;
  dev.at(fd).input = "hello";
  // Values that no call here would answer, so an output left untouched can be told from one set to
  // 0.
  int32_t pos = -7, flag = -7;
  // The input has 5 bytes, so seeking to -2 from the end gives position 3, which the tell request
  // below confirms. Position 3 is not the end; a seek to offset 0 from the end moves to 5 and
  // turns the flag to 1.
  EXPECT_EQ(streamIoControl(e.ctx, fd, iocSeekEnd, -2, &pos, &flag), 0);
  EXPECT_EQ(pos, -7);  // only tell answers the position
  EXPECT_EQ(streamIoControl(e.ctx, fd, iocTell, 0, &pos, &flag), 0);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(streamIoControl(e.ctx, fd, iocEndOfFile, 0, &pos, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(streamIoControl(e.ctx, fd, iocSeekEnd, 0, nullptr, nullptr), 0);
  EXPECT_EQ(streamIoControl(e.ctx, fd, iocEndOfFile, 0, nullptr, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(streamIoControl(e.ctx, fd, iocSeekBegin, 99, nullptr, nullptr), stIoErr);  // passes through
  // An unknown code is the device's own stIllegal. Being different from stBadFileID it ends the
  // offer and reaches the caller unchanged.
  EXPECT_EQ(streamIoControl(e.ctx, fd, 77, 0, nullptr, nullptr), stIllegal);
  EXPECT_EQ(streamIoControl(e.ctx, 1, iocFlush, 0, nullptr, nullptr), stBadFileID);
}

// ---------------------------------------------------------------------------
// Redirection

TEST(StreamRedirect, DeliveriesFollowTargetAndCopy) {
  // The first target and copy flag belong to descriptor 1, the second pair to descriptor 2. A
  // descriptor that is its own target counts as not redirected.
  struct Case {
    const char* name;
    int32_t target1;
    bool copy1;
    int32_t target2;
    bool copy2;
    int32_t writeTo;
    std::vector<int32_t> delivered;  // descriptors reached, in order
  };
  // With a copy the original descriptor is served first and the target after it. Redirection takes
  // one step: with 1 to 2 and 2 to 1 both set, a write to 1 ends at 2 and does not come back. A
  // copy onto itself is delivered once, not twice.
  const std::vector<Case> cases = {
      {"none", 1, false, 2, false, 1, {1}},
      {"1 to 2", 2, false, 2, false, 1, {2}},
      {"1 to 2 copy", 2, true, 2, false, 1, {1, 2}},
      {"2 to 1", 1, false, 1, false, 2, {1}},
      {"2 to 1 copy", 1, false, 1, true, 2, {2, 1}},
      {"both copy, write 1", 2, true, 1, true, 1, {1, 2}},
      {"both copy, write 2", 2, true, 1, true, 2, {2, 1}},
      {"both without copy: one step only", 2, false, 1, false, 1, {2}},
      {"copy to itself", 1, true, 2, false, 1, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine and host for each case keep redirections and recorded deliveries from carrying
    // over into the next one.
    EngineBlock e(kArea);
    TestHost host(e.ctx);
    ASSERT_EQ(setRedirect(e.ctx, 1, c.target1, c.copy1), 0);
    ASSERT_EQ(setRedirect(e.ctx, 2, c.target2, c.copy2), 0);
    EXPECT_EQ(streamWrite(e.ctx, c.writeTo, "out", -1), 0);
    std::vector<int32_t> got;
    for (const WriteRecord& w : host.writes) {
      EXPECT_EQ(w.bytes, "out");
      got.push_back(w.fd);
    }
    EXPECT_EQ(got, c.delivered);
    // Line ends take the same way.
    host.writes.clear();
    EXPECT_EQ(streamNewline(e.ctx, c.writeTo), 0);
    got.clear();
    for (const WriteRecord& w : host.writes) got.push_back(w.fd);
    EXPECT_EQ(got, c.delivered);
  }
}

TEST(StreamRedirect, SetRedirectOnlyForStandardOutputAndError) {
  EngineBlock e(kArea);
  EXPECT_EQ(setRedirect(e.ctx, 0, 1, false), stBadFileID);
  EXPECT_EQ(setRedirect(e.ctx, 3, 1, false), stBadFileID);
  EXPECT_EQ(setRedirect(e.ctx, 1, 5000, true), 0);  // the target is not checked
  // The redirection arrays are indexed by descriptor minus one: element 0 belongs to standard
  // output, element 1 to standard error.
  EXPECT_EQ(e.ctx->redirectTarget[0], 5000);
  EXPECT_EQ(e.ctx->redirectCopy[0], 1);
}

TEST(StreamRedirect, OutputRedirectedToADeviceOrTheSink) {
  EngineBlock e(kArea);
  TestHost host(e.ctx);
  ByteDevice dev(e.ctx, 1);
  ASSERT_EQ(setRedirect(e.ctx, 1, dev.first, true), 0);
  EXPECT_EQ(streamWrite(e.ctx, 1, "log", -1), 0);
  EXPECT_EQ(host.text(1), "log");
  EXPECT_EQ(dev.at(dev.first).written, "log");

  char buffer[16];
  int32_t fill = 0;
  setStringSink(e.ctx, buffer, sizeof buffer, &fill);
  ASSERT_EQ(setRedirect(e.ctx, 2, 3, false), 0);
  EXPECT_EQ(streamWrite(e.ctx, 2, "err", -1), 0);
  EXPECT_EQ(streamNewline(e.ctx, 2), 0);
  // Three bytes of text and a one-byte LF. The host's CR LF does not apply, because the line end
  // belongs to the sink that was reached and not to the descriptor written to.
  EXPECT_EQ(stringSinkFill(e.ctx), 4);
  // The buffer starts uninitialised, so reading it as a C string depends on a zero byte standing
  // directly behind the sink's output.
  EXPECT_EQ(std::string(buffer), "err\n");
  EXPECT_EQ(host.raw[2], "");
}

// ---------------------------------------------------------------------------
// The string sink

TEST(StreamSink, DiscardsWithoutBufferAndNeverWritesPastCapacity) {
  EngineBlock e(kArea);
  TestHost host(e.ctx);
  EXPECT_EQ(streamWrite(e.ctx, 3, "lost", -1), 0);
  EXPECT_EQ(streamNewline(e.ctx, 3), 0);
  EXPECT_EQ(stringSinkFill(e.ctx), 0);
  EXPECT_TRUE(host.writes.empty());  // never offered to the hooks

  char block[16];
  // The sink gets bytes 4 to 11 of the block. Bytes 0 to 3 and 12 to 15 keep their '#' unless
  // something is written outside the given capacity.
  std::memset(block, '#', sizeof block);
  char* buffer = block + 4;  // 8 bytes of capacity, guards on both sides
  int32_t fill = 0;
  setStringSink(e.ctx, buffer, 8, &fill);
  EXPECT_EQ(streamWrite(e.ctx, 3, "abc", -1), 0);
  EXPECT_EQ(streamNewline(e.ctx, 3), 0);
  EXPECT_EQ(stringSinkFill(e.ctx), 4);
  // Writes are all or nothing. The fill is 4 and one byte of the 8 is kept back for the
  // terminator, so 4 + 4 passes the limit of 7 and not even a part is stored. The next write, 4 +
  // 3 = 7, just fits.
  EXPECT_EQ(streamWrite(e.ctx, 3, "defg", 4), stDataOverflow);  // 3 bytes left: 7 usable of 8
  EXPECT_EQ(stringSinkFill(e.ctx), 4);
  EXPECT_EQ(streamWrite(e.ctx, 3, "def", 3), 0);
  EXPECT_EQ(stringSinkFill(e.ctx), 7);
  EXPECT_EQ(streamNewline(e.ctx, 3), stDataOverflow);
  // A write of no bytes succeeds even when the sink is full, while a line end, which needs one
  // byte, overflows.
  EXPECT_EQ(streamWrite(e.ctx, 3, "", 0), 0);
  EXPECT_EQ(std::string(buffer, 7), "abc\ndef");
  EXPECT_EQ(buffer[7], '\0');  // the byte that stays free
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(block[i], '#');
    EXPECT_EQ(block[12 + i], '#');
  }
  EXPECT_TRUE(host.writes.empty());

  // A damaged fill position writes nothing.
  setStringSink(e.ctx, buffer, 8, &fill);
  // Changing fill from here reaches the engine only if it keeps a pointer to the variable. With
  // another representation the damage could not be staged this way, so the checks are left out at
  // compile time. The values lie just outside both ends of the range: 9 for a capacity of 8, and
  // -1.
  if constexpr (std::is_pointer_v<decltype(e.ctx->sinkPosition)>) {
    fill = 9;
    EXPECT_EQ(streamWrite(e.ctx, 3, "x", 1), stDataOverflow);
    fill = -1;
    EXPECT_EQ(streamWrite(e.ctx, 3, "x", 1), stDataOverflow);
  }

  // Removing the sink: output is swallowed again.
  setStringSink(e.ctx, nullptr, 0, nullptr);
  EXPECT_EQ(streamWrite(e.ctx, 3, "x", 1), 0);
  EXPECT_EQ(stringSinkFill(e.ctx), 0);
}

// ---------------------------------------------------------------------------
// Reads

TEST(StreamRead, LineModeFromAByteDevice) {
  struct Case {
    const char* name;
    std::string input;
    // Capacity offered to each read. With 2 and the input "abcde\n" a full buffer ends the read
    // without a line end, and the next read goes on at the following byte.
    int32_t length;
    std::vector<std::string> lines;  // successive reads until 205
  };
  const std::vector<Case> cases = {
      {"CR", std::string("ab\r"), 16, {"ab\n"}},
      {"LF", "ab\n", 16, {"ab\n"}},
      // The LF of a CR LF pair belongs to the line the CR ended.
      {"CR LF is one line end", "ab\r\ncd\r\n", 16, {"ab\n", "cd\n"}},
      {"CR CR is an empty line", "ab\r\rcd", 16, {"ab\n", "\n", "cd"}},
      {"LF LF is an empty line", "ab\n\ncd", 16, {"ab\n", "\n", "cd"}},
      {"last line without end", "ab\ncd", 16, {"ab\n", "cd"}},
      {"full buffer", "abcde\n", 2, {"ab", "cd", "e\n"}},
      {"empty lines", "\n\n", 16, {"\n", "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineBlock e(kArea);
    TestHost host(e.ctx);
    ByteDevice dev(e.ctx, 2);
    // The second descriptor of the block, so that a mix-up between descriptor and stream index
    // would find an empty input.
    const int32_t fd = dev.first + 1;
    dev.at(fd).input = c.input;
    std::vector<std::string> got;
    // Bounded, so that a read that fails to reach the end of input shows as a wrong list of lines
    // instead of an endless loop.
    for (int guard = 0; guard < 10; ++guard) {
      char buffer[16];
      int32_t count = -1;
      int32_t st = streamRead(e.ctx, fd, buffer, c.length, 1, &count);
      // In the CR LF case the last LF must not surface as an empty line: after "cd\n" the next
      // read has to answer stEof with count 0.
      if (st == stEof) {
        EXPECT_EQ(count, 0);
        break;
      }
      ASSERT_EQ(st, 0);
      got.emplace_back(buffer, size_t(count));
    }
    EXPECT_EQ(got, c.lines);
  }
}

TEST(StreamRead, ByteDeviceDeliveringABCr) {
  EngineBlock e(kArea);
  ByteDevice dev(e.ctx, 1);
  dev.at(dev.first).input = "ab\r";
  char buffer[8] = {};
  int32_t count = -1;
  ASSERT_EQ(streamRead(e.ctx, dev.first, buffer, 8, 1, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::string(buffer, 3), "ab\n");
  // There is no fourth call to see whether an LF follows the CR. The line is answered at once, so
  // a slow device does not hold it back.
  EXPECT_EQ(dev.readCalls, 3);  // one byte per call
  count = -1;
  EXPECT_EQ(streamRead(e.ctx, dev.first, buffer, 8, 1, &count), stEof);
  EXPECT_EQ(count, 0);
}

TEST(StreamRead, RetryLaterKeepsThePartialLine) {
  EngineBlock e(kArea);
  ByteDevice dev(e.ctx, 1);
  ByteDevice::Stream& s = dev.at(dev.first);
  s.input = "abcd\nrest";
  s.ready = 2;
  s.atEnd = false;

  // The caller keeps what arrived and continues behind it, as fgetl does.
  char line[32];
  // Bytes kept so far, which also place the next read in the buffer. It runs 0, 2, 2, 3, 5 over
  // the four reads, and the space offered shrinks by the same amount.
  int32_t have = 0;
  int32_t count = -1;
  EXPECT_EQ(streamRead(e.ctx, dev.first, line + have, 32 - have, 1, &count), stRetryLater);
  // The device gives "a" and "b" and then 0 with count 0. Line mode turns that into stRetryLater
  // but still hands over the two bytes; a caller that dropped them could not read them again.
  EXPECT_EQ(count, 2);
  have += count;
  count = -1;
  EXPECT_EQ(streamRead(e.ctx, dev.first, line + have, 32 - have, 1, &count), stRetryLater);
  EXPECT_EQ(count, 0);  // still no byte: nothing new
  s.ready = 1;
  EXPECT_EQ(streamRead(e.ctx, dev.first, line + have, 32 - have, 1, &count), stRetryLater);
  EXPECT_EQ(count, 1);
  have += count;
  s.ready = -1;
  EXPECT_EQ(streamRead(e.ctx, dev.first, line + have, 32 - have, 1, &count), 0);
  have += count;
  EXPECT_EQ(std::string(line, size_t(have)), "abcd\n");
  EXPECT_EQ(s.position, 5);  // nothing of the next line was taken

  // A device that has no more bytes and no end yet: 222 with the partial line.
  count = -1;
  EXPECT_EQ(streamRead(e.ctx, dev.first, line, 32, 1, &count), stRetryLater);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::string(line, 4), "rest");
  // At its end the partial line is the answer.
  s.input += "!";
  s.atEnd = true;
  EXPECT_EQ(streamRead(e.ctx, dev.first, line, 32, 1, &count), 0);
  // Only the new byte counts. The four bytes of "rest" were handed out with the earlier
  // stRetryLater and are not repeated.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(line[0], '!');
  EXPECT_EQ(streamRead(e.ctx, dev.first, line, 32, 1, &count), stEof);
}

TEST(StreamRead, DeviceErrorsMidLinePassThroughWithTheCount) {
  EngineBlock e(kArea);
  ByteDevice dev(e.ctx, 1);
  ByteDevice::Stream& s = dev.at(dev.first);
  s.input = "ab";
  s.atEnd = true;
  char line[8];
  int32_t count = -1;
  // The device reports its end only on a call that delivers nothing. That end arrives after two
  // bytes, so the read succeeds with them, and stEof is left for a read that finds no byte at all.
  EXPECT_EQ(streamRead(e.ctx, dev.first, line, 8, 1, &count), 0);  // end after bytes: the partial line
  EXPECT_EQ(count, 2);
  s.open = false;  // the device now answers 202
  EXPECT_EQ(streamRead(e.ctx, dev.first, line, 8, 1, &count), stIoErr);
  EXPECT_EQ(count, 0);
}

TEST(StreamRead, WholeBufferReadsAndTheConsole) {
  EngineBlock e(kArea);
  {
    // No "+read" row at all.
    char b[4];
    int32_t count = -1;
    // Descriptor 0 has a default when no row serves it: it reads as an input at its end. Other
    // descriptors answer stBadFileID.
    EXPECT_EQ(streamRead(e.ctx, 0, b, 4, 1, &count), stEof);
    EXPECT_EQ(streamRead(e.ctx, 5, b, 4, 1, &count), stBadFileID);
  }
  TestHost host(e.ctx);
  ByteDevice dev(e.ctx, 1);
  char buffer[16];
  int32_t count = -1;
  EXPECT_EQ(streamRead(e.ctx, 0, buffer, 16, 1, &count), stWaitInput);  // no line entered yet
  EXPECT_EQ(count, 0);
  host.queueLine("x = 1\r");
  EXPECT_EQ(streamRead(e.ctx, 0, buffer, 16, 1, &count), 0);  // the console reads whole lines
  EXPECT_EQ(std::string(buffer, size_t(count)), "x = 1\n");
  // One call found no line and one delivered all six bytes. The host's row has stream flag 1, so
  // even a line-mode read hands it the whole buffer instead of asking byte by byte.
  EXPECT_EQ(host.readCalls, 2);
  EXPECT_EQ(streamRead(e.ctx, 9999, buffer, 16, 0, &count), stBadFileID);  // every row declines

  // Without line mode a byte device gets one call for the whole buffer.
  dev.at(dev.first).input = "ab\ncd";
  dev.readCalls = 0;
  EXPECT_EQ(streamRead(e.ctx, dev.first, buffer, 4, 0, &count), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::string(buffer, 4), "ab\nc");
  EXPECT_EQ(dev.readCalls, 1);
  dev.at(dev.first).ready = 0;
  dev.at(dev.first).atEnd = false;
  // Outside line mode a device without data is not turned into stRetryLater. Callers have to tell
  // this case from the end of input by the status, since the count is 0 in both.
  EXPECT_EQ(streamRead(e.ctx, dev.first, buffer, 4, 0, &count), 0);  // no data yet: 0 with count 0
  EXPECT_EQ(count, 0);
  EXPECT_EQ(streamRead(e.ctx, dev.first, buffer, -1, 0, &count), stBadArg);
}

// ---------------------------------------------------------------------------
// Opcodes

TEST(StreamOpcodes, FcloseAllStopsAtTheFileClass) {
  EngineBlock e(kArea);
  // Registered at the back, one after the other, so the offer runs files, serial, sockets. The
  // answer of the first decides whether the others hear of the request.
  ByteDevice files(e.ctx, 4, false);
  ByteDevice serial(e.ctx, 4, false);
  ByteDevice sockets(e.ctx, 4, false);
  files.closeAllAnswer = 0;
  serial.closeAllAnswer = stBadFileID;
  sockets.closeAllAnswer = 0;
  ASSERT_EQ(pushText(e.ctx, -1, "all"), 0);
  EXPECT_EQ(runOpcode(e.ctx, "fclose"), 0);
  EXPECT_EQ(values(e.ctx), 0);
  EXPECT_EQ(files.log, (std::vector<std::string>{"close -1"}));
  EXPECT_TRUE(serial.log.empty());
  EXPECT_TRUE(sockets.log.empty());
  EXPECT_FALSE(files.at(files.first).open);
  EXPECT_TRUE(serial.at(serial.first).open);

  // Without the file class the serial class closes its ports and declines,
  // so the socket class is asked too.
  EngineBlock f(kArea);
  ByteDevice serial2(f.ctx, 2, false);
  ByteDevice sockets2(f.ctx, 2, false);
  serial2.closeAllAnswer = stBadFileID;
  EXPECT_EQ(streamClose(f.ctx, -1), 0);
  EXPECT_EQ(serial2.log, (std::vector<std::string>{"close -1"}));
  EXPECT_EQ(sockets2.log, (std::vector<std::string>{"close -1"}));
}

TEST(StreamOpcodes, FcloseArguments) {
  EngineBlock e(kArea);
  ByteDevice files(e.ctx, 4, false);
  ByteDevice serial(e.ctx, 4, false);
  ASSERT_EQ(pushRealScalar(e.ctx, serial.first + 2), 0);
  EXPECT_EQ(runOpcode(e.ctx, "fclose"), 0);
  EXPECT_FALSE(serial.at(serial.first + 2).open);
  // The file device logs a close request before it checks the descriptor. Its entry shows that it
  // was asked first and declined, after which the serial device closed its port.
  EXPECT_EQ(files.log, (std::vector<std::string>{"close " + std::to_string(serial.first + 2)}));

  struct Case {
    const char* name;
    int32_t (*push)(EngineContext*);
    int32_t status;
    int32_t valuesLeft;
  };
  // An integral descriptor is taken off the stack even when nobody serves it, while arguments of
  // the wrong type or text stay there. The option is matched with regard to case, so "All" is
  // refused where "all" is accepted.
  const std::vector<Case> cases = {
      {"unserved descriptor", [](EngineContext* c) { return pushRealScalar(c, 5000); }, stBadFileID, 0},
      {"other text", [](EngineContext* c) { return pushText(c, -1, "All"); }, stUnknownOpt, 1},
      {"empty text", [](EngineContext* c) { return pushText(c, 0, ""); }, stUnknownOpt, 1},
      {"neither", [](EngineContext* c) { return pushToken(c, 3); }, stWrongTypeArg, 1},
      {"not integral", [](EngineContext* c) { return pushRealScalar(c, 2.5); }, stWrongTypeArg, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both stack counters are set back together, since a failed opcode leaves its argument behind
    // and the next case counts values from zero.
    e.ctx->descUsed = 0;
    e.ctx->dataTop = 0;
    ASSERT_EQ(c.push(e.ctx), 0);
    EXPECT_EQ(runOpcode(e.ctx, "fclose"), c.status);
    EXPECT_EQ(values(e.ctx), c.valuesLeft);
  }
}

TEST(StreamOpcodes, RedirectSetsAndChecksTheLoop) {
  EngineBlock e(kArea);
  TestHost host(e.ctx);

  // redirect(2, 1) while 1 goes to itself: set.
  ASSERT_EQ(pushRealScalar(e.ctx, 2), 0);
  ASSERT_EQ(pushRealScalar(e.ctx, 1), 0);
  // The operands are the number of arguments and the number of outputs, with -1 for a call used as
  // a statement.
  EXPECT_EQ(runOpcode(e.ctx, "redirect", 2, -1), 0);
  EXPECT_TRUE(topIsVoid(e.ctx));  // a statement that set a redirection
  EXPECT_EQ(values(e.ctx), 1);
  EXPECT_EQ(e.ctx->redirectTarget[1], 1);
  EXPECT_EQ(e.ctx->redirectCopy[1], 0);
  EXPECT_TRUE(host.writes.empty());  // no listing
  e.ctx->descUsed = 0;
  e.ctx->dataTop = 0;

  // redirect(1, 2, true) while 2 goes to 1: the loop error.
  ASSERT_EQ(pushRealScalar(e.ctx, 1), 0);
  ASSERT_EQ(pushRealScalar(e.ctx, 2), 0);
  ASSERT_EQ(pushLogicalScalar(e.ctx, 1), 0);
  // Descriptor 2 already goes to 1, so sending 1 to 2 would close the circle. The copy flag does
  // not lift the refusal.
  int32_t st = runOpcode(e.ctx, "redirect", 3, -1);
  EXPECT_LT(st, 0);  // an identifier of the user's kind: its pool offset
  EXPECT_EQ(pendingErrorText(e.ctx).rfind("stdout <-> stderr redirection loop", 0), 0u) << pendingErrorText(e.ctx);
  EXPECT_EQ(e.ctx->redirectTarget[0], 1);  // unchanged
  e.ctx->descUsed = 0;
  e.ctx->dataTop = 0;

  // redirect(1, 1024, 1) with one output: [target copy].
  ASSERT_EQ(pushRealScalar(e.ctx, 1), 0);
  ASSERT_EQ(pushRealScalar(e.ctx, 1024), 0);
  ASSERT_EQ(pushRealScalar(e.ctx, 1), 0);
  EXPECT_EQ(runOpcode(e.ctx, "redirect", 3, 1), 0);
  ASSERT_EQ(values(e.ctx), 1);
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(getPlainMatrix(e.ctx, 0, &rows, &cols, &re, &im), 0);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cols, 2);
  EXPECT_EQ(im, nullptr);  // real
  EXPECT_EQ(re[0], 1024);
  EXPECT_EQ(re[1], 1);
  e.ctx->descUsed = 0;
  e.ctx->dataTop = 0;

  // Without arguments and one output: a 2 x 2 matrix, one row per descriptor.
  EXPECT_EQ(runOpcode(e.ctx, "redirect", 0, 1), 0);
  ASSERT_EQ(getPlainMatrix(e.ctx, 0, &rows, &cols, &re, &im), 0);
  ASSERT_EQ(rows, 2);
  ASSERT_EQ(cols, 2);
  EXPECT_EQ(im, nullptr);
  // Matrices are stored by columns: first the targets 1024 and 1, then the copy flags 1 and 0.
  // Read as rows this is [1024 1] for standard output and [1 0] for standard error.
  EXPECT_EQ(std::vector<double>(re, re + 4), (std::vector<double>{1024, 1, 1, 0}));
}

TEST(StreamOpcodes, RedirectListing) {
  EngineBlock e(kArea);
  TestHost host(e.ctx);
  EXPECT_EQ(runOpcode(e.ctx, "redirect", 0, -1), 0);
  EXPECT_TRUE(topIsVoid(e.ctx));
  EXPECT_EQ(host.text(1), "stdout (fd=1) -> fd=1\nstderr (fd=2) -> fd=2\n");
  e.ctx->descUsed = 0;
  e.ctx->dataTop = 0;

  host.clearOutput();
  ASSERT_EQ(setRedirect(e.ctx, 2, 1, true), 0);
  ASSERT_EQ(pushRealScalar(e.ctx, 2), 0);
  EXPECT_EQ(runOpcode(e.ctx, "redirect", 1, 0), 0);
  EXPECT_EQ(values(e.ctx), 0);  // no outputs, not a statement: nothing pushed
  EXPECT_EQ(host.text(1), "stderr (fd=2) -> fd=1 copy\n");
  EXPECT_EQ(host.text(2), "");

  struct Case {
    const char* name;
    std::vector<double> args;
    int32_t status;
  };
  // Only descriptors 1 and 2 can be asked about or redirected, so even the sink's 3 is refused. A
  // fractional target is a type error and is not rounded.
  const std::vector<Case> cases = {
      {"descriptor 3", {3, 1}, stBadFileID},
      {"descriptor 0", {0}, stBadFileID},
      {"not integral", {1, 2.5}, stWrongTypeArg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.ctx->descUsed = 0;
    e.ctx->dataTop = 0;
    for (double x : c.args) ASSERT_EQ(pushRealScalar(e.ctx, x), 0);
    EXPECT_EQ(runOpcode(e.ctx, "redirect", int32_t(c.args.size()), -1), c.status);
  }
  e.ctx->descUsed = 0;
  e.ctx->dataTop = 0;
  ASSERT_EQ(pushText(e.ctx, -1, "x"), 0);
  ASSERT_EQ(pushRealScalar(e.ctx, 1), 0);
  EXPECT_EQ(runOpcode(e.ctx, "redirect", 2, -1), stWrongTypeArg);  // signature "[ii*"
  EXPECT_EQ(values(e.ctx), 2);
}

TEST(StreamOpcodes, SeekTellEofFlush) {
  EngineBlock e(kArea);
  ByteDevice dev(e.ctx, 2);
  const int32_t fd = dev.first + 1;
  dev.at(fd).input = "0123456789";
  ByteDevice::Stream& s = dev.at(fd);

  struct Case {
    const char* name;
    double offset;
    const char* origin;  // null: none
    int32_t nargout;
    int32_t status;
    int32_t position;  // afterwards
    double result;     // pushed with nargout 1; NaN: Void; -2: nothing
  };
  const double kVoid = std::nan("");
  // The cases build on each other, because the device keeps its position: offset 3 from the
  // current position starts at the 2 left by the case before and gives 5. From the end it is 10 -
  // 1 = 9. A seek the device refuses is no error of the opcode: it answers status 0, pushes -1 and
  // leaves the position at 9.
  const std::vector<Case> cases = {
      {"default origin", 4, nullptr, 1, 0, 4, 0},
      {"from the beginning", 2, "bof", 1, 0, 2, 0},
      {"from the current position", 3, "cof", 1, 0, 5, 0},
      {"from the end", -1, "end", 1, 0, 9, 0},
      {"device refuses: -1", 50, "b", 1, 0, 9, -1},
      {"statement", 1, "b", -1, 0, 1, kVoid},
      {"no outputs", 6, "b", 0, 0, 6, -2},
      {"unknown origin", 1, "x", 1, stUnknownOpt, 6, -2},
      {"empty origin", 1, "", 1, stUnknownOpt, 6, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.ctx->descUsed = 0;
    e.ctx->dataTop = 0;
    ASSERT_EQ(pushRealScalar(e.ctx, fd), 0);
    ASSERT_EQ(pushRealScalar(e.ctx, c.offset), 0);
    if (c.origin) {
      ASSERT_EQ(pushText(e.ctx, -1, c.origin), 0);
    }
    const int32_t n = c.origin ? 3 : 2;
    EXPECT_EQ(runOpcode(e.ctx, "fseek", n, c.nargout), c.status);
    EXPECT_EQ(s.position, c.position);
    if (c.status != 0) {
      EXPECT_EQ(values(e.ctx), n);  // the arguments stay
    } else if (c.result == -2) {
      EXPECT_EQ(values(e.ctx), 0);
    } else if (std::isnan(c.result)) {
      EXPECT_EQ(values(e.ctx), 1);
      EXPECT_TRUE(topIsVoid(e.ctx));
    } else {
      EXPECT_EQ(values(e.ctx), 1);
      EXPECT_EQ(scalarAt(e.ctx, 0), c.result);
    }
  }

  e.ctx->descUsed = 0;
  e.ctx->dataTop = 0;
  ASSERT_EQ(pushRealScalar(e.ctx, fd), 0);
  EXPECT_EQ(runOpcode(e.ctx, "ftell"), 0);
  // The opcode replaces the descriptor with the position, 6 from the last successful seek. The two
  // refused origins after it did not move the device.
  EXPECT_EQ(scalarAt(e.ctx, 0), 6);

  ASSERT_EQ(pushRealScalar(e.ctx, fd), 0);
  EXPECT_EQ(runOpcode(e.ctx, "feof"), 0);
  // The type is checked before popBoolean takes the value away: the answer must be a logical, not
  // a plain number.
  EXPECT_EQ(isLogicalArray(e.ctx, 0), 1);
  bool atEnd = true;
  ASSERT_EQ(popBoolean(e.ctx, &atEnd), 0);
  EXPECT_FALSE(atEnd);
  s.position = 10;
  ASSERT_EQ(pushRealScalar(e.ctx, fd), 0);
  EXPECT_EQ(runOpcode(e.ctx, "feof"), 0);
  ASSERT_EQ(popBoolean(e.ctx, &atEnd), 0);
  EXPECT_TRUE(atEnd);

  ASSERT_EQ(pushRealScalar(e.ctx, fd), 0);
  EXPECT_EQ(runOpcode(e.ctx, "fflush"), 0);
  EXPECT_EQ(s.flushes, 1);

  // Descriptors nobody serves.
  e.ctx->descUsed = 0;
  e.ctx->dataTop = 0;
  for (const char* op : {"ftell", "feof", "fflush"}) {
    SCOPED_TRACE(op);
    ASSERT_EQ(pushRealScalar(e.ctx, 4000), 0);
    EXPECT_EQ(runOpcode(e.ctx, op), stBadFileID);
    e.ctx->descUsed = 0;
    e.ctx->dataTop = 0;
    ASSERT_EQ(pushToken(e.ctx, 1), 0);
    EXPECT_EQ(runOpcode(e.ctx, op), stWrongTypeArg);
    EXPECT_EQ(values(e.ctx), 1);
    e.ctx->descUsed = 0;
    e.ctx->dataTop = 0;
  }
}

TEST(StreamOpcodes, SandboxedFramesReachOnlyTheStandardDescriptors) {
  EngineBlock e(kArea);
  TestHost host(e.ctx);
  ByteDevice dev(e.ctx, 4);
  // The sandbox flag belongs to a frame, so a base frame has to exist before the flag can be set.
  initBaseWorkspace(e.ctx);
  ASSERT_EQ(e.ctx->frameIndex, 0);
  // Resets go back to this level and not to zero, so whatever setting up the workspace put on the
  // stack is kept.
  const int32_t base = e.ctx->descUsed;
  auto reset = [&] {
    e.ctx->descUsed = base;
    e.ctx->dataTop = 0;
  };

  EXPECT_EQ(checkSandboxedDescriptor(e.ctx, dev.first), 0);  // not sandboxed yet
  currentFrame(e.ctx)->sandbox = 1;
  // The allowed range is 0 to 3, sink included. The refused numbers below start with its direct
  // neighbours -1 and 4 and end with the device's own block.
  for (int32_t fd : {0, 1, 2, 3}) EXPECT_EQ(checkSandboxedDescriptor(e.ctx, fd), 0);
  for (int32_t fd : {-1, 4, 1023, dev.first, dev.first + 3})
    EXPECT_EQ(checkSandboxedDescriptor(e.ctx, fd), stSecViolation);

  // fclose and redirect: refused whatever the arguments.
  reset();
  ASSERT_EQ(pushRealScalar(e.ctx, 1), 0);
  EXPECT_EQ(runOpcode(e.ctx, "fclose"), stSecViolation);
  // The device logs each close request it gets, so an empty log shows that the refusal came before
  // the hooks were asked.
  EXPECT_TRUE(dev.log.empty());
  reset();
  ASSERT_EQ(pushText(e.ctx, -1, "all"), 0);
  EXPECT_EQ(runOpcode(e.ctx, "fclose"), stSecViolation);
  reset();
  EXPECT_EQ(runOpcode(e.ctx, "redirect", 0, -1), stSecViolation);
  EXPECT_TRUE(host.writes.empty());
  reset();
  ASSERT_EQ(pushRealScalar(e.ctx, 1), 0);
  ASSERT_EQ(pushRealScalar(e.ctx, 2), 0);
  EXPECT_EQ(runOpcode(e.ctx, "redirect", 2, -1), stSecViolation);
  EXPECT_EQ(e.ctx->redirectTarget[0], 1);

  // The descriptor opcodes: a device's descriptor is refused, the standard
  // ones go through (and find no "+iocontrol" row for them).
  for (const char* op : {"ftell", "feof", "fflush"}) {
    SCOPED_TRACE(op);
    reset();
    ASSERT_EQ(pushRealScalar(e.ctx, dev.first), 0);
    EXPECT_EQ(runOpcode(e.ctx, op), stSecViolation);
    reset();
    ASSERT_EQ(pushRealScalar(e.ctx, 1), 0);
    // Here stBadFileID is the sign that the sandbox check was passed: the request went as far as
    // the hooks and found none for descriptor 1.
    EXPECT_EQ(runOpcode(e.ctx, op), stBadFileID);
  }
  reset();
  ASSERT_EQ(pushRealScalar(e.ctx, dev.first), 0);
  ASSERT_EQ(pushRealScalar(e.ctx, 0), 0);
  EXPECT_EQ(runOpcode(e.ctx, "fseek", 2, 1), stSecViolation);
  EXPECT_TRUE(dev.log.empty());

  // Trusted again: the device is reachable.
  currentFrame(e.ctx)->sandbox = 0;
  reset();
  ASSERT_EQ(pushRealScalar(e.ctx, dev.first), 0);
  EXPECT_EQ(runOpcode(e.ctx, "ftell"), 0);
  EXPECT_EQ(scalarAt(e.ctx, 0), 0);
}

TEST(StreamOpcodes, OnlyTheStreamOpcodesAreRegistered) {
  OpcodeDispatch table{};
  registerStreamOpcodes(&table);
  std::vector<int32_t> set;
  // The scan goes by rising opcode number, so the expected list has to stand in that order,
  // whatever the order of registration.
  for (int32_t op = 0; op < kOpcodeCount; ++op)
    if (table.handler[op]) set.push_back(op);
  EXPECT_EQ(set, (std::vector<int32_t>{RUX_op_fclose, RUX_op_redirect, RUX_op_fflush, RUX_op_fseek, RUX_op_ftell,
                                       RUX_op_feof}));
}

// The same opcodes in assembled code run by the virtual machine.
class StreamVmTest : public ::testing::Test, public VmFixture {};

TEST_F(StreamVmTest, RedirectAndItsLoopErrorInRunningCode) {
  TestHost host(c);
  AsmBuilder a = assembler();
  a.op("pushrealint", 2).op("pushrealint", 1).op("redirect", 2, 0);  // redirect(2, 1)
  a.op("redirect", 0, 0);                                            // listing
  a.op("abort");
  load(a);
  EXPECT_EQ(runCode(c, 0), 0);
  EXPECT_EQ(host.text(1), "stdout (fd=1) -> fd=1\nstderr (fd=2) -> fd=1\n");
  // Each call took its arguments off the stack, and with 0 outputs nothing was pushed in their
  // place.
  EXPECT_EQ(values(), 0);

  // redirect(1, 2) now closes a loop: an uncaught error, whose text goes to
  // standard error and so, redirected, to standard output.
  host.clearOutput();
  // The redirection lives in the engine context and not in the loaded code, so the setting made by
  // the first program is still in force for this one.
  AsmBuilder b = assembler();
  b.op("pushrealint", 1).op("pushrealint", 2).op("redirect", 2, 0).op("abort");
  load(b);
  EXPECT_LT(runCode(c, 0), 0);
  EXPECT_NE(host.text(1).find("stdout <-> stderr redirection loop"), std::string::npos) << host.text(1);
  EXPECT_EQ(host.text(2), "");
  EXPECT_EQ(c->redirectTarget[0], 1);
}

TEST_F(StreamVmTest, SandboxedCodeCannotRedirect) {
  TestHost host(c);
  // Set on the frame the code runs in. The refusal comes back as the status of runCode, and
  // standard output keeps itself as its target.
  currentFrame(c)->sandbox = 1;
  AsmBuilder a = assembler();
  a.op("pushrealint", 1).op("pushrealint", 2).op("redirect", 2, -1).op("abort");
  load(a);
  EXPECT_EQ(runCode(c, 0), stSecViolation);
  EXPECT_EQ(c->redirectTarget[0], 1);
}

}  // namespace
