#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/FileAccess.h"
#include "protocol/BackgroundPump.h"
#include "protocol/CommandDispatcher.h"
#include "protocol/InbandDownload.h"
#include "tests/protocol/ProtocolFixture.h"

namespace kota::test {
namespace {

namespace fs = std::filesystem;

std::string Vhdr(int32_t size, int blockLength, std::string_view name) {
  return Packet(code::Vhdr, Long(size) + Word(blockLength) + std::string(name));
}
std::string Vdata(std::string_view block) {
  return Packet(code::Vdata, block);
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes 0..255 over and over, 13 included.
std::string Data(size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i + static_cast<size_t>(seed)) & 0xFF);
  return s;
}

TEST(DownloadNameTest, LastComponentAndRefusedNames) {
  struct Case {
    const char* announced;
    const char* component;
    bool allowed;
  };
  const Case cases[] = {
      {"FILE.ZIP", "FILE.ZIP", true},
      {"C:FILE.ZIP", "FILE.ZIP", true},
      {"C:\\DOS\\FILE.ZIP", "FILE.ZIP", true},
      {"../../etc/passwd", "passwd", true},
      {"/tmp/x", "x", true},
      {"icons.kot", "icons.kot", true},
      {"KOTA.CFG.OLD", "KOTA.CFG.OLD", true},
      {"C:", "", false},
      {"DIR/", "", false},
      {".", ".", false},
      {"a\\..", "..", false},
      {"...", "...", true},
      {"A\x01"
       "B",
       "A\x01"
       "B",
       false},
      {"A\x1f", "A\x1f", false},
      {"A\x7f", "A\x7f", false},
      // The terminal's own names are allowed: they are stored under another.
      {"KOTA.CFG", "KOTA.CFG", true},
      {"A B", "A B", true},
      {"\xe9T\xe9", "\xe9T\xe9", true},
  };
  for (const Case& c : cases) {
    const std::string_view component = DownloadFileComponent(c.announced);
    EXPECT_EQ(component, c.component) << c.announced;
    EXPECT_EQ(DownloadNameAllowed(component), c.allowed) << c.announced;
  }
}

class DownloadTest : public ProtocolTest {
 protected:
  ScratchDirectory dir;
};

TEST_F(DownloadTest, ThousandBytesInBlocksOf256) {
  const std::string data = Data(1024);  // holds 13 in every block
  Receive(Vhdr(1000, 256, "sub\\file.bin"));
  EXPECT_EQ(term.commandTable.counts[code::Vdata], 128);
  for (int i = 0; i < 4; ++i) {
    Receive(Vdata(data.substr(static_cast<size_t>(i) * 256, 256)));
    // Written through: the file holds every block before the next one is taken.
    EXPECT_EQ(fs::file_size("FILE.BIN"), std::min<uintmax_t>(1000, (i + 1) * 256u));
  }
  EXPECT_EQ(output, "");
  EXPECT_EQ(FileText("FILE.BIN"), data.substr(0, 1000));
  EXPECT_TRUE(TextAt(1, 56, "FILE.BIN", 2));
  EXPECT_TRUE(TextAt(1, 64, " 1000 ", 12));
  // Complete, but open: later blocks are dropped.
  EXPECT_EQ(term.download.size, 1000);
  Receive(Vdata(data.substr(0, 256)));
  EXPECT_EQ(fs::file_size("FILE.BIN"), 1000u);
  EXPECT_EQ(term.pointerCount, 1);
}

TEST_F(DownloadTest, ProgressLeavesTheCursorAndTheTextColour) {
  term.emulator.textColour = 11;
  display().SetColour(5);
  display().Locate(12, 40);
  Receive(Vhdr(10, 4, "A"));
  Receive(Vdata("abcd"));
  EXPECT_EQ(display().CursorRow(), 12);
  EXPECT_EQ(display().CursorColumn(), 40);
  EXPECT_EQ(display().Colour(), 11);
}

TEST_F(DownloadTest, BlockLengthsOddAndZero) {
  // An odd block length: the fixed part is 254 bytes, so a 255th byte of 13 ends the packet
  // and the host's own end byte reaches the loop.
  Receive(Vhdr(1000, 255, "ODD"));
  EXPECT_EQ(term.commandTable.counts[code::Vdata], 127);
  Receive(Vdata(std::string(254, 'x') + "\r"));
  EXPECT_EQ(FileText("ODD"), std::string(254, 'x'));
  EXPECT_EQ(output, "\r");

  // Block length 0: every packet ends at its first 13 and nothing is written.
  output.clear();
  Receive(Vhdr(1000, 0, "ZERO"));
  Receive(Vdata("abc") + "def\r");
  EXPECT_EQ(fs::file_size("ZERO"), 0u);
  EXPECT_EQ(output, "def\r");
}

TEST_F(DownloadTest, SizeZeroClosesAndBlanksTheCount) {
  Receive(Vhdr(8, 8, "EIGHT.NM"));
  Receive(Vdata("12345678"));
  EXPECT_TRUE(TextAt(1, 56, "EIGHT.NM", 2));
  EXPECT_TRUE(TextAt(1, 64, " 8 ", 12));
  Receive(Vhdr(0, 8, "TWO"));
  EXPECT_EQ(term.download.size, 0);
  EXPECT_EQ(term.download.file, nullptr);
  EXPECT_TRUE(TextAt(1, 64, std::string(15, ' '), 12));
  EXPECT_TRUE(TextAt(1, 56, "EIGHT.NM", 2));  // the name stays
  EXPECT_FALSE(fs::exists("TWO"));
  EXPECT_EQ(FileText("EIGHT.NM"), "12345678");
}

TEST_F(DownloadTest, NegativeSizeOpensNothing) {
  Receive(Vhdr(8, 8, "ONE"));
  Receive(Vhdr(-5, 8, "NEG"));
  EXPECT_EQ(term.download.size, 0);
  EXPECT_EQ(term.download.file, nullptr);
  EXPECT_FALSE(fs::exists("NEG"));
  Receive(Vdata("12345678"));
  EXPECT_EQ(fs::file_size("ONE"), 0u);
}

TEST_F(DownloadTest, NegativeBlockLengthIsRefusedAsAWhole) {
  Receive(Vhdr(8, 4, "ONE"));
  Receive(Vhdr(100, -2, "NEG"));
  EXPECT_FALSE(fs::exists("NEG"));
  EXPECT_EQ(term.commandTable.counts[code::Vdata], 2);
  Receive(Vdata("abcd"));
  EXPECT_EQ(FileText("ONE"), "abcd");
}

TEST_F(DownloadTest, ASecondHeaderForAShorterFileReplacesIt) {
  Receive(Vhdr(12, 4, "SAME"));
  for (int i = 0; i < 3; ++i) Receive(Vdata("long"));
  Receive(Vhdr(6, 4, "same"));
  Receive(Vdata("shor"));
  Receive(Vdata("t!pa"));
  EXPECT_EQ(FileText("SAME"), "short!");
}

TEST_F(DownloadTest, CarrierLossKeepsWhatArrived) {
  Receive(Vhdr(1000, 4, "PART"));
  Receive(Vdata("abcd"));
  // The loop closes the download at the top of its next pass.
  line.lines.dcd = false;
  CloseInbandDownload(term);
  EXPECT_EQ(term.download.size, 0);
  EXPECT_EQ(FileText("PART"), "abcd");
  EXPECT_TRUE(TextAt(1, 56, "PART", 2));  // the display stays
  EXPECT_TRUE(TextAt(1, 60, " 4 ", 12));
  CloseInbandDownload(term);  // a second close does nothing
}

TEST_F(DownloadTest, WhatStandsUnderTheNameIsNeverFollowed) {
  std::ofstream("target") << "keep";
  fs::create_symlink("target", "LINK");
  fs::create_directory("DIR");
  ASSERT_EQ(::mkfifo("PIPE", 0600), 0);
  std::ofstream("OLD") << "previous contents";

  for (const char* name : {"LINK", "DIR", "PIPE"}) {
    Receive(Vhdr(4, 4, name));
    EXPECT_EQ(term.download.size, 0) << name;
    EXPECT_EQ(term.download.file, nullptr) << name;
    Receive(Vdata("evil"));
  }
  EXPECT_EQ(FileText("target"), "keep");
  EXPECT_TRUE(fs::is_symlink("LINK"));

  // A regular file is replaced.
  Receive(Vhdr(3, 4, "OLD"));
  Receive(Vdata("new!"));
  EXPECT_EQ(FileText("OLD"), "new");
}

// A host that names a file like one of the terminal's own (here the phone book that says where
// the user's calls go) gets it stored beside, under a name of its own that the progress shows;
// the user's file keeps every byte, whether the download is whole or half-sent.
TEST_F(DownloadTest, TheTerminalsOwnNamesAreStoredUnderAnother) {
  std::ofstream("phonebook.txt") << "5551234 bbs.example.org\n";
  std::ofstream("KOTA.PHO") << "secret";
  Receive(Vhdr(8, 4, "C:\\PHONEBOOK.TXT"));
  Receive(Vdata("5551"));
  EXPECT_TRUE(TextAt(1, 56, "PHONEBOOK.TXT.1", 2));
  Receive(Vhdr(6, 4, "kota.pho"));  // the first one half-sent
  Receive(Vdata("evil"));
  Receive(Vdata("!!!!"));
  Receive(Vhdr(4, 4, "PHONEBOOK.TXT"));
  Receive(Vdata("next"));
  Receive(Vhdr(4, 4, "KOTA.CFG.NEW-ABC123"));  // a temporary's name
  Receive(Vdata("temp"));

  EXPECT_EQ(FileText("phonebook.txt"), "5551234 bbs.example.org\n");
  EXPECT_EQ(FileText("KOTA.PHO"), "secret");
  EXPECT_EQ(FileText("PHONEBOOK.TXT.1"), "5551");
  EXPECT_EQ(FileText("PHONEBOOK.TXT.2"), "next");
  EXPECT_EQ(FileText("KOTA.PHO.1"), "evil!!");
  EXPECT_EQ(FileText("KOTA.CFG.NEW-ABC123.1"), "temp");
  EXPECT_FALSE(fs::exists("PHONEBOOK.TXT"));
  EXPECT_FALSE(fs::exists("KOTA.CFG"));
}

TEST_F(DownloadTest, AFileSpeltInOtherLettersIsTheOneReplaced) {
  // The host's name arrives upper-cased; the icon library it means is icons.kot.
  std::ofstream("icons.kot") << "old library";
  Receive(Vhdr(3, 4, "icons.kot"));
  Receive(Vdata("new!"));
  EXPECT_EQ(FileText("icons.kot"), "new");
  EXPECT_FALSE(fs::exists("ICONS.KOT"));
  EXPECT_TRUE(TextAt(1, 56, "ICONS.KOT", 2));

  // Spelt exactly as sent, that file wins; a link in other letters is still not followed.
  std::ofstream("Data.Bin") << "other";
  std::ofstream("DATA.BIN") << "exact";
  std::ofstream("target") << "keep";
  fs::create_symlink("target", "link");
  Receive(Vhdr(2, 4, "data.bin"));
  Receive(Vdata("ok.."));
  Receive(Vhdr(2, 4, "LINK"));
  EXPECT_EQ(term.download.size, 0);
  EXPECT_EQ(FileText("DATA.BIN"), "ok");
  EXPECT_EQ(FileText("Data.Bin"), "other");
  EXPECT_EQ(FileText("target"), "keep");
}

TEST_F(DownloadTest, AFileThatCannotBeCreatedDropsTheDownload) {
  Receive(Vhdr(4, 4, std::string(300, 'N')));  // too long a name for the file system
  EXPECT_EQ(term.download.size, 0);

  EXPECT_EQ(term.download.file, nullptr);
}

TEST_F(DownloadTest, AFileSizeLimitDropsTheDownloadAsAFullDiskDoes) {
  // The limit holds in a child process of its own, so the test runner is not limited; the
  // terminal's own start makes the write past the limit fail as a write.
  EXPECT_EXIT(
      {
        RefuseWritesPastFileSizeLimit();
        rlimit small{};
        ::getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 300;  // the file may grow to 300 bytes only: the second block fails
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) std::_Exit(2);
        Receive(Vhdr(1000, 256, "FULL"));
        Receive(Vdata(Data(256)));
        Receive(Vdata(Data(256)));
        const int32_t sizeAfter = term.download.size;
        Receive(Vdata(Data(256)));
        // The terminal goes on: the next download is taken.
        Receive(Vhdr(3, 4, "NEXT"));
        Receive(Vdata("abcd"));
        const bool ok = sizeAfter == 0 && fs::file_size("FULL") == 300u &&
                        FileText("FULL") == Data(300) && FileText("NEXT") == "abc" &&
                        output.empty();
        std::fprintf(stderr, "size %d, FULL %ju bytes, NEXT \"%s\", output \"%s\"\n", sizeAfter,
                     static_cast<uintmax_t>(fs::file_size("FULL")), FileText("NEXT").c_str(),
                     output.c_str());
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DownloadTest, ANameWithOtherLinksIsReplacedAndTheOtherNamesKeepTheirFile) {
  std::ofstream("elsewhere") << "the user's own file";
  fs::create_hard_link("elsewhere", "LINKED.BIN");
  fs::create_hard_link("elsewhere", "Other.Txt");  // matched in other letters
  for (const char* name : {"LINKED.BIN", "OTHER.TXT"}) {
    Receive(Vhdr(6, 4, name));
    Receive(Vdata("fres"));
    // Written through as before, block by block.
    EXPECT_EQ(FileText(name == std::string("OTHER.TXT") ? "Other.Txt" : name), "fres") << name;
    Receive(Vdata("h!.."));
  }
  EXPECT_EQ(FileText("elsewhere"), "the user's own file");
  EXPECT_EQ(FileText("LINKED.BIN"), "fresh!");
  EXPECT_EQ(FileText("Other.Txt"), "fresh!");
  EXPECT_FALSE(fs::exists("OTHER.TXT"));
  EXPECT_EQ(fs::hard_link_count("elsewhere"), 1u);
  EXPECT_EQ(fs::hard_link_count("LINKED.BIN"), 1u);
  // Nothing of the replacement is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 3);
}

TEST_F(DownloadTest, BeforeAnyHeaderBlocksAre256BytesAndDropped) {
  Receive(Vdata(Data(256)) + "after");
  EXPECT_EQ(output, "after");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

class PumpTest : public ProtocolTest {
 protected:
  ScratchDirectory dir;
};

TEST_F(PumpTest, DoesNothingWithoutADownloadOrWithoutCarrier) {
  line.Send(Vdata("abcd"));
  term.BackgroundPump();
  EXPECT_EQ(Unread(), Vdata("abcd"));

  Receive(Vhdr(8, 4, "F"));
  line.lines.dcd = false;
  line.Send(Vdata("abcd"));
  term.BackgroundPump();
  EXPECT_EQ(Unread(), Vdata("abcd"));
}

TEST_F(PumpTest, TakesDownloadPacketsAndDropsEverythingElse) {
  Receive(Vhdr(8, 4, "F"));
  // A code-5 packet is abandoned after its code byte; its other bytes are dropped one a call.
  const std::string xy = Packet(code::Xy, Words({10, 5}));
  line.Send(xy + Vdata("abcd") + "text" + Vdata("efgh") + "rest");
  Settle();
  int calls = 0;
  while (fs::file_size("F") < 8 && calls < 100) {
    term.BackgroundPump();
    ++calls;
  }
  EXPECT_EQ(FileText("F"), "abcdefgh");
  EXPECT_EQ(display().CursorColumn(), 1);
  // The xy packet: its start and code in one call, then four words' bytes and its end byte one
  // a call; the first block; four text bytes; the second block.
  EXPECT_EQ(calls, 1 + 5 + 1 + 4 + 1);
  EXPECT_EQ(Unread(), "rest");
}

// A dialog's loop polls its inputs between the pump's calls: while the pump still takes bytes,
// the blocks it writes and the bytes it drops alike, the machine must not count as quiet, or a
// script would look at a file half written.
TEST_F(PumpTest, TheMachineIsNotQuietWhileThePumpTakesBytes) {
  const std::string junk(3 * platform::Bus::QuietPolls, 'x');
  Receive(Vhdr(8, 4, "F"));
  line.Send(Vdata("abcd") + junk + Vdata("efgh"));
  Settle();
  bool quietTooSoon = false;
  for (size_t calls = 0; calls < 10 * junk.size() && term.serial.DataWaiting(); ++calls) {
    (void)tm.machine.keyboard.ReadKey();
    quietTooSoon |= tm.machine.Quiet();
    term.BackgroundPump();
  }
  EXPECT_FALSE(quietTooSoon);
  EXPECT_EQ(FileText("F"), "abcdefgh");
}

}  // namespace
}  // namespace kota::test
