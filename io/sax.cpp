/*
 * Turns a stream of 16-bit units, pulled through a read callback, into callbacks for elements and
 * text, or into single lines. saxParse repeats one round: read into the free room, then let
 * processMarkup or processText try the construct at the buffer's start. An attempt that lacks
 * input reports this and is tried again after the next read, so a construct may be split anywhere
 * between reads. Input is held in the first half of the caller's buffer, which bounds the longest
 * tag or text run. The reader and the buffer must be set before saxParse or saxReadLine is called.
 */
#include "io/sax.h"

#include <cstring>

namespace {

constexpr uint16_t kCR = 13, kLF = 10;

bool isWhitespace(uint16_t u) { return u == 32 || u == 9 || u == kCR || u == kLF; }
bool isNameStart(uint16_t u) { return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_'; }
// The colon is left out so that the scan of an element name stops at its prefix. Attribute names
// use the wider test below and keep their prefix in the list.
bool isNameChar(uint16_t u) { return isNameStart(u) || (u >= '0' && u <= '9') || u == '-' || u == '.'; }
bool isAttributeNameChar(uint16_t u) { return isNameChar(u) || u == ':'; }

// Results of one attempt at a construct, besides the SaxError codes.
constexpr int32_t kProgress = -1;    // something was consumed or decoded
constexpr int32_t kIncomplete = -2;  // more input is needed
constexpr int32_t kCDataText = -3;   // markup that is a CDATA section: text takes it

const uint16_t kCDataOpen[9] = {'<', '!', '[', 'C', 'D', 'A', 'T', 'A', '['};

// Line ends among n units: each CR, and each LF not directly after a CR
// (*lastWasCR carries that across calls).
int32_t countLineEnds(const uint16_t* u, int32_t n, uint8_t* lastWasCR) {
  int32_t lines = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (u[i] == kCR) {
      ++lines;
      *lastWasCR = 1;
    } else {
      if (u[i] == kLF && !*lastWasCR) ++lines;
      *lastWasCR = 0;
    }
  }
  return lines;
}

// Removes n units from the held input's start; with count their line ends
// are added.
void dropHeld(SaxParser* p, int32_t n, bool count) {
  if (count) p->line += countLineEnds(p->buffer, n, &p->lastWasCR);
  std::memmove(p->buffer, p->buffer + n, size_t(p->held - n) * sizeof(uint16_t));
  p->held -= n;
}

int32_t skipWhitespace(const uint16_t* b, int32_t i, int32_t n) {
  while (i < n && isWhitespace(b[i])) ++i;
  return i;
}

// Consumes an element tag of n units; the whitespace after it is skipped
// (also when it continues in the next input) unless it is to be kept.
void consumeTag(SaxParser* p, int32_t n) {
  dropHeld(p, n, true);
  if (!p->keepTagWhitespace) p->skippingWhitespace = 1;
}

// The held input begins with "<".
int32_t processMarkup(SaxParser* p, bool ended) {
  const uint16_t* b = p->buffer;
  const int32_t n = p->held;
  const int32_t incomplete = ended ? saxIncompleteTag : kIncomplete;
  int32_t i = skipWhitespace(b, 1, n);
  if (i >= n) return incomplete;
  if (b[i] == '?') {
    for (int32_t j = i + 1; j + 1 < n; ++j)
      if (b[j] == '?' && b[j + 1] == '>') {
        dropHeld(p, j + 2, true);
        return kProgress;
      }
    return incomplete;
  }
  if (b[i] == '!') {
    if (i + 1 >= n) return incomplete;
    const uint16_t c = b[i + 1];
    if (c == '-') {
      if (i + 2 >= n) return incomplete;
      if (b[i + 2] != '-') return saxBadTag;
      for (int32_t j = i + 3; j + 1 < n; ++j)
        if (b[j] == '-' && b[j + 1] == '-') {
          if (j + 2 >= n) return incomplete;
          if (b[j + 2] != '>') return saxBadComment;
          dropHeld(p, j + 3, true);
          return kProgress;
        }
      return incomplete;
    }
    if (isNameChar(c)) {  // a declaration: up to the first ">" outside quotes
      // Quotes hide a ">", so <!DOCTYPE a "x>y"> is dropped up to its last unit and not only up to
      // the one in the quotes.
      uint16_t quote = 0;
      for (int32_t j = i + 2; j < n; ++j) {
        const uint16_t u = b[j];
        if (quote) {
          if (u == quote) quote = 0;
        } else if (u == '"' || u == '\'') {
          quote = u;
        } else if (u == '>') {
          dropHeld(p, j + 1, true);
          return kProgress;
        }
      }
      return incomplete;
    }
    // The opening is compared from unit 0, so no blank may stand between "<" and "!"; hence i ==
    // 1. The section is left in the buffer, since its content belongs to a text run that may go on
    // after it.
    if (c == '[' && i == 1) {
      for (int32_t k = 0; k < 9; ++k) {
        if (k >= n) return incomplete;
        if (b[k] != kCDataOpen[k]) return saxBadTag;
      }
      return kCDataText;
    }
    return saxBadTag;
  }

  // An element tag.
  const bool isEnd = b[i] == '/';
  if (isEnd) {
    i = skipWhitespace(b, i + 1, n);
    if (i >= n) return incomplete;
  }
  if (!isNameStart(b[i])) return saxBadTag;
  int32_t nameStart = i;
  while (i < n && isNameChar(b[i])) ++i;
  // A name that reaches the end of the held input may continue in the next read, so it is not
  // accepted until a unit after it is seen.
  if (i >= n) return incomplete;
  if (b[i] == ':') {  // the prefix is dropped
    nameStart = ++i;
    while (i < n && isNameChar(b[i])) ++i;
    if (i >= n) return incomplete;
    if (i == nameStart) return saxBadTag;
  }
  const int32_t nameLength = i - nameStart;
  i = skipWhitespace(b, i, n);
  if (i >= n) return incomplete;
  if (isEnd) {
    if (b[i] != '>') return saxBadTag;
    // The name points into the buffer without a terminating 0 and is valid for the call only. The
    // tag is consumed afterwards, so while the callback runs p->line is still the line on which
    // the tag starts.
    if (p->endElement && !p->endElement(b + nameStart, nameLength, p->userData)) return saxEndElementInterrupted;
    consumeTag(p, i + 1);
    return kProgress;
  }

  // Attributes, listed behind the held input.
  uint16_t* list = p->buffer + n;
  // The list is name, 0, value, 0 for each attribute and a final 0: a="x&amp;y" gives a 0 x & y 0
  // 0, 7 units. An attribute needs fewer units here than in the input, where "=" and two quotes
  // stand against two zeros, and this half is never smaller than the input half.
  const int32_t capacity = p->attributeCapacity;
  int32_t a = 0;
  while (isNameStart(b[i])) {
    const int32_t attributeStart = i;
    while (i < n && isAttributeNameChar(b[i])) ++i;
    if (i >= n) return incomplete;
    const int32_t length = i - attributeStart;
    if (a + length + 1 > capacity) return saxNotEnoughMemory;
    std::memcpy(list + a, b + attributeStart, size_t(length) * sizeof(uint16_t));
    a += length;
    list[a++] = 0;
    i = skipWhitespace(b, i, n);
    if (i >= n) return incomplete;
    if (b[i] != '=') return saxAttributeWithoutValue;
    i = skipWhitespace(b, i + 1, n);
    if (i >= n) return incomplete;
    const uint16_t quote = b[i];
    if (quote != '"' && quote != '\'') return saxAttributeWithoutValue;
    ++i;
    for (;;) {
      if (i >= n) return incomplete;
      uint16_t out[2] = {b[i], 0};
      int32_t outCount = 1;
      // Compared with the raw unit, before any decoding, so a &quot; inside a double-quoted value
      // becomes part of it and does not end it.
      if (b[i] == quote) break;
      if (b[i] == '&') {
        const int32_t st = saxDecodeEntity(b, n, &i, out, &outCount);
        // Here saxEndOfFile only means that the ";" is not among the held units; it must not reach
        // the caller as the end of the data.
        if (st == saxEndOfFile) return incomplete;
        if (st != saxOk) return st;
      } else {
        if (b[i] == 0) return saxBadTag;  // 0 separates the attribute list
        ++i;
      }
      // Room for the units, the value's 0 and the list's final 0.
      if (a + outCount + 2 > capacity) return saxNotEnoughMemory;
      for (int32_t k = 0; k < outCount; ++k) list[a++] = out[k];
    }
    list[a++] = 0;
    i = skipWhitespace(b, i + 1, n);
    if (i >= n) return incomplete;
  }
  if (a + 1 > capacity) return saxNotEnoughMemory;
  list[a++] = 0;
  bool empty = false;
  if (b[i] == '/') {
    i = skipWhitespace(b, i + 1, n);
    if (i >= n) return incomplete;
    if (b[i] != '>') return saxBadTag;
    empty = true;
  } else if (b[i] != '>') {
    return saxBadAttributeName;
  }
  if (p->startElement && !p->startElement(b + nameStart, nameLength, list, p->userData))
    return saxStartElementInterrupted;
  // An empty element reports its start and then its end with the same name, so callbacks that
  // track depth see <a/> just as <a></a>.
  if (empty && p->endElement && !p->endElement(b + nameStart, nameLength, p->userData))
    return saxEndElementInterrupted;
  consumeTag(p, i + 1);
  return kProgress;
}

// A text run: decodes from `decoded` on, compacting the decoded units to the
// buffer's start, and delivers the run when it ends at markup or at the end
// of the data.
int32_t processText(SaxParser* p, bool ended) {
  uint16_t* b = p->buffer;
  const int32_t n = p->held;
  // runOpen is kept apart from decoded because a run can be open with nothing decoded yet, as
  // after an empty CDATA section. Its line ends are gathered in runLines and join p->line only
  // when the run closes, so an error inside the run is reported at the line where it began.
  if (!p->runOpen) {
    p->runOpen = 1;
    p->runLines = 0;
    p->runLastWasCR = p->lastWasCR;
  }
  const int32_t oldDecoded = p->decoded;
  // d is where the next decoded unit goes and r where the next raw one is read. Decoding never
  // lengthens the text, so d <= r holds and writing in place cannot overwrite unread input.
  int32_t d = p->decoded, r = d;
  bool runEnded = false, waitsForReference = false;
  while (r < n) {
    const uint16_t u = b[r];
    if (u == '&') {
      uint16_t out[2];
      int32_t outCount = 0, pos = r;
      const int32_t st = saxDecodeEntity(b, n, &pos, out, &outCount);
      if (st == saxEndOfFile) {
        waitsForReference = true;
        break;
      }
      if (st != saxOk) return st;
      for (int32_t k = 0; k < outCount; ++k) b[d++] = out[k];
      // A decoded CR or LF is no line end of the source, so it is not counted. The flag is cleared
      // so that a real LF after &#13; still counts as a line.
      p->runLastWasCR = 0;
      r = pos;
    } else if (u == '<') {
      int32_t k = 0;
      while (k < 9 && r + k < n && b[r + k] == kCDataOpen[k]) ++k;
      // "a<b" differs from the CDATA opening at its second unit, so the run "a" ends there.
      // "a<![CD" matches as far as it goes, so it waits for more input, or ends the run if there
      // is none.
      if (k < 9 && (r + k < n || ended)) {  // other markup: the run ends here
        runEnded = true;
        break;
      }
      if (k < 9) break;  // cannot tell yet
      int32_t close = -1;
      for (int32_t j = r + 9; j + 2 < n; ++j)
        if (b[j] == ']' && b[j + 1] == ']' && b[j + 2] == '>') {
          close = j;
          break;
        }
      // A section is taken only as a whole, so it must fit into the input half together with the
      // text decoded before it.
      if (close < 0) {
        if (ended) return saxIncompleteCData;
        break;
      }
      const int32_t length = close - (r + 9);
      // Counted before the move, which may overwrite the start of the section. The content is
      // copied as it stands: "&" and "<" in it are not interpreted.
      p->runLines += countLineEnds(b + r + 9, length, &p->runLastWasCR);
      std::memmove(b + d, b + r + 9, size_t(length) * sizeof(uint16_t));
      d += length;
      r = close + 3;
    } else {
      p->runLines += countLineEnds(&u, 1, &p->runLastWasCR);
      b[d++] = u;
      ++r;
    }
  }
  if (r > d) std::memmove(b + d, b + r, size_t(n - r) * sizeof(uint16_t));
  p->held = d + (n - r);
  p->decoded = d;
  // At the end of the data the run is complete only if all of it was decoded; a reference without
  // its ";" leaves units behind and gives saxIncompleteEntity below.
  if (runEnded || (ended && p->held == d && !waitsForReference)) {
    if (d > 0 && p->characters && !p->characters(b, d, p->userData)) return saxCharactersInterrupted;
    // Dropped without counting: runLines already holds the source's line ends, and the decoded
    // text may contain an LF that came from &#10;.
    dropHeld(p, d, false);
    p->decoded = 0;
    p->line += p->runLines;
    p->lastWasCR = p->runLastWasCR;
    p->runOpen = 0;
    p->runLines = 0;
    return kProgress;
  }
  if (ended && waitsForReference) return saxIncompleteEntity;
  // Decoding some text counts as progress even if the run is still open. Without this, a buffer
  // that fills up but shrinks by decoding references would be reported as too small.
  return (p->held != n || d != oldDecoded) ? kProgress : kIncomplete;
}

// The first CR or LF among the held units, or -1.
int32_t findLineEnd(const SaxParser* p) {
  for (int32_t i = 0; i < p->held; ++i)
    if (p->buffer[i] == kCR || p->buffer[i] == kLF) return i;
  return -1;
}

// One call of the read callback into the free room of the input half:
// 0 (units added), 23, or the callback's error; 10 for a count outside the
// room.
int32_t readMore(SaxParser* p, int32_t* limit) {
  const int32_t room = p->inputCapacity - p->held;
  int32_t n = 0;
  const int32_t st = p->read(p->buffer + p->held, room, &n, limit, p->readerData);
  if (st != saxOk) return st;
  // The count is checked before it is added, since a larger one would push held beyond the input
  // half and leave the attribute list too little room.
  if (n < 0 || n > room) return saxReadError;
  p->held += n;
  return saxOk;
}

}  // namespace

