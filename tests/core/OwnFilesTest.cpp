#include "core/OwnFiles.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kota {
namespace {

TEST(OwnFiles, TheTerminalsOwnNamesAndTheirTemporariesInAnyLetters) {
  struct Case {
    std::string_view name;
    bool own;
  };
  constexpr Case Cases[] = {
      {"KOTA.CFG", true},
      {"kota.pho", true},
      {"Kota.Cap", true},
      {"PHONEBOOK.TXT", true},
      {"phonebook.txt", true},
      {"KOTA.INI", true},
      {"known_hosts", true},
      {"KNOWN_HOSTS", true},
      {"KOTA.CFG.new-a1B2c3", true},
      {"phonebook.txt.NEW-Qz09xy", true},
      // The icon library is the host's to replace.
      {"ICONS.KOT", false},
      {"icons.kot", false},
      // Not a temporary's pattern: a stored copy's number, too short, too long, not a dot.
      {"KOTA.PHO.1", false},
      {"KOTA.PHO.12345", false},
      {"KOTA.PHO.1234567", false},
      {"KOTA.PHOxabcdef", false},
      {"KOTA.PHO.abc-ef", false},
      {"KOTA.PH", false},
      {"", false},
      {"MYDATA.BIN", false},
  };
  for (const Case& c : Cases) EXPECT_EQ(IsOwnFileName(c.name), c.own) << c.name;
}

}  // namespace
}  // namespace kota
