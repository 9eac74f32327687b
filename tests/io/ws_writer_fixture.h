// Shared by the message writer and reader tests: an engine, and the two
// passes of the sized writer run over one piece of a message, with the
// check that both passes produce the same length.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/stack.h"
#include "engine/text.h"
#include "io/xmlrpcwriter.h"
#include "tests/engine/engine_fixture.h"

// The bytes a piece writes, after a sizing pass of the same length; the
// status of the piece goes to *status (the text is empty when it fails).
inline std::string twoPasses(const std::function<int32_t(SizedWriter*)>& piece, int32_t* status = nullptr) {
  SizedWriter sizing = sizingWriter();
  const int32_t st = piece(&sizing);
  if (status) *status = st;
  if (st != 0) return {};
  std::string out(size_t(sizing.position), '\0');
  SizedWriter writing = bufferWriter(reinterpret_cast<uint8_t*>(out.data()), int32_t(out.size()));
  EXPECT_EQ(piece(&writing), 0);
  EXPECT_EQ(writing.position, sizing.position);
  EXPECT_TRUE(writing.fits);
  return out;
}

inline std::u16string u16(const std::string& s) {
  std::u16string w;
  for (unsigned char c : s) w.push_back(char16_t(c));
  return w;
}
inline const uint16_t* units(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.data()); }
inline int32_t length(const std::u16string& s) { return int32_t(s.size()); }

struct WsTest : ::testing::Test {
  EngineBlock engine{1 << 22};
  EngineContext* c = engine.ctx;
  void SetUp() override { ASSERT_EQ(engine.status, 0); }
  // The top value written by a value writer; the value is popped after it.
  std::string written(int32_t (*writer)(EngineContext*, int32_t, SizedWriter*, int32_t), int32_t* status = nullptr,
                      int32_t level = 0) {
    const int32_t fill = c->descUsed;
    const std::string text = twoPasses([&](SizedWriter* w) { return writer(c, 0, w, level); }, status);
    EXPECT_EQ(c->descUsed, fill);  // the stack as it was found
    dropValues(c, 0, 1);
    return text;
  }
};