void saxInit(SaxParser* p) {
  // Zeroing leaves all callbacks unset. saxParse skips the missing event callbacks but refuses to
  // run without a reader or a buffer.
  std::memset(p, 0, sizeof *p);
  p->line = 1;
}
void saxSetReader(SaxParser* p, SaxReadFn read) { p->read = read; }
void saxSetReaderData(SaxParser* p, void* data) { p->readerData = data; }
void saxSetBuffer(SaxParser* p, uint16_t* units, int32_t n) {
  if (!units || n < 0) n = 0;
  p->buffer = n > 0 ? units : nullptr;
  // The buffer stays the caller's and must outlive its use here. 2048 units give 1024 for input
  // and 1024 for attributes; of an odd number the attributes get the extra unit. Held input is
  // discarded.
  p->inputCapacity = n / 2;
  p->attributeCapacity = n - n / 2;
  p->held = 0;
  p->decoded = 0;
}
void saxSetStartDocument(SaxParser* p, SaxDocumentFn fn) { p->startDocument = fn; }
void saxSetEndDocument(SaxParser* p, SaxDocumentFn fn) { p->endDocument = fn; }
void saxSetStartElement(SaxParser* p, SaxStartElementFn fn) { p->startElement = fn; }
void saxSetEndElement(SaxParser* p, SaxEndElementFn fn) { p->endElement = fn; }
void saxSetCharacters(SaxParser* p, SaxCharactersFn fn) { p->characters = fn; }
void saxSetUserData(SaxParser* p, void* data) { p->userData = data; }

