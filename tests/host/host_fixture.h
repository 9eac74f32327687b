// A host over the fake window layer, for the host-core tests.
//
//   HostFixture f;                 // a temporary folder beside the "program"
//   f.writeFile("orvstartup.txt", "a = 1;");
//   f.start();                     // the start-up sequence with the real engine
//   f.type("x = 1");               // typed into the command line, then Execute
//   EXPECT_EQ(f.window.output, ...);
//
// The settings go to a file in the temporary folder; the fixture shuts the
// host down and frees the engine when it ends (unless the test did).
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include "compiler/maintable.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/profile.h"
#include "platform/fake_window.h"

// A temporary folder, removed with its files at the end.
struct TempFolder {
  std::string path;
  TempFolder() {
    char name[] = "/tmp/orvhost_XXXXXX";
    const char* made = ::mkdtemp(name);
    path = made ? made : "/tmp";
  }
  ~TempFolder() { removeAll(path); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  static void removeAll(const std::string& p) {
    if (DIR* d = ::opendir(p.c_str())) {
      while (struct dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        const std::string full = p + "/" + n;
        struct stat st;
        if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) removeAll(full);
        else ::unlink(full.c_str());
      }
      ::closedir(d);
    }
    ::rmdir(p.c_str());
  }
};

inline std::string readWholeFile(const std::string& path) {
  std::string s;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    std::fclose(f);
  }
  return s;
}

inline void writeWholeFile(const std::string& path, const std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

inline bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

struct HostFixture {
  TempFolder folder;
  FakeWindow window;
  FakeKeys keys;
  FileProfile profile;
  HostState* host = new HostState;
  HostEngineOps ops = realEngineOps();

  HostFixture() { openFileProfile(&profile, settingsPath()); }
  ~HostFixture() {
    shutdownHost(host);
    releaseHost(host);
    delete host;
    gEngineMainTable = engineMainRows();
  }
  HostFixture(const HostFixture&) = delete;
  HostFixture& operator=(const HostFixture&) = delete;

  std::string settingsPath() const { return folder.path + "/OrvPad.conf"; }
  std::string path(const std::string& name) const { return folder.path + "/" + name; }
  void writeFile(const std::string& name, const std::string& content) { writeWholeFile(path(name), content); }
  // Settings for the next start, as the settings file holds them.
  void setting(const char* name, const std::string& value) {
    kFileProfileOps.writeString(&profile, name, value.c_str());
  }

  void start() {
    initHost(host, fakeWindow(&window), fileProfileStore(&profile), fakeKeys(&keys), &ops, folder.path);
    startHost(host);
  }
  void stop() { shutdownHost(host); }

  // Types the line into the command line and presses Execute.
  void type(const std::string& line) {
    window.commandText = line;
    onExecute(host);
  }
  // Output written since the last call.
  std::string takeOutput() {
    std::string s = window.appended.substr(taken);
    taken = window.appended.size();
    return s;
  }
  size_t taken = 0;
};
