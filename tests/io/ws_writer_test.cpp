// The sized writer, the HTTP heads and the XML-RPC and SOAP writers: exact
// bytes for the pieces and values, the same length in both passes, and the
// refusals of texts that would break the XML or the HTTP head.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/list.h"
#include "engine/status.h"
#include "io/soapwriter.h"
#include "io/xmlrpcwriter.h"
#include "tests/io/ws_writer_fixture.h"

namespace {

// Runs the writers through both passes of the fixture and compares their output with exact texts.
// Single pieces go straight through twoPasses; values are first pushed on the fixture's stack and
// then go through written, which pops them, so a test can push one value after another. Where a
// refusal is expected the test looks at the status, which twoPasses takes from the sizing pass.
// The random test calls the two value writers itself, with buffers of the exact size and of one
// byte less.
std::string doubleText(double x) {
  return twoPasses([&](SizedWriter* w) {
    putXmlDouble(w, x);
    return 0;
  });
}

// Numbers come out in plain decimal notation with 15 significant digits: 0.1 + 0.2, which is
// 0.30000000000000004 at 17 digits, gives 0.3, and 2^53 ends in 990 instead of 992. Whole numbers
// other than zero keep a bare point at the end. Rounding may carry into a new digit, as in
// 999999999999999.9. The literal 0.99999999999999999 is already the double 1 when the writer gets
// it.
TEST(SizedWriter, DecimalDoubles) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1e-17, "0"},
      {-1e-20, "-0"},
      {1, "1."},
      {100, "100."},
      {2.5, "2.5"},
      {0.5, "0.5"},
      {-0.5, "-0.5"},
      {1e-16, "0."},
      {1e-15, "0.000000000000001"},
      {1.5e-5, "0.000015"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456.789, "123456.789"},
      {9007199254740992.0, "9007199254740990."},
      {1e22, "10000000000000000000000."},
      {0.99999999999999999, "1."},
      {999999999999999.9, "1000000000000000."},
      {NAN, "nan"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
  };
  for (const auto& k : cases) EXPECT_EQ(doubleText(k.x), k.text) << k.x;
  // The largest finite magnitude gives the longest whole part, since no exponent is ever used to
  // shorten it.
  const std::string big = doubleText(-1.7976931348623157e308);
  EXPECT_EQ(big.size(), 311u);  // "-", 309 digits, "."
  EXPECT_LE(big.size(), 316u);
}

TEST(SizedWriter, PrimitivesStoreWithinTheCapacityAndAlwaysAdvance) {
  uint8_t buffer[8] = {};
  SizedWriter w = bufferWriter(buffer, 8);
  EXPECT_TRUE(putText(&w, "abc"));
  // Five bytes are left and six are asked for. The position still moves from 3 to 9, so after a
  // failed write it tells how much room the text would have needed, while buffer[3] shows that no
  // part of it was stored.
  EXPECT_FALSE(putBytes(&w, "123456", 6));  // all or nothing: not stored
  EXPECT_EQ(w.position, 9);
  EXPECT_FALSE(w.fits);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");
  EXPECT_EQ(buffer[3], 0);
  // putUtf8 stores the bytes that fit.
  SizedWriter v = bufferWriter(buffer, 2);
  // The euro sign is the three bytes E2 82 AC. With room for two, the first two are stored over
  // the old "ab" and the position goes to 3, unlike putBytes above, which stores nothing when the
  // whole does not fit.
  const uint16_t euro[] = {0x20AC};
  EXPECT_FALSE(putUtf8(&v, euro, 1));
  EXPECT_EQ(v.position, 3);
  EXPECT_EQ(buffer[0], 0xE2);
  EXPECT_EQ(buffer[1], 0x82);
  // Integers.
  const int32_t values[] = {0, -7, 2147483647, INT32_MIN};
  const char* texts[] = {"0", "-7", "2147483647", "-2147483648"};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(twoPasses([&](SizedWriter* s) { return putInteger(s, values[k]) ? 0 : 1; }), texts[k]);
}

TEST(SizedWriter, Utf8AndEscapes) {
  const struct {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"a<b&c>d", "a&lt;b&amp;c&gt;d"},
      {u"x]]>y", "x]]&gt;y"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},   // a pair is one 4-byte character
      {u"\xD83D!", "\xEF\xBF\xBD!"},         // a lone high surrogate
      {u"!\xDE00", "!\xEF\xBF\xBD"},         // a lone low surrogate
      {u"a\r\nb\tc'\"", "a&#13;\nb\tc'\""},  // CR would arrive as LF
      {u"\x01", "\xEF\xBF\xBD"},             // never written raw, and refused by the value writers
  };
  // EF BF BD in the expected bytes is U+FFFD, the replacement character. It takes three bytes in
  // place of the bad unit, and the text after a lone surrogate is kept, so "!" survives on either
  // side.
  for (const auto& k : cases) {
    EXPECT_EQ(twoPasses([&](SizedWriter* w) { return putXmlEscaped(w, units(k.text), length(k.text)) ? 0 : 1; }),
              k.bytes);
  }
  // Tab, carriage return and line feed are the only control characters below 32 that XML 1.0
  // permits. The vertical tab is refused, and so is U+FFFE, which is no XML character although it
  // lies far above the controls.
  EXPECT_TRUE(xmlTextAllowed(units(u"a\tb\r\n"), 5));
  EXPECT_FALSE(xmlTextAllowed(units(u"a\x0b"), 2));
  EXPECT_FALSE(xmlTextAllowed(units(u"\xFFFE"), 1));
}

