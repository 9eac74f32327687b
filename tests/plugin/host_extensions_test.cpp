// Extension libraries in the running host: the start-up scan of the "ORVExt"
// folder beside the program, and extload, which finds a bare name in that
// folder only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/host/host_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(HostExtensions, TheFolderBesideTheProgramServesTheScanAndExtload) {
  HostFixture f;
  fs::create_directory(f.path("ORVExt"));
  fs::copy_file(ORV_OLD_PLUGIN_PATH, f.path("ORVExt/oldplug.so"));
  f.setting("hideextmsg", "0");
  f.start();
  // The scan ran with the banners shown.
  EXPECT_NE(f.takeOutput().find("Oldplug extension\n"), std::string::npos);
  f.type("x = three()");
  EXPECT_EQ(f.takeOutput(), "x =\n     1\n");
  f.type("s = extload('oldplug.so')");
  EXPECT_EQ(f.takeOutput(), "Oldplug extension\ns =\n     0\n");
  // A library the dynamic linker would find is not looked for elsewhere.
  f.type("try, extload('libm.so.6'), catch, [m, id] = lasterr; disp(id), end");
  EXPECT_EQ(f.takeOutput(), "ORV:ioErr\n");
  f.type("extunload(s)");
  EXPECT_EQ(f.takeOutput(), "Oldplug shut down\n");
}

}  // namespace
