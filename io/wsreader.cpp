/*
 * Decodes XML-RPC and SOAP messages carried by HTTP and builds their values on the engine's value
 * stack. readHttpEnvelope reads the request or status line and the header fields, then puts
 * readBody between the source and the SAX parser, so the parser sees body text with the framing
 * and UTF-8 already resolved. The parser calls the start, end and character handlers of one
 * grammar; they check the nesting on a bounded element stack and report names and values through
 * callback slots. The build functions fill those slots, so their order on the value stack follows
 * the order of the elements. initWsDecoder comes first because it clears the whole decoder, and
 * installWsBuilders after it because it chooses slots by isSoap and isCall.
 */
#include "io/wsreader.h"

#include <cmath>
#include <cstring>

#include "engine/format.h"
#include "engine/frames.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"

namespace {

bool isBlank(uint16_t u) { return u == 32 || u == 9 || u == 13 || u == 10; }

// An empty run counts as blank, so a zero-length piece of text is accepted anywhere.
bool allBlank(const uint16_t* t, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!isBlank(t[i])) return false;
  return true;
}

// Both texts must end together: "int" does not match "integer". To test a prefix, callers pass a
// shorter length, as with "POST" or "HTTP/1.".
bool nameIs(const uint16_t* n, int32_t length, const char* s) {
  int32_t i = 0;
  for (; i < length && s[i]; ++i)
    if (n[i] != uint8_t(s[i])) return false;
  return i == length && !s[i];
}

// ASCII letters compared without regard to case.
bool sameFolded(const uint16_t* n, int32_t length, const char* s) {
  const auto fold = [](uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  int32_t i = 0;
  for (; i < length && s[i]; ++i)
    if (fold(n[i]) != fold(uint8_t(s[i]))) return false;
  return i == length && !s[i];
}

// FNV-1a over 16-bit units, wrapping in unsigned arithmetic. The element stack keeps this hash
// instead of the name, and soapEnd compares it with the end tag's.
uint32_t nameHash(const uint16_t* n, int32_t length) {
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < length; ++i) h = (h ^ n[i]) * 16777619u;
  return h;
}

// The part after the last ':' of a name or type text.
void localPart(const uint16_t** n, int32_t* length) {
  // Scanning from the end finds the last colon: "xsd:int" becomes "int" with length 3. Without a
  // colon, both outputs stay as they were.
  for (int32_t i = *length - 1; i >= 0; --i)
    if ((*n)[i] == ':') {
      *n += i + 1;
      *length -= i + 1;
      return;
    }
}

WsDecoder* decoderOf(void* user) { return static_cast<WsDecoder*>(user); }

// ---------------------------------------------------------------------------
// The element stack and the collected text

int32_t top(const WsDecoder* d) { return d->depth ? d->stack[d->depth - 1].code : xeNone; }
// Counts only children that have ended, so inside a start handler it is the number of finished
// siblings before the new element.
int32_t topChildren(const WsDecoder* d) { return d->depth ? d->stack[d->depth - 1].children : 0; }
int32_t parentOfTop(const WsDecoder* d) { return d->depth >= 2 ? d->stack[d->depth - 2].code : xeNone; }

// Fails on a full stack, which bounds the nesting of a message at kWsStackDepth.
bool push(WsDecoder* d, int32_t code, const uint16_t* name, int32_t length) {
  if (d->depth >= kWsStackDepth) return false;
  d->stack[d->depth++] = {code, 0, nameHash(name, length)};
  return true;
}

// Crediting the parent here, not in push, is what makes the children counts mean finished
// elements. The caller must have checked that depth is above 0.
void pop(WsDecoder* d) {
  --d->depth;
  if (d->depth > 0) ++d->stack[d->depth - 1].children;
}

// Element text is collected inside the parser's own buffer, behind its inputCapacity input units,
// so no text needs an allocation. The next collected text overwrites it, so a callback has to take
// its copy before returning.
uint16_t* textArea(WsDecoder* d) { return d->parser.buffer + d->parser.inputCapacity; }

void openText(WsDecoder* d) {
  d->textOpen = 1;
  d->textLength = 0;
  d->textNonBlank = 0;
}

void closeText(WsDecoder* d) {
  d->textOpen = 0;
  d->textLength = 0;
  d->textNonBlank = 0;
}

// Text may come in several pieces, which are joined here. Text beyond attributeCapacity is
// refused, not cut; comparing against the remaining room keeps the sum from overflowing.
bool addText(WsDecoder* d, const uint16_t* text, int32_t n) {
  if (n > d->parser.attributeCapacity - d->textLength) return false;
  std::memcpy(textArea(d) + d->textLength, text, size_t(n) * sizeof(uint16_t));
  d->textLength += n;
  if (!allBlank(text, n)) d->textNonBlank = 1;
  return true;
}

// Before a child element starts: text collected for the parent may only be
// whitespace.
bool leaveText(WsDecoder* d) {
  // Refuses mixed content: in "<value>abc<int>" the start of int fails because abc is already
  // collected for value. Indentation before a child is simply dropped.
  if (d->textOpen && d->textNonBlank) return false;
  closeText(d);
  return true;
}

// The collected text without surrounding whitespace.
void trimmed(WsDecoder* d, const uint16_t** text, int32_t* n) {
  const uint16_t* t = textArea(d);
  int32_t a = 0, b = d->textLength;
  while (a < b && isBlank(t[a])) ++a;
  while (b > a && isBlank(t[b - 1])) --b;
  *text = t + a;
  *n = b - a;
}

// An empty slot counts as success, so a decoder may leave callbacks unset. The arguments are
// evaluated only when the slot is set, and the ## drops the comma for slots that take no
// arguments.
#define BUILD(slot, ...) (!d->slot || d->slot(d->builderData, ##__VA_ARGS__))