TEST(SizedWriter, Base64BreaksLinesAfterSixtyCharacters) {
  std::vector<uint8_t> data(200);
  // The bytes run 0, 7, 14 and so on, modulo 256, so the first three encode as AAcO and the
  // shorter prefixes show one and two padding signs.
  for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(k * 7);
  const auto encode = [&](int64_t n) {
    return twoPasses([&](SizedWriter* w) { return putBase64(w, data.data(), n) ? 0 : 1; });
  };
  EXPECT_EQ(encode(0), "");
  EXPECT_EQ(encode(1), "AA==");
  EXPECT_EQ(encode(2), "AAc=");
  EXPECT_EQ(encode(3), "AAcO");
  // 45 bytes are 15 groups of three and fill exactly one line of 60 characters. No line feed
  // follows, because a break is written only when more text comes after it.
  EXPECT_EQ(encode(45).size(), 60u);
  EXPECT_EQ(encode(45).find('\n'), std::string::npos);
  // One byte more makes 16 groups, 64 characters, and the break at index 60 brings the total to
  // 65.
  const std::string s46 = encode(46);
  EXPECT_EQ(s46.size(), 65u);
  EXPECT_EQ(s46.find('\n'), 60u);
  // 200 bytes round up to 67 groups, 268 characters. Breaks fall after 60, 120, 180 and 240, and
  // the last line holds 28.
  const std::string s200 = encode(200);
  EXPECT_EQ(s200.size(), 268u + 4u);  // 268 characters, 4 line feeds
  EXPECT_NE(s200.back(), '\n');
  // Too little room: the position still advances by the whole text.
  uint8_t small[10];
  SizedWriter w = bufferWriter(small, 10);
  EXPECT_FALSE(putBase64(&w, data.data(), 46));
  EXPECT_EQ(w.position, 65);
}

TEST(HttpHeads, RequestAndResponseHeads) {
  // The port is part of the Host line here because it is not 80; the next case, with port 80,
  // shows the bare host name.
  EXPECT_EQ(twoPasses([](SizedWriter* w) { return writeXmlRpcRequestHead(w, "/calc", "ORV 4.5.1", "hostA", 8080, 120); }),
            "POST /calc HTTP/1.0\r\nUser-Agent: ORV 4.5.1\r\nHost: hostA:8080\r\nContent-Type: text/xml\r\n"
            "Content-Length: 120\r\n\r\n");
  EXPECT_EQ(twoPasses([](SizedWriter* w) { return writeXmlRpcRequestHead(w, "/", nullptr, "h", 80, 0); }),
            "POST / HTTP/1.0\r\nHost: h\r\nContent-Type: text/xml\r\nContent-Length: 0\r\n\r\n");
  // A null host drops the whole Host line, as a null agent drops User-Agent. The XML-RPC request
  // is HTTP/1.0, where Host is not required.
  EXPECT_EQ(twoPasses([](SizedWriter* w) { return writeXmlRpcRequestHead(w, "/", nullptr, nullptr, 80, 5); }),
            "POST / HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(twoPasses([](SizedWriter* w) { return writeHttpResponseHead(w, 200, "ORV 4.5.1", 42); }),
            "HTTP/1.1 200 OK\r\nConnection: close\r\nServer: ORV 4.5.1\r\nContent-Length: 42\r\n"
            "Content-Type: text/xml\r\n\r\n");
  const struct {
    int32_t status;
    const char* line;
  } statuses[] = {{400, "HTTP/1.1 400 Bad Request\r\n"},
                  {405, "HTTP/1.1 405 Method not Allowed\r\n"},
                  {500, "HTTP/1.1 500 Internal Server Error\r\n"},
                  {404, "HTTP/1.1 404 \r\n"}};
  // rfind with start 0 can match only at the beginning, so this compares the status line and
  // leaves the other headers alone. A status without a known reason text, such as 404 here, keeps
  // the space after the number.
  for (const auto& s : statuses)
    EXPECT_EQ(twoPasses([&](SizedWriter* w) { return writeHttpResponseHead(w, s.status, nullptr, 0); }).rfind(s.line, 0),
              0u)
        << s.status;
  EXPECT_EQ(twoPasses([](SizedWriter* w) {
              return writeSoapRequestHead(w, "/s", "urn:a#b", "ORV 4.5.1", "hostA", 81, 9);
            }),
            "POST /s HTTP/1.1\r\nUser-Agent: ORV 4.5.1\r\nHost: hostA:81\r\nContent-Type: text/xml\r\n"
            "Content-Length: 9\r\nSOAPAction: \"urn:a#b\"\r\nConnection: close\r\n\r\n");
  // The SOAP request is HTTP/1.1, which requires a Host header, so a null host leaves an empty one
  // instead of dropping the line. A null action likewise becomes a pair of empty quotes.
  EXPECT_EQ(twoPasses([](SizedWriter* w) { return writeSoapRequestHead(w, "/s", nullptr, nullptr, nullptr, 80, 0); }),
            "POST /s HTTP/1.1\r\nHost: \r\nContent-Type: text/xml\r\nContent-Length: 0\r\nSOAPAction: \"\"\r\n"
            "Connection: close\r\n\r\n");
}