// Callbacks, user data and buffer stay set, so the same parser can run again. The position of the
// reader's source is not touched; it has to be set back separately for a second pass.
void saxReset(SaxParser* p) {
  p->held = 0;
  p->decoded = 0;
  p->line = 1;
  p->skippingWhitespace = 0;
  p->lastWasCR = 0;
  p->runOpen = 0;
  p->runLastWasCR = 0;
  p->runLines = 0;
}

int32_t saxParse(SaxParser* p, int32_t* limit) {
  if (!p->read) return saxNoReadCallback;
  if (!p->buffer) return saxNoBuffer;
  if (p->startDocument && !p->startDocument(p->userData)) return saxStartDocumentInterrupted;
  bool ended = false;
  for (;;) {
    // A round: read what fits, then try the construct at the start.
    const bool full = p->held >= p->inputCapacity;
    if (!ended) {
      if (limit && *limit <= 0) {
        ended = true;
      } else {
        // The callback is asked even when there is no room, with a maximum of 0, so that it can
        // still report the end of the source. Otherwise a last construct that fills the input half
        // would look like a lack of memory.
        const int32_t st = readMore(p, limit);
        if (st == saxEndOfFile) ended = true;
        else if (st != saxOk) return st;
      }
    }
    // Nothing can arrive when the input half was already full.
    const bool stuck = !ended && full;
    // The flag stays set while everything held was blank, so whitespace after a tag is skipped
    // across several reads until another unit appears.
    if (p->skippingWhitespace) {
      const int32_t i = skipWhitespace(p->buffer, 0, p->held);
      dropHeld(p, i, true);
      if (p->held > 0) p->skippingWhitespace = 0;
    }
    if (p->held == 0) {
      if (ended) break;
      // Full and empty at once means an input half of 0 units, as a buffer of 1 unit gives;
      // without this return the loop would never end.
      if (stuck) return saxNotEnoughMemory;
      continue;
    }
    int32_t r;
    // decoded is tested first because decoded text may itself begin with "<": "&lt;b" is held as
    // "<b" and would otherwise be parsed as a tag.
    if (p->decoded != 0 || p->buffer[0] != '<') {
      r = processText(p, ended);
    } else {
      if (p->runOpen) {  // a run that decoded to nothing (an empty CDATA section)
        p->line += p->runLines;
        p->lastWasCR = p->runLastWasCR;
        p->runOpen = 0;
      }
      r = processMarkup(p, ended);
      if (r == kCDataText) r = processText(p, ended);
    }
    if (r == kProgress) continue;
    if (r == kIncomplete) {
      // The construct needs more units and the full buffer can take none, so another round would
      // change nothing.
      if (stuck) return saxNotEnoughMemory;
      continue;
    }
    return r;
  }
  if (p->endDocument && !p->endDocument(p->userData)) return saxEndDocumentInterrupted;
  return saxOk;
}

