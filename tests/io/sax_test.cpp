// The SAX parser through its callbacks: every document is parsed into an
// event trace, once whole and once one unit per read (the traces must agree),
// and the errors are checked with the line at which they stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "io/sax.h"

namespace {

// Each byte becomes one unit by value, without UTF-8 decoding. The loop variable is unsigned so
// that a byte such as 0xC3 gives 0x00C3; through a signed char it would be sign-extended to
// 0xFFC3.
std::u16string widen(const std::string& s) {
  std::u16string w;
  for (unsigned char c : s) w.push_back(char16_t(c));
  return w;
}

// Units from 128 up are written as their decimal value in braces, so a trace stays plain ASCII and
// the two halves of a surrogate pair can be told apart: U+1F600 shows as {55357}{56832}.
std::string narrow(const uint16_t* u, int32_t n) {
  std::string s;
  for (int32_t i = 0; i < n; ++i) {
    if (u[i] < 128) s.push_back(char(u[i]));
    else s += "{" + std::to_string(u[i]) + "}";
  }
  return s;
}

// A source that delivers at most `chunk` units per read, and counts reads.
struct ChunkSource {
  std::u16string text;
  size_t position = 0;
  // The default is larger than any document here, so a read is then bounded by what the parser
  // asks for and by the text that is left.
  int32_t chunk = 1 << 30;
  int32_t failWith = 0;  // answered instead of the data once it is reached
  // A read delivers the smallest of the room offered, the chunk, the text left and, when one is
  // given, the limit. While text remains, a limit of 0 gives saxOk with 0 units and not
  // saxEndOfFile, so the parser has to notice a spent limit by itself.
  static int32_t read(uint16_t* dst, int32_t maximum, int32_t* delivered, int32_t* limit, void* data) {
    ChunkSource* s = static_cast<ChunkSource*>(data);
    // At the end of the text nothing is stored in `delivered`; the status alone tells the caller.
    // A non-zero failWith takes the place of the end of file, so an error comes after the whole
    // text has been handed over.
    if (s->position >= s->text.size()) return s->failWith ? s->failWith : saxEndOfFile;
    int32_t n = std::min<int32_t>({maximum, s->chunk, int32_t(s->text.size() - s->position)});
    if (limit) n = std::min(n, *limit);
    for (int32_t k = 0; k < n; ++k) dst[k] = s->text[s->position + k];
    s->position += size_t(n);
    *delivered = n;
    // The limit belongs to the caller and is counted down over successive reads, so it bounds
    // their sum and not a single read.
    if (limit) *limit -= n;
    return saxOk;
  }
};

// The events as text: ^ start, $ end, <name a=v ...> start element,
// </name> end element, [text] characters.
struct Trace {
  std::string events;
  int32_t refuseAt = -1;  // the callback of this event number answers false
  int32_t count = 0;
  // The number compared is the one before the increment, so events count from 0 and the default -1
  // matches none of them. The callbacks append their text before they call this, so a refused
  // event is still in the trace.
  bool next() { return count++ != refuseAt; }
  static bool startDocument(void* u) {
    Trace* t = static_cast<Trace*>(u);
    t->events += "^";
    return t->next();
  }
  static bool endDocument(void* u) {
    Trace* t = static_cast<Trace*>(u);
    t->events += "$";
    return t->next();
  }
  static bool startElement(const uint16_t* name, int32_t length, const uint16_t* attributes, void* u) {
    Trace* t = static_cast<Trace*>(u);
    t->events += "<" + narrow(name, length);
    // The attributes arrive as one array of zero-terminated strings, name and value in turn, and
    // an empty name ends the list. For x="1" y='2' the units are x 0 1 0 y 0 2 0 0, which gives "
    // x=1 y=2". An empty value is harmless, since only the name's first unit is tested. A zero
    // unit inside a value would shift all that follows it.
    for (const uint16_t* a = attributes; *a;) {
      int32_t n = 0;
      while (a[n]) ++n;
      t->events += " " + narrow(a, n) + "=";
      a += n + 1;
      n = 0;
      while (a[n]) ++n;
      t->events += narrow(a, n);
      a += n + 1;
    }
    t->events += ">";
    return t->next();
  }
  static bool endElement(const uint16_t* name, int32_t length, void* u) {
    Trace* t = static_cast<Trace*>(u);
    t->events += "</" + narrow(name, length) + ">";
    return t->next();
  }
  static bool characters(const uint16_t* text, int32_t length, void* u) {
    Trace* t = static_cast<Trace*>(u);
    t->events += "[" + narrow(text, length) + "]";
    return t->next();
  }
};

// Plain copies of what a parse left behind, valid after the parser, its buffer and its source are
// gone.
struct Result {
  int32_t status;
  int32_t line;
  std::string events;
};

// Runs one document through a fresh parser with all five callbacks recording into one trace. The
// source, the trace and the buffer are locals that the parser reaches through pointers, so they
// must outlive saxParse, and the answer is copied out before they end. saxInit has to come before
// the setters, whose values it would otherwise overwrite.
Result parse(const std::string& doc, int32_t chunk = 1 << 30, int32_t bufferUnits = 256, int32_t refuseAt = -1,
             int32_t* limit = nullptr, bool keepWhitespace = false) {
  ChunkSource source;
  source.text = widen(doc);
  source.chunk = chunk;
  Trace trace;
  trace.refuseAt = refuseAt;
  std::vector<uint16_t> buffer(size_t(bufferUnits) + 1);
  SaxParser p;
  saxInit(&p);
  saxSetReader(&p, &ChunkSource::read);
  saxSetReaderData(&p, &source);
  saxSetBuffer(&p, buffer.data(), bufferUnits);
  saxSetStartDocument(&p, &Trace::startDocument);
  saxSetEndDocument(&p, &Trace::endDocument);
  saxSetStartElement(&p, &Trace::startElement);
  saxSetEndElement(&p, &Trace::endElement);
  saxSetCharacters(&p, &Trace::characters);
  saxSetUserData(&p, &trace);
  // This option is a field set directly, after saxInit like the rest.
  p.keepTagWhitespace = keepWhitespace ? 1 : 0;
  const int32_t st = saxParse(&p, limit);
  return {st, p.line, trace.events};
}

// The rows fix several rules that are easy to break. An element name loses its prefix while an
// attribute name keeps it: <x:a b:c="1"> gives <a b:c=1>. White space right after a tag is
// dropped, even in front of text, but trailing space stays, so "  x " after <b/> gives [x ]. After
// the <?xml ...?> declaration a line break is not dropped and comes as text. Text and the CDATA
// sections beside it make one characters event.
TEST(SaxParser, EventsOfWellFormedDocumentsWholeAndOneUnitPerRead) {
  const struct {
    std::string doc, events;
  } cases[] = {
      {"<a x=\"1\" y='2'>hi</a>", "^<a x=1 y=2>[hi]</a>$"},
      {"<m:methodCall xmlns:m=\"u\"></m:methodCall>", "^<methodCall xmlns:m=u></methodCall>$"},
      {"<a/>", "^<a></a>$"},
      {"< a / >", "^<a></a>$"},
      {"<a>   <b/>  x </a>", "^<a><b></b>[x ]</a>$"},
      {"<?xml version=\"1.0\"?>\n<a/>", "^[\n]<a></a>$"},
      {"<t>&lt;&#65;&#x41;&#x3c;</t>", "^<t>[<AA<]</t>$"},
      {"<t a=\"a&amp;b\" c=\"x>y\" d='&quot;&apos;'/>", "^<t a=a&b c=x>y d=\"'></t>$"},
      {"<t><![CDATA[<x>&amp;]]></t>", "^<t>[<x>&amp;]</t>$"},
      {"<t>a<![CDATA[]]>b<![CDATA[c]]></t>", "^<t>[abc]</t>$"},
      {"<t><![CDATA[]]></t>", "^<t></t>$"},  // a run that decodes to nothing is not reported
      {"<!DOCTYPE r SYSTEM 'x>y'><r/>", "^<r></r>$"},
      {"<!DOCTYPE r \"a>b\"><r/>", "^<r></r>$"},
      {"<!-- a - b --><r/>", "^<r></r>$"},
      {"<t a = \"1\"></t>", "^<t a=1></t>$"},
      {"<t\na\n=\n'1'\n>\n</t\n>", "^<t a=1></t>$"},
      {"<x:a b:c=\"1\">t</x:a>", "^<a b:c=1>[t]</a>$"},
      {"<t>&#x1F600;</t>", "^<t>[{55357}{56832}]</t>$"},  // a surrogate pair
      {"<t>&#65601;</t>", "^<t>[{55296}{56385}]</t>$"},   // U+10041, not "A" modulo 65536
      {"<t a='&#x10FFFF;'/>", "^<t a={56319}{57343}></t>$"},
      {"text at the top", "^[text at the top]$"},
      {"", "^$"},
      {"<a>\r\n  <b>1</b>\r\n</a>\r\n", "^<a><b>[1]</b></a>$"},
  };
  for (const auto& k : cases) {
    const Result whole = parse(k.doc);
    EXPECT_EQ(whole.status, 0) << k.doc;
    EXPECT_EQ(whole.events, k.events) << k.doc;
    // Small reads cut tags, references and CDATA markers at different places, and each run must
    // give the same events as the table. The table has no line numbers, so the line is compared
    // with that of the whole read.
    for (int32_t chunk : {1, 2, 3, 7}) {
      const Result pieces = parse(k.doc, chunk);
      EXPECT_EQ(pieces.status, 0) << k.doc << " chunk " << chunk;
      EXPECT_EQ(pieces.events, k.events) << k.doc << " chunk " << chunk;
      EXPECT_EQ(pieces.line, whole.line) << k.doc << " chunk " << chunk;
    }
  }
}

// With the option set, white space after a tag comes out in place: two spaces before <b/> form an
// event of their own, and the space after it stays joined to the x. The second check repeats this
// with one unit per read, where the white space arrives in pieces but must still be one event.
TEST(SaxParser, KeptWhitespaceAfterTagsIsReportedAsText) {
  EXPECT_EQ(parse("<a>  <b/> x</a>", 1 << 30, 256, -1, nullptr, true).events, "^<a>[  ]<b></b>[ x]</a>$");
  EXPECT_EQ(parse("<a>  <b/> x</a>", 1, 256, -1, nullptr, true).events, "^<a>[  ]<b></b>[ x]</a>$");
}

TEST(SaxParser, MalformedInputStopsWithItsCodeAtTheLineOfTheConstruct) {
  const struct {
    std::string doc;
    int32_t status, line;
  } cases[] = {
      {"</a/>", saxBadTag, 1},
      {"<a>\n<b>\n<!>", saxBadTag, 3},
      {"<1a/>", saxBadTag, 1},
      {"<a:/>", saxBadTag, 1},
      {"<!-x->", saxBadTag, 1},
      {"< ![CDATA[x]]>", saxBadTag, 1},
      {"<a>\n<b 1='x'/>", saxBadAttributeName, 2},
      {"<a x='1'y/>", saxAttributeWithoutValue, 1},  // y without '='
      {"<a\nx>", saxAttributeWithoutValue, 1},
      {"<a x=1>", saxAttributeWithoutValue, 1},
      {"<!-- a -- b -->", saxBadComment, 1},
      {"<!--\n\n-->\n<!>", saxBadTag, 4},  // line ends inside a comment count
      {"<t>x\r\ny\r\n</t>\r\n<!>", saxBadTag, 4},
      {"<a>\n<b x='1\n2'\ny='&bad;'/>", saxUnknownEntity, 2},
      {"<t>&LT;</t>", saxUnknownEntity, 1},
      {"<t>&;</t>", saxUnknownEntity, 1},
      {"<t>&#x4G;</t>", saxInvalidLiteralEntity, 1},
      {"<t>&#X41;</t>", saxInvalidLiteralEntity, 1},  // only a lower-case x is hexadecimal
      {"<t>&#;</t>", saxInvalidLiteralEntity, 1},
      {"<t>&#x;</t>", saxInvalidLiteralEntity, 1},
      {"<t>&#0;</t>", saxInvalidLiteralEntity, 1},
      {"<t a='x&#0;y&#0;z'/>", saxInvalidLiteralEntity, 1},  // would forge attributes
      {"<t>&#x110000;</t>", saxInvalidLiteralEntity, 1},
      {"<t>&#99999999999999999999;</t>", saxInvalidLiteralEntity, 1},
      {"<t>&#xD800;</t>", saxInvalidLiteralEntity, 1},
      {"<t>& </t>", saxBadEntity, 1},
      {"<t>&a b;</t>", saxBadEntity, 1},
      {"<a><b x=\"1", saxIncompleteTag, 1},
      {"<a", saxIncompleteTag, 1},
      {"<a>\n<!-- open", saxIncompleteTag, 2},  // the run "\n" before it is delivered
      {"<?xml", saxIncompleteTag, 1},
      {"<a><![CDATA[abc", saxIncompleteCData, 1},
      {"<a><![CD", saxIncompleteTag, 1},
      {"<a>AT&T", saxIncompleteEntity, 1},
  };
  for (const auto& k : cases) {
    // The status and the line must not depend on how the input was cut, so each row is also read
    // one and four units at a time.
    for (int32_t chunk : {1 << 30, 1, 4}) {
      const Result r = parse(k.doc, chunk);
      EXPECT_EQ(r.status, k.status) << k.doc << " chunk " << chunk;
      if (k.status != saxOk) {
        EXPECT_EQ(r.line, k.line) << k.doc << " chunk " << chunk;
      }
      // No row has a '$' in its text, so one in the trace could come only from the endDocument
      // callback.
      EXPECT_EQ(r.events.find('$'), std::string::npos) << k.doc;  // no end of document after an error
    }
  }
}

// Each pass refuses exactly one event, and the status must name the kind of event refused. For
// <a/> the events are ^, <a> and </a>, numbered 0 to 2, because a single empty tag reports both a
// start and an end.
TEST(SaxParser, ARefusingCallbackStopsWithItsOwnCode) {
  const std::string doc = "<a>t</a>";  // events ^ <a> [t] </a> $ are numbered 0 to 4
  const int32_t expected[] = {saxStartDocumentInterrupted, saxStartElementInterrupted, saxCharactersInterrupted,
                              saxEndElementInterrupted, saxEndDocumentInterrupted};
  for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(parse(doc, 1 << 30, 256, k).status, expected[k]) << k;
  // An empty element's end event refuses with 5.
  EXPECT_EQ(parse("<a/>", 1 << 30, 256, 2).status, saxEndElementInterrupted);
}

TEST(SaxParser, SetUpErrorsAndReadErrorsPassThrough) {
  SaxParser p;
  saxInit(&p);
  EXPECT_EQ(saxParse(&p, nullptr), saxNoReadCallback);
  saxSetReader(&p, &ChunkSource::read);
  // A reader is set but no source yet, so the missing buffer has to be reported before the reader
  // is called; ChunkSource::read would use its data pointer at once.
  EXPECT_EQ(saxParse(&p, nullptr), saxNoBuffer);
  const uint16_t* line = nullptr;
  int32_t length = 0;
  EXPECT_EQ(saxReadLine(&p, &line, &length, nullptr), saxNoBuffer);
  uint16_t buffer[64];
  ChunkSource source;
  source.text = widen("<a>x");
  saxSetReaderData(&p, &source);
  saxSetBuffer(&p, buffer, 64);
  // Each code is returned once "<a>x" has been read, and saxParse must pass it on unchanged.
  // Before the next round the source goes back to its start and saxReset clears what the failed
  // parse left, otherwise the second code would be tested on a parser that had already stopped.
  for (int32_t code : {saxReadError, saxTimeout}) {
    source.position = 0;
    source.failWith = code;
    saxReset(&p);
    EXPECT_EQ(saxParse(&p, nullptr), code);
  }
  // Taking the buffer away brings the set-up error back, although the reader and its data are
  // still set.
  saxSetBuffer(&p, nullptr, 0);
  EXPECT_EQ(saxParse(&p, nullptr), saxNoBuffer);
  saxNextLine(&p);  // without a buffer: nothing happens
}

// What counts is the length of a single construct, not of the document. With 16 units the 13-unit
// tag <abcdefghij/> and the 21-unit comment are both refused. Four &amp; references are 20 source
// units but shrink to 4 as they are decoded, so that run passes.
TEST(SaxParser, ConstructsThatDoNotFitTheBufferFailWithNotEnoughMemory) {
  // A 16-unit buffer has an input half of 8: a text run of 10 units fails.
  EXPECT_EQ(parse("<a>0123456789</a>", 1 << 30, 16).status, saxNotEnoughMemory);
  // One unit per read fails in the same way: a run has to be held in full before it is delivered,
  // however slowly it arrives.
  EXPECT_EQ(parse("<a>0123456789</a>", 1, 16).status, saxNotEnoughMemory);
  EXPECT_EQ(parse("<a>01234</a>", 1, 16).status, saxOk);
  // A run that fills the input half exactly at the end of the data is delivered.
  EXPECT_EQ(parse("<a/>0123", 1 << 30, 8).events, "^<a></a>[0123]$");
  // A tag, a comment, a declaration longer than the input half.
  EXPECT_EQ(parse("<abcdefghij/>", 1 << 30, 16).status, saxNotEnoughMemory);
  EXPECT_EQ(parse("<!-- long comment --><a/>", 2, 16).status, saxNotEnoughMemory);
  // An attribute list longer than the attribute half.
  EXPECT_EQ(parse("<a bc='12345'/>", 1 << 30, 24).status, saxNotEnoughMemory);
  // This tag is 11 units long, four fewer than the refused one, and passes with the same buffer
  // size.
  EXPECT_EQ(parse("<a bc='1'/>", 1 << 30, 24).status, saxOk);
  // References in text are compacted, so a run may hold more source units
  // than the input half.
  EXPECT_EQ(parse("<a>&amp;&amp;&amp;&amp;</a>", 3, 16).events, "^<a>[&&&&]</a>$");
  // A buffer of one unit has no input half.
  EXPECT_EQ(parse("<a/>", 1 << 30, 1).status, saxNotEnoughMemory);
}

TEST(SaxParser, AReadThatDeliversNothingIsAskedAgain) {
  // A slow source (0 units now and then) is not mistaken for a full buffer.
  struct Slow {
    std::u16string text = widen("<a>0123</a>");
    size_t position = 0;
    int32_t calls = 0;
    // Calls 0, 3, 6 and so on deliver one unit, and the two calls after each of them answer saxOk
    // with nothing. The 11 units therefore take calls 0 to 30, and the end of file comes at call
    // 33.
    static int32_t read(uint16_t* dst, int32_t maximum, int32_t* delivered, int32_t*, void* data) {
      Slow* s = static_cast<Slow*>(data);
      *delivered = 0;
      if (s->calls++ % 3 != 0) return saxOk;
      if (s->position >= s->text.size()) return saxEndOfFile;
      // Both assignments hang on the condition, so with no room offered no unit is consumed and 0
      // is reported.
      if (maximum > 0) dst[0] = s->text[s->position++], *delivered = 1;
      return saxOk;
    }
  } slow;
  uint16_t buffer[16];
  Trace trace;
  SaxParser p;
  saxInit(&p);
  saxSetReader(&p, &Slow::read);
  saxSetReaderData(&p, &slow);
  saxSetBuffer(&p, buffer, 16);
  // The other callbacks stay unset, which the parser must accept; that is why the trace holds the
  // text alone.
  saxSetCharacters(&p, &Trace::characters);
  saxSetUserData(&p, &trace);
  EXPECT_EQ(saxParse(&p, nullptr), saxOk);
  EXPECT_EQ(trace.events, "[0123]");
}

TEST(SaxParser, ALimitEndsTheSourceWhereItRunsOut) {
  ChunkSource source;
  source.text = widen("<a>x</a>  <b/>");
  // The limit covers <a>x</a>, which is 8 units, and the two spaces after it. <b/> is left unread
  // in the source, and the parse ends with saxOk as if the data had ended there.
  int32_t limit = 10;
  uint16_t buffer[64];
  Trace trace;
  SaxParser p;
  saxInit(&p);
  saxSetReader(&p, &ChunkSource::read);
  saxSetReaderData(&p, &source);
  saxSetBuffer(&p, buffer, 64);
  saxSetStartElement(&p, &Trace::startElement);
  saxSetUserData(&p, &trace);
  EXPECT_EQ(saxParse(&p, &limit), saxOk);
  EXPECT_EQ(source.position, 10u);
  EXPECT_EQ(limit, 0);
  EXPECT_EQ(trace.events, "<a>");
}

TEST(SaxParser, LineReaderReadsAHeadThenTheBodyFollows) {
  // The status line is 15 units, so reads of 16 end between its CR and LF, and the pair must still
  // count as one line end. With the largest chunk, units of the body can already be in the buffer
  // while the head is being read.
  for (int32_t chunk : {1 << 30, 1, 16}) {
    ChunkSource source;
    source.text = widen("HTTP/1.1 200 OK\r\nA: b\r\n\r\n<a/>");
    source.chunk = chunk;
    uint16_t buffer[128];
    SaxParser p;
    saxInit(&p);
    saxSetReader(&p, &ChunkSource::read);
    saxSetReaderData(&p, &source);
    saxSetBuffer(&p, buffer, 128);
    std::vector<std::string> lines;
    for (;;) {
      const uint16_t* line = nullptr;
      // Starts at -1 so that the test for an empty line can succeed only through a length stored
      // by saxReadLine.
      int32_t length = -1;
      ASSERT_EQ(saxReadLine(&p, &line, &length, nullptr), saxOk);
      // The text is copied before saxNextLine, which moves the units after the line to the front
      // of the buffer, as the check of buffer[0] further down shows.
      const std::string text = narrow(line, length);
      saxNextLine(&p);
      // The loop is left after saxNextLine, so the empty line is consumed too and the parse starts
      // at the '<' of the body.
      if (length == 0) break;
      lines.push_back(text);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"HTTP/1.1 200 OK", "A: b"})) << chunk;
    EXPECT_EQ(p.line, 4);
    Trace trace;
    saxSetStartElement(&p, &Trace::startElement);
    saxSetUserData(&p, &trace);
    EXPECT_EQ(saxParse(&p, nullptr), saxOk);
    EXPECT_EQ(trace.events, "<a>") << chunk;
    EXPECT_EQ(p.line, 4);
  }
  // 15 units of a status line, CR, LF and one more unit.
  ChunkSource source;
  source.text = widen("HTTP/1.1 200 OK\r\nx");
  uint16_t buffer[64];
  SaxParser p;
  saxInit(&p);
  saxSetReader(&p, &ChunkSource::read);
  saxSetReaderData(&p, &source);
  saxSetBuffer(&p, buffer, 64);
  const uint16_t* line = nullptr;
  int32_t length = 0;
  ASSERT_EQ(saxReadLine(&p, &line, &length, nullptr), saxOk);
  EXPECT_EQ(length, 15);
  saxNextLine(&p);
  // Of the 18 units 17 belonged to the line and its end; the x stays held at the front of the
  // buffer.
  EXPECT_EQ(p.held, 1);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(p.line, 2);
  // The last line has no line end; then the source has ended.
  ASSERT_EQ(saxReadLine(&p, &line, &length, nullptr), saxOk);
  EXPECT_EQ(length, 1);
  saxNextLine(&p);
  // The count advances at a line end only, so passing a last line without one leaves it at 2.
  EXPECT_EQ(p.line, 2);
  EXPECT_EQ(saxReadLine(&p, &line, &length, nullptr), saxEndOfFile);
  // A line longer than the input half.
  source.text = widen("0123456789abcdef0123456789abcdef0123456789\r\n");
  source.position = 0;
  // The source had reported its end, so both sides start over: the position here and the parser's
  // state by saxReset. The line is 42 units, more than half of the 64-unit buffer.
  saxReset(&p);
  EXPECT_EQ(saxReadLine(&p, &line, &length, nullptr), saxNotEnoughMemory);
}