TEST(HttpHeads, TextsThatWouldSplitTheHeadAreRefused) {
  // Each row spoils one argument and keeps the others valid, so a refusal can be traced to that
  // argument. A space would end the path early in the request line, a line break would start a new
  // header, and a quote would close the SOAPAction value. Ports must fit in 16 bits.
  const struct {
    const char *path, *host, *action;
    int32_t port;
  } bad[] = {
      {"/a\r\nX-Injected: 1", "h", "", 80},
      {"/a b", "h", "", 80},
      {"", "h", "", 80},
      {"/a", "h\r\n", "", 80},
      {"/a", "h o", "", 80},
      {"/a", "h", "x\"\r\nEvil: 1", 80},
      {"/a", "h", "a\"b", 80},
      {"/a", "h", "", 70000},
      {"/a", "h", "", -1},
  };
  for (const auto& b : bad) {
    int32_t st = 0;
    twoPasses([&](SizedWriter* w) { return writeSoapRequestHead(w, b.path, b.action, nullptr, b.host, b.port, 0); },
              &st);
    EXPECT_EQ(st, stBadArg) << b.path << " " << b.host << " " << b.action;
    // Rows with an action are bad only in that action, and the XML-RPC head takes none. Its path,
    // host and port would pass, so the row is skipped there.
    if (*b.action) continue;
    twoPasses([&](SizedWriter* w) { return writeXmlRpcRequestHead(w, b.path, nullptr, b.host, b.port, 0); }, &st);
    EXPECT_EQ(st, stBadArg) << b.path << " " << b.host;
  }
  int32_t st = 0;
  // The server name of a response goes into a header line too and is held to the same rule.
  twoPasses([](SizedWriter* w) { return writeHttpResponseHead(w, 200, "x\r\nSet-Cookie: a", 0); }, &st);
  EXPECT_EQ(st, stBadArg);
}

TEST(XmlRpcPieces, CallResponseAndFaultTexts) {
  const std::u16string add = u"add";
  // The pieces of a call must be written in this order, and the last argument of the head and of
  // the tail must agree: true opens and closes the params element around the parameters.
  EXPECT_EQ(twoPasses([&](SizedWriter* w) {
              int32_t st = writeXmlRpcCallHead(w, units(add), 3, true);
              writeXmlRpcParamOpen(w);
              putText(w, "<int>1</int>\r\n");
              writeXmlRpcParamClose(w);
              writeXmlRpcCallTail(w, true);
              return st;
            }),
            "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n<methodName>add</methodName>\r\n<params>\r\n<param>\r\n"
            "<value>\r\n<int>1</int>\r\n</value>\r\n</param>\r\n</params>\r\n</methodCall>\r\n");
  // With false in both places the params element is left out altogether, not written empty.
  EXPECT_EQ(twoPasses([&](SizedWriter* w) {
              int32_t st = writeXmlRpcCallHead(w, units(add), 3, false);
              writeXmlRpcCallTail(w, false);
              return st;
            }),
            "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n<methodName>add</methodName>\r\n</methodCall>\r\n");
  EXPECT_EQ(twoPasses([](SizedWriter* w) {
              writeXmlRpcResponseHead(w);
              writeXmlRpcResponseTail(w);
              return 0;
            }),
            "<?xml version=\"1.0\"?>\r\n<methodResponse>\r\n<params>\r\n<param>\r\n<value>\r\n</value>\r\n</param>\r\n"
            "</params>\r\n</methodResponse>\r\n");
  const std::u16string message = u"a<b";
  // The fault is one complete document with its own head and tail. Its message is escaped, as
  // "a<b" shows, while the code is a plain integer.
  EXPECT_EQ(twoPasses([&](SizedWriter* w) { return writeXmlRpcFault(w, -4, units(message), 3); }),
            "<?xml version=\"1.0\"?>\r\n<methodResponse>\r\n<fault>\r\n<value>\r\n<struct>\r\n<member>\r\n"
            "<name>faultCode</name>\r\n<value>\r\n<int>-4</int>\r\n</value>\r\n</member>\r\n<member>\r\n"
            "<name>faultString</name>\r\n<value><string>a&lt;b</string>\r\n</value>\r\n</member>\r\n</struct>\r\n"
            "</value>\r\n</fault>\r\n</methodResponse>\r\n");
  // Method names that would inject markup, and fault texts XML cannot carry.
  for (const std::u16string& bad : {std::u16string(u"x</methodName><params>"), std::u16string(u"a b"),
                                    std::u16string(u"\u00E9")}) {
    // The status starts at 0, the value for success, so stBadArg can only have come from the
    // writer. The accented letter shows that letters outside ASCII are refused as well.
    int32_t st = 0;
    twoPasses([&](SizedWriter* w) { return writeXmlRpcCallHead(w, units(bad), length(bad), false); }, &st);
    EXPECT_EQ(st, stBadArg);
  }
  // Besides letters and digits, the dot, underscore, colon and slash are accepted in a method
  // name.
  const std::u16string nameOk = u"sys.list_Methods:v2/x";
  // Starts at -1 so that the 0 expected below must come from the writer.
  int32_t st = -1;
  twoPasses([&](SizedWriter* w) { return writeXmlRpcCallHead(w, units(nameOk), length(nameOk), false); }, &st);
  EXPECT_EQ(st, 0);
  // Five units, the last one U+0007. XML 1.0 has no way to carry it, not even as a character
  // reference, so the fault is refused rather than escaped.
  const std::u16string control = u"bell\x07";
  twoPasses([&](SizedWriter* w) { return writeXmlRpcFault(w, 1, units(control), 5); }, &st);
  EXPECT_EQ(st, stBadArg);
}

