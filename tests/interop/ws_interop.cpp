// The peer side of the web-service interoperability test (ws_interop.py):
//
//   ws_interop write DIR         writes XML-RPC and SOAP messages (whole HTTP
//                                messages) of every value kind into DIR
//   ws_interop read MODE FILE    reads the HTTP message in FILE as MODE
//                                (xmlrpc-call, xmlrpc-response, soap-call,
//                                soap-response) and prints the values it
//                                leaves, one per line, deepest first
//
// The Python side parses what is written with xmlrpc.client and lxml, and
// writes messages with xmlrpc.client for the readers.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "io/soapwriter.h"
#include "io/wsreader.h"
#include "io/xmlrpcwriter.h"
#include "tests/io/ws_values.h"

namespace {

// The one engine that the helpers below share. The lambdas in the tables capture nothing and read
// this pointer when they are called, so main must set it before any of them runs.
EngineContext* c = nullptr;

// Ends the whole process with exit code 2 at the first nonzero status, so code after a check can
// rely on the step having worked.
void check(int32_t st, const char* what) {
  if (st != 0) {
    std::fprintf(stderr, "%s: status %d\n", what, st);
    std::exit(2);
  }
}

// The bytes of a body built in two passes.
std::string build(const std::function<int32_t(SizedWriter*)>& piece) {
  // The first pass only finds the length, the second fills a string of exactly that size. The
  // piece therefore runs twice and must leave the engine's stack as it found it and write the same
  // bytes each time.
  SizedWriter sizing = sizingWriter();
  check(piece(&sizing), "sizing");
  std::string out(size_t(sizing.position), '\0');
  SizedWriter w = bufferWriter(reinterpret_cast<uint8_t*>(out.data()), int32_t(out.size()));
  check(piece(&w), "writing");
  // Catches a piece whose second run came out longer or shorter than its first. The 3 is just a
  // nonzero status to make check stop.
  if (!w.fits || w.position != int64_t(out.size())) check(3, "two passes differ");
  return out;
}

// Binary mode keeps the bytes as built, so the body still has the length announced in its HTTP
// head.
void save(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

// Widens each byte to one unit without decoding UTF-8, so it suits the ASCII names used here. The
// step through uint8_t keeps a byte above 0x7F from being sign-extended.
std::u16string u16(const char* s) {
  std::u16string w;
  for (; *s; ++s) w.push_back(char16_t(uint8_t(*s)));
  return w;
}
// The pointer borrows the string's storage, so callers keep the string in a named variable for as
// long as a writer uses it.
const uint16_t* units(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.data()); }

// The 1-by-n matrix is pushed first and its elements are then filled in place. If the push fails,
// nothing is written and the status is returned.
int32_t pushRowOf(const std::vector<double>& v) {
  double* re = nullptr;
  const int32_t st = pushNewMatrix(c, 1, int32_t(v.size()), &re, nullptr);
  for (size_t k = 0; st == 0 && k < v.size(); ++k) re[k] = v[k];
  return st;
}
int32_t pushInt32(int32_t v) {
  const int32_t dims[2] = {1, 1};
  void* data = nullptr;
  const int32_t st = pushNewTypedArray(c, 2, dims, 4, 0, &data);
  if (st == 0) std::memcpy(data, &v, 4);
  return st;
}
// An empty vector pushes a 1-by-0 array and skips the copy, since data() may be null then.
int32_t pushBytes(const std::vector<uint8_t>& b) {
  const int32_t dims[2] = {1, int32_t(b.size())};
  void* data = nullptr;
  const int32_t st = pushNewTypedArray(c, 2, dims, 1, 1, &data);
  if (st == 0 && !b.empty()) std::memcpy(data, b.data(), b.size());
  return st;
}
// Folds the value on top of the stack into the structure beneath it under this name. The structure
// must therefore be pushed before the value.
int32_t field(const char* name) { return makeList(c, 1, 1, name, int32_t(std::strlen(name))); }

// The value kinds, each pushed by its function (names match the Python side).
const std::vector<std::pair<const char*, std::function<int32_t()>>>& kinds() {
  // The order of this table is also the order of the parameters in the call messages, and each
  // name becomes part of a file name. An entry leaves exactly one value on the stack.
  static const std::vector<std::pair<const char*, std::function<int32_t()>>> k = {
      {"double", [] { return pushRealScalar(c, 2.5); }},
      {"double_whole", [] { return pushRealScalar(c, 100); }},
      {"double_small", [] { return pushRealScalar(c, 1.5e-5); }},
      {"double_negative", [] { return pushRealScalar(c, -0.25); }},
      {"double_big", [] { return pushRealScalar(c, 1e22); }},
      {"double_tenth", [] { return pushRealScalar(c, 0.1); }},
      {"double_nan", [] { return pushRealScalar(c, NAN); }},
      {"double_inf", [] { return pushRealScalar(c, -INFINITY); }},
      {"true", [] { return pushLogicalScalar(c, 1); }},
      {"false", [] { return pushLogicalScalar(c, 0); }},
      {"string", [] { return pushUtf8Text(c, -1, "a<b&c>d]]> \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n\t'\""); }},
      {"string_empty", [] { return pushText(c, 0, ""); }},
      {"string_blanks", [] { return pushText(c, -1, "  lead and trail  "); }},
      {"int", [] { return pushInt32(-7); }},
      {"int_min", [] { return pushInt32(INT32_MIN); }},
      {"base64", [] { return pushBytes({0, 1, 2, 255}); }},
      {"base64_long",
       [] {
         // The product wraps at 256 (i = 7 gives 259, stored as 3), which spreads the byte values.
         // The 100 bytes make 136 characters of Base64.
         std::vector<uint8_t> b(100);
         for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 37);
         return pushBytes(b);
       }},
      {"base64_empty", [] { return pushBytes({}); }},
      {"datetime", [] { return pushRowOf({2024, 1, 31, 23, 59, 59}); }},
      {"list",
       [] {
         // Once a step fails, the chained conditionals skip the rest and hand back the first
         // failing status. makeList then gathers the two values on top into one list.
         int32_t st = pushRealScalar(c, 1);
         st = st ? st : pushText(c, 1, "a");
         return st ? st : makeList(c, 2, 0, nullptr, 0);
       }},
      {"list_empty", [] { return makeList(c, 0, 0, nullptr, 0); }},
      {"cell",
       [] {
         // Four values become one list, which is then given the shape 2 by 2; the dimensions must
         // multiply to the item count.
         int32_t st = 0;
         for (double x : {1.0, 2.0, 3.0, 4.0}) st = st ? st : pushRealScalar(c, x);
         st = st ? st : makeList(c, 4, 0, nullptr, 0);
         const int32_t dims[2] = {2, 2};
         return st ? st : setCellArrayDims(c, 2, dims);
       }},
      {"struct",
       [] {
         // Builds {a: 1, b: {c: true, d: list(3)}} from the outside in. The inner structure is
         // pushed above the outer one and collects c and d there; the last field call folds it
         // into the outer one as b.
         int32_t st = makeList(c, 0, 0, "", 0);
         st = st ? st : pushRealScalar(c, 1);
         st = st ? st : field("a");
         st = st ? st : makeList(c, 0, 0, "", 0);
         st = st ? st : pushLogicalScalar(c, 1);
         st = st ? st : field("c");
         st = st ? st : pushInt32(3);
         st = st ? st : makeList(c, 1, 0, nullptr, 0);
         st = st ? st : field("d");
         return st ? st : field("b");
       }},
      {"struct_empty", [] { return makeList(c, 0, 0, "", 0); }},
  };
  return k;
}

