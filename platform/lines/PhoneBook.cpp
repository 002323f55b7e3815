/*
 * Turns a dialled number into a destination by scanning a plain text book, and composes and writes
 * the text of a new one. The number asked for and the number of each entry both pass through
 * PhoneNumberKey, so they are compared as bare digits. LookUpPhoneBook reads the file and leaves
 * the parsing to FindInPhoneBook, which works on the text alone and keeps nothing between calls.
 * CreatePhoneBook writes what NewPhoneBookText composes, so the entries made there must stay in
 * the form that FindInPhoneBook accepts.
 */
#include "platform/lines/PhoneBook.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/Ascii.h"
#include "platform/base/WriteAll.h"
#include "platform/lines/DialString.h"
#include "platform/lines/LineFile.h"

namespace kota::platform {

namespace {

constexpr char CommentMark = '#';

bool IsSeparator(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '-':
    case '.':
    case '(':
    case ')':
    case '+':
    case ',':
    case ';':
    case '!':
    case '@':
    case '/':
      return true;
    default:
      return false;
  }
}

// The line without its comment.
std::string_view WithoutComment(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    // A mark inside a word stays: "host#1" is kept whole, "host #1" ends after the blank. Quotes
    // are not looked at, so the cut also applies within a quoted argument of an exec: entry.
    if (line[i] == CommentMark && (i == 0 || IsBlank(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

// The next word of the text from `at` on, blanks skipped.
std::string_view NextWord(std::string_view text, size_t& at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  const size_t start = at;
  while (at < text.size() && !IsBlank(text[at])) ++at;
  // At the end of the text this is an empty view, which callers take as "no more words".
  return text.substr(start, at - start);
}

}  // namespace

// Every line here begins with #, so the example alone yields no entry.
const std::string_view PhoneBookExample =
    "# The built-in modem's phone book.\n"
    "#\n"
    "# Dialling a number listed here (ATDT 5551234, or a dialing directory entry whose\n"
    "# phone field holds the number) calls what it names. One entry a line: the number,\n"
    "# blanks, then where the call goes, as ATDT takes it:\n"
    "#   host or host:port, telnet://host:port   telnet (port 23 unless given)\n"
    "#   raw://host:port                         TCP without telnet\n"
    "#   ssh://[user@]host[:port]                a secure shell (port 22 unless given)\n"
    "#   exec:PROGRAM ARGUMENTS                  a program of yours on a terminal of its own\n"
    "# Blanks, dashes, dots and parentheses in numbers do not count: 555-1234 is dialled as\n"
    "# 5551234 too. A number that is not listed is refused (NO CARRIER). Everything after a\n"
    "# # that begins a line or follows a blank is a comment. The book is read at every dial.\n"
    "# Only you write this file: nothing a host sends ever replaces it.\n"
    "#\n"
    "# 5551234     bbs.example.org:2323\n"
    "# 555-1000    raw://localhost:6000\n"
    "# 7           [::1]:2323\n"
    "# 8           exec:/bin/sh\n";

std::string NewPhoneBookText(std::string_view demoHost) {
  std::string text(PhoneBookExample);
  if (demoHost.empty()) return text;
  text += "\n# The demo host, run for each call (the dialing directory's first two lines).\n";
  for (const std::string_view number : DemoHostNumbers) {
    text.append(number).append("    exec:");
    // A path with a blank is one word in quotes.
    const bool blank = demoHost.find_first_of(" \t") != std::string_view::npos;
    if (blank) text.append("\"");
    text.append(demoHost);
    if (blank) text.append("\"");
    text.append(" ");
    text.append(DemoHostStdioOption).append("\n");
  }
  return text;
}

std::string PhoneBookPath() {
  return RunDirectoryPath(PhoneBookFileName);
}

std::string PhoneNumberKey(std::string_view dialled) {
  std::string key;
  for (const char c : dialled) {
    if (IsDigit(c)) {
      key.push_back(c);
    } else if (!IsSeparator(c)) {
      // One foreign character voids the whole text, digits already collected included: "555x12"
      // gives an empty key, not 555.
      return {};
    }
  }
  return key;
}

std::optional<std::string> FindInPhoneBook(std::string_view bookText, std::string_view number) {
  const std::string wanted = PhoneNumberKey(number);
  // Without this, an empty key would equal that of any two-word line whose first word is no
  // number.
  if (wanted.empty()) return std::nullopt;
  size_t start = 0;
  while (start < bookText.size()) {
    // Either character ends a line, so CR LF gives an extra empty line, which is skipped for want
    // of a destination.
    size_t end = bookText.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bookText.size();
    const std::string_view line = WithoutComment(bookText.substr(start, end - start));
    start = end + 1;
    size_t at = 0;
    const std::string_view entryNumber = NextWord(line, at);
    std::string_view destination = NextWord(line, at);
    if (destination.empty()) continue;
    // The word is a view into line, so the pointer difference is its offset: in "8 exec:/bin/sh
    // -l" it is 2, and the destination becomes "exec:/bin/sh -l".
    if (NamesProgram(destination)) {
      // A program's words run to the end of the line.
      destination = line.substr(static_cast<size_t>(destination.data() - line.data()));
    } else if (!NextWord(line, at).empty()) {
      continue;  // any other entry is exactly two words; a third means it is something else
    }
    if (PhoneNumberKey(entryNumber) == wanted) return std::string(destination);
  }
  return std::nullopt;
}

std::optional<std::string> LookUpPhoneBook(const std::string& path, std::string_view number) {
  // Text that is no number is turned away before the file is touched.
  if (path.empty() || PhoneNumberKey(number).empty()) return std::nullopt;
  const std::optional<std::string> text = ReadLineFile(path, PhoneBookReadLimit);
  if (!text) return std::nullopt;
  return FindInPhoneBook(*text, number);
}

bool CreatePhoneBook(const std::string& path, std::string_view demoHost) {
  const std::string text = NewPhoneBookText(demoHost);
  // O_EXCL makes the check for an existing file and the creation one step, so a book already there
  // is never overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, text);
  // close comes first in the condition so that it runs even after a failed write.
  const bool ok = ::close(fd) == 0 && written;
  // A partial book left behind would make the next O_EXCL open fail; the file removed is the one
  // created above.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace kota::platform
