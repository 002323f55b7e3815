// kota-host's commands as an operator uses them: adding a user, compiling a page, bad options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "protocol/HostEncoder.h"
#include "tests/host/HostProcess.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScratchDirectory.h"
#include "tools/kota-host/Users.h"

namespace kota::test {
namespace {

// Runs kota-host with arguments (quoted by the test) and input on its standard input.
CommandOutcome Host(const std::string& arguments, const std::string& input = {}) {
  return RunCommand("printf '" + input + "' | '" + BinaryPath("tools/kota-host") + "' " +
                    arguments);
}

TEST(HostCommandLine, AddsAUserFromStandardInputOwnerOnly) {
  ScratchDirectory dir;
  const CommandOutcome added = Host("--add-user ann --data .", "secret1\\n");
  EXPECT_EQ(added.status, 0) << added.err;
  struct stat st {};
  ASSERT_EQ(stat("users", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile("users").find("secret1"), std::string::npos);
  EXPECT_TRUE(host::CheckLogin("users", "ann", "secret1"));
  // Refused: a name the login reply cannot carry, no password at all.
  EXPECT_EQ(Host("--add-user toolong --data .", "pw\\n").status, 1);
  EXPECT_EQ(Host("--add-user bob --data .").status, 1);
  EXPECT_FALSE(host::CheckLogin("users", "bob", ""));
}

TEST(HostCommandLine, AddingAUserMakesTheDataFolderOwnerOnly) {
  ScratchDirectory dir;
  // The man page's example on a fresh account: the folder and a few parents are missing.
  const CommandOutcome added = Host("--add-user ann --data home/.local/share/host/", "pw\\n");
  EXPECT_EQ(added.status, 0) << added.err;
  struct stat st {};
  ASSERT_EQ(stat("home/.local/share/host", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(host::CheckLogin("home/.local/share/host/users", "ann", "pw"));
  // An existing folder is used as it is.
  std::filesystem::create_directory("open");
  chmod("open", 0755);
  EXPECT_EQ(Host("--add-user ann --data open", "pw\\n").status, 0);
  ASSERT_EQ(stat("open", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Refused, with nothing made: a path missing too many folders, a file in the way.
  const CommandOutcome deep = Host("--add-user ann --data a/b/c/d/e", "pw\\n");
  EXPECT_EQ(deep.status, 1);
  EXPECT_NE(deep.err.find("more than 4 of its folders are missing"), std::string::npos) << deep.err;
  EXPECT_FALSE(std::filesystem::exists("a"));
  WriteFile("file", "x");
  const CommandOutcome blocked = Host("--add-user ann --data file/host", "pw\\n");
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("file is not a folder"), std::string::npos) << blocked.err;
}

TEST(HostCommandLine, CompilesAPageToTheBytesTheHostSends) {
  ScratchDirectory dir;
  std::filesystem::create_directory("files");
  WriteFile("files/F.TXT", "abc");
  WriteFile("p.page", "cls\ntext \"{yellow}Hi\"\ndownload F.TXT\n");
  const CommandOutcome page = Host("--compile p.page --files files --data .");
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.out, host::Cls() + "\x03\x02Hi\r\n" + host::Vhdr(3, 1024, "F.TXT") +
                          host::Vdata("abc", 1024));
  // A bad page says where; a missing file is an error, not an empty download.
  WriteFile("bad.page", "cls\ncircle 1 2\n");
  const CommandOutcome bad = Host("--compile bad.page");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("bad.page:2: circle takes 4 arguments"), std::string::npos) << bad.err;
  WriteFile("range.page", "cls\n\nat 81 5\n");
  const CommandOutcome range = Host("--compile range.page");
  EXPECT_EQ(range.status, 2);
  EXPECT_NE(
      range.err.find("range.page:3: argument 1 of at, a column, must be from 1 to 80, not 81"),
      std::string::npos)
      << range.err;
  EXPECT_TRUE(range.out.empty());
  WriteFile("gone.page", "download NOPE.TXT\n");
  EXPECT_EQ(Host("--compile gone.page --files files").status, 1);
  // Every demo page compiles.
  for (const auto& e : std::filesystem::directory_iterator(SourcePath("host/pages"))) {
    const CommandOutcome demo = Host("--compile '" + e.path().string() + "' --files '" +
                                     SourcePath("host/files") + "' --data .");
    EXPECT_EQ(demo.status, 0) << e.path() << demo.err;
    EXPECT_FALSE(demo.out.empty()) << e.path();
  }
}

TEST(HostCommandLine, BadOptionsAndPagesStopItBeforeItListens) {
  ScratchDirectory dir;
  EXPECT_EQ(Host("--frobnicate").status, 2);
  EXPECT_EQ(Host("--listen 127.0.0.1").status, 2);
  EXPECT_EQ(Host("--listen ::1:23").status, 2);  // IPv6 in brackets
  EXPECT_EQ(Host("--idle 0").status, 2);
  for (const char* bad :
       {"--login-time -1", "--login-time nan", "--lines-per-address 0", "--lines-per-address 10001",
        "--upload-quota 12Q", "--disk-floor -5", "--uploads-total"})
    EXPECT_EQ(Host(bad).status, 2) << bad;
  std::filesystem::create_directory("pages");
  WriteFile("pages/welcome.page", "goto nowhere\n");
  const CommandOutcome pages = Host("--pages pages --listen 127.0.0.1:0");
  EXPECT_EQ(pages.status, 1);
  EXPECT_NE(pages.err.find("there is no page nowhere"), std::string::npos) << pages.err;
}

TEST(HostCommandLine, AnInstalledHostFindsItsPagesAndFilesInItsSharedFiles) {
  ScratchDirectory dir;
  namespace fs = std::filesystem;
  // An installed copy: bin/kota-host beside share/kota/host/{pages,files}, started elsewhere.
  fs::create_directories("usr/bin");
  fs::create_directories("usr/share/kota/host/pages");
  fs::create_directories("usr/share/kota/host/files");
  fs::copy_file(BinaryPath("tools/kota-host"), "usr/bin/kota-host");
  WriteFile("usr/share/kota/host/files/F.TXT", "abc");
  WriteFile("usr/share/kota/host/pages/welcome.page", "goto installed\n");
  WriteFile("p.page", "download F.TXT\n");
  const std::string installed = (dir.path() / "usr/bin/kota-host").string();
  const CommandOutcome page = RunCommand("'" + installed + "' --compile p.page --data .");
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.out, host::Vhdr(3, 1024, "F.TXT") + host::Vdata("abc", 1024));
  const CommandOutcome pages = RunCommand("'" + installed + "' --listen 127.0.0.1:0 --data .");
  EXPECT_EQ(pages.status, 1);
  EXPECT_NE(pages.err.find("there is no page installed"), std::string::npos) << pages.err;
  // From the build tree the folders are the tree's, wherever it is started, not the ones there.
  fs::create_directories("host/files");
  WriteFile("host/files/F.TXT", "xyz");
  EXPECT_EQ(Host("--compile p.page --data .").status, 1);
  WriteFile("readme.page", "download README.TXT\n");
  const CommandOutcome tree = Host("--compile readme.page --data .");
  EXPECT_EQ(tree.status, 0) << tree.err;
  const auto size = static_cast<int32_t>(fs::file_size(SourcePath("host/files/README.TXT")));
  EXPECT_EQ(tree.out.find(host::Vhdr(size, 1024, "README.TXT")), 0u);
  // The server starts on the tree's pages from here too (ended by the signal a second later).
  const CommandOutcome serve =
      RunCommand("timeout 1 '" + BinaryPath("tools/kota-host") + "' --listen 127.0.0.1:0 --data .");
  EXPECT_NE(serve.err.find("listening on 127.0.0.1:"), std::string::npos) << serve.err;
}

}  // namespace
}  // namespace kota::test
