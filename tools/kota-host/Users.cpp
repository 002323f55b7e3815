/*
 * Keeps user names and password hashes in a text file and checks logins against it. Nothing is
 * cached: AddUser, UsersFileProblem and CheckLogin each read the file anew, so a change counts
 * from the next login on. All of them parse it through Entries. AddUser and CheckLogin must
 * prepare a password in the same way, by UpperCased, or stored hashes stop matching.
 */
#include "tools/kota-host/Users.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/Ascii.h"
#include "tools/kota-host/Files.h"

namespace kota::host {

namespace {

struct Entry {
  std::string name, hash;
};

// The entries of the users file; lines that hold none are skipped (counted in unread).
std::vector<Entry> Entries(const std::string& text, int* lines = nullptr, int* unread = nullptr) {
  std::vector<Entry> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a file edited elsewhere
    // Blank lines count here but not in unread. Both counters are added to, never reset, so the
    // caller sets them to 0.
    if (lines != nullptr) ++*lines;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      if (unread != nullptr && !line.empty()) ++*unread;
      continue;
    }
    // Splits at the first colon only; any later colon stays in the hash.
    entries.push_back({line.substr(0, colon), line.substr(colon + 1)});
  }
  return entries;
}

// The terminal's directory sends the user number and the password in capitals, so both compare
// without regard to case: names case-blind, passwords hashed upper-cased.
std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = platform::UpperCase(c);
  return upper;
}

}  // namespace

// Uploads keeps its tallies under this key, so "ab1" and "AB1" share one quota.
std::string UserKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = platform::UpperCase(c);
  return key;
}

// Letters and digits only, which also keeps colons and line ends out of the file's NAME:HASH
// lines.
bool ValidUserName(std::string_view name) {
  if (name.empty() || name.size() > UserNameLimit) return false;
  for (const char c : name) {
    if (!platform::IsLetter(c) && !platform::IsDigit(c)) return false;
  }
  return true;
}

std::string AddUser(const std::string& path, std::string_view name, std::string_view password) {
  if (!ValidUserName(name)) return "a user name is 1 to 5 letters and digits";
  if (password.empty() || password.size() > PasswordLimit) return "a password is 1 to 8 characters";
  for (const char c : password) {
    // The cast matters where char is signed: bytes above 127 would otherwise be negative and count
    // as control characters.
    if (static_cast<uint8_t>(c) < ' ' || c == 127) return "a password holds no control characters";
  }
  std::string text;
  // A missing file is an empty one, so the first user creates it. Any other error must stop here,
  // since the file is rewritten from text and the users not read would be lost.
  if (const std::string error = ReadOwnFile(path, UsersFileLimit, text);
      !error.empty() && error != OwnFileMissing)
    return path + " " + error;

  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // The null prefix and zero count ask for the library's default method and cost, and the null
  // bytes for randomness from the system.
  if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, salt, sizeof salt) == nullptr)
    return "the system's crypt cannot make a salt";
  auto data = std::make_unique<crypt_data>();
  std::string pw = UpperCased(password);
  const char* hash = crypt_r(pw.c_str(), salt, data.get());
  explicit_bzero(pw.data(), pw.size());
  // crypt_r may report failure by a string starting with '*', which must not be stored as a hash.
  if (hash == nullptr || hash[0] == '*') return "the system's crypt cannot hash";

  std::string out;
  bool replaced = false;
  // The new hash takes the place of the first line for the name, and further lines for it are
  // dropped: adding ab to lines for ab, cd and AB leaves ab and cd.
  for (const Entry& e : Entries(text)) {
    if (platform::SameLetters(e.name, name)) {
      if (!replaced) out += std::string(name) + ":" + hash + "\n";
      replaced = true;
    } else {
      out += e.name + ":" + e.hash + "\n";
    }
  }
  if (!replaced) out += std::string(name) + ":" + hash + "\n";
  // hash points into data, so this wipe has to come after its last use.
  explicit_bzero(data.get(), sizeof *data);

  return ReplaceOwnFile(path, out);
}

std::string UsersFileProblem(const std::string& path) {
  std::string text;
  const std::string error = ReadOwnFile(path, UsersFileLimit, text);
  if (error == OwnFileMissing) return {};
  if (!error.empty()) return "the users file " + path + " " + error;
  int lines = 0, unread = 0;
  Entries(text, &lines, &unread);
  // A line with a colon counts as read, even if its hash is empty.
  if (unread == 0) return {};
  return "the users file " + path + " has " + std::to_string(unread) + " of " +
         std::to_string(lines) + " lines that are not NAME:HASH";
}

// An unreadable file, an invalid name and an unlisted name all end up as not known, and are still
// hashed against unknownHash when there is one.
bool CheckLogin(const std::string& path, std::string_view name, std::string_view password,
                std::string_view unknownHash) {
  if (password.empty()) return false;
  std::string text;
  const bool readable = ReadOwnFile(path, UsersFileLimit, text).empty();
  std::string stored = readable && ValidUserName(name) ? UserHash(text, name) : std::string();
  // Set before stored is replaced, so that matching unknownHash can never log anyone in.
  const bool known = !stored.empty();
  if (!known) stored = unknownHash;
  if (stored.empty()) return false;
  // Passwords are kept as the terminal sends them: in capitals.
  std::string pw = UpperCased(password);
  auto data = std::make_unique<crypt_data>();
  // The stored hash serves as the setting: crypt_r takes method, cost and salt from it, so a
  // matching password yields the same string again.
  const char* hash = crypt_r(pw.c_str(), stored.c_str(), data.get());
  const bool match = known && hash != nullptr && hash[0] != '*' && stored == hash;
  explicit_bzero(data.get(), sizeof *data);
  explicit_bzero(pw.data(), pw.size());
  return match;
}

std::string UserHash(std::string_view usersText, std::string_view name) {
  for (const Entry& e : Entries(std::string(usersText))) {
    // A line with an empty hash is passed over, and a later line for the name can still answer.
    if (platform::SameLetters(e.name, name) && !e.hash.empty()) return e.hash;
  }
  return {};
}

std::string DummyHash() {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, salt, sizeof salt) == nullptr) return {};
  auto data = std::make_unique<crypt_data>();
  // A control character: no password AddUser takes can hold one.
  const char* hash = crypt_r("\x01", salt, data.get());
  // Copied out before the wipe below, as hash points into data.
  std::string made = hash != nullptr && hash[0] != '*' ? hash : "";
  explicit_bzero(data.get(), sizeof *data);
  return made;
}

}  // namespace kota::host