using XmlRpcValues = WsTest;

TEST_F(XmlRpcValues, EachKindOfValue) {
  // Each call writes the top value in both passes and pops it, so every push below is matched by
  // exactly one call.
  const auto value = [&]() { return written(&xmlrpcWriteValue); };
  ASSERT_EQ(pushRealScalar(c, 2.5), 0);
  EXPECT_EQ(value(), "<double>2.5</double>\r\n");
  ASSERT_EQ(pushLogicalScalar(c, 1), 0);
  EXPECT_EQ(value(), "<boolean>1</boolean>\r\n");
  ASSERT_EQ(pushLogicalScalar(c, 0), 0);
  EXPECT_EQ(value(), "<boolean>0</boolean>\r\n");
  ASSERT_EQ(pushString(c, "a<b&c>d"), 0);
  EXPECT_EQ(value(), "<string>a&lt;b&amp;c&gt;d</string>\r\n");
  ASSERT_EQ(pushString(c, ""), 0);
  EXPECT_EQ(value(), "<string></string>\r\n");
  // The shape of a character matrix is lost: the characters are written in stored order as one
  // string.
  ASSERT_EQ(pushClassArray(c, "char", {2, 2}, {'a', 'b', 'c', 'd'}), 0);
  EXPECT_EQ(value(), "<string>abcd</string>\r\n");
  // Six real doubles are taken as year, month, day, hour, minute and second. Seconds are cut, not
  // rounded, so 59.9 stays 59 and cannot spill over into the next minute.
  ASSERT_EQ(pushRow(c, {2024, 1, 31, 23, 59, 59.9}), 0);
  EXPECT_EQ(value(), "<dateTime.iso8601>20240131T23:59:59</dateTime.iso8601>\r\n");
  // The number of elements decides, not the shape: a 2 by 3 matrix is a date as well.
  ASSERT_EQ(pushMatrix(c, 2, 3, {2024, 7, 5, 9, 3, 0}), 0);
  EXPECT_EQ(value(), "<dateTime.iso8601>20240705T09:03:00</dateTime.iso8601>\r\n");
  ASSERT_EQ(pushIntScalar(c, 4, false, -7), 0);
  EXPECT_EQ(value(), "<int>-7</int>\r\n");
  // One-byte integers, signed or unsigned, are sent as raw bytes in base64. The empty array below
  // stays base64 too and does not turn into an empty list.
  ASSERT_EQ(pushIntArray(c, 1, true, {1, 3}, {1, 2, 3}), 0);
  EXPECT_EQ(value(), "<base64>AQID</base64>\r\n");
  ASSERT_EQ(pushIntArray(c, 1, false, {0, 0}, {}), 0);
  EXPECT_EQ(value(), "<base64></base64>\r\n");
  ASSERT_EQ(pushList(c, {}), 0);
  EXPECT_EQ(value(), "<array>\r\n<data>\r\n</data>\r\n</array>\r\n");
  // The cell array becomes a flat array of its two elements. Its dimensions are not written, so a
  // 2 by 1 and a 1 by 2 cell give the same kind of text.
  ASSERT_EQ(pushCell(c, {2, 1}, {1, 2}), 0);
  EXPECT_EQ(value(), "<array>\r\n<data>\r\n<value>\r\n<double>1.</double>\r\n</value>\r\n<value>\r\n"
                     "<double>2.</double>\r\n</value>\r\n</data>\r\n</array>\r\n");
  ASSERT_EQ(makeList(c, 0, 0, "", 0), 0);
  EXPECT_EQ(value(), "<struct>\r\n</struct>\r\n");
  // A structure grows from an empty one: each value is pushed on top of it and joined to it under
  // a name by makeList, and the members are written in that order.
  ASSERT_EQ(makeList(c, 0, 0, "", 0), 0);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  ASSERT_EQ(makeList(c, 1, 1, "a", 1), 0);
  ASSERT_EQ(pushString(c, "x"), 0);
  ASSERT_EQ(makeList(c, 1, 1, "b", 1), 0);
  EXPECT_EQ(value(), "<struct>\r\n<member>\r\n<name>a</name>\r\n<value>\r\n<double>1.</double>\r\n</value>\r\n"
                     "</member>\r\n<member>\r\n<name>b</name>\r\n<value>\r\n<string>x</string>\r\n</value>\r\n"
                     "</member>\r\n</struct>\r\n");
}

