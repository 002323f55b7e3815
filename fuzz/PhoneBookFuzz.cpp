// The modem's phone book with arbitrary text and an arbitrary number (the input's first line):
// never a crash, and a destination found is always a piece of one line of the book: one word,
// or a program's words (exec:) with blanks between them; it parses as a dial string or says why
// not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/lines/DialString.h"
#include "platform/lines/PhoneBook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kota::platform;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t end = input.find('\n');
  const std::string_view number = input.substr(0, end);
  const std::string_view book = end == std::string_view::npos ? "" : input.substr(end + 1);
  const std::string key = PhoneNumberKey(number);
  if (key.find_first_not_of("0123456789") != std::string::npos) std::abort();
  if (const auto host = FindInPhoneBook(book, number)) {
    const char* const forbidden = NamesProgram(*host) ? "\r\n" : " \t\r\n";
    if (key.empty() || host->empty() || host->find_first_of(forbidden) != std::string::npos ||
        book.find(*host) == std::string_view::npos) {
      std::abort();
    }
    DialTarget target;
    if (ParseDestination(*host, target) == DialProblem::None && target.road == Road::Exec &&
        target.program.empty()) {
      std::abort();
    }
  }
  return 0;
}
