// Style strings: splitting into entries and applying one entry.
#include "graphics/style.h"

#include "engine/status.h"

namespace {

// Splits a style string into entries of one or two characters and folds one chosen entry into a
// DrawStyle. styleForCurve is the full path: it writes the defaults, counts the entries, picks one
// by curve index, applies it and turns a colour index into colour bytes. Counting and applying
// share the scan in setStyleFromString, so both see the same entry borders. The style is changed
// only after the whole string has been scanned.
constexpr int32_t kUnknownOpt = stUnknownOpt;

int32_t colorLetterIndex(char c) {
  switch (c) {
    case 'k':
    case 'K': return 0;
    case 'b':
    case 'B': return 1;
    case 'g':
    case 'G': return 2;
    case 'c':
    case 'C': return 3;
    case 'r':
    case 'R': return 4;
    case 'm':
    case 'M': return 5;
    case 'y':
    case 'Y': return 6;
    case 'w':
    case 'W': return 7;
    default: return -1;
  }
}

// The position in kLetters is the LineCode value, so the order of the letters must match that
// enum. For 'o' the result is 6.
int32_t lineLetterCode(char c) {
  static const char kLetters[] = "_-:!n.ox+*^v[<";
  for (int32_t i = 0; kLetters[i]; ++i)
    if (kLetters[i] == c) return i;
  return -1;
}

int32_t hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One style character at text[i]: its length in bytes (9 for h(RRGGBB)), or
// 0 for a malformed or truncated explicit colour.
int32_t styleCharLength(const char* text, int32_t length, int32_t i) {
  const char c = text[i];
  if (c != 'h' && c != 'H') return 1;
  // This test must come before the reads at i + 1 and i + 8, which could otherwise pass the end of
  // the text.
  if (length - i < 9) return 0;
  if (text[i + 1] != '(' || text[i + 8] != ')') return 0;
  for (int32_t k = 2; k < 8; ++k)
    if (hexDigit(text[i + k]) < 0) return 0;
  return 9;
}

// An entry holds at most one character of this class and one of the other; unknown characters fall
// into the other class.
bool isColorClass(char c) { return c == 'h' || c == 'H' || colorLetterIndex(c) >= 0; }

// Applies one style character (of n bytes at p) to the style; 0 or 52.
int32_t applyStyleChar(const char* p, int32_t n, DrawStyle* style) {
  int32_t w = style->styleWord;
  const char c = p[0];
  if (n == 9) {
    // styleCharLength has already checked all six digits, so hexDigit cannot return -1 here. In
    // h(FF8000) the green pair "80" gives 8 * 16 + 0 = 128.
    style->red = uint8_t(hexDigit(p[2]) * 16 + hexDigit(p[3]));
    style->green = uint8_t(hexDigit(p[4]) * 16 + hexDigit(p[5]));
    style->blue = uint8_t(hexDigit(p[6]) * 16 + hexDigit(p[7]));
    // Both masks clear the colour index, so the bytes just stored decide the colour. 'H' also
    // clears fill and sets bold.
    w = (c == 'h') ? (w & 0xFDF8) : ((w & 0xFDE0) | 8);
    style->styleWord = w;
    return 0;
  }
  const int32_t index = colorLetterIndex(c);
  if (index >= 0) {
    if (c >= 'a' && c <= 'z') {
      w = (w & 0xFDF8) | index;
      // Index 0 means the style's own bytes are used, so black has to be written into them.
      if (c == 'k') style->red = style->green = style->blue = 0;
    } else {
      w = (w & 0xFDE0) | 8 | index;
    }
    style->styleWord = w;
    return 0;
  }
  const int32_t code = lineLetterCode(c);
  if (code >= 0) {
    // Only colour index and bold survive; an earlier line code, fill or stairs bit is dropped. A
    // word of 4 (red) followed by '-' becomes 4 | 32 = 0x24.
    style->styleWord = (w & 0x000F) | (code * 32);
    return 0;
  }
  switch (c) {
    case 'f': style->styleWord = (w & 0x000F) | 0x10; return 0;
    case 's': style->styleWord = (w & 0x000F) | 0x400; return 0;
    case 'a': style->styleWord = (w & 0x000F) | 0x1000; return 0;
    case 'A': style->styleWord = (w & 0x000F) | 0x1800; return 0;
    case ',': return 0;
    default: return kUnknownOpt;
  }
}

}  // namespace

