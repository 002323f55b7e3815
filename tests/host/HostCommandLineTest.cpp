// kota-host's commands as an operator uses them: adding a user, compiling a page, bad options.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "protocol/HostEncoder.h"
#include "tests/host/HostProcess.h"
#include "tests/support/ScratchDirectory.h"
#include "tools/kota-host/Users.h"

namespace kota::test {
namespace {

// Runs kota-host with arguments (through the shell, quoted by the test) and input on its
// standard input; its exit status, with its standard output in out.
int Host(const std::string& arguments, const std::string& input = {}, std::string* out = nullptr) {
  const std::string command = "'" + BinaryPath("tools/kota-host") + "' " + arguments +
                              (out ? " > out.bin" : "") + " 2> err.txt";
  FILE* pipe = popen(command.c_str(), "w");
  if (pipe == nullptr) return -1;
  std::fwrite(input.data(), 1, input.size(), pipe);
  const int status = pclose(pipe);
  if (out) *out = ReadFile("out.bin");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostCommandLine, AddsAUserFromStandardInputOwnerOnly) {
  ScratchDirectory dir;
  EXPECT_EQ(Host("--add-user ann --data .", "secret1\n"), 0) << ReadFile("err.txt");
  struct stat st {};
  ASSERT_EQ(stat("users", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile("users").find("secret1"), std::string::npos);
  EXPECT_TRUE(host::CheckLogin("users", "ann", "secret1"));
  // Refused: a name the login reply cannot carry, no password at all.
  EXPECT_EQ(Host("--add-user toolong --data .", "pw\n"), 1);
  EXPECT_EQ(Host("--add-user bob --data .", ""), 1);
  EXPECT_FALSE(host::CheckLogin("users", "bob", ""));
}

TEST(HostCommandLine, CompilesAPageToTheBytesTheHostSends) {
  ScratchDirectory dir;
  std::filesystem::create_directory("files");
  WriteFile("files/F.TXT", "abc");
  WriteFile("p.page", "cls\ntext \"{yellow}Hi\"\ndownload F.TXT\n");
  std::string out;
  ASSERT_EQ(Host("--compile p.page --files files --data .", "", &out), 0) << ReadFile("err.txt");
  EXPECT_EQ(out, host::Cls() + "\x03\x02Hi\r\n" + host::Vhdr(3, 1024, "F.TXT") +
                     host::Vdata("abc", 1024));
  // A bad page says where; a missing file is an error, not an empty download.
  WriteFile("bad.page", "cls\ncircle 1 2\n");
  EXPECT_EQ(Host("--compile bad.page", "", &out), 2);
  EXPECT_NE(ReadFile("err.txt").find("bad.page:2: circle takes 4 arguments"), std::string::npos)
      << ReadFile("err.txt");
  WriteFile("gone.page", "download NOPE.TXT\n");
  EXPECT_EQ(Host("--compile gone.page --files files", "", &out), 1);
  // Every demo page compiles.
  for (const auto& e : std::filesystem::directory_iterator(SourcePath("host/pages"))) {
    EXPECT_EQ(Host("--compile '" + e.path().string() + "' --files '" + SourcePath("host/files") +
                       "' --data .",
                   "", &out),
              0)
        << e.path() << ReadFile("err.txt");
    EXPECT_FALSE(out.empty()) << e.path();
  }
}

TEST(HostCommandLine, BadOptionsAndPagesStopItBeforeItListens) {
  ScratchDirectory dir;
  EXPECT_EQ(Host("--frobnicate"), 2);
  EXPECT_EQ(Host("--listen 127.0.0.1"), 2);
  EXPECT_EQ(Host("--listen ::1:23"), 2);  // IPv6 in brackets
  EXPECT_EQ(Host("--idle 0"), 2);
  std::filesystem::create_directory("pages");
  WriteFile("pages/welcome.page", "goto nowhere\n");
  EXPECT_EQ(Host("--pages pages --listen 127.0.0.1:0"), 1);
  EXPECT_NE(ReadFile("err.txt").find("there is no page nowhere"), std::string::npos);
}

}  // namespace
}  // namespace kota::test
