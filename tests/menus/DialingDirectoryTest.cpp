#include "menus/DialingDirectory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "core/FileAccess.h"
#include "menus/EditEntry.h"
#include "tests/menus/DialerFixture.h"

namespace kota::test {
namespace {

namespace fs = std::filesystem;
using platform::scan::Down;

const std::string Blanks79(79, ' ');

TEST(DirectoryLines, AreNumberedInTwoColumnsAndBlankAboveTheCount) {
  Directory directory;
  directory.Add(DirectoryEntry{"first"});
  directory.Add(DirectoryEntry{Blanks79});
  EXPECT_EQ(DirectoryLine(directory, 1), " 1. first");
  EXPECT_EQ(DirectoryLine(directory, 2), " 2. " + Blanks79);
  EXPECT_EQ(DirectoryLine(directory, 7), " 7. " + std::string(60, ' '));
  EXPECT_EQ(DirectoryLine(directory, 99), "99. " + std::string(60, ' '));
}

TEST(DirectoryLines, AnEditedEntryIsSeventyThreeCharactersInItsColumns) {
  EXPECT_EQ(EntryLine("Board", "555-0110", 9600, "ABC", "SECRET"),
            Entry("Board", "555-0110", "9600", "ABC", "SECRET"));
  // Too long a field is cut at its width.
  const std::string line =
      EntryLine(std::string(40, 'n'), std::string(25, '5'), 38400, "123456", "123456789");
  EXPECT_EQ(line, std::string(30, 'n') + std::string(20, '5') + "38400     12345" + "12345678");
}

TEST_F(DialerTest, ListsNinetyNineLinesWithQuitAndEditAndQuitGoesBackToTheMenu) {
  WriteDirectory({Entry("Alpha", "5550001"), Entry("Beta", "5550002")});
  ThenDirectory();
  Then([this] {
    const ListItems& list = term.listItems;
    EXPECT_EQ(list.items.Count(), 99);
    EXPECT_EQ(list.width, 60);
    EXPECT_EQ(list.title, "Dialing Directory");
    EXPECT_TRUE(EntryIn(1, " 1. " + Entry("Alpha", "5550001"), Yellow));
    EXPECT_TRUE(EntryIn(2, " 2. " + Entry("Beta", "5550002"), Grey));
    EXPECT_TRUE(EntryIn(3, " 3.", Grey));
    EXPECT_TRUE(EntryIn(22, "22.", Grey));
    const ListGeometry g = Geometry();
    EXPECT_TRUE(TextAt(g.tr + g.rows + 2, g.col + 2, "Quit", 9));
    EXPECT_TRUE(TextAt(g.tr + g.rows + 2, g.col + 10, " Edit", 9));
  });
  ThenKeys("q");
  Then([this] {
    EXPECT_EQ(term.listItems.title, "KOTA Main Menu");
    EXPECT_EQ(Highlighted(), 4);
  });
  EXPECT_EQ(RunTerminal(), Running);
  EXPECT_EQ(line.sent, "");
}

TEST_F(DialerTest, ALineWithoutANumberDialsNothingAndTheMenuComesBack) {
  WriteDirectory({Entry("Alpha", "5550001"), Blanks79, Entry("No number", "   ")});
  // The 79-blank slot, an entry whose phone field is blank, and a position above the count.
  for (const int n : {2, 3, 4}) {
    ThenDirectory();
    ThenDial(n);
    Then([this, n] {
      EXPECT_EQ(term.listItems.title, "KOTA Main Menu") << n;
      EXPECT_EQ(Highlighted(), 4);
      tm.TypeKeys("\x1b");
    });
  }
  EXPECT_EQ(RunTerminal(), Running);
  EXPECT_EQ(line.sent, "");
}

TEST_F(DialerTest, EditingLineTenOfThreeWritesTheGapAsBlankLinesAndKeepsTheLinesRate) {
  const std::string first = Entry("Alpha", "5550001", "2400", "11111", "ALPHAPW");
  WriteDirectory({first, Entry("Beta", "5550002"), Entry("Gamma", "5550003", "19200")});
  WriteFile(SettingsFileName, "com=1\r\nflo=0\r\nbau=2400\r\nsnd=1\r\n");
  ThenDirectory();
  // A connection in progress with a login of its own.
  Then([this] {
    term.loginUserNumber = "77777";
    term.loginPassword = "INUSE   ";
    for (int i = 1; i < 10; ++i) tm.PressScan(Down);
    tm.TypeKeys("e");
  });
  ThenKeys("Tenth Board\r");
  ThenKeys("555-0110\r");
  // The Baud list: 1200 the first time, as the empty rate field gives no rate of its own.
  ThenScan(Down);
  ThenScan(Down);
  ThenKeys("\r");
  ThenKeys("abc\r");
  ThenKeys("secret");
  Then([this] {
    // The password field shows only asterisks; the text is nowhere on the screen.
    EXPECT_NE(ScreenRow(16).find("******"), std::string::npos) << ScreenRow(16);
    EXPECT_EQ(ScreenRow(16).find("*******"), std::string::npos) << ScreenRow(16);
    EXPECT_FALSE(ScreenHolds("SECRET"));
    EXPECT_FALSE(ScreenHolds("secret"));
    tm.TypeKeys("\r");
  });
  Then([this] {
    // The directory again, at its top with line 1 highlighted, line 10 as edited.
    EXPECT_EQ(term.listItems.title, "Dialing Directory");
    EXPECT_EQ(Highlighted(), 1);
    EXPECT_TRUE(EntryIn(10, "10. " + Entry("Tenth Board", "555-0110", "9600", "ABC"), Grey));
    EXPECT_FALSE(ScreenHolds("SECRET"));
  });
  const std::string config = "com=1\r\nflo=0\r\nbau=2400\r\nsnd=1\r\n";
  EXPECT_EQ(RunTerminal(), Running);

  const std::string tenth = Entry("Tenth Board", "555-0110", "9600", "ABC", "SECRET");
  ASSERT_EQ(tenth.size(), 73u);
  std::string expected = first + "\r\n" + Entry("Beta", "5550002") + "\r\n" +
                         Entry("Gamma", "5550003", "19200") + "\r\n";
  for (int i = 4; i <= 9; ++i) expected += Blanks79 + "\r\n";
  expected += tenth + "\r\n";
  EXPECT_EQ(ReadFile(DirectoryFileName), expected);
  EXPECT_EQ(FileMode(DirectoryFileName), 0600u);
  // Read again, the numbering is the same.
  const Directory again = ParseDirectory(ReadFile(DirectoryFileName));
  ASSERT_EQ(again.Count(), 10);
  EXPECT_EQ(again[4].line, Blanks79);
  EXPECT_EQ(again[10].line, tenth);
  EXPECT_EQ(term.directory.Count(), 10);
  // The line's rate is untouched, and so is the login of the connection in progress.
  EXPECT_EQ(term.settings.baudRate, 2400);
  EXPECT_EQ(ReadFile(SettingsFileName), config);
  EXPECT_EQ(term.loginUserNumber, "77777");
  EXPECT_EQ(term.loginPassword, "INUSE   ");
  EXPECT_EQ(line.sent, "");
}

TEST_F(DialerTest, EditTakesTheHighlightedEntryAndTheListReopensAtItsTop) {
  WriteDirectory({Entry("Alpha", "5550001", "9600")});
  ThenDirectory();
  Then([this] {
    for (int i = 1; i < 30; ++i) tm.PressScan(Down);  // scrolled: line 30 on the last row
  });
  Then([this] { EXPECT_TRUE(EntryIn(22, "30.", Yellow)); });
  // Every field kept as it is; the Baud list opens on the entry's own rate.
  ThenKeys("E\r\r");
  Then([this] { EXPECT_EQ(term.listItems.title, "Baud"); });
  ThenKeys("\r\r\r");
  Then([this] {
    EXPECT_EQ(term.directory.Count(), 30);
    EXPECT_EQ(term.directory[30].line, Entry("", "", "1200", " ", " "));
    EXPECT_EQ(Highlighted(), 1);
    EXPECT_TRUE(EntryIn(1, " 1. " + Entry("Alpha", "5550001", "9600"), Yellow));
    tm.TypeKeys("e\r\r");
  });
  ThenKeys("\r\r\r");
  Then([this] {
    // Entry 1 written back in full: its rate as the Baud list offered it.
    EXPECT_EQ(term.directory[1].line, Entry("Alpha", "5550001", "9600", " ", " "));
  });
  EXPECT_EQ(RunTerminal(), Running);
  EXPECT_EQ(term.settings.baudRate, 2400);
}

TEST_F(DialerTest, AFullDiskKeepsTheOldDirectoryWholeAndTheScreenSaysSo) {
  const std::string old = Entry("Alpha", "5550001") + "\r\n" + Entry("Beta", "5550002") + "\r\n";
  WriteFile(DirectoryFileName, old);
  WriteFile(SettingsFileName, "com=1\r\nflo=0\r\nbau=2400\r\nsnd=1\r\n");
  // The limit holds in a child process of its own, so the test runner is not limited.
  EXPECT_EXIT(
      {
        RefuseWritesPastFileSizeLimit();
        rlimit small{};
        ::getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 64;  // far less than the new directory
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) std::_Exit(2);
        bool said = false;
        ThenDirectory();
        ThenKeys("e\r\r\r\r\r");
        Then([&] { said = NoticeShows(DirectoryWriteNotice); });
        RunTerminal();
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(".")) {
          (void)entry;
          ++files;
        }
        const bool ok = said && ReadFile(DirectoryFileName) == old && files == 2 &&
                        term.directory[1].line == Entry("Alpha", "5550001", "2400", " ", " ");
        std::fprintf(stderr, "said %d, %zu files\n", said, files);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kota::test
