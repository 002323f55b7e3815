// The host's own files under attack: the users file and the figures replaced by a FIFO, a link,
// a folder or something too large, their temporaries planted as a FIFO or a link. Nothing hangs,
// nothing is written through a link, and the operator hears what cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/host/HostProcess.h"
#include "tests/support/ScratchDirectory.h"
#include "tools/kota-host/Figures.h"
#include "tools/kota-host/Files.h"
#include "tools/kota-host/Users.h"

namespace kota::host {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// What can stand where a file of the host's is expected, each made at path.
struct Planted {
  const char* what;
  std::function<void(const std::string&)> make;
  const char* says;
};
const std::vector<Planted>& Attacks() {
  static const std::vector<Planted> attacks = {
      {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, "is a FIFO"},
      {"a link to a good file",
       [](const std::string& p) {
         fs::copy_file(p + ".good", "elsewhere");
         fs::create_symlink("elsewhere", p);
       },
       "is a symbolic link"},
      {"a dangling link", [](const std::string& p) { fs::create_symlink("nowhere", p); },
       "is a symbolic link"},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, "is a folder"},
      {"a file too large",
       [](const std::string& p) { WriteFile(p, std::string(UsersFileLimit + 1, '#')); },
       "is larger than"},
  };
  return attacks;
}

TEST(OwnFiles, AUsersFileThatCannotBeReadIsSaidAndLetsNobodyIn) {
  for (const Planted& attack : Attacks()) {
    SCOPED_TRACE(attack.what);
    test::ScratchDirectory dir;
    ASSERT_EQ(AddUser("users.good", "ann", "pw"), "");
    attack.make("users");
    const std::string problem = UsersFileProblem("users");
    EXPECT_NE(problem.find("the users file users " + std::string(attack.says)), std::string::npos)
        << problem;
    EXPECT_FALSE(CheckLogin("users", "ann", "pw"));
    // Adding a user neither reads nor writes through what stands there.
    EXPECT_NE(AddUser("users", "bob", "pw"), "");
    if (fs::exists("elsewhere")) {
      EXPECT_FALSE(CheckLogin("elsewhere", "bob", "pw"));
    }
  }
}

TEST(OwnFiles, UsersFileLinesMayEndInCrLfAndOtherLinesAreCounted) {
  test::ScratchDirectory dir;
  ASSERT_EQ(AddUser("users", "ann", "pw"), "");
  ASSERT_EQ(AddUser("users", "bob", "word"), "");
  std::string text = ReadFile("users"), crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  WriteFile("users", crlf);
  EXPECT_EQ(UsersFileProblem("users"), "");
  EXPECT_TRUE(CheckLogin("users", "ann", "pw"));
  EXPECT_TRUE(CheckLogin("users", "bob", "word"));
  // A new user keeps the others, in lines of the host's own.
  ASSERT_EQ(AddUser("users", "carl", "x"), "");
  EXPECT_TRUE(CheckLogin("users", "bob", "word"));
  EXPECT_EQ(ReadFile("users").find('\r'), std::string::npos);
  WriteFile("users", ReadFile("users") + "just some words\n\n");
  EXPECT_NE(UsersFileProblem("users").find("has 1 of 5 lines that are not NAME:HASH"),
            std::string::npos)
      << UsersFileProblem("users");
  EXPECT_EQ(UsersFileProblem("absent"), "");  // no users file: nobody to log in, nothing wrong
}

TEST(OwnFiles, TemporariesAreMadeFreshNeverThroughALinkOrAFifo) {
  struct Temporary {
    const char* what;
    std::function<void()> plant;
  };
  const std::vector<Temporary> temporaries = {
      {"a link", [] { fs::create_symlink("victim", "file.new"); }},
      {"a dangling link", [] { fs::create_symlink("created-elsewhere", "file.new"); }},
      {"a FIFO", [] { mkfifo("file.new", 0600); }},
      {"a stale file", [] { WriteFile("file.new", "half of an old one"); }},
  };
  for (const Temporary& t : temporaries) {
    SCOPED_TRACE(t.what);
    test::ScratchDirectory dir;
    WriteFile("victim", "untouched");
    t.plant();
    EXPECT_EQ(ReplaceOwnFile("file", "new text\n"), "");
    EXPECT_EQ(ReadFile("file"), "new text\n");
    EXPECT_EQ(ReadFile("victim"), "untouched");
    EXPECT_FALSE(fs::exists("created-elsewhere"));
    EXPECT_FALSE(fs::exists(fs::symlink_status("file.new")));
    struct stat st {};
    ASSERT_EQ(lstat("file", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST(OwnFiles, FiguresThatCannotBeReadStartAfreshAndAreSaid) {
  test::ScratchDirectory dir;
  {
    FigureBook good("figures.good", 20000);
    good.Add(FigureBook::Count::Call, 20000);
  }
  for (const Planted& attack : Attacks()) {
    SCOPED_TRACE(attack.what);
    test::ScratchDirectory inner;
    fs::copy_file(dir.path() / "figures.good", "figures.good");
    attack.make("figures");
    FigureBook figures("figures", 20001);
    EXPECT_NE(figures.Problem().find(attack.says), std::string::npos) << figures.Problem();
    EXPECT_EQ(figures.Current().calls, 0);
    figures.Add(FigureBook::Count::Call, 20001);
    if (fs::exists("elsewhere")) {
      EXPECT_EQ(ReadFile("elsewhere"), ReadFile("figures.good"));
    }
  }
  FigureBook missing("absent", 20000);
  EXPECT_EQ(missing.Problem(), "");
}

}  // namespace
}  // namespace kota::host

namespace kota::test {
namespace {

// The whole host: a FIFO for its figures and one for its users file hang nothing; the operator
// is told of both, and a call is served.
TEST(OwnFiles, TheHostStartsPastFifosAndSaysHowItCarriesOn) {
  ScratchDirectory dir;
  std::filesystem::create_directories("host/data");
  mkfifo("host/data/figures", 0600);
  mkfifo("host/data/users", 0600);
  mkfifo("host/data/figures.new", 0600);
  HostProcess host(dir.path() / "host");
  ASSERT_TRUE(host.Listening()) << host.Log();
  const std::string log = host.Log();
  EXPECT_NE(log.find("figures is a FIFO, not a regular file: the figures start afresh"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("users is a FIFO, not a regular file; until it is mended, callers it "
                     "cannot find visit as guests"),
            std::string::npos)
      << log;
  // A call counts: the figures are written through a fresh temporary, in place of the FIFO.
  const int caller = DialHost(host.Port());
  ASSERT_GE(caller, 0);
  ASSERT_TRUE(host.WaitForLog("caller 1: page welcome", 10)) << host.Log();
  close(caller);
  ASSERT_TRUE(host.WaitForLog("caller 1: gone", 10)) << host.Log();
  EXPECT_NE(ReadFile("host/data/figures").find("calls 1\n"), std::string::npos);
}

}  // namespace
}  // namespace kota::test