void colorIndexRgb(int32_t index, uint8_t* rgb) {
  // Only the low three bits count, one per channel: 6 is 4 + 2, giving red and green, which is
  // yellow.
  index &= 7;
  rgb[0] = (index & 4) ? 255 : 0;
  rgb[1] = (index & 2) ? 255 : 0;
  rgb[2] = (index & 1) ? 255 : 0;
}

int32_t setStyleFromString(const char* text, int32_t length, int32_t entryIndex, int32_t* entryCount,
                           DrawStyle* style) {
  if (!text || length < 0) length = 0;
  if (length > 0 && text[0] == ',') return kUnknownOpt;
  // One scan: split into entries, remember where the selected one lies.
  int32_t entries = 0;
  bool open = false;       // an entry is open and may take a second character
  bool openClass = false;  // class of its first character
  int32_t selStart = -1, selEnd = -1;
  int32_t i = 0;
  while (i < length) {
    const char c = text[i];
    if (c == ',') {
      if (open && entries - 1 == entryIndex) selEnd = i;
      open = false;
      ++i;
      continue;
    }
    const int32_t n = styleCharLength(text, length, i);
    if (n == 0) return kUnknownOpt;
    const bool cls = isColorClass(c);
    // Two characters of different classes pair up in either order. "rg-" gives "r" and "g-",
    // because 'g' has the class of 'r' and starts a new entry.
    if (open && cls != openClass) {
      // The second character joins the entry and closes it.
      if (entries - 1 == entryIndex) selEnd = i + n;
      open = false;
    } else {
      if (open && entries - 1 == entryIndex) selEnd = i;
      ++entries;
      if (entries - 1 == entryIndex) selStart = i, selEnd = i + n;
      open = true;
      openClass = cls;
    }
    i += n;
  }
  if (entries == 0) entries = 1;  // the empty string has one empty entry
  // Counting stops here, so unknown characters do not make it fail; they are reported only when
  // their entry is applied.
  if (entryIndex < 0) {
    if (entryCount) *entryCount = entries;
    return 0;
  }
  if (selStart < 0 || !style) return 0;  // the empty entry changes nothing
  for (int32_t k = selStart; k < selEnd;) {
    const int32_t n = styleCharLength(text, length, k);
    const int32_t st = applyStyleChar(text + k, n, style);
    // Characters applied before the unknown one stay in effect, so on failure the style may be
    // partly changed.
    if (st != 0) return st;
    k += n;
  }
  return 0;
}

int32_t countStyleEntries(const char* text, int32_t length, int32_t* count) {
  return setStyleFromString(text, length, -1, count, nullptr);
}

int32_t styleForCurve(const char* text, int32_t length, uint32_t curveIndex, int32_t defaultStyleWord,
                      const uint8_t* defaultRgb, DrawStyle* out) {
  out->styleWord = defaultStyleWord;
  if (defaultRgb) {
    out->red = defaultRgb[0];
    out->green = defaultRgb[1];
    out->blue = defaultRgb[2];
  } else {
    out->red = out->green = out->blue = 0;
  }
  // Without a string the default bytes are kept as given, even when the default word has a colour
  // index.
  if (length == 0 || !text) return 0;
  int32_t count = 0;
  int32_t st = countStyleEntries(text, length, &count);
  if (st != 0) return st;
  if (count <= 0) count = 1;
  // The index wraps around: with "r,g,b", curve 4 takes entry 4 % 3 = 1, which is 'g'.
  const uint32_t entry = curveIndex % uint32_t(count);
  st = setStyleFromString(text, length, int32_t(entry), nullptr, out);
  if (st != 0) return kUnknownOpt;
  const int32_t index = out->styleWord & kStyleColorMask;
  if (index != 0) {
    uint8_t rgb[3];
    colorIndexRgb(index, rgb);
    out->red = rgb[0];
    out->green = rgb[1];
    out->blue = rgb[2];
  }
  return 0;
}
