// Pagelens: the class "pagelens", a file mapped into memory and indexed from
// the language as a vector of one integer type, with 0-based indices.
//
//   m = pagelens(name, n [, type [, mode [, k]]])
//   m(i), m(i) = v, m(end), length(m), disp(m), munmap(m)
//
// The object is a value of the library's own extension kind, so the engine
// sends subsref, subsasgn, beginning, end, length, disp and munmap to the rows
// of class word 1 when their first argument is one.
//
// Values are copied with every assignment, so the object cannot hold the
// mapping itself: a copy that outlived munmap would still point at the
// released view and close the descriptor a second time. The mappings live in
// a table of the library's own instead; the object holds only the slot and
// the generation it was opened in. munmap closes the slot and bumps its
// generation, so every copy made before sees the mapping gone and is refused
// with ioErr, and a slot opened again later is never mistaken for the old one.
//
// Every element the methods touch is checked against the mapped length: the
// element count is at most the mapped bytes over the element size, and every
// index is checked below the count before the first byte is read or written.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/common/orv_extension.h"

namespace {

constexpr int32_t kClass = 1;
// Statuses of the index rules, by the engine's numbering.
constexpr int32_t kNonIntegerIndex = 28;
constexpr int32_t kWrongNumInd = 32;
constexpr int32_t kWrongVarType = 35;
constexpr double kMaxIndex = 2147483647.0;

// One open mapping.
struct MappingSlot {
  bool open = false;
  int32_t generation = 0;
  int fd = -1;
  uint8_t* view = nullptr;
  size_t viewBytes = 0;
};

std::vector<MappingSlot> gSlots;

// The object's data, copied with the value.
struct MappedFile {
  int32_t slot;
  int32_t generation;
  int32_t elementSize;  // 1, 2 or 4
  int32_t isUnsigned;   // uint8, uint16, uint32 and char
  int32_t isChar;
  int32_t bigEndian;  // the ";b" types
  int32_t count;      // elements
  int32_t readOnly;   // mode "r"
};

struct TypeRow {
  const char* name;
  int32_t elementSize, isUnsigned, isChar, bigEndian;
};

// Compared exactly, letter case included. An empty text is uint8, as an
// absent type is.
constexpr TypeRow kTypes[] = {
    {"", 1, 1, 0, 0},          {"uint8", 1, 1, 0, 0},    {"char", 1, 1, 1, 0},
    {"int8", 1, 0, 0, 0},      {"uint16", 2, 1, 0, 0},   {"uint16;l", 2, 1, 0, 0},
    {"uint16;b", 2, 1, 0, 1},  {"int16", 2, 0, 0, 0},    {"int16;l", 2, 0, 0, 0},
    {"int16;b", 2, 0, 0, 1},   {"uint32", 4, 1, 0, 0},   {"uint32;l", 4, 1, 0, 0},
    {"uint32;b", 4, 1, 0, 1},  {"int32", 4, 0, 0, 0},    {"int32;l", 4, 0, 0, 0},
    {"int32;b", 4, 0, 0, 1},
};

// An accessor's "not of this class" becomes the built-in's own refusal of
// the argument.
int32_t argumentStatus(int32_t st) { return st == ORV_ST_WRONG_TYPE ? ORV_ST_WRONG_TYPE_ARG : st; }

// The text at depth as a string; the value is left in place.
int32_t textAt(EngineContext* ctx, int32_t depth, std::string* out) {
  char* text = nullptr;
  int32_t length = 0;
  const int32_t st = orv_toCString(ctx, depth, &text, &length);
  if (st != 0) return argumentStatus(st);
  out->assign(text, size_t(length));
  return 0;
}

bool isPositiveInteger(double x) { return x >= 1 && x <= kMaxIndex && x == std::floor(x); }

void closeSlot(MappingSlot* s) {
  if (s->view) munmap(s->view, s->viewBytes);
  if (s->fd >= 0) close(s->fd);
  s->view = nullptr;
  s->viewBytes = 0;
  s->fd = -1;
  s->open = false;
  ++s->generation;
}

// Opens the file and maps up to `bytes` of it into a free slot. In write mode
// the file is created when missing and grown to `bytes`; in read mode a
// shorter file maps what it has. fileNotFound when the file cannot be opened,
// OS when it cannot be grown or mapped (an empty file among them).
int32_t openMapping(const std::string& name, bool readOnly, size_t bytes, int32_t* slotOut) {
  const int fd = readOnly ? open(name.c_str(), O_RDONLY | O_CLOEXEC)
                          : open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return ORV_ST_FILE_NOT_FOUND;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return ORV_ST_OS;
  }
  size_t fileBytes = size_t(info.st_size);
  if (!readOnly && bytes > fileBytes) {
    if (ftruncate(fd, off_t(bytes)) != 0) {
      close(fd);
      return ORV_ST_OS;
    }
    fileBytes = bytes;
  }
  const size_t mapBytes = fileBytes < bytes ? fileBytes : bytes;
  void* view = mapBytes == 0 ? MAP_FAILED
                             : mmap(nullptr, mapBytes, readOnly ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED,
                                    fd, 0);
  if (view == MAP_FAILED) {
    close(fd);
    return ORV_ST_OS;
  }
  size_t slot = 0;
  while (slot < gSlots.size() && gSlots[slot].open) ++slot;
  if (slot == gSlots.size()) gSlots.emplace_back();
  MappingSlot& s = gSlots[slot];
  s.open = true;
  s.fd = fd;
  s.view = static_cast<uint8_t*>(view);
  s.viewBytes = mapBytes;
  *slotOut = int32_t(slot);
  return 0;
}

