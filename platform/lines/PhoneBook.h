#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine/LineFiles.h"

namespace kota::platform {

// The built-in modem's phone book: a plain text file that maps a dialled telephone number to a
// far end, so ATDT 5551234 reaches bbs.example.org:2323 although a directory's phone field holds
// only 20 characters. One entry a line: the number, blanks, and a destination as ATDT takes it
// (DialString.h): host or host:port (the telnet port 23 when none is given; [address]:port for
// IPv6), telnet://, raw://, ssh://, or exec: with the program's words to the end of the line. A
// line whose first character other than a blank is # is a comment, and so is everything from a
// # that follows a blank. Blank lines and lines that are not an entry are ignored; the first
// entry for a number counts.
//
// Numbers match without their separators: blanks, dashes, dots, parentheses, a plus and the dial
// modifiers , ; ! @ / are left out on both sides, so 555-1234 in the book is dialled as
// ATDT5551234 and as ATDT 555 1234.

// The book of the run directory (the current one), named absolutely so a later change of
// directory does not lose it.
std::string PhoneBookPath();

// A book is read this far at most; its entries come long before.
inline constexpr size_t PhoneBookReadLimit = 64 * 1024;

// The number as the book compares it: its digits, without the separators. Empty when the text
// is no telephone number (anything but digits and separators, or no digit at all).
std::string PhoneNumberKey(std::string_view dialled);

// The destination that the book's text gives for the number, or nothing.
std::optional<std::string> FindInPhoneBook(std::string_view bookText, std::string_view number);

// The same for the book file at path, read afresh, so an edit counts from the next dial. A
// missing file, one that is not a regular file (a named pipe is never waited on) or one that
// cannot be read is an empty book.
std::optional<std::string> LookUpPhoneBook(const std::string& path, std::string_view number);

// The commented explanation and examples a new book starts with.
extern const std::string_view PhoneBookExample;

// What makes the demo host serve one caller on its standard input and output, keeping its own
// files (its figures, what a caller uploads) in a folder of its own beside the terminal's.
inline constexpr std::string_view DemoHostStdioOption = "--stdio --data demo-host";

// The text of a new book: the example, then, when demoHost names the demo host's program, an
// entry for each of DemoHostNumbers that runs it with DemoHostStdioOption.
std::string NewPhoneBookText(std::string_view demoHost);

// Writes a new book to path when there is no file of that name yet (readable as the user's
// file-creation mask allows). False when it was there already or could not be written.
bool CreatePhoneBook(const std::string& path, std::string_view demoHost);

}  // namespace kota::platform
