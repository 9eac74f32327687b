// The system's opener: started with the text as its one argument, never
// through a shell, found along PATH as "xdg-open" unless ORV_OPENER names
// another program; false with the reason when it cannot start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/services.h"
#include "tests/host/host_fixture.h"
#include "tests/host/process_runner.h"

namespace {

// Sets an environment variable for the test's length.
struct ScopedEnv {
  std::string name, old;
  bool had;
  ScopedEnv(const char* n, const std::string& value) : name(n) {
    const char* v = std::getenv(n);
    had = v != nullptr;
    if (had) old = v;
    ::setenv(n, value.c_str(), 1);
  }
  ~ScopedEnv() { had ? ::setenv(name.c_str(), old.c_str(), 1) : ::unsetenv(name.c_str()); }
};

// A recording opener: writes its argument count and arguments to the file
// the environment variable OPENER_RECORD names.
void writeRecorder(const std::string& path) {
  writeWholeFile(path, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$OPENER_RECORD.part\"\n"
                       "mv \"$OPENER_RECORD.part\" \"$OPENER_RECORD\"\n");
  ::chmod(path.c_str(), 0755);
}

std::string waitForRecord(const std::string& path) {
  for (int waited = 0; waited < 5000 && !fileExists(path); waited += 10) sleepMilliseconds(10);
  return readWholeFile(path);
}

TEST(Opener, GetsTheTextAsOneArgumentWithoutAShell) {
  TempFolder folder;
  writeRecorder(folder.path + "/xdg-open");
  const std::string record = folder.path + "/record.txt";
  ScopedEnv path("PATH", folder.path + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
  ScopedEnv unset("ORV_OPENER", "");
  ScopedEnv out("OPENER_RECORD", record);
  EXPECT_EQ(openerProgram(), "xdg-open");
  const std::string text = "/a folder/Doc/index.htm; echo $(touch injected) 'q' \"d\" *";
  std::string error;
  ASSERT_TRUE(startOpener(text, &error)) << error;
  EXPECT_EQ(waitForRecord(record), "1|" + text + "|");
  EXPECT_FALSE(fileExists("injected"));
}

TEST(Opener, TheEnvironmentNamesAnotherProgram) {
  TempFolder folder;
  const std::string recorder = folder.path + "/recorder";
  writeRecorder(recorder);
  const std::string record = folder.path + "/record.txt";
  ScopedEnv out("OPENER_RECORD", record);
  {
    ScopedEnv opener("ORV_OPENER", recorder);
    std::string error;
    ASSERT_TRUE(startOpener("https://example.org/?a=1&b=2", &error)) << error;
    EXPECT_EQ(waitForRecord(record), "1|https://example.org/?a=1&b=2|");
  }
  // A program that does not exist, or cannot run, is reported.
  for (const std::string& missing : {folder.path + "/none", std::string("orv-no-such-opener"), record}) {
    ScopedEnv opener("ORV_OPENER", missing);
    std::string error;
    EXPECT_FALSE(startOpener("x", &error)) << missing;
    EXPECT_NE(error.find("cannot start " + missing), std::string::npos) << error;
  }
}

}  // namespace