// The object at depth and its open mapping; ioErr once the mapping has been
// released through this value or any copy of it.
int32_t objectAt(EngineContext* ctx, int32_t depth, MappedFile* m, MappingSlot** slot) {
  int32_t nbytes = 0;
  void* data = nullptr;
  const int32_t st = orv_getExtensionBlock(ctx, depth, &nbytes, &data);
  if (st != 0) return argumentStatus(st);
  if (nbytes < int32_t(sizeof *m)) return ORV_ST_WRONG_TYPE_ARG;
  std::memcpy(m, data, sizeof *m);
  if (m->slot < 0 || size_t(m->slot) >= gSlots.size()) return ORV_ST_IO_ERR;
  MappingSlot* s = &gSlots[size_t(m->slot)];
  if (!s->open || s->generation != m->generation) return ORV_ST_IO_ERR;
  if (size_t(m->count) * size_t(m->elementSize) > s->viewBytes) return ORV_ST_IO_ERR;
  *slot = s;
  return 0;
}

// Whether the file still holds every mapped byte. A file cut short by
// another program leaves pages of the view without data, and touching one
// stops the process with SIGBUS; the methods that touch elements refuse with
// ioErr instead.
bool fileStillCovers(const MappingSlot* s) {
  struct stat info;
  return fstat(s->fd, &info) == 0 && info.st_size >= 0 && size_t(info.st_size) >= s->viewBytes;
}

// m = pagelens(name, n [, type [, mode [, k]]])
int32_t pagelensNew(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  int32_t st = 0;
  if (nargin >= 5) {
    double k = 0;
    if ((st = orv_popRealScalar(ctx, &k)) != 0) return argumentStatus(st);
    if (!isPositiveInteger(k)) return ORV_ST_BAD_ARG;
  }
  bool readOnly = true;
  if (nargin >= 4) {
    std::string mode;
    if ((st = textAt(ctx, 0, &mode)) != 0) return st;
    if (!mode.empty() && mode[0] == 'w') readOnly = false;
    else if (!mode.empty() && mode[0] != 'r') return ORV_ST_UNKNOWN_OPT;
    orv_dropValues(ctx, 0, 1);
  }
  const TypeRow* type = &kTypes[1];
  if (nargin >= 3) {
    std::string name;
    if ((st = textAt(ctx, 0, &name)) != 0) return st;
    type = nullptr;
    for (const TypeRow& row : kTypes)
      if (name == row.name) type = &row;
    if (!type) return ORV_ST_UNKNOWN_OPT;
    orv_dropValues(ctx, 0, 1);
  }
  double n = 0;
  if ((st = orv_popRealScalar(ctx, &n)) != 0) return argumentStatus(st);
  if (!isPositiveInteger(n)) return ORV_ST_BAD_ARG;
  std::string file;
  if ((st = textAt(ctx, 0, &file)) != 0) return st;
  if (file.empty() || file.find('\0') != std::string::npos) return ORV_ST_BAD_ARG;
  orv_dropValues(ctx, 0, 1);

  // n is a whole number of at most 2^31 - 1 here, so the conversion is exact.
  const int32_t count = int32_t(n);
  const size_t bytes = size_t(count) * size_t(type->elementSize);
  int32_t slot = 0;
  if ((st = openMapping(file, readOnly, bytes, &slot)) != 0) return st;
  const size_t mapped = gSlots[size_t(slot)].viewBytes;
  MappedFile m{slot,
               gSlots[size_t(slot)].generation,
               type->elementSize,
               type->isUnsigned,
               type->isChar,
               type->bigEndian,
               mapped < bytes ? int32_t(mapped / size_t(type->elementSize)) : count,
               readOnly ? 1 : 0};
  void* data = nullptr;
  if ((st = orv_pushExtensionBlock(ctx, int32_t(sizeof m), &data)) != 0) {
    closeSlot(&gSlots[size_t(slot)]);
    return st;
  }
  std::memcpy(data, &m, sizeof m);
  return 0;
}

