// Thousands of damaged MAT-files (bytes flipped, words replaced by extreme
// sizes, truncated, cut and spliced) fed to arrpackdecode. The library runs
// against a stand-in engine whose values each live in a heap block of
// exactly their size, the file's bytes too, so that the sanitizer build sees
// any read or write past the data; every file must end with a status of the
// decoder's own (never a crash), and a decoded structure is well formed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "extensions/common/orv_extension.h"
#include "tests/arrpack/mat_builder.h"

namespace {

// The values of the stand-in engine: each one's bytes in a block of its own.
struct FakeValue {
  // The block stays where it is when the stack vector grows and moves its elements, so a pointer
  // handed to the library remains valid until the value is popped or converted.
  std::unique_ptr<uint8_t[]> bytes;
  int64_t size = 0;
  int kind = 0;  // 0 array, 1 structure, 2 logical scalar
  // Grows by one for each value makeList appends; the names and values themselves are not kept.
  int32_t fields = 0;
};

// Plays the engine for the library: its own address is passed as the EngineContext, and the slot
// table is the first member, so that address is also the table's. The static functions below serve
// as the table's entries and find their object again with of(). They work on one value stack whose
// top is the back of the vector.
struct FakeEngine {
  OrvApiSlot slots[ORV_API_SLOT_COUNT] = {};
  std::vector<FakeValue> stack;
  std::unique_ptr<uint8_t[]> source;  // the argument's bytes, exactly sized
  int64_t sourceSize = 0;
  bool skip = false;
  bool hasSkip = false;
  int32_t raised = 0;

  static FakeEngine* of(EngineContext* ctx) { return reinterpret_cast<FakeEngine*>(ctx); }
  EngineContext* ctx() { return reinterpret_cast<EngineContext*>(this); }

  // Elements of normalised dimensions; -1 past the engine's limits.
  static int64_t count(int32_t ndims, const int32_t* dims) {
    if (ndims > 16) return -1;
    int64_t n = 1;
    for (int32_t k = 0; k < ndims; ++k) {
      // A negative dimension counts as zero. The limit is tested after each factor, so n is at
      // most 100000000 before a multiplication and the product fits 64 bits. {100000, 2000} gives
      // -1, and so does {100000, 2000, 0}, because the limit is passed before the zero is reached.
      n *= dims[k] < 0 ? 0 : dims[k];
      if (n > 100000000) return -1;
    }
    return n;
  }
  int32_t push(int64_t bytes, void** data) {
    FakeValue v;
    v.size = bytes;
    v.bytes.reset(new uint8_t[size_t(bytes > 0 ? bytes : 0)]);
    // An empty value gives a null pointer, so that even a one-byte access through it shows up. The
    // bytes of other values are left uninitialised.
    if (data) *data = bytes > 0 ? v.bytes.get() : nullptr;
    stack.push_back(std::move(v));
    return 0;
  }
  int32_t pushArray(int32_t ndims, const int32_t* dims, int64_t elementSize, void** data) {
    const int64_t n = count(ndims, dims);
    if (n < 0) return 3;
    return push(n * elementSize, data);
  }