// The line is lent from the buffer without its line end and is not consumed: a second call gives
// the same line until saxNextLine steps over it. saxEndOfFile comes only when no units are left.
int32_t saxReadLine(SaxParser* p, const uint16_t** line, int32_t* length, int32_t* limit) {
  if (!p->read) return saxNoReadCallback;
  if (!p->buffer) return saxNoBuffer;
  for (;;) {
    if (p->lastWasCR && p->held > 0) {  // the LF of a CR LF that saxNextLine ended at the CR
      if (p->buffer[0] == kLF) dropHeld(p, 1, false);
      p->lastWasCR = 0;
    }
    int32_t i = findLineEnd(p);
    // The line end must lie within the input half too, so the longest line that is followed by one
    // is inputCapacity - 1 units.
    if (i < 0 && p->held >= p->inputCapacity) return saxNotEnoughMemory;
    if (i < 0) {
      // Read more; at the end of the source the held units are the last line.
      if (!limit || *limit > 0) {
        const int32_t st = readMore(p, limit);
        if (st == saxOk) continue;
        if (st != saxEndOfFile) return st;
      }
      if (p->lastWasCR && p->held > 0) continue;
      if (p->held == 0) return saxEndOfFile;
      i = p->held;  // the last line, without a line end
    }
    *line = p->buffer;
    *length = i;
    return saxOk;
  }
}