// s.type must be "()": checks the index structure at depth.
int32_t checkParenType(EngineContext* ctx, int32_t depth) {
  int32_t st = orv_pushStructField(ctx, depth, "type", 4);
  if (st != 0) return argumentStatus(st);
  char text[4];
  int32_t length = 0;
  st = orv_getText(ctx, 0, text, int32_t(sizeof text), &length);
  const bool paren = st == 0 && length == 2 && text[0] == '(' && text[1] == ')';
  orv_dropValues(ctx, 0, 1);
  return paren ? 0 : kWrongVarType;
}

// Pushes the single subscript of s.subs (s at depth); wrongNumInd for any
// other number of subscripts.
int32_t pushSubscript(EngineContext* ctx, int32_t depth) {
  int32_t st = orv_pushStructField(ctx, depth, "subs", 4);
  if (st != 0) return argumentStatus(st);
  int32_t count = 0;
  if ((st = orv_spreadList(ctx, &count)) != 0) return argumentStatus(st);
  return count == 1 ? 0 : kWrongNumInd;
}

// The indices on top, all checked against the count before any element is
// touched: whole numbers (nonIntegerIndex), from 0 below the count
// (indexOutOfRange).
int32_t checkIndices(EngineContext* ctx, const MappedFile& m, int32_t* n) {
  int32_t ndims = 0;
  const int32_t* dims = nullptr;
  double* re = nullptr;
  double* im = nullptr;
  const int32_t st = orv_getDoubleArray(ctx, 0, &ndims, &dims, n, &re, &im);
  if (st != 0) return argumentStatus(st);
  for (int32_t i = 0; i < *n; ++i) {
    const double x = re[i];
    if (x != std::floor(x) || (im && im[i] != 0)) return kNonIntegerIndex;
    if (x < 0 || x > kMaxIndex || x >= double(m.count)) return ORV_ST_INDEX_OUT_OF_RANGE;
  }
  return 0;
}

// Element i of the view as the bits of its type, in the file's byte order.
uint32_t readElement(const MappedFile& m, const uint8_t* view, size_t i) {
  const uint8_t* p = view + i * size_t(m.elementSize);
  uint32_t v = 0;
  for (int32_t j = 0; j < m.elementSize; ++j) {
    const int32_t shift = 8 * (m.bigEndian ? m.elementSize - 1 - j : j);
    v |= uint32_t(p[j]) << shift;
  }
  return v;
}

void writeElement(const MappedFile& m, uint8_t* view, size_t i, uint32_t v) {
  uint8_t* p = view + i * size_t(m.elementSize);
  for (int32_t j = 0; j < m.elementSize; ++j) {
    const int32_t shift = 8 * (m.bigEndian ? m.elementSize - 1 - j : j);
    p[j] = uint8_t(v >> shift);
  }
}