TEST_F(XmlRpcValues, ValuesWithoutAnEncodingAndBadSizes) {
  const struct {
    // The pushes are stored as functions because a value has to be on the stack only while its own
    // row is checked.
    std::function<int32_t()> push;
    int32_t status;
  } cases[] = {
      {[&] { return pushClassArray(c, "logical", {1, 2}, {1, 0}); }, stBadSize},
      {[&] { return pushIntArray(c, 4, false, {1, 2}, {1, 2}); }, stBadSize},
      {[&] { return pushIntScalar(c, 4, true, 1); }, stWrongType},
      {[&] { return pushIntScalar(c, 2, false, 1); }, stWrongType},
      {[&] { return pushIntScalar(c, 8, false, 1); }, stWrongType},
      {[&] { return pushClassArray(c, "single", {1, 1}, {1}); }, stWrongType},
      {[&] { return pushComplexScalar(c, 1, 2); }, stWrongType},
      {[&] { return pushRow(c, {1, 2}); }, stWrongType},
      {[&] { return pushEmpty(c); }, stWrongType},
      {[&] { return pushString(c, "bell\x07"); }, stBadArg},
      {[&] { return pushRow(c, {2024, 13, 1, 0, 0, 0}); }, stOutOfRangeArg},
      {[&] { return pushRow(c, {12345, 1, 1, 0, 0, 0}); }, stOutOfRangeArg},  // would write "<" as a digit
      {[&] { return pushRow(c, {2024, 1, 1, 0, 0, -100}); }, stOutOfRangeArg},
      {[&] { return pushRow(c, {2024, 1, 1, NAN, 0, 0}); }, stOk},  // NaN truncates to 0
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    ASSERT_EQ(cases[k].push(), 0);
    int32_t st = -1;
    // A refused value is popped like any other, so the next row starts from a clean stack. The
    // returned text is not needed. For the year 12345, the leading part 12345 / 1000 is 12, and
    // '0' + 12 is the character "<".
    written(&xmlrpcWriteValue, &st);
    EXPECT_EQ(st, cases[k].status) << k;
  }
}

// n lists nested in one another, the innermost holding one element when
// `innermostFull`.
void pushNested(EngineContext* c, int32_t n, bool innermostFull, bool structs) {
  // The scalar must be on the stack before the first list is made, since that list takes it as its
  // element.
  if (innermostFull) {
    ASSERT_EQ(pushRealScalar(c, 1), 0);
  }
  for (int32_t k = 0; k < n; ++k) {
    // Only the innermost list can be empty; each later one wraps the list made before it. With n =
    // 2 and no scalar the counts are 0 and 1, which gives a list holding an empty list. A count of
    // 1 in the first round would take a value that does not belong to the nest.
    const int32_t count = (k == 0 && !innermostFull) ? 0 : 1;
    ASSERT_EQ(structs ? makeList(c, count, 0, "f", 1) : makeList(c, count, 0, nullptr, 0), 0);
  }
}

TEST_F(XmlRpcValues, NestingDeeperThanNineFails) {
  for (bool structs : {false, true}) {
    int32_t st = -1;
    // Levels count from 0, so ten lists reach level 9 and the scalar would be at level 10. With
    // nine lists the scalar is at level 9, the deepest that passes.
    pushNested(c, 10, true, structs);  // the innermost list at level 9
    written(&xmlrpcWriteValue, &st);
    EXPECT_LT(st, 0) << structs;  // the code of xmlrpc:nestingTooDeep
    pushNested(c, 9, true, structs);
    written(&xmlrpcWriteValue, &st);
    EXPECT_EQ(st, 0) << structs;
    // The limit applies to the elements of a list, not to the list itself: ten lists pass when the
    // last has nothing to write.
    pushNested(c, 10, false, structs);  // the innermost at level 9, empty
    written(&xmlrpcWriteValue, &st);
    EXPECT_EQ(st, 0) << structs;
    pushNested(c, 1, false, structs);  // empty at any level
    // The starting level is handed straight to the writer, which shows the same rule far beyond
    // the limit without building 40 lists.
    written(&xmlrpcWriteValue, &st, 40);
    EXPECT_EQ(st, 0) << structs;
  }
}