// Three bytes are read with a limit of 2, then the third without a limit, then the end. Bytes from
// 0x80 up must come out as 0x00C3 and 0x00A9, not sign-extended. The array reader hands 16-bit
// units on as they are and moves its position by the number delivered, here 1 because only one
// unit of room was offered.
TEST(SaxParser, TextSourcesZeroExtendBytesAndHonourTheLimit) {
  const char bytes[] = "\xC3\xA9z";
  SaxTextSource s{bytes, 3, 0};
  uint16_t out[4] = {};
  int32_t delivered = -1, limit = 2;
  EXPECT_EQ(saxReadFromString(out, 4, &delivered, &limit, &s), saxOk);
  EXPECT_EQ(delivered, 2);
  EXPECT_EQ(out[0], 0xC3);
  EXPECT_EQ(out[1], 0xA9);
  EXPECT_EQ(limit, 0);
  EXPECT_EQ(saxReadFromString(out, 4, &delivered, nullptr, &s), saxOk);
  EXPECT_EQ(delivered, 1);
  // A value no read here could give, so that a write to it at the end of the data would show.
  delivered = 7;
  EXPECT_EQ(saxReadFromString(out, 4, &delivered, nullptr, &s), saxEndOfFile);
  EXPECT_EQ(delivered, 7);  // untouched
  const uint16_t units[] = {0x20AC, 'a'};
  SaxTextSource w{units, 2, 0};
  EXPECT_EQ(saxReadFromArray(out, 1, &delivered, nullptr, &w), saxOk);
  EXPECT_EQ(out[0], 0x20AC);
  EXPECT_EQ(w.position, 1);
}