// r = subsref(m, s)
int32_t pagelensSubsref(EngineContext* ctx, int32_t, int32_t, EntryData) {
  MappedFile m;
  MappingSlot* slot = nullptr;
  int32_t st = checkParenType(ctx, 0);
  if (st == 0) st = objectAt(ctx, 1, &m, &slot);
  if (st == 0) st = pushSubscript(ctx, 0);
  int32_t n = 0;
  if (st == 0) st = checkIndices(ctx, m, &n);
  if (st != 0) return st;
  int32_t ndims = 0;
  const int32_t* dimsAt = nullptr;
  double* idx = nullptr;
  double* im = nullptr;
  if ((st = orv_getDoubleArray(ctx, 0, &ndims, &dimsAt, &n, &idx, &im)) != 0) return st;
  const std::vector<int32_t> dims(dimsAt, dimsAt + ndims);
  void* out = nullptr;
  if (m.isChar) {
    uint16_t* chars = nullptr;
    st = orv_pushNewCharArray(ctx, ndims, dims.data(), &chars);
    out = chars;
  } else {
    st = orv_pushNewTypedArray(ctx, ndims, dims.data(), m.elementSize, m.isUnsigned, &out);
  }
  if (st != 0) return st;
  // The push may move what the accessor handed out: the subscript is read again.
  if ((st = orv_getDoubleArray(ctx, 1, &ndims, &dimsAt, &n, &idx, &im)) != 0) return st;
  if (n > 0 && !fileStillCovers(slot)) return ORV_ST_IO_ERR;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t v = readElement(m, slot->view, size_t(idx[i]));
    if (m.isChar) {
      static_cast<uint16_t*>(out)[i] = uint16_t(v);
    } else if (m.elementSize == 1) {
      static_cast<uint8_t*>(out)[i] = uint8_t(v);
    } else if (m.elementSize == 2) {
      const uint16_t w = uint16_t(v);
      std::memcpy(static_cast<uint8_t*>(out) + 2 * size_t(i), &w, 2);
    } else {
      std::memcpy(static_cast<uint8_t*>(out) + 4 * size_t(i), &v, 4);
    }
  }
  orv_dropValues(ctx, 1, 3);
  return 0;
}

// m = subsasgn(m, s, v): v holds one value for every index or one for all;
// each is truncated toward zero and its low bytes stored, by the engine's
// conversion to the integer class of the element.
int32_t pagelensSubsasgn(EngineContext* ctx, int32_t, int32_t, EntryData) {
  int32_t st = orv_convertToFloat(ctx, 0, 0, nullptr);
  if (st != 0) return argumentStatus(st);
  if ((st = checkParenType(ctx, 1)) != 0) return st;
  MappedFile m;
  MappingSlot* slot = nullptr;
  if ((st = objectAt(ctx, 2, &m, &slot)) != 0) return st;
  if (m.readOnly) return ORV_ST_IO_ERR;
  if ((st = pushSubscript(ctx, 1)) != 0) return st;
  int32_t n = 0;
  if ((st = checkIndices(ctx, m, &n)) != 0) return st;
  if ((st = orv_convertToInteger(ctx, 1, m.elementSize, m.isUnsigned)) != 0) return argumentStatus(st);
  int32_t ndims = 0, values = 0, valueSize = 0, indexCount = 0;
  const int32_t* dims = nullptr;
  uint8_t valueUnsigned = 0;
  void* v = nullptr;
  if ((st = orv_getIntegerArray(ctx, 1, &ndims, &dims, &values, &valueSize, &valueUnsigned, &v)) != 0)
    return argumentStatus(st);
  if ((values != 1 && values != n) || valueSize != m.elementSize) return ORV_ST_INCOMP_SIZE;
  double* idx = nullptr;
  double* im = nullptr;
  if ((st = orv_getDoubleArray(ctx, 0, &ndims, &dims, &indexCount, &idx, &im)) != 0) return st;
  if (indexCount > 0 && !fileStillCovers(slot)) return ORV_ST_IO_ERR;
  for (int32_t i = 0; i < indexCount; ++i) {
    const uint8_t* p = static_cast<const uint8_t*>(v) + size_t(values == 1 ? 0 : i) * size_t(valueSize);
    uint32_t bits = 0;
    if (valueSize == 1) bits = p[0];
    else if (valueSize == 2) {
      uint16_t w = 0;
      std::memcpy(&w, p, 2);
      bits = w;
    } else {
      std::memcpy(&bits, p, 4);
    }
    writeElement(m, slot->view, size_t(idx[i]), bits);
  }
  orv_dropValues(ctx, 0, 3);
  return 0;
}