void saxNextLine(SaxParser* p) {
  if (!p->buffer) return;
  const int32_t i = findLineEnd(p);
  p->decoded = 0;
  // Without a line end all held units are taken as the last line and dropped, and p->line stays.
  // saxReadLine must therefore have found the line first, or a half-read one would be lost.
  if (i < 0) {
    p->held = 0;
    return;
  }
  int32_t end = i + 1;
  p->lastWasCR = 0;
  // With "ab" CR held, the CR is the last unit and its LF may still be unread. lastWasCR then lets
  // saxReadLine drop an LF that arrives first, which would otherwise show up as an empty line.
  if (p->buffer[i] == kCR) {
    if (end < p->held && p->buffer[end] == kLF) ++end;
    else if (end == p->held) p->lastWasCR = 1;
  }
  dropHeld(p, end, false);
  p->line += 1;
}

namespace {

// The count a text source delivers: at most maximum, the rest and the limit.
int32_t sourceCount(const SaxTextSource* s, int32_t maximum, const int32_t* limit) {
  // With 100 units left, room for 64 and a limit of 10 the result is 10. A negative limit gives 0,
  // so the copy loops and the position never run backwards.
  int32_t n = s->length - s->position;
  if (maximum < n) n = maximum;
  if (limit && *limit < n) n = *limit;
  return n < 0 ? 0 : n;
}

}  // namespace

int32_t saxReadFromString(uint16_t* dst, int32_t maximum, int32_t* delivered, int32_t* limit, void* source) {
  SaxTextSource* s = static_cast<SaxTextSource*>(source);
  if (s->position >= s->length) return saxEndOfFile;
  const int32_t n = sourceCount(s, maximum, limit);
  // Each byte becomes one unit without UTF-8 decoding, and length and position count bytes.
  // Reading them as unsigned matters: byte 0xE9 becomes 0x00E9 and not 0xFFE9.
  const uint8_t* bytes = static_cast<const uint8_t*>(s->data) + s->position;
  for (int32_t k = 0; k < n; ++k) dst[k] = bytes[k];
  s->position += n;
  *delivered = n;
  if (limit) *limit -= n;
  return saxOk;
}