// Digits of a fixed-layout date: each field's first unit and width.
bool dateDigits(const uint16_t* t, int32_t n, const int32_t* starts, const int32_t* widths, int32_t fields,
                int32_t* out) {
  // Only the digits are checked; a field's value is passed on as written, with no calendar test. A
  // field reaching past the text fails before it is read.
  for (int32_t f = 0; f < fields; ++f) {
    int32_t v = 0;
    for (int32_t k = 0; k < widths[f]; ++k) {
      const int32_t i = starts[f] + k;
      if (i >= n || t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    out[f] = v;
  }
  return true;
}

// The entries of at pair with the characters of marks, whose terminating zero ends the loop.
bool unitsAre(const uint16_t* t, int32_t n, const int32_t* at, const char* marks) {
  for (int32_t k = 0; marks[k]; ++k)
    if (at[k] >= n || t[at[k]] != uint8_t(marks[k])) return false;
  return true;
}

// yyyymmddThh:mm:ss
bool parseDateTime(const uint16_t* t, int32_t n, int32_t f[6]) {
  // "19980717T14:08:55" gives 1998, 7, 17, 14, 8, 55. The marks at 8, 11 and 14 are the T and the
  // two colons.
  static const int32_t starts[] = {0, 4, 6, 9, 12, 15}, widths[] = {4, 2, 2, 2, 2, 2}, marks[] = {8, 11, 14};
  return n == 17 && unitsAre(t, n, marks, "T::") && dateDigits(t, n, starts, widths, 6, f);
}

// yyyy-mm-ddThh:mm:ss-hh:mm or with "+" before the zone; "-05:00" is the
// zone 5, "+05:00" the zone -5.
bool parseTimeInstant(const uint16_t* t, int32_t n, int32_t f[8]) {
  static const int32_t starts[] = {0, 5, 8, 11, 14, 17, 20, 23}, widths[] = {4, 2, 2, 2, 2, 2, 2, 2};
  static const int32_t marks[] = {4, 7, 10, 13, 16, 22};
  // The unit at 19 is the zone's sign; it is tested apart from the marks because two characters
  // are allowed there.
  if (n != 25 || !unitsAre(t, n, marks, "--T:::") || (t[19] != '-' && t[19] != '+')) return false;
  if (!dateDigits(t, n, starts, widths, 8, f)) return false;
  // The sign covers both zone fields: "+05:30" gives -5 and -30.
  if (t[19] == '+') f[6] = -f[6], f[7] = -f[7];
  return true;
}

// What the text of an element gives as the element ends (false refuses
// it); the two grammars map their codes to these.
enum TextKind : int32_t {
  tkNone,
  tkMethodName,
  tkMemberName,
  tkString,
  tkEmptyString,  // a fault's detail: its content is not read
  tkInt,
  tkBoolean,       // 0 or 1
  tkBooleanWords,  // also true and false
  tkDouble,
  tkDateTime,
  tkTimeInstant,
  tkBase64,
};

// Strings and names are passed with their blanks, the number readers skip blanks themselves, and
// the words and dates use the trimmed text. A failing callback is reported the same way as bad
// text.
bool finishText(WsDecoder* d, TextKind kind) {
  const uint16_t* text = textArea(d);
  const int32_t n = d->textLength;
  const uint16_t* t = nullptr;
  int32_t m = 0;
  trimmed(d, &t, &m);
  switch (kind) {
    case tkMethodName: return BUILD(onMethodName, text, n, nullptr, 0);
    case tkMemberName: return BUILD(onMemberName, text, n);
    case tkString: return BUILD(onString, text, n);
    case tkEmptyString: return BUILD(onString, text, 0);
    case tkInt: {
      int32_t v = 0;
      return parseXmlInt(text, n, &v) && BUILD(onInt, v);
    }
    case tkBoolean:
    case tkBooleanWords: {
      int32_t v = 0;
      // A text that reads as an integer is settled here, so "2" is refused at once. Only text that
      // is no integer goes on to the words.
      if (parseXmlInt(text, n, &v)) return (v == 0 || v == 1) && BUILD(onBoolean, v == 1);
      if (kind == tkBooleanWords && nameIs(t, m, "true")) return BUILD(onBoolean, true);
      return kind == tkBooleanWords && nameIs(t, m, "false") && BUILD(onBoolean, false);
    }
    case tkDouble: {
      double x = 0;
      return parseXmlDouble(text, n, &x) && BUILD(onDouble, x);
    }
    case tkDateTime: {
      int32_t f[6];
      return parseDateTime(t, m, f) && BUILD(onDateTime, f);
    }
    case tkTimeInstant: {
      int32_t f[8];
      return parseTimeInstant(t, m, f) && BUILD(onTimeInstant, f);
    }
    case tkBase64: {
      uint8_t* bytes = nullptr;
      // Decodes over the collected text, which is gone afterwards; bytes points into the same text
      // area.
      const int32_t count = decodeBase64Text(textArea(d), n, &bytes);
      return BUILD(onBase64, bytes, count);
    }
    // Containers have no text of their own, so ending one succeeds without a callback.
    default: return true;
  }
}

TextKind xmlRpcTextKind(int32_t code) {
  switch (code) {
    case xeMethodName: return tkMethodName;
    case xeName: return tkMemberName;
    case xeString: return tkString;
    case xeInt:
    case xeI4: return tkInt;
    case xeBoolean: return tkBoolean;
    case xeDouble: return tkDouble;
    case xeDateTime: return tkDateTime;
    case xeBase64: return tkBase64;
    default: return tkNone;
  }
}

// The position in kNames plus one is the element's code, so the order of the names must match the
// xe codes. An unknown name gives xeNone, which the start handler refuses.
int32_t xmlRpcCode(const uint16_t* name, int32_t length) {
  static const char* const kNames[] = {"methodCall", "methodName", "methodResponse", "fault",   "params",
                                       "param",      "struct",     "member",         "name",    "array",
                                       "data",       "value",      "int",            "i4",      "boolean",
                                       "double",     "string",     "dateTime.iso8601", "base64"};
  for (int32_t k = 0; k < 19; ++k)
    if (nameIs(name, length, kNames[k])) return k + 1;
  return xeNone;
}

// Accepts an element only where the grammar allows it, judged by the parent, the count of finished
// siblings and, for calls and responses, the root. Nothing is built until the position has been
// accepted.
bool xmlRpcStart(const uint16_t* name, int32_t length, const uint16_t*, void* user) {
  WsDecoder* d = decoderOf(user);
  if (!leaveText(d)) return false;
  const int32_t code = xmlRpcCode(name, length);
  const int32_t t = top(d), children = topChildren(d);
  const int32_t root = d->depth ? d->stack[0].code : xeNone;
  bool ok = false;
  switch (code) {
    case xeMethodCall: ok = d->isCall && d->depth == 0; break;
    case xeMethodName: ok = d->isCall && d->depth == 1 && root == xeMethodCall && children == 0; break;
    case xeMethodResponse: ok = !d->isCall && d->depth == 0; break;
    case xeFault: ok = !d->isCall && d->depth == 1 && root == xeMethodResponse && children == 0; break;
    // In a call one finished child means that methodName has ended, so params cannot come first.
    // In a response it must be the first child.
    case xeParams: ok = (t == xeMethodCall && children == 1) || (t == xeMethodResponse && children == 0); break;
    case xeParam: ok = t == xeParams; break;
    case xeMember: ok = t == xeStruct; break;
    case xeName: ok = t == xeMember && children == 0; break;
    case xeData: ok = t == xeArray && children == 0; break;
    case xeValue:
      // Inside a member the name comes first and the value second, hence children == 1 there. A
      // data element takes any number of values.
      ok = ((t == xeParam || t == xeFault) && children == 0) || (t == xeMember && children == 1) || t == xeData;
      break;
    case xeNone: return false;
    // A value holds at most one type element, and nothing may start inside a scalar, since no rule
    // names a scalar as parent.
    default: ok = t == xeValue && children == 0; break;  // the type elements, struct and array
  }
  if (!ok || d->depth >= kWsStackDepth) return false;
  // The empty container is built before its contents, so each finished member or item finds it
  // below itself on the value stack.
  if (code == xeStruct && !BUILD(onStructBegin)) return false;
  if (code == xeArray && !BUILD(onArrayBegin)) return false;
  // The result can be ignored because the depth was tested above.
  push(d, code, name, length);
  // A value opens text too, since one without a type element is a string; if a type element
  // follows, leaveText closes that text again. Codes from xeInt on are the scalar types.
  if (code == xeMethodName || code == xeName || code == xeValue || code >= xeInt) openText(d);
  return true;
}

bool xmlRpcEnd(const uint16_t* name, int32_t length, void* user) {
  WsDecoder* d = decoderOf(user);
  const int32_t code = xmlRpcCode(name, length);
  // The end tag must name the innermost open element, so a crossed pair such as "<i4>1</int>" is
  // refused.
  if (d->depth == 0 || code != top(d)) return false;
  int32_t children = topChildren(d);
  const int32_t parent = parentOfTop(d);
  bool ok = true;
  switch (code) {
    case xeMethodCall:
      // One child is a method name without params, two are the name and params.
      ok = children == 1 || children == 2;
      d->done = ok;
      break;
    case xeMethodResponse:
      ok = children == 1;
      d->done = ok;
      break;
    case xeFault:
      ok = children == 1 && BUILD(onFaultDone);
      d->sawFault = 1;
      break;
    // A response must carry exactly one param; a call may have none or many.
    case xeParams: ok = parent != xeMethodResponse || (children == 1 && BUILD(onResponseDone)); break;
    // A call's parameter is added to the parameter list here. A response's value stays on the
    // stack until its params element ends and onResponseDone takes it.
    case xeParam: ok = children == 1 && (d->stack[0].code != xeMethodCall || BUILD(onParamDone)); break;
    case xeMember: ok = children == 2 && BUILD(onMemberDone); break;
    case xeArray: ok = children == 1; break;
    case xeValue:
      if (children == 0) {  // an untyped value is a string
        ok = d->textOpen && BUILD(onString, textArea(d), d->textLength);
        // Changes the local copy only, so that the string passes the one-child test below.
        children = 1;
      }
      ok = ok && children == 1 && (parent != xeData || BUILD(onItemDone));
      break;
    case xeStruct:
    case xeData: break;
    default: ok = d->textOpen && finishText(d, xmlRpcTextKind(code)); break;
  }
  closeText(d);
  if (!ok) return false;
  // Popped only after the callbacks, which need the element and its parent in place; a refused
  // element stays on the stack and the parse stops.
  pop(d);
  return true;
}

bool xmlRpcCharacters(const uint16_t* text, int32_t length, void* user) {
  WsDecoder* d = decoderOf(user);
  if (d->textOpen) return addText(d, text, length);
  // Outside a text element only layout whitespace is accepted.
  return allBlank(text, length);
}

// ---------------------------------------------------------------------------
// SOAP

bool isSoapScalar(int32_t code) {
  // The detail element is left out of the first range, so no text is opened for it and
  // soapCharacters drops its content.
  return (code >= seFaultCode && code <= seFaultActor) || (code >= seInt && code <= seBase64);
}

// The code of a value element's xsi:type, 36 without one, 0 for a type
// that is not read.
int32_t soapTypeCode(const uint16_t* attributes) {
  // The attributes lie as name, zero, value, zero, and so on; an empty name ends the list.
  for (const uint16_t* a = attributes; *a;) {
    int32_t n = 0;
    while (a[n]) ++n;
    const uint16_t* name = a;
    int32_t nameLength = n;
    localPart(&name, &nameLength);
    const uint16_t* value = a + n + 1;
    int32_t m = 0;
    while (value[m]) ++m;
    a = value + m + 1;
    // The prefix of the attribute is ignored, so "xsi:type" and "type" both match, while
    // "arrayType" does not.
    if (!nameIs(name, nameLength, "type")) continue;
    // The value's prefix is dropped as well: "xsd:int" is looked up as "int". The first type
    // attribute decides.
    localPart(&value, &m);
    static const struct {
      const char* type;
      int32_t code;
    } kTypes[] = {{"int", seInt},           {"boolean", seBoolean},         {"string", seString},
                  {"float", seDouble},      {"double", seDouble},           {"timeInstant", seTimeInstant},
                  {"base64", seBase64},     {"Array", seArray}};
    for (const auto& k : kTypes)
      if (nameIs(value, m, k.type)) return k.code;
    return 0;
  }
  return seStruct;
}

// The value of the first "xmlns:" attribute (null when none or empty).
const uint16_t* methodNamespace(const uint16_t* attributes, int32_t* length) {
  for (const uint16_t* a = attributes; *a;) {
    int32_t n = 0;
    while (a[n]) ++n;
    const uint16_t* value = a + n + 1;
    int32_t m = 0;
    while (value[m]) ++m;
    // The length test asks for a prefix after the colon, so a plain "xmlns" is passed over.
    if (n > 6 && nameIs(a, 6, "xmlns:") && m > 0) {
      *length = m;
      return value;
    }
    a = value + m + 1;
  }
  *length = 0;
  return nullptr;
}

// The depth selects the rule: Envelope at 0, Body at 1, the method or Fault at 2, and values or
// fault parts deeper down. The skipping of a fault's detail is tested before all of these.
bool soapStart(const uint16_t* name, int32_t length, const uint16_t* attributes, void* user) {
  WsDecoder* d = decoderOf(user);
  if (!leaveText(d)) return false;
  if (d->depth >= kWsStackDepth) return false;
  const int32_t t = top(d), children = topChildren(d);
  // Everything under detail is pushed as skipped, so its end tags are still matched and its depth
  // still bounded, but nothing is built.
  if (t == seDetail || t == seSkipped) return push(d, seSkipped, name, length);
  if (d->depth == 0) return nameIs(name, length, "Envelope") && push(d, seEnvelope, name, length);
  if (d->depth == 1) return nameIs(name, length, "Body") && children == 0 && push(d, seBody, name, length);
  if (d->depth == 2) {
    // The Body holds a single element.
    if (children != 0) return false;
    if (d->isCall) {
      int32_t nsLength = 0;
      const uint16_t* ns = methodNamespace(attributes, &nsLength);
      // The method element's own name is the method name, reported with its namespace before any
      // parameter is built.
      return BUILD(onMethodName, name, length, ns, nsLength) && push(d, seMethod, name, length);
    }
    // A fault is built as a structure whose parts become members, so it uses the same callbacks as
    // a structure value.
    if (nameIs(name, length, "Fault")) return BUILD(onStructBegin) && push(d, seFault, name, length);
    return push(d, seMethod, name, length);
  }
  if (t == seFault) {
    static const char* const kParts[] = {"faultcode", "faultstring", "faultactor", "detail"};
    for (int32_t k = 0; k < 4; ++k)
      if (nameIs(name, length, kParts[k])) {
        // The code is the first fault code plus the position in kParts, so the four se codes must
        // be consecutive and in this order, detail last.
        if (!push(d, seFaultCode + k, name, length) || !BUILD(onMemberName, name, length)) return false;
        if (k < 3) openText(d);
        return true;
      }
    return false;
  }
  // A value: a call's parameter, the response's value, an item or a member.
  if (t != seMethod && t != seArray && t != seStruct) return false;
  // A response's method element holds one value; a call's may hold many parameters.
  if (t == seMethod && !d->isCall && children != 0) return false;
  const int32_t code = soapTypeCode(attributes);
  if (code == 0) return false;
  // With Envelope, Body and the method open the depth is 3, so this element is a parameter. Its
  // name is built before its value, as buildMemberDone expects.
  if (d->isCall && d->depth == 3 && !BUILD(onParamName, name, length)) return false;
  // A member's name also comes before its value or nested container. The names of array items are
  // not reported.
  if (t == seStruct && !BUILD(onMemberName, name, length)) return false;
  if (code == seArray && !BUILD(onArrayBegin)) return false;
  if (code == seStruct && !BUILD(onStructBegin)) return false;
  push(d, code, name, length);
  if (isSoapScalar(code)) openText(d);
  return true;
}

TextKind soapTextKind(int32_t code) {
  switch (code) {
    case seFaultCode:
    case seFaultString:
    case seFaultActor:
    case seString: return tkString;
    case seDetail: return tkEmptyString;
    case seInt: return tkInt;
    case seBoolean: return tkBooleanWords;
    case seDouble: return tkDouble;
    case seTimeInstant: return tkTimeInstant;
    case seBase64: return tkBase64;
    default: return tkNone;
  }
}

bool soapEnd(const uint16_t* name, int32_t length, void* user) {
  WsDecoder* d = decoderOf(user);
  // SOAP element names are free, so the hash of the name is compared here, not a code as in
  // xmlRpcEnd.
  if (d->depth == 0 || d->stack[d->depth - 1].name != nameHash(name, length)) return false;
  const int32_t code = top(d), children = topChildren(d), parent = parentOfTop(d);
  bool ok = true;
  switch (code) {
    case seSkipped: break;
    case seEnvelope:
      ok = children == 1;
      d->done = ok;
      break;
    case seBody: ok = children == 1; break;
    // The end of a response's method element completes the result; a call's parameters were
    // already added one by one.
    case seMethod: ok = d->isCall || (children == 1 && BUILD(onResponseDone)); break;
    case seFault:
      ok = BUILD(onFaultDone);
      d->sawFault = 1;
      break;
    default:
      // Ends scalars, structures, arrays and detail alike; for detail it builds the empty string
      // that becomes the member's value.
      ok = finishText(d, soapTextKind(code));
      // The element is still on the stack here, so 4 means a direct parameter: Envelope, Body,
      // method, parameter. A member inside a parameter's structure ends at 5 and takes the next
      // branch.
      if (ok && d->isCall && d->depth == 4) ok = BUILD(onNamedParamDone);
      else if (ok && (parent == seFault || parent == seStruct)) ok = BUILD(onMemberDone);
      else if (ok && parent == seArray) ok = BUILD(onItemDone);
      break;
  }
  closeText(d);
  if (!ok) return false;
  pop(d);
  return true;
}

bool soapCharacters(const uint16_t* text, int32_t length, void* user) {
  WsDecoder* d = decoderOf(user);
  if (d->textOpen) return addText(d, text, length);
  // Free text in a fault's detail is dropped without a test.
  if (top(d) == seDetail || top(d) == seSkipped) return true;
  return allBlank(text, length);
}

// ---------------------------------------------------------------------------
// Body framing: Content-Length, chunked coding and UTF-8 between the source
// and the parser.

enum ChunkPhase : uint8_t { cpSize, cpExtension, cpData, cpDataEnd, cpTrailer, cpDone };

// Bytes of a unit: 1 from a byte source, else its UTF-8 length.
int32_t unitBytes(const WsDecoder* d, uint16_t u) {
  // Content-Length and chunk sizes count bytes, while a text source delivers decoded units. Each
  // surrogate half counts 2, so a pair makes the 4 bytes of its UTF-8 form.
  if (d->utf8Source || u < 0x80) return 1;
  if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) return 2;
  return 3;
}

bool hexValue(uint16_t u, int32_t* v) {
  if (u >= '0' && u <= '9') *v = u - '0';
  else if (u >= 'a' && u <= 'f') *v = u - 'a' + 10;
  else if (u >= 'A' && u <= 'F') *v = u - 'A' + 10;
  else return false;
  return true;
}

// Removes the framing from n raw units in place; the units of the body
// remain. -1 for a malformed chunk.
int32_t frame(WsDecoder* d, uint16_t* u, int32_t n) {
  // The flag is cleared by the first unit to arrive, whether it is a line feed or not, so a later
  // line feed in the body is kept.
  if (d->headEndsWithCR && n > 0) {  // the LF of the head's last CR LF came late
    d->headEndsWithCR = 0;
    if (u[0] == 10) std::memmove(u, u + 1, size_t(--n) * sizeof(uint16_t));
  }
  int32_t o = 0;
  if (!d->chunked) {
    // A negative count means that no length was given: the body runs to the end of the source.
    if (d->bodyRemaining < 0) return n;
    while (o < n && d->bodyRemaining > 0) d->bodyRemaining -= unitBytes(d, u[o++]);
    // A unit of several bytes may take the count below zero, hence the test for <= 0. With a
    // length of 5 and 8 plain bytes held, 5 are kept and the rest dropped; a length of 0 ends the
    // body at once.
    if (d->bodyRemaining <= 0) d->bodyEnded = 1;
    return o;
  }
  // The phase lives in the decoder, so a chunk header or line end may be split between two reads.
  // Output never overtakes input, since o grows only for data units.
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t c = u[i];
    switch (d->chunkPhase) {
      case cpSize:
      case cpExtension: {
        int32_t v = 0;
        if (c == 10) {
          // A size line needs at least one hex digit.
          if (d->chunkDigits == 0) return -1;
          // A size of zero marks the last chunk, after which only trailer lines follow.
          d->chunkPhase = d->chunkRemaining == 0 ? cpTrailer : cpData;
          d->chunkLineEmpty = 1;
          d->chunkDigits = 0;
        } else if (c == 13 || d->chunkPhase == cpExtension) {
        } else if (c == ';' || c == ' ' || c == '\t') {
          d->chunkPhase = cpExtension;
        } else if (hexValue(c, &v) && d->chunkRemaining < (int64_t(1) << 40)) {
          d->chunkRemaining = d->chunkRemaining * 16 + v;
          d->chunkDigits = 1;
        } else {
          return -1;
        }
        break;
      }
      case cpData:
        u[o++] = c;
        d->chunkRemaining -= unitBytes(d, c);
        if (d->chunkRemaining <= 0) {
          // The next size is accumulated from this field, so it has to be exactly zero again.
          d->chunkRemaining = 0;
          d->chunkPhase = cpDataEnd;
        }
        break;
      case cpDataEnd:
        // The line end after the data belongs to the framing; anything but CR or LF here means the
        // size was wrong.
        if (c == 10) d->chunkPhase = cpSize;
        else if (c != 13) return -1;
        break;
      case cpTrailer:
        if (c == 10) {
          // A line feed on an empty line ends the trailer, and the body with it; trailer fields
          // are read past and ignored.
          if (d->chunkLineEmpty) {
            d->chunkPhase = cpDone;
            d->bodyEnded = 1;
          }
          d->chunkLineEmpty = 1;
        } else if (c != 13) {
          d->chunkLineEmpty = 0;
        }
        break;
      default: break;  // after the last chunk
    }
  }
  return o;
}