TEST(SaxParser, ErrorMessagesAndTheLine) {
  SaxParser p;
  saxInit(&p);
  p.line = 7;
  int32_t line = 0;
  EXPECT_STREQ(saxErrorMessage(&p, 12, &line), "Uncomplete XML tag");
  EXPECT_EQ(line, 7);
  // Indexed by status code, 0 to 26, so the order of the entries is part of the test and a new
  // code needs an entry here and a higher loop bound. Codes outside the range must give an empty
  // string, not read past a table.
  const char* const expected[] = {"",
                                  "Parsing interrupted",
                                  "SAX start document interrupted",
                                  "SAX end document interrupted",
                                  "SAX start element interrupted",
                                  "SAX end element interrupted",
                                  "SAX characters interrupted",
                                  "No read callback",
                                  "No buffer",
                                  "Not enough memory",
                                  "Read error",
                                  "Timeout",
                                  "Uncomplete XML tag",
                                  "Uncomplete CDATA",
                                  "Bad XML tag",
                                  "Bad XML attribute name",
                                  "XML attribute without value",
                                  "Uncomplete XML attribute",
                                  "Malformed XML comment",
                                  "Uncomplete XML entity",
                                  "Unknown XML entity",
                                  "Invalid literal XML entity",
                                  "Bad XML entity",
                                  "End of file",
                                  "No data",
                                  "HTTP error",
                                  "Unsupported XML feature"};
  for (int32_t code = 0; code <= 26; ++code) EXPECT_STREQ(saxErrorMessage(&p, code, nullptr), expected[code]);
  EXPECT_STREQ(saxErrorMessage(&p, 27, nullptr), "");
  EXPECT_STREQ(saxErrorMessage(&p, -1, nullptr), "");
}

