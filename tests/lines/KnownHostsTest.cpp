// Adding an accepted host key: the file is replaced whole and owner-only, keeps every line it
// had, and is left alone when it is there but cannot be read.
#include "platform/lines/KnownHosts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/ScratchDirectory.h"

namespace kota::platform {
namespace {

using kota::test::ReadFile;
using kota::test::WriteFile;

TEST(KnownHosts, AKeyIsAddedToWhatTheFileHeld) {
  struct Case {
    std::optional<std::string> before;  // nothing: no file yet
    std::string after;
  };
  const Case cases[] = {
      {std::nullopt, "new key\n"},
      {"", "new key\n"},
      {"old key\n", "old key\nnew key\n"},
      {"old key", "old key\nnew key\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.value_or("(none)"));
    kota::test::ScratchDirectory dir;
    if (c.before) WriteFile(KnownHostsPath(), *c.before);
    ASSERT_TRUE(AddKnownHost(KnownHostsPath(), "new key"));
    EXPECT_EQ(ReadFile(KnownHostsPath()), c.after);
    struct stat info {};
    ASSERT_EQ(stat(KnownHostsPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
  }
}

TEST(KnownHosts, AFileThatCannotBeReadIsLeftAsItIs) {
  kota::test::ScratchDirectory dir;
  std::filesystem::create_directory(KnownHostsPath());  // there, but no file to read
  EXPECT_FALSE(AddKnownHost(KnownHostsPath(), "new key"));
  EXPECT_TRUE(std::filesystem::is_directory(KnownHostsPath()));
  // A link put in its place is replaced, never written through.
  std::filesystem::remove(KnownHostsPath());
  WriteFile("elsewhere", "other file\n");
  std::filesystem::create_symlink("elsewhere", KnownHostsPath());
  ASSERT_TRUE(AddKnownHost(KnownHostsPath(), "new key"));
  EXPECT_EQ(ReadFile("elsewhere"), "other file\n");
  EXPECT_FALSE(std::filesystem::is_symlink(KnownHostsPath()));
}

}  // namespace
}  // namespace kota::platform