// Decodes n bytes (units 0 to 255) of UTF-8 into out (which may be the same
// memory: never ahead of the input while no sequence is open at the start);
// a unit past maxOut waits in pendingUnit. Answers the units written.
int32_t decodeUtf8(WsDecoder* d, const uint16_t* raw, int32_t n, uint16_t* out, int32_t maxOut) {
  int32_t o = 0;
  // An open sequence carried in from the last call can yield one unit more than the bytes given,
  // for example when it is cut short. One waiting unit is therefore enough as long as n is not
  // above maxOut.
  const auto emit = [&](uint32_t unit) {
    if (o < maxOut) out[o++] = uint16_t(unit);
    else d->pendingUnit = uint16_t(unit);
  };
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t b = raw[i] & 0xFF;
    if (d->utf8Need > 0) {
      if ((b & 0xC0) == 0x80) {
        d->utf8Code = (d->utf8Code << 6) | (b & 0x3F);
        if (--d->utf8Need == 0) {
          const uint32_t c = d->utf8Code;
          // Refuses overlong forms, values above the Unicode range and encoded surrogates: E0 80
          // 80 decodes to 0, below the least value 0x800, and becomes U+FFFD.
          if (c < d->utf8Least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            emit(0xFFFD);
          } else if (c >= 0x10000) {
            // U+1F600 gives 0xF600 after the subtraction, hence D83D and DE00.
            emit(0xD800 + ((c - 0x10000) >> 10));
            emit(0xDC00 + ((c - 0x10000) & 0x3FF));
          } else {
            emit(c);
          }
        }
        continue;
      }
      d->utf8Need = 0;  // a cut sequence; the byte starts anew
      emit(0xFFFD);
    }
    if (b < 0x80) {
      emit(b);
    } else if (b >= 0xC2 && b <= 0xDF) {
      d->utf8Code = b & 0x1F, d->utf8Need = 1, d->utf8Least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      d->utf8Code = b & 0x0F, d->utf8Need = 2, d->utf8Least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      d->utf8Code = b & 0x07, d->utf8Need = 3, d->utf8Least = 0x10000;
    } else {
      emit(0xFFFD);
    }
  }
  return o;
}