// Each call decodes one character at pos and moves pos past its source: the plain a to 1, &amp; to
// 6 and &#x41; to 12. The cut "&am" gives saxEndOfFile and leaves pos at 12, so a caller can fetch
// more input and try again from there. `out` has two units because a character beyond U+FFFF
// becomes a surrogate pair.
TEST(SaxParser, DecodeEntityByItself) {
  const std::u16string t = u"a&amp;&#x41;&am";
  std::vector<uint16_t> u(t.begin(), t.end());
  int32_t pos = 0, n = 0;
  uint16_t out[2];
  ASSERT_EQ(saxDecodeEntity(u.data(), int32_t(u.size()), &pos, out, &n), 0);
  EXPECT_EQ(out[0], 'a');
  ASSERT_EQ(saxDecodeEntity(u.data(), int32_t(u.size()), &pos, out, &n), 0);
  EXPECT_EQ(out[0], '&');
  EXPECT_EQ(pos, 6);
  ASSERT_EQ(saxDecodeEntity(u.data(), int32_t(u.size()), &pos, out, &n), 0);
  EXPECT_EQ(out[0], 'A');
  EXPECT_EQ(saxDecodeEntity(u.data(), int32_t(u.size()), &pos, out, &n), saxEndOfFile);
  EXPECT_EQ(pos, 12);
  pos = int32_t(u.size());
  EXPECT_EQ(saxDecodeEntity(u.data(), int32_t(u.size()), &pos, out, &n), saxEndOfFile);
}

