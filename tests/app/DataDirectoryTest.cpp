// Where kota keeps its files: the XDG directory for an installed kota, the current directory in
// the build tree, --dir over both; and a new directory made owner-only with the default icons.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/DataDirectory.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::app {
namespace {

namespace fs = std::filesystem;

TEST(DataDirectory, FollowsTheXdgBaseDirectories) {
  const struct {
    const char* xdgDataHome;
    std::string home;
    fs::path expected;
  } cases[] = {
      {"/data/me", "/home/me", "/data/me/kota"},
      {nullptr, "/home/me", "/home/me/.local/share/kota"},
      {"", "/home/me", "/home/me/.local/share/kota"},
      // A relative XDG_DATA_HOME is not to be used.
      {"data", "/home/me", "/home/me/.local/share/kota"},
      {nullptr, "", ""},
      {"/data/me", "", "/data/me/kota"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xdgDataHome ? c.xdgDataHome : "(unset)") + " " + c.home);
    EXPECT_EQ(XdgDataDirectory(c.xdgDataHome, c.home), c.expected);
  }
}

TEST(DataDirectory, InstalledOnlyWhereTheSharedFilesAre) {
  test::ScratchDirectory scratch;
  const fs::path root = scratch.path();
  fs::create_directories(root / "usr/bin");
  fs::create_directories(root / "build/app");
  // The build tree has no share folder beside its executables; a share folder that is a file
  // is none either.
  EXPECT_EQ(InstalledShareDirectory(root / "build/app/kota"), fs::path{});
  EXPECT_EQ(InstalledShareDirectory(root / "usr/bin/kota"), fs::path{});
  fs::create_directories(root / "usr/share");
  test::WriteFile(root / "usr/share/kota", "not a folder");
  EXPECT_EQ(InstalledShareDirectory(root / "usr/bin/kota"), fs::path{});
  fs::remove(root / "usr/share/kota");
  fs::create_directories(root / "usr/share/kota");
  EXPECT_EQ(InstalledShareDirectory(root / "usr/bin/kota"), root / "usr/share/kota");

  EXPECT_EQ(DefaultIconLibrary(root / "usr/bin/kota", root / "usr/share/kota"),
            root / "usr/share/kota/icons.kot");
  EXPECT_EQ(DefaultIconLibrary(root / "build/app/kota", {}), root / "build/icons.kot");
  // The demo host: beside an installed kota, in the tools' folder of the build tree.
  EXPECT_EQ(DemoHostProgram(root / "usr/bin/kota", root / "usr/share/kota"),
            root / "usr/bin/kota-host");
  EXPECT_EQ(DemoHostProgram(root / "build/app/kota", {}), root / "build/tools/kota-host");

  const fs::path xdg = "/home/me/.local/share/kota";
  EXPECT_EQ(ChooseDataDirectory("", root / "usr/share/kota", xdg), xdg);
  EXPECT_EQ(ChooseDataDirectory("", {}, xdg), fs::path{});
  EXPECT_EQ(ChooseDataDirectory("mine", root / "usr/share/kota", xdg), fs::path("mine"));
  EXPECT_EQ(ChooseDataDirectory("mine", {}, xdg), fs::path("mine"));
}

TEST(DataDirectory, FirstRunMakesTheDirectoryWithTheDefaultIcons) {
  test::ScratchDirectory scratch;
  const fs::path top = scratch.path();
  test::WriteFile(top / "default.kot", "default icons");
  const fs::path directory = top / "home/.local/share/kota";
  std::string error;
  ASSERT_TRUE(EnterDataDirectory(directory, top / "default.kot", error)) << error;
  EXPECT_EQ(fs::current_path(), directory);
  struct stat st {};
  ASSERT_EQ(stat(directory.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(test::ReadFile(directory / "icons.kot"), "default icons");

  // The next run keeps the user's own library, and a directory the user made keeps its mode.
  test::WriteFile(directory / "icons.kot", "my icons");
  chmod(directory.c_str(), 0750);
  ASSERT_TRUE(EnterDataDirectory(directory, top / "default.kot", error)) << error;
  EXPECT_EQ(test::ReadFile(directory / "icons.kot"), "my icons");
  ASSERT_EQ(stat(directory.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST(DataDirectory, NoDefaultLibraryStillRuns) {
  test::ScratchDirectory scratch;
  std::string error;
  ASSERT_TRUE(EnterDataDirectory(scratch.path() / "d", "", error)) << error;
  ASSERT_TRUE(EnterDataDirectory(scratch.path() / "e", scratch.path() / "missing.kot", error))
      << error;
  EXPECT_FALSE(fs::exists(scratch.path() / "e/icons.kot"));
}

TEST(DataDirectory, AnIconLinkIsNotWrittenThrough) {
  test::ScratchDirectory scratch;
  const fs::path top = scratch.path();
  test::WriteFile(top / "default.kot", "default icons");
  fs::create_directories(top / "d");
  fs::create_symlink(top / "elsewhere", top / "d/icons.kot");
  std::string error;
  ASSERT_TRUE(EnterDataDirectory(top / "d", top / "default.kot", error)) << error;
  EXPECT_FALSE(fs::exists(top / "elsewhere"));
}

TEST(DataDirectory, WhatIsNotADirectoryIsRefused) {
  test::ScratchDirectory scratch;
  const fs::path top = scratch.path();
  test::WriteFile(top / "file", "x");
  std::string error;
  EXPECT_FALSE(EnterDataDirectory(top / "file", "", error));
  EXPECT_EQ(error, "cannot use " + (top / "file").string() + ": Not a directory");
  EXPECT_FALSE(EnterDataDirectory(top / "file/below", "", error));
  EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
  EXPECT_EQ(fs::current_path(), top);
}

}  // namespace
}  // namespace kota::app