// The parser's read callback while the body is parsed.
int32_t readBody(uint16_t* dst, int32_t maximum, int32_t* delivered, int32_t*, void* data) {
  WsDecoder* d = static_cast<WsDecoder*>(data);
  if (d->done) return saxEndOfFile;  // nothing after the root element is read
  int32_t out = 0;
  // The unit left over by the last call goes first, to keep the order.
  if (d->pendingUnit && maximum > 0) {
    dst[out++] = d->pendingUnit;
    d->pendingUnit = 0;
  }
  // After the body's end the waiting unit is still delivered; the end of file is answered by the
  // next call.
  if (d->bodyEnded || out >= maximum) {
    *delivered = out;
    return out > 0 || !d->bodyEnded ? saxOk : saxEndOfFile;
  }
  uint16_t raw[1024];
  int32_t want = maximum - out;
  // A byte gives at most one unit, apart from the carried one, so reading no more bytes than there
  // is room for keeps the output in bounds.
  if (d->utf8Source && want > int32_t(sizeof raw / sizeof raw[0])) want = int32_t(sizeof raw / sizeof raw[0]);
  // Asking only for what Content-Length still allows leaves bytes behind the body in the source.
  if (d->utf8Source && !d->chunked && d->bodyRemaining >= 0 && want > d->bodyRemaining)
    want = int32_t(d->bodyRemaining);
  // Bytes pass through the scratch array to be decoded; units that are already text go straight to
  // their place.
  uint16_t* target = d->utf8Source ? raw : dst + out;
  int32_t n = 0;
  const int32_t st = d->innerRead(target, want, &n, nullptr, d->innerData);
  if (st == saxEndOfFile) {
    if (d->utf8Need > 0) {  // the data end inside a sequence
      d->utf8Need = 0;
      // There is room for this unit, because a full dst returned above.
      dst[out++] = 0xFFFD;
    }
    *delivered = out;
    return out > 0 ? saxOk : saxEndOfFile;
  }
  if (st != saxOk) return st;
  if (n < 0 || n > want) return saxReadError;
  n = frame(d, target, n);
  if (n < 0) return saxHttpError;
  out += d->utf8Source ? decodeUtf8(d, raw, n, dst + out, maximum - out) : n;
  *delivered = out;
  // The count may be 0 here, when all that was read was framing, such as a chunk's size line.
  return saxOk;
}