// Mutated and cut documents, random read sizes and small buffers: every
// parse ends with a status, and the same input gives the same status and
// events whatever the read size (the sanitizer build checks the memory).
TEST(SaxParser, MutatedDocumentsAlwaysEndTheSameWayWhateverTheReadSize) {
  const std::string seeds[] = {
      "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>x</methodName><params><param><value><i4>-1</i4>"
      "</value></param></params></methodCall>",
      "<a x='1&amp;2' y=\"&#x41;\"><!-- c --><![CDATA[<z>]]>&lt;t&gt;<b/></a>",
      "<!DOCTYPE d 'q>'><r:s xmlns:r=\"u\">\n<t>1</t>\n</r:s>",
  };
  // Mostly characters that mean something to the parser, so that an edit tends to hit its syntax
  // and not just plain text.
  const char alphabet[] = "<>/=&;#x!-[]?'\" \r\naAz:0CDT";
  // A fixed seed: the generator's sequence is defined by the standard, so a failing document comes
  // up again on the next run.
  std::mt19937 rng(20261227);
  for (int32_t iteration = 0; iteration < 3000; ++iteration) {
    std::string doc = seeds[iteration % 3];
    const int32_t edits = 1 + int32_t(rng() % 4);
    // An edit can leave the document empty, by cutting it at 0 for instance, and the modulo by its
    // size would then divide by zero.
    for (int32_t e = 0; e < edits && !doc.empty(); ++e) {
      const size_t at = rng() % doc.size();
      switch (rng() % 4) {
        // The size less one leaves out the terminating zero, so no zero unit gets into a document.
        case 0: doc[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
        case 1: doc.erase(at, 1 + rng() % 3); break;
        case 2: doc.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
        default: doc.resize(at); break;
      }
    }
    // From 8 to 207 units, so some documents fit with ease and others run out of room.
    const int32_t buffer = 8 + int32_t(rng() % 200);
    const Result whole = parse(doc, 1 << 30, buffer);
    const Result pieces = parse(doc, 1 + int32_t(rng() % 5), buffer);
    EXPECT_GE(whole.status, 0);
    EXPECT_LE(whole.status, 26);
    // When either run is out of memory the two are not compared; the read size is allowed to make
    // that difference. Any other status must match, along with the events and the line.
    if (whole.status != saxNotEnoughMemory && pieces.status != saxNotEnoughMemory) {
      EXPECT_EQ(whole.status, pieces.status) << doc;
      EXPECT_EQ(whole.events, pieces.events) << doc;
      EXPECT_EQ(whole.line, pieces.line) << doc;
    }
  }
}

}  // namespace
