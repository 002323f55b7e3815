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

// Names compare without regard to the case of their letters, as the terminal's directory may
// hold them either way.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string UserKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = platform::UpperCase(c);
  return key;
}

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
  const std::string pw(password);
  const char* hash = crypt_r(pw.c_str(), salt, data.get());
  if (hash == nullptr || hash[0] == '*') return "the system's crypt cannot hash";

  std::string out;
  bool replaced = false;
  for (const Entry& e : Entries(text)) {
    if (SameName(e.name, name)) {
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

bool CheckLogin(const std::string& path, std::string_view name, std::string_view password,
                std::string_view unknownHash) {
  if (password.empty()) return false;
  std::string text;
  const bool readable = ReadSmallFile(path, text);
  std::string stored = readable && ValidUserName(name) ? UserHash(text, name) : std::string();
  const bool known = !stored.empty();
  if (!known) stored = unknownHash;
  if (stored.empty()) return false;
  std::string pw(password);
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(pw.c_str(), stored.c_str(), data.get());
  const bool match = known && hash != nullptr && hash[0] != '*' && stored == hash;
  explicit_bzero(data.get(), sizeof *data);
  explicit_bzero(pw.data(), pw.size());
  return match;
}

std::string UserHash(std::string_view usersText, std::string_view name) {
  for (const Entry& e : Entries(std::string(usersText))) {
    if (SameName(e.name, name) && !e.hash.empty()) return e.hash;
  }
  return {};
}

std::string DummyHash() {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, salt, sizeof salt) == nullptr) return {};
  auto data = std::make_unique<crypt_data>();
  // A control character: no password AddUser takes can hold one.
  const char* hash = crypt_r("\x01", salt, data.get());
  std::string made = hash != nullptr && hash[0] != '*' ? hash : "";
  explicit_bzero(data.get(), sizeof *data);
  return made;
}

}  // namespace kota::host