// The head's fields that shape the body.
int32_t readHeader(WsDecoder* d, const uint16_t* line, int32_t length) {
  int32_t colon = 0;
  while (colon < length && line[colon] != ':') ++colon;
  if (colon == length) return saxOk;  // not a field: ignored
  int32_t a = 0, b = colon;
  while (a < b && isBlank(line[a])) ++a;
  while (b > a && isBlank(line[b - 1])) --b;
  const uint16_t* value = line + colon + 1;
  const int32_t valueLength = length - colon - 1;
  // Field names match in any case. A length that is negative, not a number or above 2147483647
  // makes the message malformed.
  if (sameFolded(line + a, b - a, "Content-Length")) {
    int32_t v = 0;
    if (!parseXmlInt(value, valueLength, &v) || v < 0) return saxHttpError;
    d->bodyRemaining = v;
  } else if (sameFolded(line + a, b - a, "Transfer-Encoding")) {
    // Looks for the word anywhere in the value, so "gzip, chunked" also counts.
    for (int32_t i = 0; i + 7 <= valueLength; ++i)
      if (sameFolded(value + i, 7, "chunked")) d->chunked = 1;
  }
  return saxOk;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interfaces

void initWsDecoder(WsDecoder* d, bool isSoap, bool isCall) {
  // Clears the callback slots too, so builders installed earlier are lost.
  std::memset(d, 0, sizeof *d);
  saxInit(&d->parser);
  saxSetStartElement(&d->parser, isSoap ? &soapStart : &xmlRpcStart);
  saxSetEndElement(&d->parser, isSoap ? &soapEnd : &xmlRpcEnd);
  saxSetCharacters(&d->parser, isSoap ? &soapCharacters : &xmlRpcCharacters);
  // The parser is a part of the decoder and now holds its address, so the decoder must not be
  // moved or copied after this.
  saxSetUserData(&d->parser, d);
  d->parser.keepTagWhitespace = 1;
  d->isSoap = isSoap;
  d->isCall = isCall;
  // No length known yet; 0 would mean an empty body.
  d->bodyRemaining = -1;
}

void installWsBuilders(WsDecoder* d, EngineContext* ctx) {
  d->builderData = ctx;
  d->onInt = &buildInt;
  d->onBoolean = &buildBoolean;
  d->onDouble = &buildDouble;
  d->onString = &buildText;
  d->onBase64 = &buildBytes;
  d->onStructBegin = &buildStructBegin;
  d->onMemberName = &buildText;
  d->onMemberDone = &buildMemberDone;
  d->onArrayBegin = &buildArrayBegin;
  d->onItemDone = &buildAppendItem;
  // Each grammar has its own date form, so only the matching slot is filled.
  if (d->isSoap) d->onTimeInstant = &buildTimeInstant;
  else d->onDateTime = &buildDateTime;
  // A call leaves the path, for SOAP the namespace, then the method name and the parameters.
  // XML-RPC parameters are appended to a list, while SOAP ones are added by name, like members.
  if (d->isCall) {
    d->onRequestPath = &buildText;
    d->onMethodName = d->isSoap ? &buildSoapCallStart : &buildMethodCallStart;
    if (d->isSoap) {
      d->onParamName = &buildText;
      d->onNamedParamDone = &buildMemberDone;
    } else {
      d->onParamDone = &buildAppendItem;
    }
  } else {
    d->onResponseDone = &buildResponseDone;
    d->onFaultDone = &buildFaultDone;
  }
}

// Reads one whole message and may be called again on the same decoder: the state of the last
// message is reset here, while the callbacks and the reader stay. Anything but saxOk may leave
// partly built values on the stack.
int32_t readHttpEnvelope(WsDecoder* d) {
  SaxParser* p = &d->parser;
  saxReset(p);
  d->done = d->sawFault = 0;
  d->depth = 0;
  closeText(d);
  d->chunked = d->chunkPhase = d->chunkDigits = 0;
  d->chunkRemaining = 0;
  d->bodyRemaining = -1;
  d->bodyEnded = 0;
  d->utf8Need = 0;
  d->pendingUnit = 0;
  d->httpStatus = 0;

  const uint16_t* line = nullptr;
  int32_t length = 0;
  int32_t st = saxReadLine(p, &line, &length, nullptr);
  if (st == saxEndOfFile) return d->isCall ? saxNoData : saxEndOfFile;
  if (st != saxOk) return st;
  if (d->isCall) {
    // Only POST is accepted, followed by a blank.
    if (length < 5 || !nameIs(line, 4, "POST") || !isBlank(line[4])) return saxHttpError;
    int32_t i = 4;
    while (i < length && isBlank(line[i])) ++i;
    // The path is the next run of non-blank units: "POST /RPC2 HTTP/1.1" gives "/RPC2".
    const int32_t start = i;
    while (i < length && !isBlank(line[i])) ++i;
    if (i == start) return saxHttpError;
    // A failing builder is answered as an interruption.
    if (!BUILD(onRequestPath, line + start, i - start)) return saxInterrupted;
  } else {
    // Unit 7 is the minor version, any character, and unit 8 must be blank.
    if (length < 9 || !nameIs(line, 7, "HTTP/1.") || !isBlank(line[8])) return saxHttpError;
    int32_t i = 8;
    while (i < length && isBlank(line[i])) ++i;
    const int32_t start = i;
    while (i < length && !isBlank(line[i])) ++i;
    if (i - start != 3) return saxHttpError;
    // Status 500 passes for SOAP only, where the body must then hold a fault; this is checked
    // after the parse.
    if (nameIs(line + start, 3, "200")) d->httpStatus = 200;
    else if (d->isSoap && nameIs(line + start, 3, "500")) d->httpStatus = 500;
    else return saxHttpError;
  }
  saxNextLine(p);
  for (;;) {
    st = saxReadLine(p, &line, &length, nullptr);
    if (st != saxOk) return st;
    // The empty line ends the head.
    if (length == 0) break;
    if ((st = readHeader(d, line, length)) != saxOk) return st;
    saxNextLine(p);
  }
  saxNextLine(p);
  // The line feed of the last CR LF may not have been read yet; frame drops it when it comes, so
  // it does not count as a byte of the body.
  d->headEndsWithCR = p->lastWasCR;
  // The chunk sizes decide where the body ends, so a Content-Length beside them is ignored.
  if (d->chunked) d->bodyRemaining = -1;

  // The units held after the head go through the same framing.
  int32_t n = frame(d, p->buffer, p->held);
  if (n < 0) return saxHttpError;
  // Decoding in place works because utf8Need was reset above: no sequence is open, so the output
  // stays behind the input.
  if (d->utf8Source) n = decodeUtf8(d, p->buffer, n, p->buffer, n);
  p->held = n;
  // The original reader is saved for readBody, which calls it for raw input.
  d->innerRead = p->read;
  d->innerData = p->readerData;
  saxSetReader(p, &readBody);
  saxSetReaderData(p, d);
  st = saxParse(p, nullptr);
  // Restored whatever the parse answered. Left in place, readBody would become its own inner
  // reader at the next message.
  saxSetReader(p, d->innerRead);
  saxSetReaderData(p, d->innerData);
  // The parser was content, but the root element never ended as the grammar asks.
  if (st == saxOk && !d->done) return saxEndOfFile;
  if (st == saxOk && d->httpStatus == 500 && !d->sawFault) return saxHttpError;
  return st;
}

// Reads what the descriptor has and widens each byte to a unit. limit, when given, is the number
// of bytes still allowed and is lowered by each read; at zero the source counts as ended.
int32_t readXmlFromFd(uint16_t* dst, int32_t maximum, int32_t* delivered, int32_t* limit, void* source) {
  FdSource* s = static_cast<FdSource*>(source);
  if (limit) {
    if (*limit <= 0) return saxEndOfFile;
    if (*limit < maximum) maximum = *limit;
  }
  *delivered = 0;
  if (maximum <= 0) return saxOk;
  // The bytes land in the upper half of dst and are widened forward.
  char* bytes = reinterpret_cast<char*>(dst) + maximum;
  int32_t count = 0;
  const int32_t st = streamRead(s->ctx, s->fd, bytes, maximum, 0, &count);
  // Bytes that came together with the end are delivered first; the end is answered by the next
  // call.
  if (st == stEof) return count > 0 ? saxOk : saxEndOfFile;
  if (st == stTimeout) return saxTimeout;
  if (st != stOk && st != stRetryLater) return saxReadError;
  if (count < 0 || count > maximum) return saxReadError;
  // Nothing arrived, so a caller that keeps trying gets its chance to be interrupted here.
  if (count == 0 && pollInterrupt(s->ctx)) return saxInterrupted;
  // The echo goes to descriptor 2, and its failure does not disturb the read.
  if (s->echo && count > 0) (void)streamWrite(s->ctx, 2, bytes, count);
  // Unit k covers bytes 2k and 2k + 1, while its source is byte maximum + k. As k stays below
  // maximum, no byte is overwritten before it is read; going backwards would break this.
  for (int32_t k = 0; k < count; ++k) dst[k] = uint8_t(bytes[k]);
  *delivered = count;
  if (limit) *limit -= count;
  return saxOk;
}

// ---------------------------------------------------------------------------
// Numbers and base64

bool parseXmlInt(const uint16_t* text, int32_t length, int32_t* out) {
  int32_t i = 0;
  while (i < length && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const int32_t first = i;
  int64_t v = 0;
  while (i < length && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i++] - '0');
    // Stops long digit runs before 64 bits overflow. One above INT32_MAX is let through because it
    // is the magnitude of -2147483648; without the minus sign the range test below refuses it.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (i == first) return false;
  while (i < length && isBlank(text[i])) ++i;
  // Trailing blanks are allowed, anything else after the digits is not.
  if (i != length) return false;
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *out = int32_t(v);
  return true;
}

bool parseXmlDouble(const uint16_t* text, int32_t length, double* out) {
  int32_t a = 0, b = length;
  while (a < b && isBlank(text[a])) ++a;
  while (b > a && isBlank(text[b - 1])) --b;
  const uint16_t* t = text + a;
  const int32_t n = b - a;
  // The words first, in any case.
  const int32_t sign = n > 0 && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  // The sign is accepted before nan and has no effect on it.
  if (sameFolded(t + sign, n - sign, "nan")) return *out = NAN, true;
  if (sameFolded(t + sign, n - sign, "inf") || sameFolded(t + sign, n - sign, "infinity"))
    return *out = (sign && t[0] == '-') ? -INFINITY : INFINITY, true;
  // [sign] digits [. digits] [e [sign] digits], with a digit before or after the point.
  int32_t i = sign, digits = 0;
  while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  // "5." and ".5" pass, while "." and a lone sign do not.
  if (digits == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '-' || t[i] == '+')) ++i;
    const int32_t exponentStart = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == exponentStart) return false;
  }
  if (i != n) return false;
  // ASCII now: narrowed in pieces to the correctly rounding reader.
  char small[512];
  // Longer numbers are refused, not cut, since a cut number would have another value.
  if (n > int32_t(sizeof small)) return false;
  for (int32_t k = 0; k < n; ++k) small[k] = char(t[k]);
  int32_t pos = 0;
  // The grammar was checked above, yet the reader must also take the whole text.
  return parseDecimal(small, n, &pos, out) == 1 && pos == n;
}

