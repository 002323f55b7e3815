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

// Null and empty XDG_DATA_HOME both fall back to the home directory. With no home either, the
// result is the empty path, while an absolute XDG_DATA_HOME needs no home at all.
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
    // A null pointer must not reach the std::string constructor, so an unset variable is traced by
    // a word of its own.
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
  fs::create_directory(top / "home");
  std::string error, notice;
  ASSERT_TRUE(EnterDataDirectory(directory, top / "home", top / "default.kot", error, notice))
      << error;
  EXPECT_EQ(notice, "");
  EXPECT_EQ(fs::current_path(), directory);
  struct stat st {};
  for (const fs::path& made : {directory, directory.parent_path(), top / "home/.local"}) {
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  EXPECT_EQ(test::ReadFile(directory / "icons.kot"), "default icons");

  // The next run keeps the user's own library, and a directory the user made keeps its mode.
  test::WriteFile(directory / "icons.kot", "my icons");
  chmod(directory.c_str(), 0750);
  ASSERT_TRUE(EnterDataDirectory(directory, top / "home", top / "default.kot", error, notice))
      << error;
  EXPECT_EQ(test::ReadFile(directory / "icons.kot"), "my icons");
  ASSERT_EQ(stat(directory.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST(DataDirectory, NoDefaultLibraryStillRuns) {
  test::ScratchDirectory scratch;
  std::string error, notice;
  ASSERT_TRUE(EnterDataDirectory(scratch.path() / "d", scratch.path(), "", error, notice)) << error;
  ASSERT_TRUE(EnterDataDirectory(scratch.path() / "e", scratch.path(),
                                 scratch.path() / "missing.kot", error, notice))
      << error;
  EXPECT_FALSE(fs::exists(scratch.path() / "e/icons.kot"));
}

TEST(DataDirectory, AnIconLinkIsNotWrittenThrough) {
  test::ScratchDirectory scratch;
  const fs::path top = scratch.path();
  test::WriteFile(top / "default.kot", "default icons");
  fs::create_directories(top / "d");
  fs::create_symlink(top / "elsewhere", top / "d/icons.kot");
  std::string error, notice;
  ASSERT_TRUE(EnterDataDirectory(top / "d", top, top / "default.kot", error, notice)) << error;
  EXPECT_FALSE(fs::exists(top / "elsewhere"));
}

TEST(DataDirectory, WhatIsNotADirectoryIsRefused) {
  test::ScratchDirectory scratch;
  const fs::path top = scratch.path();
  test::WriteFile(top / "file", "x");
  std::string error, notice;
  EXPECT_FALSE(EnterDataDirectory(top / "file", top, "", error, notice));
  EXPECT_EQ(error, "cannot use " + (top / "file").string() + ": Not a directory");
  EXPECT_FALSE(EnterDataDirectory(top / "file/below", top, "", error, notice));
  EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
  EXPECT_EQ(fs::current_path(), top);
}

// HOME=/nonexistent/x must not make the whole path: nothing above the data directory's base is
// made, and the error says which folder is missing.
TEST(DataDirectory, NothingAboveTheBaseIsMade) {
  test::ScratchDirectory scratch;
  const fs::path home = scratch.path() / "nonexistent/x";
  const fs::path directory = XdgDataDirectory(nullptr, home.string());
  std::string error, notice;
  EXPECT_FALSE(EnterDataDirectory(directory, DataDirectoryBase("", nullptr, home.string()), "",
                                  error, notice));
  EXPECT_EQ(error, "cannot make " + directory.string() + ": " + home.string() + " does not exist");
  EXPECT_FALSE(fs::exists(scratch.path() / "nonexistent"));
}

TEST(DataDirectory, TheBaseIsTheFolderThatMustBeThere) {
  EXPECT_EQ(DataDirectoryBase("/srv/me/kota", "/data/me", "/home/me"), fs::path("/srv/me"));
  EXPECT_EQ(DataDirectoryBase("", "/data/me", "/home/me"), fs::path("/data"));
  EXPECT_EQ(DataDirectoryBase("", nullptr, "/home/me"), fs::path("/home/me"));
  EXPECT_EQ(DataDirectoryBase("", "relative", "/home/me"), fs::path("/home/me"));
  EXPECT_EQ(DataDirectoryBase("mine", nullptr, "/home/me"), fs::current_path());
}

// The dialing directory's passwords live here: a directory others may write is made the
// owner's alone, and said; one of another user is refused.
TEST(DataDirectory, ADirectoryOthersMayWriteIsMadeTheOwnersAlone) {
  test::ScratchDirectory scratch;
  const fs::path top = scratch.path();
  fs::create_directory(top / "open");
  chmod((top / "open").c_str(), 0777);
  std::string error, notice;
  ASSERT_TRUE(EnterDataDirectory(top / "open", top, "", error, notice)) << error;
  struct stat st {};
  ASSERT_EQ(stat((top / "open").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(notice.find("could be written by others"), std::string::npos) << notice;

  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  fs::create_directory(top / "theirs");
  ASSERT_EQ(chown((top / "theirs").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(EnterDataDirectory(top / "theirs", top, "", error, notice));
  EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
}

}  // namespace
}  // namespace kota::app