  static int32_t getDoubleArray(EngineContext*, int32_t, int32_t*, const int32_t**, int32_t*, double**, double**) {
    // Refuses whatever is asked: the source bytes are offered only through getIntegerArray.
    return 42;
  }
  static int32_t getIntegerArray(EngineContext* c, int32_t depth, int32_t* ndims, const int32_t** dims,
                                 int32_t* count, int32_t* size, uint8_t* isUnsigned, void** data) {
    FakeEngine* e = of(c);
    // The argument is found only when it is alone on the stack, so a skip argument has to be
    // popped first.
    if (depth != 0 || e->stack.size() != 1) return 42;
    // Static because the caller keeps the pointer after the return. The length of the data is told
    // by count, not by these dimensions.
    static const int32_t kDims[2] = {1, 0};
    if (ndims) *ndims = 2;
    if (dims) *dims = kDims;
    if (count) *count = int32_t(e->sourceSize);
    if (size) *size = 1;
    if (isUnsigned) *isUnsigned = 1;
    if (data) *data = e->source.get();
    return 0;
  }
  static int32_t popBoolean(EngineContext* c, bool* b) {
    FakeEngine* e = of(c);
    // Without a skip argument on top this refuses and leaves the stack as it is.
    if (!e->hasSkip || e->stack.size() != 2) return 42;
    *b = e->skip;
    e->stack.pop_back();
    return 0;
  }
  static int32_t makeList(EngineContext* c, int32_t n, int32_t append, const char* name, int32_t nameLength) {
    FakeEngine* e = of(c);
    // Without append an empty structure is pushed. With append the top value is taken off and
    // counted as a field of the structure below it.
    if (!append) {
      EXPECT_EQ(n, 0);
      FakeValue v;
      v.kind = 1;
      e->stack.push_back(std::move(v));
      return 0;
    }
    EXPECT_EQ(n, 1);
    // At least the argument, the structure and the new field's value must be there.
    EXPECT_GE(e->stack.size(), 3u);
    // A refused name leaves the stack unchanged. Length 0 answers 64 and length 40 answers 117,
    // both statuses that the test accepts from the decoder.
    if (nameLength < 1 || nameLength > 32) return nameLength < 1 ? 64 : 117;
    // Volatile keeps the compiler from dropping the loop, whose reads are what the sanitizer
    // checks.
    volatile char sum = 0;
    for (int32_t k = 0; k < nameLength; ++k) sum = char(sum + name[k]);  // every byte must be readable
    e->stack.pop_back();
    EXPECT_EQ(e->stack.back().kind, 1);
    ++e->stack.back().fields;
    return 0;
  }
  static int32_t pushNewDoubleArray(EngineContext* c, int32_t ndims, const int32_t* dims, double** re,
                                    double** im) {
    FakeEngine* e = of(c);
    const int64_t n = count(ndims, dims);
    if (n < 0) return 3;
    void* data = nullptr;
    // A non-null im asks for complex data: one block holds the real parts, then the imaginary
    // ones. For 3 elements it has 48 bytes and im starts at byte 24.
    e->push(n * (im ? 16 : 8), &data);
    if (re) *re = static_cast<double*>(data);
    if (im) *im = data ? static_cast<double*>(data) + n : nullptr;
    return 0;
  }
  static int32_t pushNewMatrix(EngineContext* c, int32_t rows, int32_t cols, double** re, double** im) {
    const int32_t dims[2] = {rows, cols};
    return pushNewDoubleArray(c, 2, dims, re, im);
  }
  static int32_t pushNewTypedArray(EngineContext* c, int32_t ndims, const int32_t* dims, int32_t size, int32_t,
                                   void** data) {
    return of(c)->pushArray(ndims, dims, size, data);
  }
  static int32_t pushNewCharArray(EngineContext* c, int32_t ndims, const int32_t* dims, uint16_t** data) {
    void* p = nullptr;
    const int32_t st = of(c)->pushArray(ndims, dims, 2, &p);
    if (data) *data = static_cast<uint16_t*>(p);
    return st;
  }
  static int32_t pushNewLogicalArray(EngineContext* c, int32_t ndims, const int32_t* dims, uint8_t** data) {
    void* p = nullptr;
    const int32_t st = of(c)->pushArray(ndims, dims, 1, &p);
    if (data) *data = static_cast<uint8_t*>(p);
    return st;
  }
  // Replaces the doubles on top by elements of the given size, in a new block of the exact new
  // length: 3 doubles, 24 bytes, become 6 bytes at size 2. Two bytes are stored per element, so
  // size must be at least 2. Pointers to the old block are dead afterwards.
  static int32_t convertToInteger(EngineContext* c, int32_t depth, int32_t size, int32_t) {
    FakeEngine* e = of(c);
    EXPECT_EQ(depth, 0);
    FakeValue& top = e->stack.back();
    const int64_t n = top.size / 8;
    std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(n * size)]);
    for (int64_t k = 0; k < n; ++k) {
      double x;
      std::memcpy(&x, top.bytes.get() + 8 * k, 8);
      // The range is tested first because converting a double outside it is undefined. NaN fails
      // both comparisons and becomes 0.
      const uint16_t u = x >= 0 && x < 65536 ? uint16_t(x) : 0;
      std::memcpy(out.get() + size * k, &u, 2);
    }
    top.bytes = std::move(out);
    top.size = n * size;
    return 0;
  }
  static void dropValues(EngineContext* c, int32_t keep, int32_t n) {
    FakeEngine* e = of(c);
    ASSERT_GE(e->stack.size(), size_t(keep + n));
    // Removes n values from beneath the top keep ones: A B C D with keep 1 and n 2 leaves A D.
    const auto end = e->stack.end() - keep;
    e->stack.erase(end - n, end);
  }
  static void rollValues(EngineContext* c, int32_t n, int32_t k) {
    FakeEngine* e = of(c);
    // Turns the top n values so that the lowest k of them end up on top: A B C with n 3 and k 1
    // becomes B C A.
    std::rotate(e->stack.end() - n, e->stack.end() - n + k, e->stack.end());
  }
  static int32_t pushLogicalScalar(EngineContext* c, int32_t) {
    FakeValue v;
    v.kind = 2;
    of(c)->stack.push_back(std::move(v));
    return 0;
  }
  static int32_t raiseErrorId(EngineContext* c, const char* id, int32_t idLength, const char* message,
                              int32_t messageLength) {
    EXPECT_EQ(std::string(id, size_t(idLength)), "arrpack:notSupported");
    EXPECT_GT(messageLength, 0);
    // Counted so that the test can require exactly one raised error behind a status of -7.
    of(c)->raised++;
    return -7;
  }
  static int32_t streamWrite(EngineContext*, int32_t, const char*, int32_t) { return 0; }
  static int32_t streamNewline(EngineContext*, int32_t) { return 0; }

  FakeEngine() {
    set(ORV_SLOT_getDoubleArray, &getDoubleArray);
    set(ORV_SLOT_getIntegerArray, &getIntegerArray);
    set(ORV_SLOT_popBoolean, &popBoolean);
    set(ORV_SLOT_makeList, &makeList);
    set(ORV_SLOT_pushNewDoubleArray, &pushNewDoubleArray);
    set(ORV_SLOT_pushNewMatrix, &pushNewMatrix);
    set(ORV_SLOT_pushNewTypedArray, &pushNewTypedArray);
    set(ORV_SLOT_pushNewCharArray, &pushNewCharArray);
    set(ORV_SLOT_pushNewLogicalArray, &pushNewLogicalArray);
    set(ORV_SLOT_convertToInteger, &convertToInteger);
    set(ORV_SLOT_dropValues, &dropValues);
    set(ORV_SLOT_rollValues, &rollValues);
    set(ORV_SLOT_pushLogicalScalar, &pushLogicalScalar);
    set(ORV_SLOT_raiseErrorId, &raiseErrorId);
    set(ORV_SLOT_streamWrite, &streamWrite);
    set(ORV_SLOT_streamNewline, &streamNewline);
  }
  template <typename F>
  void set(int slot, F f) {
    // The cast drops the signature, so the compiler cannot check it: each function must match the
    // type the library calls its slot with. Slots that are not set stay null.
    slots[slot] = reinterpret_cast<OrvApiSlot>(f);
  }

  // arrpackdecode(bytes [, skip]) with one or two outputs.
  int32_t decode(BuiltinFunction fn, const std::string& bytes, bool withSkip, bool skipValue) {
    stack.clear();
    raised = 0;
    sourceSize = int64_t(bytes.size());
    // An empty file still gets one byte, so that the source is a real block.
    source.reset(new uint8_t[bytes.size() ? bytes.size() : 1]);
    std::memcpy(source.get(), bytes.data(), bytes.size());
    // Only a placeholder for the argument, whose bytes are in source; the skip argument, when
    // given, gets another one above it.
    stack.emplace_back();
    hasSkip = withSkip;
    skip = skipValue;
    if (withSkip) stack.emplace_back();
    return fn(ctx(), withSkip ? 2 : 1, 2, 0);
  }
};