// Writes the bytes over the text itself: four units, 8 bytes of memory, yield 3 bytes, so the
// output never reaches unread input. The answer points into text, and the original characters are
// lost.
int32_t decodeBase64Text(uint16_t* text, int32_t length, uint8_t** bytes) {
  uint8_t* outBytes = reinterpret_cast<uint8_t*>(text);
  int32_t o = 0, have = 0, padding = 0;
  uint32_t group = 0;
  for (int32_t i = 0; i < length && padding == 0; ++i) {
    const uint16_t c = text[i];
    int32_t v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=' && have >= 2) {
      // Padding ends the data, and whatever follows it is not read. An "=" before two characters
      // of a group is skipped like other foreign characters.
      padding = 4 - have;
      break;
    } else {
      continue;  // line feeds, blanks and other characters are skipped
    }
    group = (group << 6) | uint32_t(v);
    if (++have == 4) {
      outBytes[o++] = uint8_t(group >> 16);
      outBytes[o++] = uint8_t(group >> 8);
      outBytes[o++] = uint8_t(group);
      have = 0;
      group = 0;
    }
  }
  // A last group of 2 or 3 characters (padded or not) gives 1 or 2 bytes.
  if (have >= 2) {
    // Moves the bits to where a full group has them. "TWE=" collects 19, 22 and 4; after the shift
    // by 6 the group is 0x4D6100, giving the bytes 4D and 61. A single left-over character is too
    // few bits for a byte and is dropped.
    group <<= 6 * (4 - have);
    outBytes[o++] = uint8_t(group >> 16);
    if (have == 3) outBytes[o++] = uint8_t(group >> 8);
  }
  *bytes = outBytes;
  return o;
}

