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

namespace kota::host {

namespace {

bool ReadSmallFile(const std::string& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<size_t>(st.st_size) <= UsersFileLimit;
  char buffer[4096];
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
    ok = text.size() <= UsersFileLimit;
  }
  close(fd);
  return ok;
}

struct Entry {
  std::string name, hash;
};

std::vector<Entry> Entries(const std::string& text) {
  std::vector<Entry> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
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
    if (static_cast<uint8_t>(c) < ' ' || c == 127) return "a password holds no control characters";
  }
  std::string text;
  if (access(path.c_str(), F_OK) == 0 && !ReadSmallFile(path, text)) return "cannot read " + path;

  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, salt, sizeof salt) == nullptr)
    return "the system's crypt cannot make a salt";
  auto data = std::make_unique<crypt_data>();
  std::string pw = UpperCased(password);
  const char* hash = crypt_r(pw.c_str(), salt, data.get());
  explicit_bzero(pw.data(), pw.size());
  if (hash == nullptr || hash[0] == '*') return "the system's crypt cannot hash";

  std::string out;
  bool replaced = false;
  for (const Entry& e : Entries(text)) {
    if (platform::SameLetters(e.name, name)) {
      if (!replaced) out += std::string(name) + ":" + hash + "\n";
      replaced = true;
    } else {
      out += e.name + ":" + e.hash + "\n";
    }
  }
  if (!replaced) out += std::string(name) + ":" + hash + "\n";
  explicit_bzero(data.get(), sizeof *data);

  const std::string temporary = path + ".new";
  unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot create " + temporary + ": " + std::strerror(errno);
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool written = done == out.size() && fsync(fd) == 0;
  close(fd);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return "cannot write " + path;
  }
  return {};
}

bool CheckLogin(const std::string& path, std::string_view name, std::string_view password) {
  if (!ValidUserName(name) || password.empty()) return false;
  std::string text;
  if (!ReadSmallFile(path, text)) return false;
  std::string pw = UpperCased(password);
  bool match = false;
  for (const Entry& e : Entries(text)) {
    if (!platform::SameLetters(e.name, name) || e.hash.empty()) continue;
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_r(pw.c_str(), e.hash.c_str(), data.get());
    match = hash != nullptr && hash[0] != '*' && e.hash == hash;
    explicit_bzero(data.get(), sizeof *data);
    break;
  }
  explicit_bzero(pw.data(), pw.size());
  return match;
}

}  // namespace kota::host