int32_t saxReadFromArray(uint16_t* dst, int32_t maximum, int32_t* delivered, int32_t* limit, void* source) {
  SaxTextSource* s = static_cast<SaxTextSource*>(source);
  if (s->position >= s->length) return saxEndOfFile;
  const int32_t n = sourceCount(s, maximum, limit);
  // Here length and position count 16-bit units, not bytes; only the size of the copy is scaled.
  std::memcpy(dst, static_cast<const uint16_t*>(s->data) + s->position, size_t(n) * sizeof(uint16_t));
  s->position += n;
  *delivered = n;
  if (limit) *limit -= n;
  return saxOk;
}

int32_t saxDecodeEntity(const uint16_t* units, int32_t count, int32_t* position, uint16_t out[2],
                        int32_t* outCount) {
  // *position moves only on success, so a caller can try the same "&" again after more input.
  // saxEndOfFile means that no ";" was found within count, while a unit that cannot belong to a
  // reference, like the blank in "a & b", fails at once as saxBadEntity.
  int32_t i = *position;
  if (i >= count) return saxEndOfFile;
  if (units[i] != '&') {
    out[0] = units[i];
    *outCount = 1;
    *position = i + 1;
    return saxOk;
  }
  int32_t j = i + 1;
  const bool numeric = j < count && units[j] == '#';
  // Only a small x marks hexadecimal: "&#x41;" gives 65, while in "&#X41;" the X is taken as a
  // decimal digit and refused.
  const bool hex = numeric && j + 1 < count && units[j + 1] == 'x';
  const int32_t first = j + (numeric ? 1 : 0) + (hex ? 1 : 0);
  for (j = first; j < count && units[j] != ';'; ++j)
    if (!isNameChar(units[j])) return saxBadEntity;
  if (j >= count) return saxEndOfFile;
  if (numeric) {
    if (j == first) return saxInvalidLiteralEntity;
    uint32_t value = 0;
    for (int32_t k = first; k < j; ++k) {
      const uint16_t u = units[k];
      uint32_t digit;
      if (u >= '0' && u <= '9') digit = u - '0';
      else if (hex && u >= 'a' && u <= 'f') digit = u - 'a' + 10;
      else if (hex && u >= 'A' && u <= 'F') digit = u - 'A' + 10;
      else return saxInvalidLiteralEntity;
      value = value * (hex ? 16 : 10) + digit;
      // Tested after each digit, so value never exceeds 0x10FFFF before the next multiplication
      // and cannot overflow 32 bits, however many digits follow.
      if (value > 0x10FFFF) return saxInvalidLiteralEntity;
    }
    // 0 would end a value in the attribute list too early, and the surrogate range holds no
    // characters of its own.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return saxInvalidLiteralEntity;
    if (value >= 0x10000) {
      // For 0x1F600 the rest is 0xF600: its upper bits 0x3D give 0xD83D and its lower ten bits
      // 0x200 give 0xDE00.
      value -= 0x10000;
      out[0] = uint16_t(0xD800 + (value >> 10));
      out[1] = uint16_t(0xDC00 + (value & 0x3FF));
      *outCount = 2;
    } else {
      out[0] = uint16_t(value);
      *outCount = 1;
    }
    *position = j + 1;
    return saxOk;
  }
  static const struct {
    const char* name;
    uint16_t unit;
  } kEntities[] = {{"lt", '<'}, {"amp", '&'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  const int32_t length = j - (i + 1);
  for (const auto& e : kEntities) {
    const int32_t n = int32_t(std::strlen(e.name));
    // The lengths must agree first, so "l" or "ltx" cannot match "lt". The comparison is
    // case-sensitive, and "&LT;" is unknown.
    if (n != length) continue;
    int32_t k = 0;
    while (k < n && units[i + 1 + k] == uint16_t(e.name[k])) ++k;
    if (k == n) {
      out[0] = e.unit;
      *outCount = 1;
      *position = j + 1;
      return saxOk;
    }
  }
  return saxUnknownEntity;
}

const char* saxErrorMessage(const SaxParser* p, int32_t code, int32_t* line) {
  static const char* const kMessages[] = {"",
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
  if (line) *line = p ? p->line : 0;
  // The code is the index into the table, so the order of the messages must follow the codes.
  // Codes outside 1 to 26, such as success or the internal negative results, give an empty text.
  return code >= 1 && code <= 26 ? kMessages[code] : "";
}