// SOAP-only shapes: arrays of scalars and a zoned timeInstant.
const std::vector<std::pair<const char*, std::function<int32_t()>>>& soapKinds() {
  // Kept apart from kinds() so that these shapes reach neither the XML-RPC responses nor the two
  // call messages. The instant is a row of eight numbers: date and time, then -5 and -30 for the
  // zone.
  static const std::vector<std::pair<const char*, std::function<int32_t()>>> k = {
      {"soap_doubles", [] { return pushRowOf({1.5, -2, 1e-3}); }},
      {"soap_logicals",
       [] {
         const int32_t dims[2] = {1, 3};
         uint8_t* data = nullptr;
         const int32_t st = pushNewLogicalArray(c, 2, dims, &data);
         if (st == 0) data[0] = 1, data[1] = 0, data[2] = 1;
         return st;
       }},
      {"soap_instant", [] { return pushRowOf({2024, 1, 31, 23, 59, 59, -5, -30}); }},
  };
  return k;
}

// Writes the value on top of the stack and leaves it there, so the caller can write the same value
// again as SOAP. The body is built first because the head states its length.
std::string xmlrpcResponse() {
  const std::string body = build([](SizedWriter* w) {
    writeXmlRpcResponseHead(w);
    // The tail is written even after a failure; the status is kept and stops the program in build.
    const int32_t st = xmlrpcWriteValue(c, 0, w, 0);
    writeXmlRpcResponseTail(w);
    return st;
  });
  return build([&](SizedWriter* w) { return writeHttpResponseHead(w, 200, "ORV 4.5.1", int64_t(body.size())); }) +
         body;
}

