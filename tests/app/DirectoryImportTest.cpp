// kota --import: another terminal's list of boards into KOTA.PHO and the modem's phone book.
#include "app/DirectoryImport.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Settings.h"
#include "platform/lines/PhoneBook.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::app {
namespace {

// Takes one board list through the three stages of an import: reading the text into boards,
// planning what the directory and the phone book gain, and rewriting both files. The seven
// sections are shared by the tests, and their order matters: the first four can be dialled, the
// last three are refused, so a section added or moved shifts the counts and positions expected
// below. A dial string that fits the 20 characters of the phone field goes into the directory
// line; a longer one goes into the phone book under a free number counted up from 5550100, and the
// line holds that number.
constexpr std::string_view List =
    "; boards I call\r\n"
    "[Short Board]\r\n"
    "\tAddress=bbs.example.org\r\n"
    "\tConnectionType=Telnet\r\n"
    "\tUsername=ann\r\n"
    "\tPassword=secret12\r\n"
    "[A Board With A Very Long Name That Is Cut]\n"
    "\taddress = a-rather-long-host-name.example.net\n"
    "\tport = 2323\n"
    "[Secure]\n"
    "\tAddress=ssh.example.org\n"
    "\tConnectionType=SSH\n"
    "\tUsername=annabel\n"
    "\tPassword=a-very-long-password\n"
    "[Plain]\n"
    "\tAddress=::1\n"
    "\tPort=6400\n"
    "\tConnectionType=Raw\n"
    "[Old Style]\n"
    "\tAddress=rlogin.example.org\n"
    "\tConnectionType=RLogin\n"
    "[No Port]\n"
    "\tAddress=raw.example.org\n"
    "\tConnectionType=Raw\n"
    "[Nowhere]\n"
    "\tConnectionType=Telnet\n";

// A failed read is reported here and gives an empty list, so the callers stop at their size
// checks. ASSERT_TRUE cannot be used, since it needs a function that returns nothing.
std::vector<Board> Boards() {
  std::string error;
  const auto boards = ReadBoardList(List, error);
  EXPECT_TRUE(boards) << error;
  return boards.value_or(std::vector<Board>{});
}

TEST(DirectoryImport, ReadsSectionsAndTheirKeysInAnyLettersAndRefusesWhatIsNoList) {
  const std::vector<Board> boards = Boards();
  // Boards without a port or an address count here too: reading takes them as they are, and
  // PlanImport refuses them.
  ASSERT_EQ(boards.size(), 7u);
  EXPECT_EQ(boards[0].name, "Short Board");
  EXPECT_EQ(boards[0].address, "bbs.example.org");
  EXPECT_EQ(boards[0].password, "secret12");
  // This section writes its keys in small letters with blanks around the equals sign; neither may
  // end up in the value.
  EXPECT_EQ(boards[1].address, "a-rather-long-host-name.example.net");
  EXPECT_EQ(boards[1].port, "2323");
  EXPECT_EQ(boards[2].connectionType, "SSH");

  const struct {
    std::string_view text;
    std::string_view error;
  } bad[] = {
      {"Address=x\n", "line 1 comes before the first board's [section]"},
      {"[a]\nAddress=x\njust words\n", "line 3 is neither a section nor a key=value line"},
      {"[a\n", "line 1 is no section"},
      {"[a]\nAddress=\x01\x02\n", "line 2 is not text"},
      {"; only a comment\n", "no board in it"},
      {"", "no board in it"},
  };
  for (const auto& c : bad) {
    // A new string for each case, so that a message left from the case before cannot pass for this
    // one.
    std::string error;
    EXPECT_FALSE(ReadBoardList(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(DirectoryImport, EachRoadKeepsItsRoadAndLongDialStringsGetNumbersOfTheirOwn) {
  // The first number is taken in the book already, the second by a directory line.
  const std::string book = "5550100  taken.example.org\n";
  Directory directory = DefaultDirectory();
  // The name is padded to 30 characters, which puts the number in the phone field, where the
  // search for free numbers has to see it.
  directory.Add()->line = "Mine                          5550101";
  const ImportPlan plan = PlanImport(Boards(), directory, book, "boards.lst");

  // Two default lines, the one added above and four imported boards. Positions count from 1, so
  // the imported ones are 4 to 7.
  ASSERT_EQ(plan.directory.Count(), 7);
  EXPECT_EQ(plan.directory[4].Name(), "Short Board                   ");
  EXPECT_EQ(plan.directory[4].Phone(), "bbs.example.org     ");
  EXPECT_EQ(plan.directory[4].BaudRate(), DefaultBaudRate);
  // The directory keeps its fields in capitals, as its editor does.
  EXPECT_EQ(plan.directory[4].UserNumber(), "ANN  ");
  EXPECT_EQ(plan.directory[4].Password(), "SECRET12");
  EXPECT_EQ(plan.directory[5].Name(), "A Board With A Very Long Name ");
  EXPECT_EQ(plan.directory[5].Phone(), "5550102             ");
  EXPECT_EQ(plan.directory[6].Phone(), "5550103             ");
  // Too long for their fields: left out, and said.
  EXPECT_EQ(plan.directory[6].UserNumber(), "     ");
  EXPECT_EQ(plan.directory[6].Password(), "        ");
  // A dial string that fits the phone field stands in it.
  EXPECT_EQ(plan.directory[7].Phone(), "raw://[::1]:6400    ");

  EXPECT_EQ(platform::FindInPhoneBook(plan.phoneBook, "5550102"),
            "a-rather-long-host-name.example.net:2323");
  // The user name is too long for the directory's five characters but still goes whole into the
  // dial string, which at 29 characters needs a number.
  EXPECT_EQ(platform::FindInPhoneBook(plan.phoneBook, "5550103"), "ssh://annabel@ssh.example.org");
  EXPECT_EQ(platform::FindInPhoneBook(plan.phoneBook, "5550100"), "taken.example.org");
  EXPECT_NE(plan.phoneBook.find("# imported from boards.lst\n"), std::string::npos);

  // Four added and three refused account for all seven boards, both in the list's order.
  ASSERT_EQ(plan.added.size(), 4u);
  EXPECT_EQ(plan.added[0], "Short Board (bbs.example.org)");
  EXPECT_NE(plan.added[2].find("the user name left out"), std::string::npos) << plan.added[2];
  EXPECT_NE(plan.added[2].find("the password left out"), std::string::npos) << plan.added[2];
  ASSERT_EQ(plan.refused.size(), 3u);
  EXPECT_EQ(plan.refused[0], "Old Style: a RLogin connection, which KOTA does not dial");
  // A raw connection has no port to fall back on, while Short Board is taken without one.
  EXPECT_EQ(plan.refused[1], "No Port: no port");
  EXPECT_EQ(plan.refused[2], "Nowhere: no address");
}

TEST(DirectoryImport, ADirectoryFullOrHoldingTheNameAlreadyTakesNoMore) {
  Directory full;
  while (!full.Full()) full.Add()->line = "Board " + std::to_string(full.Count() + 1);
  ImportPlan plan = PlanImport(Boards(), full, "", "boards.lst");
  EXPECT_TRUE(plan.added.empty());
  EXPECT_NE(plan.refused[0].find("the directory is full (99 lines)"), std::string::npos);
  // No number is entered in the book for a board that found no line in the directory.
  EXPECT_EQ(plan.phoneBook, "");

  // A second import of the same list adds nothing.
  plan = PlanImport(Boards(), DefaultDirectory(), "", "boards.lst");
  // The directory holds the second board's name cut to 30 characters, and even that board must be
  // recognised for the plan to stay unchanged.
  const ImportPlan again = PlanImport(Boards(), plan.directory, plan.phoneBook, "boards.lst");
  EXPECT_FALSE(again.changed());
  EXPECT_EQ(again.phoneBook, plan.phoneBook);
  EXPECT_NE(again.refused[0].find("the directory has it already"), std::string::npos);
}

TEST(DirectoryImport, TheFilesAreRewrittenWholeAndABadListChangesNothing) {
  // The scratch directory becomes the current one, so the plain file names here and inside
  // ImportBoardList lead into it.
  test::ScratchDirectory dir;
  test::WriteFile("boards.lst", List);
  test::WriteFile("bad.lst", "[a]\nAddress=x\nrubbish\n");
  test::WriteFile(DirectoryFileName, FormatDirectory(DefaultDirectory()));
  test::WriteFile("phonebook.txt", "# mine\n");
  const std::string before = test::ReadFile(DirectoryFileName);

  std::string report;
  // The first two lines make a complete board and only the third is wrong: the list has to be read
  // to its end before either file is written.
  EXPECT_FALSE(ImportBoardList("bad.lst", report));
  EXPECT_NE(report.find("line 3"), std::string::npos) << report;
  EXPECT_NE(report.find("nothing was changed"), std::string::npos) << report;
  EXPECT_FALSE(ImportBoardList("missing.lst", report));
  EXPECT_EQ(test::ReadFile(DirectoryFileName), before);
  EXPECT_EQ(test::ReadFile("phonebook.txt"), "# mine\n");

  report.clear();
  ASSERT_TRUE(ImportBoardList("boards.lst", report)) << report;
  EXPECT_NE(report.find("added: Short Board (bbs.example.org)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("not added: Old Style"), std::string::npos) << report;
  EXPECT_NE(report.find("4 added to KOTA.PHO (6 of 99 lines now)"), std::string::npos) << report;
  const Directory after = ParseDirectory(test::ReadFile(DirectoryFileName));
  EXPECT_EQ(after.Count(), 6);
  // Nothing in this book or the default directory uses 5550100, so the first long dial string gets
  // it, unlike in the plan above, where two numbers were taken.
  EXPECT_EQ(platform::FindInPhoneBook(test::ReadFile("phonebook.txt"), "5550100"),
            "a-rather-long-host-name.example.net:2323");
  // Found at position 0: the user's own lines stay at the head of the book, ahead of the imported
  // ones.
  EXPECT_EQ(test::ReadFile("phonebook.txt").rfind("# mine\n", 0), 0u);
}

}  // namespace
}  // namespace kota::app
