// The Linkopen extension: linkopen(text) hands the text to the system's
// opener, the program that opens a web address in the browser or a file in
// the application registered for it.
//
// The opener is xdg-open, or the program that ORV_OPENER names (as the host's
// own opener does it). It gets the text, encoded as UTF-8, as its one
// argument through fork and exec: no shell sees the text, so quotes, blanks
// and metacharacters arrive as they were typed. A child forks the opener and
// ends at once, so that the opener is nobody's child to wait for (no zombie,
// and no wait for an opener that runs until the browser ends); a
// close-on-exec pipe tells whether the exec succeeded. The logical result is
// true when the opener was started: what it then does with the text is its
// own affair.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orv_extension.h"

namespace {

// UTF-8 of 16-bit characters: surrogate pairs join, a lone surrogate becomes
// U+FFFD. False for a NUL character, which no program argument can carry.
bool utf8Text(const uint16_t* chars, int32_t count, std::string* out) {
  for (int32_t i = 0; i < count; ++i) {
    uint32_t c = chars[i];
    if (c == 0) return false;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && chars[i + 1] >= 0xDC00 && chars[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out->push_back(char(c));
    } else if (c < 0x800) {
      out->push_back(char(0xC0 | (c >> 6)));
      out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(char(0xE0 | (c >> 12)));
      out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(char(0x80 | (c & 0x3F)));
    } else {
      out->push_back(char(0xF0 | (c >> 18)));
      out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

// Starts the opener with the text as its one argument; true when its exec
// succeeded.
bool startOpener(std::string text) {
  const char* named = std::getenv("ORV_OPENER");
  std::string program = named && *named ? named : "xdg-open";
  char* argv[] = {program.data(), text.data(), nullptr};
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    const pid_t opener = ::fork();
    if (opener == 0) {
      ::execvp(argv[0], argv);
      const int e = errno;
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    ::_exit(opener < 0 ? 1 : 0);
  }
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return false;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  int e = 0;
  ssize_t n = 0;
  do n = ::read(report[0], &e, sizeof e);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == ssize_t(sizeof e)) started = false;
  return started;
}

int32_t linkopenBuiltin(EngineContext* ctx, int32_t, int32_t nargout, EntryData) {
  if (!orv_isCharArray(ctx, 0)) return ORV_ST_WRONG_TYPE_ARG;
  int32_t count = 0, size = 0;
  void* data = nullptr;
  const int32_t st = orv_getIntegerArray(ctx, 0, nullptr, nullptr, &count, &size, nullptr, &data);
  if (st != ORV_ST_OK) return st;
  std::string text;
  const bool whole = size == 2 && utf8Text(static_cast<const uint16_t*>(data), count, &text);
  orv_dropValues(ctx, 0, 1);
  const bool ok = whole && startOpener(std::move(text));
  return nargout >= 1 ? orv_pushLogicalScalar(ctx, ok ? 1 : 0) : orv_pushVoid(ctx);
}

const BuiltinEntry kTable[] = {
    ORV_GROUP_ROW("@lnkopen"),
    ORV_BUILTIN_ROW("linkopen", &linkopenBuiltin, 0, 0, 1, 1, 0, 1),
    ORV_END_ROW,
};

}  // namespace

int32_t GetORVExtensionsVersion() { return ORV_EXTENSION_INTERFACE_VERSION; }

int32_t InstallORVExtensions(EngineContext* ctx, int32_t, const BuiltinEntry** table) {
  *table = kTable;
  return orvPrintBannerLine(ctx, "Linkopen extension: linkopen");
}