// Random nested values: the sizing pass gives the written length, and both
// give the same bytes whatever the capacity left over.
TEST_F(XmlRpcValues, BothPassesAgreeOnRandomNestedValues) {
  // The fixed seed makes every run of one build produce the same values, so a failing round can be
  // repeated.
  std::mt19937 rng(7);
  for (int32_t round = 0; round < 200; ++round) {
    const int32_t fill = c->descUsed;
    std::function<void(int32_t)> pushRandom = [&](int32_t level) {
      // From level 4 on only the five simple kinds are drawn. This ends the recursion and keeps
      // the nesting well under the limit of nine, so neither writer may refuse a value here.
      switch (rng() % (level < 4 ? 8 : 5)) {
        case 0: ASSERT_EQ(pushRealScalar(c, std::ldexp(double(rng()) - 2e9, int(rng() % 80) - 40)), 0); break;
        // The ending puts three characters that need escaping into every string, including those
        // whose random part is empty.
        case 1: ASSERT_EQ(pushString(c, std::string(rng() % 20, char('a' + rng() % 26)) + "<&>"), 0); break;
        case 2: ASSERT_EQ(pushIntScalar(c, 4, false, int32_t(rng())), 0); break;
        case 3: {
          // Up to 99 bytes, so some arrays are empty and those over 45 bytes also exercise the
          // line breaks of base64.
          std::vector<int64_t> bytes(rng() % 100);
          for (auto& b : bytes) b = rng() % 256;
          ASSERT_EQ(pushIntArray(c, 1, true, {1, int32_t(bytes.size())}, bytes), 0);
          break;
        }
        case 4: ASSERT_EQ(pushLogicalScalar(c, int32_t(rng() % 2)), 0); break;
        // Two of the eight numbers lead here, so plain lists come up twice as often as structures.
        case 5:
        case 6: {
          const int32_t n = int32_t(rng() % 4);
          // The children stay on the stack side by side until makeList gathers all n of them into
          // one value.
          for (int32_t k = 0; k < n; ++k) pushRandom(level + 1);
          ASSERT_EQ(makeList(c, n, 0, nullptr, 0), 0);
          break;
        }
        default: {
          ASSERT_EQ(makeList(c, 0, 0, "", 0), 0);
          const int32_t n = int32_t(rng() % 4);
          for (int32_t k = 0; k < n; ++k) {
            // Here a child is joined to the structure as soon as it is built. It has to be,
            // because makeList expects the structure directly below the new member.
            pushRandom(level + 1);
            const std::string name = "f" + std::to_string(k);
            ASSERT_EQ(makeList(c, 1, 1, name.c_str(), int32_t(name.size())), 0);
          }
        }
      }
    };
    pushRandom(0);
    // Both writers read the same value, which stays on the stack until the end of the round.
    for (auto writer : {&xmlrpcWriteValue, &soapWriteValue}) {
      SizedWriter sizing = sizingWriter();
      sizing.position = rng() % 1000;  // a piece does not depend on where it starts
      const int64_t start = sizing.position;
      ASSERT_EQ(writer(c, 0, &sizing, 0), 0);
      std::string out(size_t(sizing.position - start), '\0');
      // The buffer starts at position 0 and has exactly the measured size, so a sizing pass that
      // is short by even one byte shows up in fits.
      SizedWriter w = bufferWriter(reinterpret_cast<uint8_t*>(out.data()), int32_t(out.size()));
      ASSERT_EQ(writer(c, 0, &w, 0), 0);
      EXPECT_EQ(w.position, sizing.position - start);
      EXPECT_TRUE(w.fits);
      // One byte less does not fit.
      std::string shorter(out.size() - 1, '\0');
      SizedWriter s = bufferWriter(reinterpret_cast<uint8_t*>(shorter.data()), int32_t(shorter.size()));
      // Lack of room is no failure of the writer: the status stays 0 and only fits tells that the
      // text was cut. A caller must look at both.
      ASSERT_EQ(writer(c, 0, &s, 0), 0);
      EXPECT_FALSE(s.fits);
    }
    dropValues(c, 0, 1);
    ASSERT_EQ(c->descUsed, fill);
  }
}

using SoapValues = WsTest;

