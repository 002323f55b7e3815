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
  // From the build tree the folders are where it is started: here there are none.
  EXPECT_EQ(Host("--compile p.page --data .").status, 1);
  fs::create_directories("host/files");
  WriteFile("host/files/F.TXT", "xyz");
  const CommandOutcome here = Host("--compile p.page --data .");
  EXPECT_EQ(here.status, 0) << here.err;
  EXPECT_EQ(here.out, host::Vhdr(3, 1024, "F.TXT") + host::Vdata("xyz", 1024));
}

}  // namespace
}  // namespace kota::test
