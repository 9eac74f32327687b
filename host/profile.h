// The settings store: named integer and string values that survive between
// runs, read with a default when missing or unreadable.
//
// The host reads its settings through a ProfileOps table so that tests can
// give it a store of their own. The store of the program is a plain text file,
// one "name=value" per line (UTF-8), in the user's configuration folder:
//
//   $XDG_CONFIG_HOME/Quorvel/OrvPad.conf   ($XDG_CONFIG_HOME: ~/.config when unset or empty)
//
// In values a backslash, a line feed and a carriage return are written as
// "\\", "\n" and "\r". Lines without '=' and lines starting with '#' are
// ignored; names are compared exactly. An integer value is optional blanks,
// an optional sign and decimal digits, optional blanks: anything else reads as
// missing; values beyond the int32 range are clamped to it.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ProfileOps {
  int32_t (*getInt)(void* self, const char* name, int32_t fallback);
  void (*getString)(void* self, const char* name, const char* fallback, std::string* out);
  void (*writeInt)(void* self, const char* name, int32_t value);
  void (*writeString)(void* self, const char* name, const char* value);
  // Makes the written values last (the file store writes its file). 0 or -1.
  int32_t (*commit)(void* self);
};

struct HostProfile {
  const ProfileOps* ops = nullptr;
  void* self = nullptr;
};

// The file store.
struct FileProfile {
  std::string path;
  std::vector<std::pair<std::string, std::string>> values;  // in file order
};

// Reads the file (a missing or unreadable file gives no values).
void openFileProfile(FileProfile* profile, const std::string& path);
extern const ProfileOps kFileProfileOps;
inline HostProfile fileProfileStore(FileProfile* p) { return HostProfile{&kFileProfileOps, p}; }

// The settings file of the program: $XDG_CONFIG_HOME (else $HOME/.config)
// + "/Quorvel/OrvPad.conf".
std::string defaultSettingsPath();

// Integer text as the store reads it: true with the value (clamped to int32).
bool parseProfileInt(const std::string& text, int32_t* value);
