// The users file: hashes only, owner-only, checked by the system's crypt.
#include "tools/kota-host/Users.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/ScratchDirectory.h"

namespace kota::host {
namespace {

TEST(Users, StoresHashesOwnerOnlyAndChecksThem) {
  test::ScratchDirectory dir;
  ASSERT_EQ(AddUser("users", "ann", "secret1"), "");
  ASSERT_EQ(AddUser("users", "Bob42", "pass wd"), "");
  struct stat st {};
  ASSERT_EQ(stat("users", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = test::ReadFile("users");
  EXPECT_EQ(text.find("secret1"), std::string::npos);
  EXPECT_EQ(text.find("pass wd"), std::string::npos);
  EXPECT_NE(text.find("ann:$"), std::string::npos);

  struct Case {
    const char* name;
    const char* password;
    bool accepted;
  };
  const Case cases[] = {
      {"ann", "secret1", true},
      {"ANN", "secret1", true},
      {"ann", "secret2", false},
      {"ann", "", false},
      {"ann", "secret", false},
      {"bob42", "pass wd", true},
      {"carl", "secret1", false},
      {"", "", false},
      {"ann:x", "secret1", false},
      // The terminal's directory sends both in capitals.
      {"ANN", "SECRET1", true},
      {"aNn", "SeCrEt1", true},
      {"BOB42", "PASS WD", true},
      {"ANN", "SECRET2", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckLogin("users", c.name, c.password), c.accepted) << c.name << "/" << c.password;

  // A new password replaces the old hash; the other users stay.
  ASSERT_EQ(AddUser("users", "ANN", "other"), "");
  EXPECT_FALSE(CheckLogin("users", "ann", "secret1"));
  EXPECT_TRUE(CheckLogin("users", "ann", "other"));
  EXPECT_TRUE(CheckLogin("users", "bob42", "pass wd"));
  EXPECT_FALSE(std::filesystem::exists("users.new"));
}

TEST(Users, RefusesWhatTheLoginReplyCannotCarry) {
  test::ScratchDirectory dir;
  EXPECT_NE(AddUser("users", "sixsix", "pw"), "");  // user numbers have 5 places
  EXPECT_NE(AddUser("users", "a/b", "pw"), "");
  EXPECT_NE(AddUser("users", "", "pw"), "");
  EXPECT_NE(AddUser("users", "ann", ""), "");
  EXPECT_NE(AddUser("users", "ann", "ninechars"), "");  // passwords have 8
  EXPECT_NE(AddUser("users", "ann", "a\nb"), "");
  // A refused name or password must not even create the file, which also sets up the login below.
  EXPECT_FALSE(std::filesystem::exists("users"));
  // No users file: nobody logs in.
  EXPECT_FALSE(CheckLogin("users", "ann", "pw"));
}

// Fields of a hash before its salt: the method and its cost.
std::string Setting(const std::string& hash) {
  const size_t hashStart = hash.rfind('$');
  const size_t saltStart = hash.rfind('$', hashStart - 1);
  return hash.substr(0, saltStart);
}

TEST(Users, AnUnknownNameIsHashedAtTheCostOfAKnownOneAndNeverLetIn) {
  test::ScratchDirectory dir;
  ASSERT_EQ(AddUser("users", "ann", "secret1"), "");
  const std::string text = test::ReadFile("users");
  const std::string stored = text.substr(4, text.find('\n') - 4);
  const std::string dummy = DummyHash();
  ASSERT_FALSE(dummy.empty());
  EXPECT_EQ(Setting(dummy), Setting(stored)) << dummy << " / " << stored;
  // The dummy's own text does not let an unknown name in, nor a name the file cannot hold.
  for (const char* name : {"zed", "toolong", ""})
    EXPECT_FALSE(CheckLogin("users", name, "\x01", dummy)) << name;
  EXPECT_TRUE(CheckLogin("users", "ann", "secret1", dummy));
  EXPECT_FALSE(CheckLogin("users", "ann", "\x01", dummy));
  EXPECT_FALSE(CheckLogin("missing", "ann", "secret1", dummy));
}

}  // namespace
}  // namespace kota::host