// ---------------------------------------------------------------------------
// Builders

bool buildText(EngineContext* ctx, const uint16_t* text, int32_t length) {
  return pushWideText(ctx, length, text) == stOk;
}

// The empty list on top of the name receives the parameters, one by one, through buildAppendItem.
bool buildMethodCallStart(EngineContext* ctx, const uint16_t* name, int32_t length, const uint16_t*, int32_t) {
  return buildText(ctx, name, length) && makeList(ctx, 0, 0, nullptr, 0) == stOk;
}

bool buildSoapCallStart(EngineContext* ctx, const uint16_t* name, int32_t length, const uint16_t* ns,
                        int32_t nsLength) {
  // Gives pushWideText a valid pointer for a call without a namespace, so the stack has the same
  // layout either way.
  static const uint16_t kNoNamespace = 0;
  return buildText(ctx, ns ? ns : &kNoNamespace, ns ? nsLength : 0) && buildText(ctx, name, length) &&
         makeList(ctx, 0, 0, "", 0) == stOk;
}

// Expects the list with the new item above it and leaves the extended list, so it can be called
// again for the next item.
bool buildAppendItem(EngineContext* ctx) { return hasValues(ctx, 2) && makeList(ctx, 1, 1, nullptr, 0) == stOk; }

namespace {
bool pushFlagBelowTop(EngineContext* ctx, int32_t flag) {
  if (!hasValues(ctx, 1) || pushLogicalScalar(ctx, flag) != stOk) return false;
  // Swaps the top two values: the result or fault ends on top with its flag, 0 or 1, just beneath.
  rollValues(ctx, 2, 1);
  return true;
}
}  // namespace

bool buildResponseDone(EngineContext* ctx) { return pushFlagBelowTop(ctx, 0); }
bool buildFaultDone(EngineContext* ctx) { return pushFlagBelowTop(ctx, 1); }

// Gives a 1-by-1 array of signed 4-byte integers, so an int in a message stays distinct from a
// double.
bool buildInt(EngineContext* ctx, int32_t v) {
  const int32_t dims[2] = {1, 1};
  void* data = nullptr;
  if (pushNewTypedArray(ctx, 2, dims, 4, 0, &data) != stOk) return false;
  std::memcpy(data, &v, sizeof v);
  return true;
}

bool buildBoolean(EngineContext* ctx, bool b) { return pushLogicalScalar(ctx, b ? 1 : 0) == stOk; }
bool buildDouble(EngineContext* ctx, double x) { return pushRealScalar(ctx, x) == stOk; }

namespace {
// A date becomes a 1-by-n row of doubles, one element for each field in message order.
bool pushFieldRow(EngineContext* ctx, const int32_t* fields, int32_t n) {
  double* re = nullptr;
  if (pushNewMatrix(ctx, 1, n, &re, nullptr) != stOk) return false;
  for (int32_t k = 0; k < n; ++k) re[k] = fields[k];
  return true;
}
}  // namespace

bool buildDateTime(EngineContext* ctx, const int32_t fields[6]) { return pushFieldRow(ctx, fields, 6); }
bool buildTimeInstant(EngineContext* ctx, const int32_t fields[8]) { return pushFieldRow(ctx, fields, 8); }

bool buildBytes(EngineContext* ctx, const uint8_t* bytes, int32_t count) {
  const int32_t dims[2] = {1, count};
  void* data = nullptr;
  if (pushNewTypedArray(ctx, 2, dims, 1, 1, &data) != stOk) return false;
  // Copies out of the parser's text area, which the next element reuses. An empty base64 element
  // gives a 1-by-0 array and copies nothing.
  if (count > 0) std::memmove(data, bytes, size_t(count));
  return true;
}

bool buildStructBegin(EngineContext* ctx) { return makeList(ctx, 0, 0, "", 0) == stOk; }
bool buildArrayBegin(EngineContext* ctx) { return makeList(ctx, 0, 0, nullptr, 0) == stOk; }

bool buildMemberDone(EngineContext* ctx) {
  // structure, name, value: the name comes to the top.
  if (!hasValues(ctx, 3) || !isCharArray(ctx, 1)) return false;
  // The order is now structure, value, name, so the name can be dropped after reading and leave
  // the other two adjacent.
  rollValues(ctx, 2, 1);
  int32_t ndims = 0, count = 0, size = 0;
  const int32_t* dims = nullptr;
  uint8_t isUnsigned = 0;
  void* data = nullptr;
  if (getIntegerArray(ctx, 0, &ndims, &dims, &count, &size, &isUnsigned, &data) != stOk) return false;
  // An empty name or one longer than the local buffer is refused.
  if (count < 1 || count > kMaxNameLength) return false;
  char name[kMaxNameLength];
  const uint16_t* units = static_cast<const uint16_t*>(data);
  for (int32_t k = 0; k < count; ++k) {
    if (units[k] < 0x20 || units[k] > 0xFF) return false;  // names are 8-bit text
    name[k] = char(units[k]);
  }
  // data points at the name's value on the stack, so the name must be copied before it is dropped.
  dropValues(ctx, 0, 1);
  return makeList(ctx, 1, 1, name, count) == stOk;
}