TEST_F(SoapValues, EachKindOfValue) {
  // A SOAP value begins inside the start tag the caller has opened: its attributes, the closing
  // ">" and the content. The end tag is left to the caller, so none of the texts below has one for
  // the value itself.
  const auto value = [&]() { return written(&soapWriteValue); };
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  EXPECT_EQ(value(), " xsi:type=\"xsd:double\">1.");
  ASSERT_EQ(pushLogicalScalar(c, 1), 0);
  EXPECT_EQ(value(), " xsi:type=\"xsd:boolean\">1");
  // Logical arrays have an encoding here, while the XML-RPC writer answers stBadSize for them.
  ASSERT_EQ(pushClassArray(c, "logical", {1, 3}, {1, 0, 1}), 0);
  EXPECT_EQ(value(), " SOAP-ENC:arrayType=\"xsd:boolean[3]\" xsi:type=\"SOAP-ENC:Array\">\r\n"
                     "<item xsi:type=\"xsd:boolean\">1</item>\r\n<item xsi:type=\"xsd:boolean\">0</item>\r\n"
                     "<item xsi:type=\"xsd:boolean\">1</item>\r\n");
  ASSERT_EQ(pushString(c, ""), 0);
  EXPECT_EQ(value(), " xsi:type=\"xsd:string\">");
  ASSERT_EQ(pushEmpty(c), 0);
  EXPECT_EQ(value(), " SOAP-ENC:arrayType=\"xsd:double[0]\" xsi:type=\"SOAP-ENC:Array\">\r\n");
  // Only the real part is written: 1 + 2i becomes an array with the single item 1. It takes the
  // array form although it is a scalar.
  ASSERT_EQ(pushComplexScalar(c, 1, 2), 0);
  EXPECT_EQ(value(), " SOAP-ENC:arrayType=\"xsd:double[1]\" xsi:type=\"SOAP-ENC:Array\">\r\n"
                     "<item xsi:type=\"xsd:double\">1.</item>\r\n");
  // A matrix is declared by its number of elements, int[4], and not by its rows and columns.
  ASSERT_EQ(pushIntArray(c, 4, false, {2, 2}, {1, 2, 3, 4}), 0);
  EXPECT_EQ(value(), " SOAP-ENC:arrayType=\"xsd:int[4]\" xsi:type=\"SOAP-ENC:Array\">\r\n"
                     "<item xsi:type=\"xsd:int\">1</item>\r\n<item xsi:type=\"xsd:int\">2</item>\r\n"
                     "<item xsi:type=\"xsd:int\">3</item>\r\n<item xsi:type=\"xsd:int\">4</item>\r\n");
  ASSERT_EQ(pushIntScalar(c, 4, false, 42), 0);
  EXPECT_EQ(value(), " xsi:type=\"xsd:int\">42");
  // The bytes are FF 02, since -1 is stored as FF, and two bytes encode as /wI= with one padding
  // sign.
  ASSERT_EQ(pushIntArray(c, 1, false, {1, 2}, {-1, 2}), 0);
  EXPECT_EQ(value(), " xsi:type=\"SOAP-ENC:base64\">/wI=");
  ASSERT_EQ(pushCell(c, {1, 2}, {1, NAN}), 0);
  EXPECT_EQ(value(), " SOAP-ENC:arrayType=\"xsd:ur-type[2]\" xsi:type=\"SOAP-ENC:Array\">\r\n"
                     "<item xsi:type=\"xsd:double\">1.</item>\r\n"
                     "<item SOAP-ENC:arrayType=\"xsd:double[0]\" xsi:type=\"SOAP-ENC:Array\">\r\n</item>\r\n");
  // Eight elements add the hours and minutes of a zone, written with the opposite sign: 5 gives
  // -05:00, and -5 with -30 gives +05:30. Six elements alone give -00:00.
  ASSERT_EQ(pushRow(c, {2024, 1, 31, 23, 59, 59, 5, 0}), 0);
  EXPECT_EQ(value(), " xsi:type=\"xsd:timeInstant\">2024-01-31T23:59:59-05:00");
  ASSERT_EQ(pushRow(c, {2024, 1, 31, 23, 59, 59}), 0);
  EXPECT_EQ(value(), " xsi:type=\"xsd:timeInstant\">2024-01-31T23:59:59-00:00");
  ASSERT_EQ(pushRow(c, {2024, 1, 31, 23, 59, 59, -5, -30}), 0);
  EXPECT_EQ(value(), " xsi:type=\"xsd:timeInstant\">2024-01-31T23:59:59+05:30");
  // A structure with a = 1 and b = 'x' as the parameter p.
  ASSERT_EQ(makeList(c, 0, 0, "", 0), 0);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  ASSERT_EQ(makeList(c, 1, 1, "a", 1), 0);
  ASSERT_EQ(pushString(c, "x"), 0);
  ASSERT_EQ(makeList(c, 1, 1, "b", 1), 0);
  // The tag is supplied around the value here, as a caller would do. Since this does not go
  // through written, the structure has to be dropped by hand afterwards.
  EXPECT_EQ(twoPasses([&](SizedWriter* w) {
              putText(w, "<p");
              const int32_t st = soapWriteValue(c, 0, w, 0);
              putText(w, "</p>\r\n");
              return st;
            }),
            "<p>\r\n<a xsi:type=\"xsd:double\">1.</a>\r\n<b xsi:type=\"xsd:string\">x</b>\r\n</p>\r\n");
  dropValues(c, 0, 1);
}

TEST_F(SoapValues, RefusalsAndNesting) {
  int32_t st = -1;
  ASSERT_EQ(pushIntScalar(c, 4, true, 1), 0);
  written(&soapWriteValue, &st);
  EXPECT_EQ(st, stWrongType);
  // A zone of 24 hours is out of range even though the date itself is valid.
  ASSERT_EQ(pushRow(c, {2024, 1, 31, 23, 59, 59, 24, 0}), 0);
  written(&soapWriteValue, &st);
  EXPECT_EQ(st, stOutOfRangeArg);
  // A field name that is no element name.
  ASSERT_EQ(makeList(c, 0, 0, "", 0), 0);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  // The SOAP writer turns field names into element names, so a name with a space cannot be
  // written.
  ASSERT_EQ(makeList(c, 1, 1, "a b", 3), 0);
  written(&soapWriteValue, &st);
  EXPECT_EQ(st, stBadArg);
  // An empty list at level 9 fails, an empty structure passes.
  ASSERT_EQ(pushList(c, {}), 0);
  // Unlike the XML-RPC writer, this one refuses a list at level 9 even when it has no elements.
  written(&soapWriteValue, &st, 9);
  EXPECT_LT(st, 0);
  ASSERT_EQ(makeList(c, 0, 0, "", 0), 0);
  written(&soapWriteValue, &st, 9);
  EXPECT_EQ(st, 0);
  // Ten structures would put the scalar at level 10, so a filled structure is held to the limit
  // although an empty one passes.
  pushNested(c, 10, true, true);
  written(&soapWriteValue, &st);
  EXPECT_LT(st, 0);
}