std::string soapResponse(int32_t status, const std::string& body) {
  return build([&](SizedWriter* w) { return writeHttpResponseHead(w, status, "ORV 4.5.1", int64_t(body.size())); }) +
         body;
}

// Each response is made from one value that is pushed, written and dropped again. The call
// messages instead need all values on the stack at once, so they come after the loops.
void writeAll(const std::string& dir) {
  const std::u16string method = u16("examples.test_1"), soapMethod = u16("add"), ns = u16("urn:calc");
  for (const auto& [name, push] : kinds()) {
    check(push(), name);
    save(dir, std::string("xmlrpc_response_") + name + ".http", xmlrpcResponse());
    const std::string soapBody = build([&](SizedWriter* w) {
      // The 3 is the length of "add" in units; it must change along with soapMethod, here and in
      // the other SOAP writers.
      if (int32_t st = writeSoapResponseOpen(w, units(soapMethod), 3, units(ns), int32_t(ns.size()))) return st;
      if (int32_t st = soapWriteValue(c, 0, w, 0)) return st;
      return writeSoapResponseClose(w, units(soapMethod), 3);
    });
    save(dir, std::string("soap_response_") + name + ".http", soapResponse(200, soapBody));
    // Without this the values would pile up and the count used for the call messages would no
    // longer match the stack.
    dropValues(c, 0, 1);
  }
  for (const auto& [name, push] : soapKinds()) {
    check(push(), name);
    const std::string soapBody = build([&](SizedWriter* w) {
      if (int32_t st = writeSoapResponseOpen(w, units(soapMethod), 3, units(ns), int32_t(ns.size()))) return st;
      if (int32_t st = soapWriteValue(c, 0, w, 0)) return st;
      return writeSoapResponseClose(w, units(soapMethod), 3);
    });
    save(dir, std::string("soap_response_") + name + ".http", soapResponse(200, soapBody));
    dropValues(c, 0, 1);
  }
  // A call with one parameter of every kind, in the order of kinds().
  int32_t n = 0;
  // The first kind pushed ends up deepest, at depth n - 1.
  for (const auto& [name, push] : kinds()) check(push(), name), ++n;
  const std::string callBody = build([&](SizedWriter* w) {
    if (int32_t st = writeXmlRpcCallHead(w, units(method), int32_t(method.size()), true)) return st;
    // Going from the deepest value up to depth 0 gives the parameters in table order.
    for (int32_t depth = n - 1; depth >= 0; --depth) {
      writeXmlRpcParamOpen(w);
      if (int32_t st = xmlrpcWriteValue(c, depth, w, 0)) return st;
      writeXmlRpcParamClose(w);
    }
    writeXmlRpcCallTail(w, true);
    return 0;
  });
  // The SOAP call: the same values as the fields p0, p1, ... of a structure.
  check(makeList(c, 0, 0, "", 0), "params");
  // Before step k the stack holds the n - k values still to be moved, with the structure on top.
  // With n = 3, rolling 4 entries turns v0 v1 v2 S into v1 v2 S v0, and field folds v0 into S as
  // p0. The next step rolls 3. At the end only the structure is left.
  for (int32_t k = 0; k < n; ++k) {
    rollValues(c, n - k + 1, 1);  // the next value to the top, above the structure
    const std::string p = "p" + std::to_string(k);
    check(field(p.c_str()), "field");
  }
  const std::string soapCallBody = build([&](SizedWriter* w) {
    if (int32_t st = writeSoapCallOpen(w, units(soapMethod), 3, units(ns), int32_t(ns.size()))) return st;
    if (int32_t st = soapWriteFields(c, 0, w, 0)) return st;
    return writeSoapCallClose(w, units(soapMethod), 3);
  });
  dropValues(c, 0, 1);
  save(dir, "xmlrpc_call.http",
       build([&](SizedWriter* w) {
         return writeXmlRpcRequestHead(w, "/RPC2", "ORV 4.5.1", "localhost", 8080, int64_t(callBody.size()));
       }) + callBody);
  save(dir, "soap_call.http",
       build([&](SizedWriter* w) {
         // The action is the namespace, '#' and the method name, so it has to agree with ns and
         // soapMethod above.
         return writeSoapRequestHead(w, "/soap", "urn:calc#add", "ORV 4.5.1", "localhost", 80,
                                     int64_t(soapCallBody.size()));
       }) + soapCallBody);
  // Faults.
  const std::u16string message = u16("no <such> method & more");
  // XML-RPC reports a fault inside an ordinary 200 response, while the SOAP fault below goes out
  // with status 500. The message holds '<', '>' and '&' so that both writers have to escape it.
  const std::string fault =
      build([&](SizedWriter* w) { return writeXmlRpcFault(w, 4, units(message), int32_t(message.size())); });
  save(dir, "xmlrpc_fault.http",
       build([&](SizedWriter* w) { return writeHttpResponseHead(w, 200, "ORV 4.5.1", int64_t(fault.size())); }) +
           fault);
  const std::u16string code = u16("SOAP-ENV:Client");
  const std::string soapFault = build([&](SizedWriter* w) {
    return writeSoapFault(w, int32_t(code.size()), units(code), units(message), int32_t(message.size()));
  });
  save(dir, "soap_fault.http", soapResponse(500, soapFault));
}

