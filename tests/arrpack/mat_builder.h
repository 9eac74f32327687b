// MAT-file bytes written by hand for the tests, in either byte order: words,
// numbers and texts appended one by one, level-4 variables and small level-5
// double variables.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

inline std::string readFile(const std::string& path) {
  std::string s;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char b[4096];
    for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
    std::fclose(f);
  }
  return s;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

struct MatBuilder {
  bool big = false;
  std::string bytes;

  explicit MatBuilder(bool bigEndian = false) : big(bigEndian) {}

  // n bytes of v in the file's byte order.
  MatBuilder& raw(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes += char(uint8_t(v >> (8 * (big ? n - 1 - i : i))));
    return *this;
  }
  MatBuilder& word(int64_t v) { return raw(uint64_t(v), 4); }
  MatBuilder& number(double x) {
    uint64_t b;
    std::memcpy(&b, &x, 8);
    return raw(b, 8);
  }
  MatBuilder& text(const std::string& s) {
    bytes += s;
    return *this;
  }
  void patchWord(size_t at, int32_t v) {
    MatBuilder w(big);
    w.word(v);
    bytes.replace(at, 4, w.bytes);
  }

  // The level-5 header with the mark of the byte order.
  MatBuilder& header(const std::string& text = "test file") {
    bytes += text;
    bytes.resize(124, ' ');
    raw(0x0100, 2);
    bytes += big ? "MI" : "IM";
    return *this;
  }
  // A 1 x 1 double variable with a name of at most 4 characters.
  MatBuilder& level5Double(const std::string& name, double v) {
    word(14).word(56);
    word(6).word(8).word(6).word(0).word(5).word(8).word(1).word(1);
    word(int64_t(name.size()) * 65536 + 1).text(name + std::string(4 - name.size(), ' '));
    return word(9).word(8).number(v);
  }
  // A level-4 variable; values in column order, the imaginary parts after
  // the real ones; the type word's digit P gives their storage.
  MatBuilder& level4(int32_t typeWord, int32_t rows, int32_t cols, bool complex, const std::string& name,
                     const std::vector<double>& values) {
    word(typeWord + (big ? 1000 : 0)).word(rows).word(cols).word(complex ? 1 : 0).word(int64_t(name.size()) + 1);
    bytes += name;
    bytes += '\0';
    const int p = (typeWord / 10) % 10;
    for (double v : values) {
      switch (p) {
        case 0: number(v); break;
        case 1: {
          float f = float(v);
          uint32_t b;
          std::memcpy(&b, &f, 4);
          raw(b, 4);
          break;
        }
        case 2: raw(uint64_t(int64_t(v)), 4); break;
        case 3:
        case 4: raw(uint64_t(int64_t(v)), 2); break;
        default: raw(uint64_t(int64_t(v)), 1); break;
      }
    }
    return *this;
  }
};