struct Library {
  void* handle = dlopen(ORV_ARRPACK_PATH, RTLD_NOW | RTLD_LOCAL);
  ~Library() {
    if (handle) dlclose(handle);
  }
};

std::string seedPath(const char* name) { return std::string(ORV_ARRPACK_DATA) + "/" + name; }

TEST(ArrpackHostileFiles, DamagedFilesGiveStatusesAndNeverReachPastTheData) {
  // Declared before the engine, so it is destroyed after it. The table and the decode function
  // belong to the loaded library and are valid only while it stays open.
  Library lib;
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  auto install = reinterpret_cast<InstallORVExtensionsFn>(dlsym(lib.handle, "InstallORVExtensions"));
  ASSERT_NE(install, nullptr);
  FakeEngine engine;
  const BuiltinEntry* table = nullptr;
  ASSERT_EQ(install(engine.ctx(), ORV_INSTALL_RESERVED, &table), 0);
  // The entry is taken by position, so its name is checked before the function is used.
  ASSERT_STREQ(table[1].name, "arrpackdecode");
  const BuiltinFunction decode = table[1].fn.builtin;

  std::vector<std::string> seeds;
  for (const char* f : {"octave_v6.mat", "octave_v6_be.mat", "octave_v4.mat", "octave_v4_be.mat",
                        "octave_sparse_v6.mat", "octave_sparse_v6_be.mat"}) {
    seeds.push_back(readFile(seedPath(f)));
    ASSERT_FALSE(seeds.back().empty()) << f;
  }
  // The seeds decode whole.
  for (size_t k = 0; k < seeds.size(); ++k) {
    // Skip is on because two of the seeds hold a sparse variable, which is refused otherwise.
    EXPECT_EQ(engine.decode(decode, seeds[k], true, true), 0) << k;
    ASSERT_EQ(engine.stack.size(), 2u);
    EXPECT_GT(engine.stack.back().fields, 0);
  }

  const uint32_t extremes[] = {0, 1, 4, 7, 8, 0xFF, 0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu,
                               0xFFFFFFF8u, 14, 15, 16, 17, 1000, 1099, 33, 64};
  // A fixed seed makes a build repeat the same damage, so the round number in a failure is enough
  // to find the file again.
  std::mt19937 random(12345);
  auto pick = [&](uint32_t n) { return n ? uint32_t(random() % n) : 0u; };
  int decoded = 0, refused = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string b = seeds[size_t(round) % seeds.size()];
    const int edits = 1 + int(pick(4));
    // Truncation at offset 0 empties the file, and the remaining edits would then have no byte to
    // index.
    for (int k = 0; k < edits && !b.empty(); ++k) {
      const uint32_t at = pick(uint32_t(b.size()));
      switch (pick(5)) {
        case 0: b[at] = char(b[at] ^ (1 << pick(8))); break;
        case 1: {
          const uint32_t v = extremes[pick(sizeof extremes / sizeof extremes[0])];
          const uint32_t word = at & ~3u;
          // The word starts at a multiple of four, 12 for offset 13, and is clipped at the end of
          // the file. The order is drawn anew for each byte, so both byte orders and mixtures of
          // them arise.
          for (int i = 0; i < 4 && word + uint32_t(i) < b.size(); ++i)
            b[word + uint32_t(i)] = char(uint8_t(v >> (8 * (pick(2) ? i : 3 - i))));
          break;
        }
        case 2: b.resize(at); break;
        // The count is clipped at the end; what follows moves forward, usually off its alignment.
        case 3: b.erase(at, 1 + pick(16)); break;
        // substr throws when its start lies past the end, so each seed must have at least 199
        // bytes.
        default: b.insert(at, seeds[pick(uint32_t(seeds.size()))].substr(pick(200), pick(64))); break;
      }
    }
    const bool withSkip = round % 2 == 1;
    // Even rounds pass no skip argument; odd ones pass true and false in turn, round 1 true and
    // round 3 false.
    const int32_t st = engine.decode(decode, b, withSkip, round % 4 == 1);
    if (st == 0) {
      ++decoded;
      ASSERT_EQ(engine.stack.size(), 2u) << round;
      EXPECT_EQ(engine.stack.back().kind, 1) << round;
      // The flag lies at the bottom and the structure on top; with a size of 2 this also shows
      // that the argument was dropped.
      EXPECT_EQ(engine.stack.front().kind, 2) << round;
    } else {
      ++refused;
      // Here 3 comes from a refused allocation, 64 and 117 can come from makeList, and 51 is the
      // decoder's own. 42 is not accepted, so a decoder that passes on a refused argument request
      // fails the test.
      EXPECT_TRUE(st == 51 || st == 117 || st == 3 || st == 64 || (st == -7 && engine.raised == 1))
          << "round " << round << " status " << st;
    }
  }
  // Both kinds of outcome occur: the damage is not all caught by the first test.
  EXPECT_GT(decoded, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace
