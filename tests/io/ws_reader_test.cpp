// The XML-RPC and SOAP readers: HTTP heads, the grammars and their
// refusals, the values they build, round trips from the writers, hostile
// input, and a fuzz run of mutated messages in every mode.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/list.h"
#include "engine/status.h"
#include "engine/text.h"
#include "io/soapwriter.h"
#include "io/wsreader.h"
#include "io/xmlrpcwriter.h"
#include "tests/engine/test_host.h"
#include "tests/io/ws_values.h"
#include "tests/io/ws_writer_fixture.h"

namespace {

// Feeds XML-RPC and SOAP messages held in memory through the decoder and compares a text
// description of the values it builds. Source hands units to the parser through a reader callback,
// readHttpEnvelope parses the head and the body, and the installed builders push their results on
// the engine's stack. Reader's read() notes the stack depth in before, and values() describes what
// lies above that mark and removes it. A failed read is cleaned up inside read(), so values() is
// called after a success only; left out then, it would leave entries under the next mark.
struct Source {
  std::vector<uint16_t> units;
  size_t position = 0;
  int32_t chunk = 1 << 30;
  static int32_t read(uint16_t* dst, int32_t maximum, int32_t* delivered, int32_t* limit, void* data) {
    Source* s = static_cast<Source*>(data);
    if (s->position >= s->units.size()) return saxEndOfFile;
    // The smallest of the bounds decides: what the parser has room for, the piece size, the rest
    // of the message, and the limit if there is one. With room for 32, pieces of 5 and a limit of
    // 3, three units go out and the limit falls to 0.
    int32_t n = std::min<int32_t>({maximum, s->chunk, int32_t(s->units.size() - s->position)});
    if (limit) n = std::min(n, *limit);
    for (int32_t k = 0; k < n; ++k) dst[k] = s->units[s->position + size_t(k)];
    s->position += size_t(n);
    *delivered = n;
    if (limit) *limit -= n;
    return saxOk;
  }
};

// The order matters: read() takes every mode from SoapCall on as SOAP, and the fuzz run turns
// iteration % 4 into a Mode and uses it as the index of its seeds and counts.
enum Mode { XmlRpcCall, XmlRpcResponse, SoapCall, SoapResponse };

// head must end with a line break, as the length field and the blank line follow it directly. The
// length counts bytes, so a two-byte UTF-8 character adds 2 even when the message is later read as
// characters.
std::string withHead(const std::string& head, const std::string& body) {
  return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string post(const std::string& body) { return withHead("POST /rpc HTTP/1.0\r\n", body); }
std::string ok(const std::string& body) { return withHead("HTTP/1.1 200 OK\r\n", body); }
std::string response(const std::string& value) {
  return ok("<?xml version=\"1.0\"?><methodResponse><params><param><value>" + value +
            "</value></param></params></methodResponse>");
}
// Only the prefixes SOAP-ENV, xsi and xsd are declared. Test values that use xs or SOAP-ENC
// therefore also check that a type is recognised without a declaration of its prefix.
std::string soapEnvelope(const std::string& body) {
  return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + std::string(kSoapEnvelopeNamespace) +
         "\" xmlns:xsi=\"" + kXmlSchemaInstanceNamespace + "\" xmlns:xsd=\"" + kXmlSchemaNamespace +
         "\"><SOAP-ENV:Body>" + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}
std::string soapResponse(const std::string& value) {
  return ok(soapEnvelope("<m:fResponse xmlns:m=\"urn:x\">" + value + "</m:fResponse>"));
}

struct Reader : WsTest {
  std::vector<uint16_t> buffer = std::vector<uint16_t>(4096);
  int32_t before = 0;
  WsDecoder decoder;

  // Reads a message (bytes of UTF-8, or with asChars its decoded
  // characters), `chunk` units per read; on success the values stay.
  int32_t read(Mode mode, const std::string& bytes, int32_t chunk = 1 << 30, bool asChars = false) {
    Source source;
    source.chunk = chunk;
    if (asChars) {
      // Each call moves pos on and gives one UTF-16 unit; a character above U+FFFF takes two of
      // them.
      for (int32_t pos = 0; pos < int32_t(bytes.size());) {
        uint16_t ch = 0;
        decodeUtf8Unit(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()), &pos, &ch);
        source.units.push_back(ch);
      }
    } else {
      // unsigned char keeps bytes from 0x80 up positive. A signed char would turn 0xC3 into the
      // unit 0xFFC3.
      for (unsigned char b : bytes) source.units.push_back(b);
    }
    // The first flag chooses SOAP over XML-RPC, the second a call over a response. Initialising
    // comes first because the decoder is used again from read to read, and the builders, the
    // encoding and the source are then set on the fresh state.
    initWsDecoder(&decoder, mode >= SoapCall, mode == XmlRpcCall || mode == SoapCall);
    installWsBuilders(&decoder, c);
    decoder.utf8Source = asChars ? 0 : 1;
    saxSetReader(&decoder.parser, &Source::read);
    saxSetReaderData(&decoder.parser, &source);
    saxSetBuffer(&decoder.parser, buffer.data(), int32_t(buffer.size()));
    // A value takes three entries of descUsed, so the quotient is the number of values on the
    // stack.
    before = c->descUsed / 3;
    const int32_t st = readHttpEnvelope(&decoder);
    if (st != 0) dropValues(c, 0, c->descUsed / 3 - before);  // the caller's error path
    return st;
  }
  // The values the read left, deepest first, removed.
  std::vector<std::string> values() {
    // Depth 0 is the top of the stack, so counting down from n - 1 lists the values in the order
    // they were pushed.
    const int32_t n = c->descUsed / 3 - before;
    std::vector<std::string> v;
    for (int32_t d = n - 1; d >= 0; --d) v.push_back(describeValue(c, d));
    dropValues(c, 0, n);
    return v;
  }
  // The one value of a response that is not a fault.
  std::string value(Mode mode, const std::string& message) {
    // A response leaves two values, the fault flag and then the result. The two phrases returned
    // for failures match no description of a value, so they can stand in a table as an expected
    // outcome.
    if (read(mode, message) != 0) return "refused";
    const std::vector<std::string> v = values();
    if (v.size() != 2 || v[0] != "logical:0") return "bad stack";
    return v[1];
  }
  int32_t status(Mode mode, const std::string& message) {
    const int32_t st = read(mode, message);
    if (st == 0) values();
    return st;
  }
};

TEST_F(Reader, HttpHeads) {
  const std::string call = "<methodCall><methodName>m</methodName></methodCall>";
  EXPECT_EQ(read(XmlRpcCall, post(call)), 0);
  // A call leaves the path, the method name and the list of parameters, here empty because there
  // is no params element.
  EXPECT_EQ(values(), (std::vector<std::string>{"'/rpc'", "'m'", "{}"}));
  EXPECT_EQ(status(XmlRpcCall, withHead("GET / HTTP/1.0\r\n", call)), saxHttpError);
  EXPECT_EQ(status(XmlRpcCall, withHead("POST\r\n", call)), saxHttpError);
  EXPECT_EQ(status(XmlRpcCall, withHead("POST  \r\n", call)), saxHttpError);
  EXPECT_EQ(status(XmlRpcCall, ""), saxNoData);
  EXPECT_EQ(status(XmlRpcResponse, ""), saxEndOfFile);
  EXPECT_EQ(status(XmlRpcCall, "POST /x HTTP/1.0\r\nHost: a\r\n"), saxEndOfFile);  // the data end in the head
  const std::string body = "<methodResponse><params><param><value><int>1</int></value></param></params>"
                           "</methodResponse>";
  for (const char* line : {"HTTP/1.1 200 OK\r\n", "HTTP/1.0 200\r\n", "HTTP/1.1  200 OK\r\n"})
    EXPECT_EQ(value(XmlRpcResponse, withHead(line, body)), "int32:1") << line;
  // 2000 shows that the code is not accepted on its first three digits, and HTTP/1.1200 that a
  // space must follow the version. Status 500 is refused here although the body is a good answer;
  // only a SOAP fault is read with it.
  for (const char* line : {"HTTP/1.1 404 Not Found\r\n", "HTTP/1.1 2000\r\n", "HTTP/1.1 500 Internal Server Error\r\n",
                           "HTTP/2 200\r\n", "HTTP/1.1200 OK\r\n"})
    EXPECT_EQ(status(XmlRpcResponse, withHead(line, body)), saxHttpError) << line;
  // Field names in any case, trimmed; a bad length is an HTTP error.
  EXPECT_EQ(value(XmlRpcResponse, "HTTP/1.1 200 OK\r\n  content-LENGTH :  " + std::to_string(body.size()) +
                                      "\r\n\r\n" + body + "<garbage"),
            "int32:1");
  EXPECT_EQ(status(XmlRpcResponse, "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n" + body), saxHttpError);
  EXPECT_EQ(status(XmlRpcResponse, "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n" + body), saxHttpError);
  // A length shorter than the body cuts it.
  EXPECT_EQ(status(XmlRpcResponse, "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n" + body), saxIncompleteTag);
  // Without a length the body runs to the end of the data.
  EXPECT_EQ(value(XmlRpcResponse, "HTTP/1.1 200 OK\r\n\r\n" + body), "int32:1");
}

TEST_F(Reader, BytesBeyondTheBodyAreNotRead) {
  const std::string call = post("<methodCall><methodName>m</methodName></methodCall>");
  const std::string next = "POST /next HTTP/1.0\r\n";
  Source source;
  for (unsigned char b : call + next) source.units.push_back(b);
  // A source that gives the parser what it asks for, 5 units at a time.
  source.chunk = 5;
  initWsDecoder(&decoder, false, true);
  installWsBuilders(&decoder, c);
  decoder.utf8Source = 1;
  saxSetReader(&decoder.parser, &Source::read);
  saxSetReaderData(&decoder.parser, &source);
  saxSetBuffer(&decoder.parser, buffer.data(), 64);  // an input half of 32 units
  before = c->descUsed / 3;
  ASSERT_EQ(readHttpEnvelope(&decoder), 0);
  values();
  // The next request on the connection must be left for the next read. The buffer is smaller than
  // the message, so it has to be refilled, and a refill that ignored the end of the body would
  // take units from next.
  EXPECT_LE(source.position, call.size());  // never past the body
}

TEST_F(Reader, ChunkedBodies) {
  const std::string body = "<methodResponse><params><param><value><string>h\xC3\xA9llo</string></value></param>"
                           "</params></methodResponse>";
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n";
  // Seven bytes per chunk puts chunk borders inside tags. The chunk from byte 42 holds the end of
  // the string tag, h and the two bytes of the accented letter. That is 7 bytes but 6 characters,
  // and read as characters it still has to count as 7.
  for (size_t at = 0; at < body.size(); at += 7) {
    const std::string piece = body.substr(at, 7);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", piece.size());
    chunked += std::string(size) + (at == 0 ? ";ext=1" : "") + "\r\n" + piece + "\r\n";
  }
  // The last chunk is followed by a trailer field and the blank line. The junk after that must
  // stay unread, since parsing its open tag would fail.
  chunked += "0\r\nTrailer: x\r\n\r\n<junk";
  // Reads of a single unit split every size line and separate the accented letter's two bytes, so
  // the decoder has to carry its state over from read to read.
  for (int32_t chunk : {1 << 30, 1, 3}) {
    EXPECT_EQ(read(XmlRpcResponse, chunked, chunk), 0) << chunk;
    EXPECT_EQ(values(), (std::vector<std::string>{"logical:0", "'h\\u00E9llo'"})) << chunk;
    EXPECT_EQ(read(XmlRpcResponse, chunked, chunk, true), 0) << chunk;  // sizes count UTF-8 bytes of characters
    EXPECT_EQ(values(), (std::vector<std::string>{"logical:0", "'h\\u00E9llo'"})) << chunk;
  }
  EXPECT_EQ(status(XmlRpcResponse, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n<a/>"), saxHttpError);
}

TEST_F(Reader, XmlRpcValuesAsPeersWriteThem) {
  // Numbers may have blanks around them, while strings keep theirs. The reference 1F600 lies above
  // U+FFFF and becomes a pair: less 0x10000 it is 0xF600, whose upper ten bits 0x3D and lower ten
  // bits 0x200 give D83D and DE00. A base64 text of a single byte is described as a scalar,
  // without a size.
  const struct {
    std::string value, expected;
  } cases[] = {
      {"<i4> -12 </i4>", "int32:-12"},
      {"<int>+5</int>", "int32:5"},
      {"<int>2147483647</int>", "int32:2147483647"},
      {"<int>-2147483648</int>", "int32:-2147483648"},
      {"<double>-.5</double>", "double:-0.5"},
      {"<double>0.3</double>", "double:0.29999999999999999"},  // correctly rounded, the nearest double
      {"<double>1e5</double>", "double:100000"},
      {"<double>1.5e-07</double>", "double:1.4999999999999999e-07"},
      {"<double>+1E+20</double>", "double:1e+20"},
      {"<double>1.</double>", "double:1"},
      {"<double>NaN</double>", "double:nan"},
      {"<double>-inf</double>", "double:-inf"},
      {"<double>Infinity</double>", "double:inf"},
      {"<boolean>1</boolean>", "logical:1"},
      {"<boolean>0</boolean>", "logical:0"},
      {"<string>  a </string>", "'  a '"},  // whitespace kept
      {"<string>a&lt;b&#x1F600;</string>", "'a<b\\uD83D\\uDE00'"},
      {"<string>x<!-- split -->y<![CDATA[<z>]]></string>", "'xy<z>'"},
      {"<string/>", "''"},
      {"<string>\xC3\xA9\xE2\x82\xAC</string>", "'\\u00E9\\u20AC'"},
      {"abc", "'abc'"},  // a value without a type is a string
      {"", "''"},
      {"<dateTime.iso8601>20240131T23:59:59</dateTime.iso8601>", "double[1,6](2024,1,31,23,59,59)"},
      {"<base64>AQID</base64>", "uint8[1,3](1,2,3)"},
      {"<base64>AQI=</base64>", "uint8[1,2](1,2)"},
      {"<base64>AQ==</base64>", "uint8:1"},
      {"<base64>AQID\nBAUG\n</base64>", "uint8[1,6](1,2,3,4,5,6)"},
      {"<base64></base64>", "uint8[0,0]()"},
      {"<array><data></data></array>", "{}"},
      {"<array><data><value>a</value><value><int>1</int></value></data></array>", "{'a', int32:1}"},
      {"<struct></struct>", "struct()"},
      {"<struct>\n  <member><name>a</name><value><struct><member><name>b</name><value><array><data>"
       "<value><boolean>1</boolean></value></data></array></value></member></struct></value></member>\n</struct>",
       "struct(a=struct(b={logical:1}))"},
  };
  for (const auto& k : cases) EXPECT_EQ(value(XmlRpcResponse, response(k.value)), k.expected) << k.value;
}

TEST_F(Reader, XmlRpcRefusals) {
  // 2147483648 is one past the largest int32, and 4294967297 is 2^32 + 1, which would pass as 1 if
  // it wrapped. Names of members are checked as well: empty, 40 characters long or holding a
  // control character, they are refused.
  const std::string refused[] = {
      "<int>1.0</int>", "<int>4294967297</int>", "<int>2147483648</int>", "<int></int>", "<int/>",
      "<boolean>2</boolean>", "<boolean/>", "<double>1e</double>", "<double>.</double>", "<double>0x10</double>",
      "<double></double>", "<dateTime.iso8601>2024-01-31T23:59:59</dateTime.iso8601>",
      "<dateTime.iso8601/>", "<nil/>", "<i8>1</i8>", "<int>1</int><int>2</int>", "x<int>1</int>",
      "<struct><member><value><int>1</int></value></member></struct>",
      "<struct><member><name>a</name></member></struct>", "<struct>text</struct>",
      "<array><value>1</value></array>", "<array></array>",
      "<struct><member><name>\x01</name><value>1</value></member></struct>",
      "<struct><member><name>" + std::string(40, 'n') + "</name><value>1</value></member></struct>",
      "<struct><member><name></name><value>1</value></member></struct>",
  };
  for (const std::string& v : refused) {
    const int32_t st = status(XmlRpcResponse, response(v));
    // The status must lie in the range of the interrupted ones, which shows that a handler stopped
    // the parse and not an error in the XML itself.
    EXPECT_TRUE(st >= saxStartElementInterrupted && st <= saxCharactersInterrupted) << v << " " << st;
    EXPECT_EQ(c->descUsed / 3, before) << v;
  }
  // Grammar of the messages.
  const std::string bad[] = {
      "<methodResponse><params></params></methodResponse>",
      "<methodResponse><params><param><value>1</value></param><param><value>2</value></param></params>"
      "</methodResponse>",
      "<methodResponse><params><param></param></params></methodResponse>",
      "<methodResponse>junk</methodResponse>",
      "<methodResponse></methodResponse>",
      "<methodCall><methodName>m</methodName></methodCall>",
      "<methodResponse><params><param><value>1</value></param></params></methodResponse><extra/>",
      "<methodResponse><params><param><value>1</value></param></params></wrong>",
  };
  for (const std::string& b : bad) {
    const int32_t st = status(XmlRpcResponse, ok(b));
    EXPECT_NE(st, 0) << b;
  }
  EXPECT_EQ(status(XmlRpcResponse, ok("<methodResponse><params><param><value>1</value></param></params>")),
            saxEndOfFile);
  // A call: no params gives an empty list; params before the method name are refused.
  EXPECT_EQ(read(XmlRpcCall, post("<methodCall><methodName></methodName><params></params></methodCall>")), 0);
  EXPECT_EQ(values(), (std::vector<std::string>{"'/rpc'", "''", "{}"}));
  EXPECT_NE(status(XmlRpcCall, post("<methodCall><params></params><methodName>m</methodName></methodCall>")), 0);
  EXPECT_NE(status(XmlRpcCall, post("<methodResponse/>")), 0);
  EXPECT_NE(status(XmlRpcResponse, ok("<methodCall/>")), 0);
}

TEST_F(Reader, SoapValuesTypesAndFaults) {
  // The last two numbers of a date are the hours and minutes to add to reach UTC, so their sign is
  // the reverse of the text: -05:00 gives 5 and 0, +05:30 gives -5 and -30. An element without a
  // type is a structure of its children, and an empty one an empty structure.
  const struct {
    std::string value, expected;
  } cases[] = {
      {"<r xsi:type=\"xsd:int\">-3</r>", "int32:-3"},
      {"<r xsi:type=\"xsd:boolean\">true</r>", "logical:1"},
      {"<r xsi:type=\"xsd:boolean\"> false </r>", "logical:0"},
      {"<r xsi:type=\"xsd:boolean\">0</r>", "logical:0"},
      {"<r xsi:type=\"xsd:string\">a&amp;b</r>", "'a&b'"},
      {"<r xsi:type=\"xsd:float\">2.5</r>", "double:2.5"},
      {"<r xsi:type=\"xs:double\">1e3</r>", "double:1000"},
      {"<r xsi:type=\"xsd:timeInstant\">2024-01-31T23:59:59-05:00</r>", "double[1,8](2024,1,31,23,59,59,5,0)"},
      {"<r xsi:type=\"xsd:timeInstant\">2024-01-31T23:59:59+05:30</r>",
       "double[1,8](2024,1,31,23,59,59,-5,-30)"},
      {"<r xsi:type=\"SOAP-ENC:base64\">AQID</r>", "uint8[1,3](1,2,3)"},
      {"<r SOAP-ENC:arrayType=\"xsd:int[2]\" xsi:type=\"SOAP-ENC:Array\"><item xsi:type=\"xsd:int\">1</item>"
       "<item xsi:type=\"xsd:int\">2</item></r>",
       "{int32:1, int32:2}"},
      {"<r><a xsi:type=\"xsd:int\">1</a><b xsi:type=\"SOAP-ENC:Array\"></b><c><d xsi:type=\"xsd:string\"/></c></r>",
       "struct(a=int32:1, b={}, c=struct(d=''))"},
      {"<r/>", "struct()"},
  };
  for (const auto& k : cases) EXPECT_EQ(value(SoapResponse, soapResponse(k.value)), k.expected) << k.value;
  // A time without a zone is refused, as are text in an element without a type, a child inside a
  // number, and a second result.
  const std::string refused[] = {
      "<r xsi:type=\"xsd:long\">1</r>", "<r xsi:type=\"xsd:boolean\">yes</r>", "<r xsi:type=\"xsd:int\"></r>",
      "<r xsi:type=\"xsd:timeInstant\">2024-01-31T23:59:59</r>", "<r>text</r>",
      "<r xsi:type=\"xsd:int\"><x/></r>", "<r xsi:type=\"xsd:int\">1</r><s xsi:type=\"xsd:int\">2</s>",
  };
  for (const std::string& v : refused) EXPECT_NE(status(SoapResponse, soapResponse(v)), 0) << v;
  // A Header is refused; a fault with an actor and a detail is read as a fault.
  EXPECT_NE(status(SoapResponse, ok("<Envelope><Header/><Body/></Envelope>")), 0);
  const std::string fault =
      soapEnvelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>bad</faultstring>"
                   "<faultactor>urn:a</faultactor><detail><e:info xmlns:e=\"urn:e\"><n>1</n></e:info></detail>"
                   "</SOAP-ENV:Fault>");
  // Both statuses must lead to the same fault. The detail element is accepted with its nested
  // content, but comes back as empty text.
  for (const char* line : {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 500 Internal Server Error\r\n"}) {
    ASSERT_EQ(read(SoapResponse, withHead(line, fault)), 0) << line;
    EXPECT_EQ(values(), (std::vector<std::string>{"logical:1", "struct(faultcode='SOAP-ENV:Server', "
                                                               "faultstring='bad', faultactor='urn:a', detail='')"}));
  }
  // 500 must carry a fault.
  EXPECT_EQ(status(SoapResponse, withHead("HTTP/1.1 500 Internal Server Error\r\n",
                                          soapEnvelope("<m:fResponse xmlns:m=\"u\"><r xsi:type=\"xsd:int\">1</r>"
                                                       "</m:fResponse>"))),
            saxHttpError);
  // A call: namespace, method, parameters by name.
  ASSERT_EQ(read(SoapCall, post(soapEnvelope("<m:add xmlns:m=\"urn:calc\"><a xsi:type=\"xsd:int\">1</a>"
                                             "<b xsi:type=\"xsd:string\">x</b></m:add>"))),
            0);
  // A SOAP call leaves four values where an XML-RPC call leaves three: the namespace comes between
  // the path and the method, and the parameters are a structure by name.
  EXPECT_EQ(values(), (std::vector<std::string>{"'/rpc'", "'urn:calc'", "'add'", "struct(a=int32:1, b='x')"}));
  ASSERT_EQ(read(SoapCall, post(soapEnvelope("<add/>"))), 0);
  EXPECT_EQ(values(), (std::vector<std::string>{"'/rpc'", "''", "'add'", "struct()"}));
}

// Every value kind written by the writers and read back.
TEST_F(Reader, RoundTripsFromTheWriters) {
  // An empty expectation stands for the description taken before writing. The formats change some
  // values: int8 numbers travel as bytes, so -1 comes back as uint8 255, and a row of six numbers
  // taken as a date gains two zone entries in SOAP. The word refused means that the writer must
  // fail.
  const struct {
    std::function<int32_t()> push;
    std::string xmlrpc, soap;  // what comes back ("" = as written)
  } cases[] = {
      {[&] { return pushRealScalar(c, 0.1); }, "double:0.10000000000000001", ""},
      {[&] { return pushRealScalar(c, -1234.5678e10); }, "double:-12345678000000", ""},
      {[&] { return pushRealScalar(c, NAN); }, "double:nan", ""},
      {[&] { return pushRealScalar(c, -INFINITY); }, "double:-inf", ""},
      {[&] { return pushLogicalScalar(c, 1); }, "logical:1", ""},
      {[&] { return pushUtf8Text(c, -1, "a<b&c>d]]> \xC3\xA9\xF0\x9F\x98\x80\r\n\t "); },
       "'a<b&c>d]]> \\u00E9\\uD83D\\uDE00\\u000D\\u000A\\u0009 '", ""},
      {[&] { return pushString(c, ""); }, "''", ""},
      {[&] { return pushIntScalar(c, 4, false, INT32_MIN); }, "int32:-2147483648", ""},
      {[&] { return pushIntArray(c, 1, true, {1, 4}, {0, 127, 128, 255}); }, "uint8[1,4](0,127,128,255)", ""},
      {[&] { return pushIntArray(c, 1, false, {1, 2}, {-1, 5}); }, "uint8[1,2](255,5)", "uint8[1,2](255,5)"},
      {[&] { return pushRow(c, {2024, 2, 29, 0, 0, 60}); }, "double[1,6](2024,2,29,0,0,60)",
       "double[1,8](2024,2,29,0,0,60,0,0)"},
      {[&] { return pushList(c, {1, 2}); }, "{double:1, double:2}", ""},
      {[&] { return pushCell(c, {2, 2}, {1, 2, 3, 4}); }, "{double:1, double:2, double:3, double:4}",
       "{double:1, double:2, double:3, double:4}"},
      {[&] {
         // st carries the first error through, so no later step runs after a failure. A value is
         // pushed first, and makeList then puts it into the structure below it under the given
         // name, whose length follows.
         int32_t st = makeList(c, 0, 0, "", 0);
         st = st ? st : pushString(c, "v");
         st = st ? st : makeList(c, 1, 1, "name_1", 6);
         st = st ? st : pushList(c, {});
         return st ? st : makeList(c, 1, 1, "e", 1);
       },
       "struct(name_1='v', e={})", ""},
      {[&] { return pushClassArray(c, "logical", {1, 2}, {1, 0}); }, "refused", "{logical:1, logical:0}"},
      {[&] { return pushIntArray(c, 4, false, {1, 2}, {7, -7}); }, "refused", "{int32:7, int32:-7}"},
      {[&] { return pushRow(c, {1.5, 2}); }, "refused", "{double:1.5, double:2}"},
      {[&] { return pushRow(c, {2024, 1, 31, 23, 59, 59, -1, 0}); }, "refused",
       "double[1,8](2024,1,31,23,59,59,-1,0)"},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    for (bool soap : {false, true}) {
      // Pushed anew for each format, since the value is dropped once it is written.
      ASSERT_EQ(cases[k].push(), 0);
      const std::string original = describeValue(c, 0);
      int32_t st = 0;
      const std::string body = twoPasses(
          [&](SizedWriter* w) {
            if (soap) {
              const std::u16string m = u"f", ns = u"urn:x";
              if (int32_t s = writeSoapResponseOpen(w, units(m), 1, units(ns), 5)) return s;
              if (int32_t s = soapWriteValue(c, 0, w, 0)) return s;
              return writeSoapResponseClose(w, units(m), 1);
            }
            writeXmlRpcResponseHead(w);
            if (int32_t s = xmlrpcWriteValue(c, 0, w, 0)) return s;
            writeXmlRpcResponseTail(w);
            return 0;
          },
          &st);
      dropValues(c, 0, 1);
      const std::string expected = soap ? cases[k].soap : cases[k].xmlrpc;
      if (st != 0) {
        // A failure is right only where refused is expected. If such a write succeeds, the
        // comparison with v[1] below fails, so both directions are checked.
        EXPECT_EQ(expected, "refused") << k << " soap " << soap;
        continue;
      }
      const std::string head = twoPasses([&](SizedWriter* w) {
        return writeHttpResponseHead(w, 200, "ORV 4.5.1", int64_t(body.size()));
      });
      for (bool asChars : {false, true}) {
        ASSERT_EQ(read(soap ? SoapResponse : XmlRpcResponse, head + body, 1 << 30, asChars), 0) << k;
        const std::vector<std::string> v = values();
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0], "logical:0");
        EXPECT_EQ(v[1], expected.empty() ? original : expected) << k << " soap " << soap;
      }
    }
  }
}

TEST_F(Reader, FaultsWrittenAreReadAsFaults) {
  const std::u16string message = u"no <such> method";
  const std::string xmlrpcBody = twoPasses([&](SizedWriter* w) { return writeXmlRpcFault(w, 4, units(message), length(message)); });
  const std::string xmlrpc =
      twoPasses([&](SizedWriter* w) { return writeHttpResponseHead(w, 200, nullptr, int64_t(xmlrpcBody.size())); }) +
      xmlrpcBody;
  ASSERT_EQ(read(XmlRpcResponse, xmlrpc), 0);
  EXPECT_EQ(values(), (std::vector<std::string>{"logical:1", "struct(faultCode=int32:4, faultString='no <such> method')"}));
  const std::u16string code = u"Client";
  const std::string soapBody = twoPasses([&](SizedWriter* w) { return writeSoapFault(w, 6, units(code), units(message), length(message)); });
  const std::string soap =
      twoPasses([&](SizedWriter* w) { return writeHttpResponseHead(w, 500, "ORV 4.5.1", int64_t(soapBody.size())); }) +
      soapBody;
  ASSERT_EQ(read(SoapResponse, soap), 0);
  EXPECT_EQ(values(), (std::vector<std::string>{"logical:1", "struct(faultcode='Client', faultstring='no <such> method')"}));
  // With no text for the code, the number is written in its place and comes back as text. The
  // length 2 cuts the message to its first word.
  const std::string numeric = twoPasses([&](SizedWriter* w) { return writeSoapFault(w, 42, nullptr, units(message), 2); });
  ASSERT_EQ(read(SoapResponse, ok(numeric)), 0);
  EXPECT_EQ(values(), (std::vector<std::string>{"logical:1", "struct(faultcode='42', faultstring='no')"}));
}

TEST_F(Reader, CallsWrittenAreReadBack) {
  // xmlrpcwritecall("h", "/x", "add", 1, "a") as the call writer lays it out.
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  ASSERT_EQ(pushString(c, "a"), 0);
  const std::u16string add = u"add";
  const auto body = [&](SizedWriter* w) {
    if (int32_t st = writeXmlRpcCallHead(w, units(add), 3, true)) return st;
    // The deeper value was pushed first, so depth 1 and then depth 0 writes the parameters in
    // their order: the number, then the text.
    for (int32_t depth : {1, 0}) {
      writeXmlRpcParamOpen(w);
      if (int32_t st = xmlrpcWriteValue(c, depth, w, 0)) return st;
      writeXmlRpcParamClose(w);
    }
    writeXmlRpcCallTail(w, true);
    return 0;
  };
  const std::string xml = twoPasses(body);
  const std::string head = twoPasses([&](SizedWriter* w) {
    return writeXmlRpcRequestHead(w, "/x", "ORV 4.5.1", "h", 80, int64_t(xml.size()));
  });
  dropValues(c, 0, 2);
  ASSERT_EQ(read(XmlRpcCall, head + xml), 0);
  EXPECT_EQ(values(), (std::vector<std::string>{"'/x'", "'add'", "{double:1, 'a'}"}));
  // SOAP: parameters from a structure.
  ASSERT_EQ(makeList(c, 0, 0, "", 0), 0);
  ASSERT_EQ(pushIntScalar(c, 4, false, 3), 0);
  ASSERT_EQ(makeList(c, 1, 1, "n", 1), 0);
  const std::u16string ns = u"urn:calc";
  // soapWriteFields writes the fields of the structure as parameters of their own, named after the
  // fields, so n = 3 comes back as struct(n=int32:3).
  const std::string envelope = twoPasses([&](SizedWriter* w) {
    if (int32_t st = writeSoapCallOpen(w, units(add), 3, units(ns), length(ns))) return st;
    if (int32_t st = soapWriteFields(c, 0, w, 0)) return st;
    return writeSoapCallClose(w, units(add), 3);
  });
  dropValues(c, 0, 1);
  const std::string soapHead = twoPasses([&](SizedWriter* w) {
    return writeSoapRequestHead(w, "/s", "urn:calc#add", "ORV 4.5.1", "h", 8080, int64_t(envelope.size()));
  });
  ASSERT_EQ(read(SoapCall, soapHead + envelope), 0);
  EXPECT_EQ(values(), (std::vector<std::string>{"'/s'", "'urn:calc'", "'add'", "struct(n=int32:3)"}));
}

TEST_F(Reader, HostileInputStopsWithAStatus) {
  // Nesting past the 16 entries of the element stack.
  std::string deep;
  // Each round opens three elements, so the limit is passed early. The status shows that a handler
  // refused the nesting, not that the missing end tags were noticed.
  for (int32_t k = 0; k < 1000; ++k) deep += "<array><data><value>";
  EXPECT_EQ(status(XmlRpcResponse, response(deep)), saxStartElementInterrupted);
  std::string soapDeep;
  for (int32_t k = 0; k < 1000; ++k) soapDeep += "<a>";
  EXPECT_EQ(status(SoapResponse, soapResponse(soapDeep)), saxStartElementInterrupted);
  // Bad references and markup in the body.
  EXPECT_EQ(status(XmlRpcResponse, response("<string>&#0;</string>")), saxInvalidLiteralEntity);
  // An entity that is not predefined is an error, and a document type, which could declare one, is
  // refused as well.
  EXPECT_EQ(status(XmlRpcResponse, response("<string>&xxe;</string>")), saxUnknownEntity);
  EXPECT_EQ(status(XmlRpcResponse, ok("<!DOCTYPE r [<!ENTITY x \"y\">]><methodResponse/>")), saxCharactersInterrupted);
  // A NUL byte cannot forge an attribute.
  const char forged[] = "<m:a xmlns:m=\"u\0xmlns:n\">";
  // The length is given because the text holds a NUL, at which a plain conversion to std::string
  // would stop.
  EXPECT_EQ(status(SoapCall, post(soapEnvelope(std::string(forged, sizeof forged - 1) + "</m:a>"))), saxBadTag);
}

TEST_F(Reader, HugeCountsEndInAStatusWhenTheStackIsFull) {
  // A context of 64 KiB takes the place of c, since read() and its helpers work on that member. c
  // is put back at the end, because small is destroyed with this scope.
  EngineBlock small(1 << 16);
  EngineContext* saved = c;
  c = small.ctx;
  std::string items;
  for (int32_t k = 0; k < 20000; ++k) items += "<value><int>1</int></value>";
  const int32_t st = status(XmlRpcResponse, response("<array><data>" + items + "</data></array>"));
  EXPECT_TRUE(st >= saxStartElementInterrupted && st <= saxCharactersInterrupted) << st;
  EXPECT_EQ(c->descUsed / 3, before);
  c = saved;
}

TEST_F(Reader, FromADescriptor) {
  TestHost host(c);
  ByteDevice device(c, 1);
  const std::string message = post("<methodCall><methodName>\xC3\xA9</methodName></methodCall>") + "more";
  const int32_t fd = device.first;
  device.at(fd).input = message;
  // With its last member set to 1 the source copies what it reads to descriptor 2, which the test
  // looks at below.
  FdSource source{c, fd, 1};
  initWsDecoder(&decoder, false, true);
  installWsBuilders(&decoder, c);
  decoder.utf8Source = 1;
  saxSetReader(&decoder.parser, &readXmlFromFd);
  saxSetReaderData(&decoder.parser, &source);
  saxSetBuffer(&decoder.parser, buffer.data(), int32_t(buffer.size()));
  before = c->descUsed / 3;
  ASSERT_EQ(readHttpEnvelope(&decoder), 0);
  EXPECT_EQ(values(), (std::vector<std::string>{"'/rpc'", "'\\u00E9'", "{}"}));
  EXPECT_EQ(host.raw[2].rfind("POST /rpc", 0), 0u);  // echoed on descriptor 2
  // A descriptor that is nobody's: a read error.
  FdSource none{c, 9999, 0};
  uint16_t out[8];
  int32_t n = 0;
  EXPECT_EQ(readXmlFromFd(out, 8, &n, nullptr, &none), saxReadError);
  // With nothing left of the limit the reader reports the end of the data, whatever the device
  // still holds.
  int32_t limit = 0;
  EXPECT_EQ(readXmlFromFd(out, 8, &n, &limit, &source), saxEndOfFile);
}

// Mutated messages in every mode, read whole and in pieces: each read ends
// with a status, a success leaves exactly the values of its mode, and a
// failure leaves values the error path can drop (the sanitizer build
// checks the memory).
TEST_F(Reader, MutatedMessagesNeverCrash) {
  const std::string seeds[4] = {
      post("<?xml version=\"1.0\"?>\r\n<methodCall><methodName>a.b</methodName><params><param><value><struct>"
           "<member><name>x</name><value><array><data><value><i4>1</i4></value><value>s</value></data></array>"
           "</value></member></struct></value></param><param><value><base64>AQID</base64></value></param>"
           "</params></methodCall>"),
      response("<struct><member><name>d</name><value><dateTime.iso8601>20240131T23:59:59</dateTime.iso8601>"
               "</value></member><member><name>f</name><value><double>-1.5e3</double></value></member></struct>"),
      post(soapEnvelope("<m:f xmlns:m=\"urn:x\"><p><q xsi:type=\"xsd:boolean\">true</q></p>"
                        "<r xsi:type=\"SOAP-ENC:Array\"><item xsi:type=\"xsd:int\">2</item></r></m:f>")),
      withHead("HTTP/1.1 500 Internal Server Error\r\n",
               soapEnvelope("<SOAP-ENV:Fault><faultcode>c</faultcode><faultstring>s</faultstring></SOAP-ENV:Fault>")),
  };
  // A call leaves path, method and parameters, and in SOAP a namespace too; a response leaves the
  // fault flag and one value.
  const size_t expectedValues[4] = {3, 2, 4, 2};
  const char alphabet[] = "<>/=&;#\"' \r\n:0123456789aAvxT-+.eE\xC3\xA9";
  // The fixed seed makes a failing iteration come up again when the same build is run again.
  std::mt19937 rng(424242);
  for (int32_t iteration = 0; iteration < 4000; ++iteration) {
    const int32_t mode = iteration % 4;
    std::string m = seeds[mode];
    const int32_t edits = 1 + int32_t(rng() % 3);
    // Erasing or cutting can empty the message, and rng() % 0 would be undefined.
    for (int32_t e = 0; e < edits && !m.empty(); ++e) {
      const size_t at = rng() % m.size();
      switch (rng() % 5) {
        case 0: m[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
        case 1: m.erase(at, 1 + rng() % 4); break;
        case 2: m.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
        case 3: m.insert(at, m.substr(rng() % m.size(), rng() % 40)); break;
        default: m.resize(at); break;
      }
    }
    // The list is built once per message: whole, then in pieces of 1 to 7 units. Whether the
    // message is read as bytes or as characters is drawn anew for each of the two reads.
    for (int32_t chunk : {1 << 30, 1 + int32_t(rng() % 7)}) {
      const int32_t st = read(Mode(mode), m, chunk, rng() % 2 == 0);
      EXPECT_TRUE(st >= 0 && st <= 26) << st;
      EXPECT_GE(c->descUsed / 3, before);
      // A changed message can still be good, for example after an edit inside a text, so success
      // is allowed but must leave the exact count.
      if (st == 0) {
        EXPECT_EQ(values().size(), expectedValues[mode]) << m;
      }
      // On either path the stack is back at its mark, so a value left behind shows in the very
      // iteration that caused it.
      EXPECT_EQ(c->descUsed / 3, before);
    }
  }
}

}  // namespace
