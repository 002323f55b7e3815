#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/ExtraSettings.h"
#include "core/OwnFiles.h"
#include "core/Settings.h"
#include "platform/lines/Modem.h"
#include "terminal/StartUp.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/Tables.h"

namespace kota::test {
namespace {

namespace fs = std::filesystem;

TEST(SettingsText, LinesAreTakenByPositionAndRoundedToTheirIntegers) {
  // A line that is present but has no number gives 0, while a missing line keeps its default.
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -0.5 gives 0. The divisor is
  // 115200 / rate, so 115200 gives 1 and 2 gives 57600, both usable; 1 would need 115200, above
  // 65535, and 115201 gives 0, so both fall back to 2400.
  struct Case {
    const char* text;
    Settings expected;
  } cases[] = {
      // Only positions count: any four-character prefix.
      {"abcd2\r\nxyz:1\r\n....9600\r\nsnd?0\r\n", {2, 1, 9600, 0}},
      {"com= 3\r\nflo=0\r\nbau=2400\r\nsnd=1\r\n", {3, 0, 2400, 1}},
      {"com=\r\nflo=\r\nbau=1200\r\nsnd=\r\n", {0, 0, 1200, 0}},
      // Fewer lines keep the defaults of the missing ones; a last line needs no line end.
      {"com=4", {4, 0, 2400, 1}},
      {"com=2\r\nflo=1\r\n", {2, 1, 2400, 1}},
      {"", {1, 0, 2400, 1}},
      // LF or CR alone also end a line.
      {"com=2\nflo=1\rbau=19200\nsnd=0", {2, 1, 19200, 0}},
      // A decimal conversion: sign, fraction, exponent, stop at the first other character;
      // halves to the even neighbour.
      {"com=2.5\r\nflo=3.5\r\nbau=9.6e3\r\nsnd=-0.5\r\n", {2, 4, 9600, 0}},
      {"com=  +7x\r\nflo=1e\r\nbau=38400baud\r\nsnd=.5e1\r\n", {7, 1, 38400, 5}},
      {"com=x9\r\nflo=-\r\nbau=2400.5\r\nsnd=1 2\r\n", {0, 0, 2400, 1}},
      // Values beyond the integers are held at their ends.
      {"com=99999\r\nflo=-1e30\r\nbau=2400\r\nsnd=1e999\r\n", {32767, -32768, 2400, 32767}},
      // A rate whose divisor would be 0 or above 65535 reads as 2400.
      {"com=1\r\nflo=0\r\nbau=0\r\nsnd=1\r\n", {1, 0, 2400, 1}},
      {"com=1\r\nflo=0\r\nbau=1\r\nsnd=1\r\n", {1, 0, 2400, 1}},
      {"com=1\r\nflo=0\r\nbau=115201\r\nsnd=1\r\n", {1, 0, 2400, 1}},
      {"com=1\r\nflo=0\r\nbau=-9600\r\nsnd=1\r\n", {1, 0, 2400, 1}},
      {"com=1\r\nflo=0\r\nbau=1e12\r\nsnd=1\r\n", {1, 0, 2400, 1}},
      {"com=1\r\nflo=0\r\nbau=2\r\nsnd=1\r\n", {1, 0, 2, 1}},
      {"com=1\r\nflo=0\r\nbau=115200\r\nsnd=1\r\n", {1, 0, 115200, 1}},
      // Lines after the fourth are not read.
      {"com=1\r\nflo=0\r\nbau=2400\r\nsnd=1\r\ncom=3\r\n", {1, 0, 2400, 1}},
  };
  for (const Case& c : cases) {
    const Settings s = ParseSettings(c.text);
    EXPECT_EQ(s, c.expected) << c.text << " gave " << s.port << " " << s.flowControl << " "
                             << s.baudRate << " " << s.sound;
  }
}

TEST(SettingsText, IsWrittenAsFourKeyedLinesWithoutSigns) {
  EXPECT_EQ(FormatSettings(Settings{}), "com=1\r\nflo=0\r\nbau=2400\r\nsnd=1\r\n");
  EXPECT_EQ(FormatSettings(Settings{3, 1, 38400, 0}), "com=3\r\nflo=1\r\nbau=38400\r\nsnd=0\r\n");
  // The most negative int is spelled as a subtraction because 2147483648 does not fit an int
  // literal. Its magnitude does not fit an int either, so the formatter cannot get it by negating
  // in that type.
  EXPECT_EQ(FormatSettings(Settings{-2, -32768, -2147483647 - 1, -1}),
            "com=2\r\nflo=32768\r\nbau=2147483648\r\nsnd=1\r\n");
  const Settings s{4, 1, 19200, 0};
  // The round trip holds for values that are not negative; a port of -2 is written as 2 and would
  // come back as 2.
  EXPECT_EQ(ParseSettings(FormatSettings(s)), s);
}

TEST(SettingsText, PortNumbersGiveTheirAddressesAndOthersCom1s) {
  // Ports 1 and 3 share interrupt 4, and 2 and 4 share interrupt 3. A number outside 1 to 4 gets
  // port 1's pair, so any value the settings file yields can be looked up.
  struct Case {
    int port;
    uint16_t base;
    int irq;
  } cases[] = {{1, 0x3F8, 4}, {2, 0x2F8, 3}, {3, 0x3E8, 4},  {4, 0x2E8, 3},
               {0, 0x3F8, 4}, {5, 0x3F8, 4}, {-1, 0x3F8, 4}, {32767, 0x3F8, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(PortTable(c.port).base, c.base) << c.port;
    EXPECT_EQ(PortTable(c.port).irq, c.irq) << c.port;
  }
}

TEST(DirectoryText, SkipsEmptyLinesKeepsBlankOnesAndStopsAt99) {
  // A line of spaces is an entry and keeps its number, whereas a line with nothing in it is
  // dropped. That difference lets a blank entry survive in the file.
  const std::string blanks(79, ' ');
  const Directory d = ParseDirectory("first\r\n\r\n\r\n" + blanks + "\r\nthird\n\nfourth");
  ASSERT_EQ(d.Count(), 4);
  EXPECT_EQ(d[1].line, "first");
  EXPECT_EQ(d[2].line, blanks);
  EXPECT_EQ(d[3].line, "third");
  EXPECT_EQ(d[4].line, "fourth");

  std::string many;
  // Of 120 lines the first 99 are kept and the rest ignored, so the last entry is number 99 and
  // not 120.
  for (int i = 1; i <= 120; ++i) many += "entry " + std::to_string(i) + "\r\n";
  const Directory full = ParseDirectory(many);
  ASSERT_EQ(full.Count(), DirectoryCapacity);
  EXPECT_EQ(full[99].line, "entry 99");
}

TEST(DirectoryText, FieldsAreFixedColumnsAndShortLinesGiveEmptyFields) {
  DirectoryEntry e;
  // Counted from 0, the name takes columns 0 to 29, the phone 30 to 49, the baud rate 50 to 59,
  // the user number 60 to 64 and the password 65 to 72. Fields keep their padding, and text after
  // column 72 belongs to none of them.
  e.line = std::string("Some Board").append(20, ' ').append("555-1234").append(12, ' ') +
           "9600      " + "12345" + "secret12" + "trailing";
  EXPECT_EQ(e.Name(), std::string("Some Board").append(20, ' '));
  EXPECT_EQ(e.Phone(), std::string("555-1234").append(12, ' '));
  EXPECT_EQ(e.Baud(), "9600      ");
  EXPECT_EQ(e.BaudRate(), 9600);
  EXPECT_EQ(e.UserNumber(), "12345");
  EXPECT_EQ(e.Password(), "secret12");

  // With 52 characters the baud field gets the two at columns 50 and 51; the later fields start
  // past the end and must come back empty, not fail.
  e.line = std::string(52, 'x');
  EXPECT_EQ(e.Baud(), "xx");
  EXPECT_EQ(e.UserNumber(), "");
  EXPECT_EQ(e.Password(), "");
}

TEST(DirectoryText, DefaultEntriesAre54CharactersAndDialable) {
  const Directory d = DefaultDirectory();
  ASSERT_EQ(d.Count(), 2);
  for (int i = 0; i < d.Count(); ++i) {
    const DirectoryEntry& e = d[i + 1];
    EXPECT_EQ(e.line.size(), 54u);
    EXPECT_EQ(e.BaudRate(), 2400);
    EXPECT_EQ(e.UserNumber(), "");
    // A number, which the phone book the modem starts sends to the demo host.
    platform::DialTarget target;
    EXPECT_EQ(platform::ParseDialString(e.Phone(), target), platform::DialProblem::PhoneNumber)
        << e.Phone();
  }
}

TEST(DirectoryText, WritingKeepsNumberingAndOneLinePerEntry) {
  Directory d;
  // Entry 2 is left without text and is written as 79 spaces. As an empty line it would be skipped
  // on reading, and "four" would come back as entry 3. A CR or LF inside an entry becomes a space,
  // since it would otherwise split the entry in two.
  FillTo(d, 4);
  d[1].line = "one";
  d[3].line = "three\r\nsneaky";
  d[4].line = "four";
  const std::string text = FormatDirectory(d);
  EXPECT_EQ(text, "one\r\n" + std::string(79, ' ') + "\r\nthree  sneaky\r\nfour\r\n");
  const Directory back = ParseDirectory(text);
  ASSERT_EQ(back.Count(), 4);
  EXPECT_EQ(back[4].line, "four");
}

class SettingsFiles : public CoreTest {};

fs::perms Permissions(const char* name) {
  // The mask keeps the read, write and execute bits and drops set-id and sticky bits, so results
  // compare exactly.
  return fs::status(name).permissions() & fs::perms::all;
}

TEST_F(SettingsFiles, MissingAndEmptyFilesAreCreatedWithDefaults) {
  for (const bool empty : {false, true}) {
    if (empty) {
      WriteFile(SettingsFileName, "");
      WriteFile(DirectoryFileName, "");
    } else {
      fs::remove(SettingsFileName);
      fs::remove(DirectoryFileName);
    }
    Terminal t(tm.machine);
    StartUp(t);
    EXPECT_EQ(ReadFile(SettingsFileName), "com=1\r\nflo=0\r\nbau=2400\r\nsnd=1\r\n");
    EXPECT_EQ(ReadFile(DirectoryFileName), FormatDirectory(DefaultDirectory()));
    EXPECT_EQ(Permissions(DirectoryFileName), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(t.settings, Settings{});
    EXPECT_EQ(t.directory.Count(), 2);
    EXPECT_EQ(t.settingsNotice, "");
    // Our own settings file is made beside them, with its defaults.
    EXPECT_EQ(ReadFile(std::string(ExtraSettingsFileName)), FormatExtraSettings(ExtraSettings{}));
    EXPECT_EQ(t.extraSettings, ExtraSettings{});
    // Nothing of the atomic replacement is left beside the files.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 3);
  }
}

TEST_F(SettingsFiles, ExistingFilesAreReadAndLeftAlone) {
  const std::string cfg = "com=2\r\nflo=1\r\nbau=9600\r\nsnd=0\r\n";
  // The empty line in the middle would vanish if the file were parsed and written again, so the
  // comparison at the end would notice a rewrite.
  const std::string pho = "a\r\n\r\nb\r\n";
  WriteFile(SettingsFileName, cfg);
  WriteFile(DirectoryFileName, pho);
  StartUp(term);
  EXPECT_EQ(term.settings, (Settings{2, 1, 9600, 0}));
  EXPECT_EQ(term.directory.Count(), 2);
  EXPECT_EQ(term.directory[2].line, "b");
  EXPECT_EQ(ReadFile(SettingsFileName), cfg);
  EXPECT_EQ(ReadFile(DirectoryFileName), pho);
}

// A run killed while it rewrote a file leaves its temporary; the next start removes those, and
// only those: never a link (nor what it points to), a folder, or a name of another pattern.
TEST_F(SettingsFiles, StartUpRemovesTheTemporariesAKilledRunLeft) {
  const char* stale[] = {"KOTA.CFG.new-a1B2c3", "KOTA.PHO.new-Zz09Qx", "kota.pho.NEW-abcdef",
                         "phonebook.txt.new-000000"};
  for (const char* name : stale) WriteFile(name, "half");
  const char* kept[] = {"KOTA.PHO.backup", "KOTA.PHO.a1B2c3", "KOTA.CFG.new-12345",
                        "ICONS.KOT.new-a1B2c3", "notes.txt"};
  for (const char* name : kept) WriteFile(name, "keep");
  WriteFile("outside", "target");
  fs::create_symlink("outside", "KOTA.CFG.new-link01");
  fs::create_directory("KOTA.PHO.new-folder");

  StartUp(term);
  for (const char* name : stale) EXPECT_FALSE(fs::exists(name)) << name;
  for (const char* name : kept) EXPECT_EQ(ReadFile(name), "keep") << name;
  EXPECT_TRUE(fs::is_symlink("KOTA.CFG.new-link01"));
  EXPECT_EQ(ReadFile("outside"), "target");
  EXPECT_TRUE(fs::is_directory("KOTA.PHO.new-folder"));
}

TEST_F(SettingsFiles, StartUpLoadsTheCommandTableAndRegistersTheBackgroundPump) {
  EXPECT_EQ(term.backgroundPumpHook, nullptr);
  EXPECT_EQ(term.commandTable.counts[37], 0);
  StartUp(term);
  EXPECT_EQ(term.commandTable.counts[37], 128);
  EXPECT_NE(term.backgroundPumpHook, nullptr);
}

TEST_F(SettingsFiles, UnreadableFilesGiveDefaultsANoticeAndAreNeverReplaced) {
  // A folder or a named pipe where the file should be cannot be read as one, whoever runs the
  // test; a pipe must not hold start-up waiting for a writer.
  ForEachNotAFile({SettingsFileName, DirectoryFileName}, [this] {
    Terminal t(tm.machine);
    StartUp(t);
    EXPECT_EQ(t.settings, Settings{});
    EXPECT_EQ(t.directory.Count(), 2);
    EXPECT_EQ(t.settingsNotice,
              "KOTA.CFG could not be read; KOTA.PHO could not be read: defaults in use.");
    EXPECT_LE(t.settingsNotice.size(), 80u);

    t.settings.port = 2;
    t.settingsWriteFailed = !SaveSettings(t.settings);
    EXPECT_TRUE(t.settingsWriteFailed);
    EXPECT_EQ(t.settings.port, 2);  // the change holds for this run
    EXPECT_FALSE(SaveDirectory(t.directory));
    // Nothing of a replacement is left beside them (and kota.ini).
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 3);

    // The next banner (the configuration re-enters it) says both.
    InitPortAndScreen(t);
    EXPECT_TRUE(TextAt(11, 1, t.settingsNotice, 15));
    EXPECT_TRUE(TextAt(12, 1, SettingsWriteNotice, 15));
    t.serial.ClosePort();
  });
}

TEST_F(SettingsFiles, SavingReplacesTheFileWhole) {
  StartUp(term);
  term.settings = Settings{3, 1, 38400, 0};
  EXPECT_TRUE(SaveSettings(term.settings));
  EXPECT_EQ(ReadFile(SettingsFileName), "com=3\r\nflo=1\r\nbau=38400\r\nsnd=0\r\n");

  // The directory's rewrite stays owner-only even over a file that was not.
  fs::permissions(DirectoryFileName, fs::perms::owner_all | fs::perms::group_read);
  FillTo(term.directory, 3);
  term.directory[3].line = "new";
  EXPECT_TRUE(SaveDirectory(term.directory));
  EXPECT_EQ(Permissions(DirectoryFileName), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ParseDirectory(ReadFile(DirectoryFileName))[3].line, "new");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 3);
}

TEST(ExtraSettingsText, IsReadLenientlyAndWrittenWithItsComments) {
  const std::string defaults = FormatExtraSettings(ExtraSettings{});
  EXPECT_EQ(ParseExtraSettings(defaults), ExtraSettings{});
  EXPECT_NE(defaults.find("# Zmodem that starts itself"), std::string::npos);
  EXPECT_NE(defaults.find("# The line's own speed"), std::string::npos);
  EXPECT_NE(defaults.find("\nline-speed = no\n"), std::string::npos);
  const struct {
    std::string_view text;
    bool zmodemAutostart;
    bool lineSpeed;
  } cases[] = {
      {"zmodem-autostart = no\n", false, false},
      {"  ZMODEM-AUTOSTART=Off  # not for me\r\n", false, false},
      {"zmodem-autostart = 0", false, false},
      {"zmodem-autostart = maybe\n", true, false},  // no switch: the default
      {"# zmodem-autostart = no\n", true, false},
      {"zmodem-autostart no\nrubbish\n\x01\xff=\n", true, false},
      {"zmodem-autostart = no\nzmodem-autostart = yes\n", true, false},  // the last one counts
      {"", true, false},
      {"line-speed = yes\n", true, true},
      {"Line-Speed=ON\rzmodem-autostart=false", false, true},
      {"line-speed = 2400\n", true, false},
      {"line speed = yes\nline-speed: yes\n", true, false},
  };
  for (const auto& c : cases) {
    const ExtraSettings read = ParseExtraSettings(c.text);
    EXPECT_EQ(read.zmodemAutostart, c.zmodemAutostart) << c.text;
    EXPECT_EQ(read.lineSpeed, c.lineSpeed) << c.text;
  }
}

// The command line's word over kota.ini's, for this run only, and kota.ini as the machine's
// set-up reads it before the terminal has made it.
TEST_F(SettingsFiles, TheCommandLineSetsTheLineSpeedOverKotaIni) {
  EXPECT_EQ(ReadExtraSettings(), ExtraSettings{});
  WriteFile(std::string(ExtraSettingsFileName), "line-speed = yes\n");
  EXPECT_TRUE(ReadExtraSettings().lineSpeed);
  for (const std::optional<bool> given : {std::optional<bool>{}, std::optional<bool>{false}}) {
    Terminal t(tm.machine);
    t.extraOverride.lineSpeed = given;
    StartUp(t);
    EXPECT_EQ(t.extraSettings.lineSpeed, !given.has_value());
    EXPECT_EQ(Overridden(ReadExtraSettings(), t.extraOverride).lineSpeed, !given.has_value());
    EXPECT_EQ(ReadFile(std::string(ExtraSettingsFileName)), "line-speed = yes\n");
  }
}

TEST_F(SettingsFiles, FileSizeAnswersLengthZeroOrPathNotFound) {
  WriteFile("five", "12345");
  fs::create_directory("folder");
  EXPECT_EQ(FileSize("five"), 5);
  EXPECT_EQ(FileSize("missing"), 0);
  EXPECT_EQ(FileSize("folder"), 0);
  // The path as far as the last name decides between 0 and -1. Here the folder exists and the
  // answer is 0; "nowhere/missing" has no such folder, and "five/x" passes through a plain file,
  // so both give -1. A caller cannot tell a missing file from a folder or a pipe by the 0.
  EXPECT_EQ(FileSize("folder/missing"), 0);
  EXPECT_EQ(FileSize("nowhere/missing"), -1);
  EXPECT_EQ(FileSize("five/x"), -1);
  // A named pipe is no file with a length, and asking must not wait for its writer.
  const HangGuard guard;
  ASSERT_TRUE(MakeNotAFile(NotAFile::Pipe, "pipe"));
  EXPECT_EQ(FileSize("pipe"), 0);
  // A long name that does not exist counts as a missing file in an existing folder, not as a bad
  // path.
  EXPECT_EQ(FileSize(std::string(128, 'a')), 0);
}

}  // namespace
}  // namespace kota::test