// Returns the exit code: 0 when the message was read, 1 when the decoder refused it. In that case
// the status and its text are printed in place of values.
int32_t readFile(const char* mode, const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Two independent tests pick the reader: "soap-call" sets both flags, "xmlrpc-response" neither.
  const bool soap = std::strncmp(mode, "soap", 4) == 0;
  const bool call = std::strstr(mode, "call") != nullptr;
  // The source and the buffer below are only pointed to by the parser, so both, and bytes, must
  // outlive readHttpEnvelope.
  SaxTextSource source{bytes.data(), int32_t(bytes.size()), 0};
  std::vector<uint16_t> buffer(1 << 16);
  WsDecoder d;
  initWsDecoder(&d, soap, call);
  installWsBuilders(&d, c);
  d.utf8Source = 1;
  saxSetReader(&d.parser, &saxReadFromString);
  saxSetReaderData(&d.parser, &source);
  saxSetBuffer(&d.parser, buffer.data(), int32_t(buffer.size()));
  // Each value takes three descriptor entries, so the division gives the number of values on the
  // stack. If descUsed goes from 9 to 15, the message left 5 - 3 = 2 values.
  const int32_t before = c->descUsed / 3;
  const int32_t st = readHttpEnvelope(&d);
  if (st != 0) {
    std::printf("status %d %s\n", st, saxErrorMessage(&d.parser, st, nullptr));
    return 1;
  }
  const int32_t n = c->descUsed / 3 - before;
  // The deepest value was left first, so this prints them in the order they were pushed.
  for (int32_t depth = n - 1; depth >= 0; --depth) std::printf("%s\n", describeValue(c, depth).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The context itself plus 16 MB (1 << 24 bytes) for the engine to work in.
  const int64_t size = engineContextSize() + (int64_t(1) << 24);
  void* block = std::aligned_alloc(16, size_t(size));
  if (!block || initEngineContext(block, size, &c) != 0) return 2;
  // Stays 2 for wrong arguments. A failed write also ends with 2, through check, so a return from
  // writeAll means success.
  int32_t rc = 2;
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) {
    writeAll(argv[2]);
    rc = 0;
  } else if (argc == 4 && std::strcmp(argv[1], "read") == 0) {
    rc = readFile(argv[2], argv[3]);
  } else {
    std::fprintf(stderr, "usage: ws_interop write DIR | ws_interop read MODE FILE\n");
  }
  std::free(block);
  return rc;
}