TEST(SoapPieces, EnvelopesAndFaults) {
  const std::u16string method = u"add", ns = u"urn:calc";
  // The part shared by calls, responses and faults starts at the envelope's name. What comes
  // before it differs: a call declares UTF-8 in its XML declaration, the other two do not.
  const std::string start = std::string("SOAP-ENV:Envelope SOAP-ENV:encodingStyle=\"") + kSoapEncodingNamespace +
                            "\" xmlns:SOAP-ENC=\"" + kSoapEncodingNamespace + "\" xmlns:SOAP-ENV=\"" +
                            kSoapEnvelopeNamespace + "\" xmlns:xsd=\"" + kXmlSchemaNamespace + "\" xmlns:xsi=\"" +
                            kXmlSchemaInstanceNamespace + "\">\r\n<SOAP-ENV:Body>\r\n";
  EXPECT_EQ(twoPasses([&](SizedWriter* w) {
              int32_t st = writeSoapCallOpen(w, units(method), 3, units(ns), length(ns));
              // The first failure is passed on and the closing piece is then not written.
              return st ? st : writeSoapCallClose(w, units(method), 3);
            }),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + start +
                "<m:add xmlns:m=\"urn:calc\">\r\n</m:add>\r\n</SOAP-ENV:Body>\r\n</SOAP-ENV:Envelope>\r\n");
  EXPECT_EQ(twoPasses([&](SizedWriter* w) {
              int32_t st = writeSoapResponseOpen(w, units(method), 3, units(ns), length(ns));
              // Opening a response leaves the Result tag unfinished, so the next text must begin
              // with attributes. This is the form in which soapWriteValue delivers a value;
              // closing the response adds the end tag.
              putText(w, " xsi:type=\"xsd:int\">3");
              return st ? st : writeSoapResponseClose(w, units(method), 3);
            }),
            "<?xml version=\"1.0\"?>\r\n<" + start +
                "<m:addResponse xmlns:m=\"urn:calc\">\r\n<Result xsi:type=\"xsd:int\">3</Result>\r\n"
                "</m:addResponse>\r\n</SOAP-ENV:Body>\r\n</SOAP-ENV:Envelope>\r\n");
  const std::u16string client = u"Client", message = u"a<b";
  // A fault code given as a name is written instead of the number, so the 6 is not expected in the
  // faultcode element. With a null name, as in the 42 case below, the number is written.
  const std::string fault = twoPasses([&](SizedWriter* w) { return writeSoapFault(w, 6, units(client), units(message), 3); });
  EXPECT_NE(fault.find("<faultcode>Client</faultcode>"), std::string::npos);
  EXPECT_NE(fault.find("<faultstring>a&lt;b</faultstring>"), std::string::npos);
  EXPECT_EQ(fault.rfind("<?xml version=\"1.0\"?>\r\n<" + start + "<SOAP-ENV:Fault>\r\n", 0), 0u);
  EXPECT_NE(twoPasses([&](SizedWriter* w) { return writeSoapFault(w, 42, nullptr, units(message), 3); })
                .find("<faultcode>42</faultcode>"),
            std::string::npos);
  // The namespace is an escaped attribute value; method names must be names.
  const std::u16string odd = u"urn:a\"b<c&d";
  // Inside an attribute the quote must be escaped too, otherwise it would end the namespace early.
  EXPECT_NE(twoPasses([&](SizedWriter* w) { return writeSoapCallOpen(w, units(method), 3, units(odd), length(odd)); })
                .find("xmlns:m=\"urn:a&quot;b&lt;c&amp;d\">"),
            std::string::npos);
  for (const std::u16string& bad : {std::u16string(u"a b"), std::u16string(u"x><y"), std::u16string(u"1a"),
                                    std::u16string(u"m:n"), std::u16string()}) {
    int32_t st = 0;
    // The names fail on a space, on markup, on a leading digit, on a colon and on being empty. The
    // colon is accepted in XML-RPC method names but not here, where the writer puts its own prefix
    // m: in front.
    twoPasses([&](SizedWriter* w) { return writeSoapCallOpen(w, units(bad), length(bad), units(ns), length(ns)); },
              &st);
    EXPECT_EQ(st, stBadArg);
    // The closing piece writes the name into an end tag, so it checks the name itself and does not
    // rely on the opening piece having done so.
    twoPasses([&](SizedWriter* w) { return writeSoapResponseClose(w, units(bad), length(bad)); }, &st);
    EXPECT_EQ(st, stBadArg);
  }
  int32_t st = 0;
  twoPasses([&](SizedWriter* w) { return writeSoapCallOpen(w, units(method), 3, units(ns), 0); }, &st);
  EXPECT_EQ(st, stBadArg);  // no empty namespace binding
}

}  // namespace