// beginning(m, k, n) and end(m, k, n), told apart by the data word.
int32_t pagelensBounds(EngineContext* ctx, int32_t, int32_t, EntryData data) {
  double n = 0, k = 0;
  int32_t st = orv_popRealScalar(ctx, &n);
  if (st != 0) return argumentStatus(st);
  if ((st = orv_popRealScalar(ctx, &k)) != 0) return argumentStatus(st);
  if (n != 1 || k != 1) return kWrongNumInd;
  MappedFile m;
  MappingSlot* slot = nullptr;
  if ((st = objectAt(ctx, 0, &m, &slot)) != 0) return st;
  orv_dropValues(ctx, 0, 1);
  return orv_pushRealScalar(ctx, data == 'b' ? 0.0 : double(m.count) - 1);
}

// length(m)
int32_t pagelensLength(EngineContext* ctx, int32_t, int32_t, EntryData) {
  MappedFile m;
  MappingSlot* slot = nullptr;
  const int32_t st = objectAt(ctx, 0, &m, &slot);
  if (st != 0) return st;
  orv_dropValues(ctx, 0, 1);
  return orv_pushRealScalar(ctx, double(m.count));
}

// disp(m): "memory-mapped file read-only  type=uint16;l length=100"
int32_t pagelensDisp(EngineContext* ctx, int32_t, int32_t, EntryData) {
  MappedFile m;
  MappingSlot* slot = nullptr;
  int32_t st = objectAt(ctx, 0, &m, &slot);
  if (st != 0) return st;
  orv_dropValues(ctx, 0, 1);
  std::string line = "memory-mapped file ";
  line += m.readOnly ? "read-only " : "read-write";
  line += " type=";
  if (m.isChar) {
    line += "char";
  } else {
    if (m.isUnsigned) line += "u";
    line += m.elementSize == 1 ? "int8" : m.elementSize == 2 ? "int16" : "int32";
    if (m.elementSize > 1) line += m.bigEndian ? ";b" : ";l";
  }
  line += " length=";
  if ((st = orv_streamWrite(ctx, 1, line.data(), int32_t(line.size()))) != 0) return st;
  if ((st = orv_streamWriteNumber(ctx, 1, double(m.count))) != 0) return st;
  return orv_streamNewline(ctx, 1);
}

// munmap(m): releases the mapping for this value and every copy of it.
int32_t pagelensUnmap(EngineContext* ctx, int32_t, int32_t, EntryData) {
  MappedFile m;
  MappingSlot* slot = nullptr;
  const int32_t st = objectAt(ctx, 0, &m, &slot);
  if (st != 0) return st;
  orv_dropValues(ctx, 0, 1);
  closeSlot(slot);
  return 0;
}

const BuiltinEntry kTable[] = {
    ORV_GROUP_ROW("@pagelens"),
    ORV_BUILTIN_ROW("pagelens", &pagelensNew, 0, -kClass, 2, 5, 1, 1),
    ORV_BUILTIN_ROW("munmap", &pagelensUnmap, 0, kClass, 1, 1, 0, 0),
    ORV_BUILTIN_ROW("subsref", &pagelensSubsref, 0, kClass, 2, 2, 1, 1),
    ORV_BUILTIN_ROW("subsasgn", &pagelensSubsasgn, 0, kClass, 3, 3, 1, 1),
    ORV_BUILTIN_ROW("beginning", &pagelensBounds, 'b', kClass, 3, 3, 1, 1),
    ORV_BUILTIN_ROW("end", &pagelensBounds, 'e', kClass, 3, 3, 1, 1),
    ORV_BUILTIN_ROW("length", &pagelensLength, 0, kClass, 1, 1, 1, 1),
    ORV_BUILTIN_ROW("disp", &pagelensDisp, 0, kClass, 1, 1, 0, 0),
    ORV_END_ROW,
};

const char kBanner[] = "Pagelens extension: pagelens, munmap, subsref, subsasgn, beginning, end, length, disp";

}  // namespace

int32_t GetORVExtensionsVersion() { return ORV_EXTENSION_INTERFACE_VERSION; }

int32_t InstallORVExtensions(EngineContext* ctx, int32_t, const BuiltinEntry** table) {
  *table = kTable;
  return orvPrintBannerLine(ctx, kBanner);
}
