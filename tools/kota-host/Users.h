#pragma once
// The host's users file: one line per user, "NAME:HASH", the hash made by the system's crypt
// with a fresh salt. Passwords are never stored, shown or logged. Names and passwords compare
// without regard to case, as the terminal's directory sends both in capitals: the hash is made
// of the upper-cased password.
#include <string>
#include <string_view>

namespace kota::host {

inline constexpr const char* UsersFileName = "users";
// What the terminal's login reply can carry: a user number of 5 places, a password of 8.
inline constexpr size_t UserNameLimit = 5;
inline constexpr size_t PasswordLimit = 8;
inline constexpr size_t UsersFileLimit = 1024 * 1024;

// What a user is counted by: the name's letters in one case, as names compare.
std::string UserKey(std::string_view name);

// A user name: 1 to 5 letters and digits.
bool ValidUserName(std::string_view name);

// Adds NAME with a hash of password to the users file at path, or replaces its hash; the file
// is written whole beside itself and renamed over, owner-only (0600). Empty on success, else
// the reason.
std::string AddUser(const std::string& path, std::string_view name, std::string_view password);

// What keeps the users file at path from being read whole, in a sentence for the operator:
// not a regular file, a link, too large, unreadable, or lines that are not NAME:HASH. Empty when
// it reads (or there is none: then nobody logs in). Lines may end in CR LF.
std::string UsersFileProblem(const std::string& path);

// Whether the users file at path holds name with a hash that password matches. A name the file
// does not hold is hashed against unknownHash (see DummyHash) when given, so that a refusal
// takes as long for a name that is not there as for one that is.
bool CheckLogin(const std::string& path, std::string_view name, std::string_view password,
                std::string_view unknownHash = {});

// The hash the users file's text holds for name (the first line for it), or empty.
std::string UserHash(std::string_view usersText, std::string_view name);

// A hash of nothing anyone can type, made as AddUser makes a user's (same method, same cost).
// Empty if the system's crypt cannot make one.
std::string DummyHash();

}  // namespace kota::host
