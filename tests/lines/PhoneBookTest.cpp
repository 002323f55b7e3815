/*
 * Checks how a dialled number is turned into a destination by way of the phone book, from the text
 * up to the file. A number is first reduced to a key of bare digits, the key is looked for line by
 * line in the book, and the text found is what the dial string parser then reads. The first tests
 * work on strings alone; the later ones use a real file in a scratch directory, which has to exist
 * before the book's path is asked for. They also cover how a new book is written and that an
 * existing one is left as it is.
 */
#include "platform/lines/PhoneBook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/lines/DialString.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::platform {
namespace {

using kota::test::ReadFile;
using kota::test::ScratchDirectory;
using kota::test::WriteFile;

// An empty key means that the text is no phone number. One character that is neither digit nor
// separator is enough for that: "555x1234" gives nothing, not the digits around the x.
TEST(PhoneBook, NumbersMatchWithoutTheirSeparators) {
  struct Case {
    const char* dialled;
    const char* key;
  };
  const Case cases[] = {
      {"5551234", "5551234"},
      {"555-1234", "5551234"},
      {" 555 1234 ", "5551234"},
      {"(555) 123.4", "5551234"},
      {"+1,555;1234!@/", "15551234"},
      {"", ""},
      {"---", ""},
      {"555x1234", ""},
      {"bbs.example.org", ""},
      {"*70#5551234", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PhoneNumberKey(c.dialled), c.key) << c.dialled;
}

TEST(PhoneBook, FindsTheFirstEntryForTheNumberAndSkipsCommentsAndOtherLines) {
  // The lines end in CR LF, LF, a lone CR after 5556, or nothing after the last. A # begins a
  // comment at the start of a line or after a blank, so "host#not-a-comment" and "exit#0" stay
  // whole. An entry with words after its host is skipped, unless it is an exec entry.
  const std::string book =
      "# the book\r\n"
      "   # an indented comment 5551234 nowhere.example\n"
      "\n"
      "555-1234\tbbs.example.org:2323   # the board\n"
      "5551234 second.example.org\n"
      "5552 three words here\n"
      "5553\n"
      "5554 host#not-a-comment\n"
      "#5555 commented.example\n"
      "5556 [::1]:2323\r"
      "5558 raw://127.0.0.1:6000\n"
      "5559  exec:kota-host  --stdio   # the demo\n"
      "5560 EXEC:/bin/sh -c exit#0\n"
      "5561 telnet://a.example b\n"
      "5557   last.example";
  struct Case {
    const char* number;
    std::optional<std::string> host;
  };
  // 5551234 is listed twice and the first entry wins. 5558 is found because the lone CR before it
  // ended a line. The last two have no key, so they match nothing.
  const Case cases[] = {
      {"5551234", "bbs.example.org:2323"},
      {"555 1234", "bbs.example.org:2323"},
      {"5552", std::nullopt},
      {"5553", std::nullopt},
      {"5554", "host#not-a-comment"},
      {"5555", std::nullopt},
      {"5556", "[::1]:2323"},
      {"5557", "last.example"},
      {"5558", "raw://127.0.0.1:6000"},
      // A program's words go on to the end of the line or its comment.
      {"5559", "exec:kota-host  --stdio   "},
      {"5560", "EXEC:/bin/sh -c exit#0"},
      {"5561", std::nullopt},
      {"9999", std::nullopt},
      {"bbs.example.org", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FindInPhoneBook(book, c.number), c.host) << c.number;
}

TEST(PhoneBook, TheFileIsReadAtEveryLookUpAndOnlyWhenItIsARegularFile) {
  const ScratchDirectory dir;
  const std::string path = PhoneBookPath();
  EXPECT_EQ(path, (dir.path() / PhoneBookFileName).string());
  // A missing file is no error, just a book without entries.
  EXPECT_EQ(LookUpPhoneBook(path, "5551234"), std::nullopt);  // no book yet
  WriteFile(PhoneBookFileName, "5551234 first.example\n");
  EXPECT_EQ(LookUpPhoneBook(path, "5551234"), "first.example");
  WriteFile(PhoneBookFileName, "5551234 second.example\n");
  EXPECT_EQ(LookUpPhoneBook(path, "555-1234"), "second.example");
  // An empty path means that there is no book, although one lies in the directory.
  EXPECT_EQ(LookUpPhoneBook("", "5551234"), std::nullopt);
  // A book larger than the limit is read as far as the limit.
  WriteFile(PhoneBookFileName, std::string(PhoneBookReadLimit, '\n') + "5551234 late.example\n");
  // The newlines fill the limit exactly, so the entry begins at the first byte that is not read.
  EXPECT_EQ(LookUpPhoneBook(path, "5551234"), std::nullopt);
  // A named pipe without a writer is never waited on.
  std::filesystem::remove(PhoneBookFileName);
  // The name must be free for this, hence the removal before it. Opening a pipe to read normally
  // blocks until a writer comes, so a look-up that did so would hang here.
  ASSERT_EQ(::mkfifo(PhoneBookFileName.data(), 0600), 0);
  EXPECT_EQ(LookUpPhoneBook(path, "5551234"), std::nullopt);
}

TEST(PhoneBook, TheExampleIsCreatedOnceAndItsEntriesWorkWhenUncommented) {
  const ScratchDirectory dir;
  const std::string path = PhoneBookPath();
  // The empty program means that there is no demo host to list, so the file must equal the example
  // exactly.
  ASSERT_TRUE(CreatePhoneBook(path, ""));
  const std::string example = ReadFile(PhoneBookFileName);
  EXPECT_EQ(example, PhoneBookExample);
  // Every line is a comment: the example maps nothing.
  EXPECT_EQ(LookUpPhoneBook(path, "5551234"), std::nullopt);
  EXPECT_EQ(LookUpPhoneBook(path, "5552323"), std::nullopt);
  // The user's own book is never replaced.
  WriteFile(PhoneBookFileName, "7 mine.example\n");
  // Refused because the file exists; naming a program does not change that.
  EXPECT_FALSE(CreatePhoneBook(path, "/elsewhere/kota-host"));
  EXPECT_EQ(ReadFile(PhoneBookFileName), "7 mine.example\n");
  // The entries it shows are entries as soon as their mark is taken away.
  std::string uncommented;
  size_t start = 0;
  // Takes the example apart at its newlines and counts on the last line having one too, as the
  // next start is the byte after it.
  while (start < example.size()) {
    const size_t end = example.find('\n', start);
    std::string line = example.substr(start, end - start);
    start = end + 1;
    // Takes the mark off where a digit follows it, so "# 7 host" becomes "7 host" while the
    // explaining text stays a comment. The length is checked first so that there is a third
    // character to look at.
    if (line.size() > 2 && line.starts_with("# ") &&
        std::isdigit(static_cast<unsigned char>(line[2])))
      line.erase(0, 2);
    uncommented += line + "\n";
  }
  EXPECT_EQ(FindInPhoneBook(uncommented, "5551234"), "bbs.example.org:2323");
  EXPECT_EQ(FindInPhoneBook(uncommented, "555-1000"), "raw://localhost:6000");
  EXPECT_EQ(FindInPhoneBook(uncommented, "7"), "[::1]:2323");
  EXPECT_EQ(FindInPhoneBook(uncommented, "8"), "exec:/bin/sh");
}

TEST(PhoneBook, ANewBookSendsTheDemoNumbersToTheDemoHostOnItsStandardInputAndOutput) {
  const ScratchDirectory dir;
  const std::string path = PhoneBookPath();
  // A folder with a blank in its name keeps the program one word.
  for (const std::string program : {"/opt/kota/bin/kota-host", "/home/ann/my kota/kota-host"}) {
    SCOPED_TRACE(program);
    // An existing book is never replaced, so the one from the round before has to go. In the first
    // round there is none, which is no error.
    std::filesystem::remove(PhoneBookFileName);
    ASSERT_TRUE(CreatePhoneBook(path, program));
    const std::string text = ReadFile(PhoneBookFileName);
    // The demo entries are added after the example, which stays unchanged.
    EXPECT_TRUE(text.starts_with(PhoneBookExample));
    for (const std::string_view number : DemoHostNumbers) {
      SCOPED_TRACE(number);
      const std::optional<std::string> entry = LookUpPhoneBook(path, number);
      ASSERT_TRUE(entry.has_value());
      DialTarget target;
      // Parses the entry as a dial would. The path with a blank must come back as the first word
      // in one piece, with the three arguments after it.
      ASSERT_EQ(ParseDestination(*entry, target), DialProblem::None);
      EXPECT_EQ(target.road, Road::Exec);
      EXPECT_EQ(target.program,
                std::vector<std::string>({program, "--stdio", "--data", "demo-host"}));
    }
  }
  // Without a demo host to name, the book is the example alone.
  WriteFile(PhoneBookFileName, "");
  // The name has to be free again, or the call below would refuse and leave what is there.
  std::filesystem::remove(PhoneBookFileName);
  ASSERT_TRUE(CreatePhoneBook(path, ""));
  EXPECT_EQ(LookUpPhoneBook(path, DemoHostNumbers[0]), std::nullopt);
}

}  // namespace
}  // namespace kota::platform
