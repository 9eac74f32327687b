/*
 * Keeps named text values in memory and moves them to and from a name=value text file.
 * openFileProfile fills the vector; reads and writes made through kFileProfileOps then touch only
 * that vector, and the disk changes when fileCommit rewrites the whole file. Integers are held as
 * decimal text and parsed again at each read. Since a commit writes from the vector, '#' lines and
 * lines without '=' do not survive it.
 */
#include "host/profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string unescape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash before any other character, or at the very end, is kept as it stands: C:\temp
    // reads unchanged, but the \n in C:\new becomes a line feed.
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[i + 1];
      if (c == 'n') {
        out += '\n';
        ++i;
        continue;
      }
      if (c == 'r') {
        out += '\r';
        ++i;
        continue;
      }
      if (c == '\\') {
        out += '\\';
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

FileProfile* self(void* p) { return static_cast<FileProfile*>(p); }

const std::string* findValue(const FileProfile* p, const char* name) {
  for (const auto& v : p->values)
    if (v.first == name) return &v.second;
  return nullptr;
}

void setValue(FileProfile* p, const char* name, const std::string& value) {
  // Replacing in place keeps names unique, so a name repeated in the file takes its last value at
  // its first position.
  for (auto& v : p->values)
    if (v.first == name) {
      v.second = value;
      return;
    }
  p->values.emplace_back(name, value);
}

int32_t fileGetInt(void* s, const char* name, int32_t fallback) {
  const std::string* v = findValue(self(s), name);
  int32_t value = 0;
  if (v && parseProfileInt(*v, &value)) return value;
  return fallback;
}

void fileGetString(void* s, const char* name, const char* fallback, std::string* out) {
  const std::string* v = findValue(self(s), name);
  *out = v ? *v : std::string(fallback ? fallback : "");
}

void fileWriteInt(void* s, const char* name, int32_t value) { setValue(self(s), name, std::to_string(value)); }

void fileWriteString(void* s, const char* name, const char* value) { setValue(self(s), name, value ? value : ""); }

// Creates every missing folder of the path's parent.
void makeParentFolders(const std::string& path) {
  // The search starts at 1 to skip a leading slash: /a/b/c.conf makes /a, then /a/b. Results are
  // ignored because existing folders also fail; a folder that is really missing makes the later
  // fopen fail.
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    ::mkdir(path.substr(0, at).c_str(), 0700);
}

int32_t fileCommit(void* s) {
  FileProfile* p = self(s);
  if (p->path.empty()) return -1;
  makeParentFolders(p->path);
  // Writing beside the target and renaming over it leaves the old settings in place if a write
  // fails.
  const std::string temporary = p->path + ".new";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return -1;
  bool ok = true;
  for (const auto& v : p->values) {
    const std::string line = v.first + "=" + escape(v.second) + "\n";
    ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size();
  }
  // fclose stands first so that it runs even after a failed write; it also flushes, so a late
  // write error shows up here.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(temporary.c_str(), p->path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

const ProfileOps kFileProfileOps = {&fileGetInt, &fileGetString, &fileWriteInt, &fileWriteString, &fileCommit};

bool parseProfileInt(const std::string& text, int32_t* value) {
  const std::string t = trimmed(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i >= t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    // Past 2^40 further digits are checked but no longer added, which keeps v from overflowing.
    // The result is still beyond int32, so the clamp below gives the right limit.
    if (v < (int64_t(1) << 40)) v = v * 10 + (t[i] - '0');
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *value = int32_t(v);
  return true;
}

void openFileProfile(FileProfile* p, const std::string& path) {
  p->path = path;
  p->values.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  std::string content;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
  std::fclose(f);
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = trimmed(line.substr(0, eq));
    if (name.empty()) continue;
    // Only the name is trimmed. The value keeps its blanks and any further '=', since the split is
    // at the first one.
    setValue(p, name.c_str(), unescape(line.substr(eq + 1)));
  }
}

std::string defaultSettingsPath() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/Quorvel/OrvPad.conf";
}
