#pragma once
#include <string_view>

#include "menus/MenuContext.h"

namespace kota {

// The four fields' captions, in the order they are edited.
inline constexpr std::string_view NameCaption = "Name";
inline constexpr std::string_view PhoneCaption = "Phone";
inline constexpr std::string_view UserNumberCaption = "User Number";
inline constexpr std::string_view PasswordCaption = "Password";

// What the directory shows under its buttons when KOTA.PHO could not be rewritten.
inline constexpr std::string_view DirectoryWriteNotice =
    "KOTA.PHO could not be written: the entry holds until KOTA ends.";

// Edits entry n (1 to 99) field by field — name, phone, the rate in the Baud list, user number,
// password (masked) — stores it as one 73-character line and rewrites KOTA.PHO. An entry beyond
// the count makes the count n, the positions between staying empty. The line's own rate is the
// same afterwards, and the login of a connection in progress is not touched. False when
// KOTA.PHO could not be written (the old file is then whole, and the entry holds in memory).
bool EditEntry(MenuContext& term, int n);

// The directory line of the fields: each padded with blanks to, or cut at, its width.
std::string EntryLine(std::string_view name, std::string_view phone, int32_t baudRate,
                      std::string_view userNumber, std::string_view password);

}  // namespace kota
