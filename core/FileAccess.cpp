#include "core/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kota {

namespace {

constexpr mode_t OwnerOnlyMode = S_IRUSR | S_IWUSR;
constexpr mode_t SharedMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// Closes a descriptor on every path out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

mode_t CreationMask() {
  // The mask can only be read by setting it; the terminal creates files on one thread.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

FileRead ReadWholeFile(const char* name, std::string& contents, size_t limit) {
  contents.clear();
  Descriptor file{::open(name, O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return FileRead::Unreadable;
  char buffer[4096];
  while (contents.size() < limit) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      contents.clear();
      return FileRead::Unreadable;
    }
    if (n == 0) break;
    contents.append(buffer, std::min(static_cast<size_t>(n), limit - contents.size()));
  }
  return FileRead::Read;
}

bool ReplaceFile(const char* name, std::string_view contents, FileAccess access) {
  std::string temporary = std::string(name) + ".XXXXXX";
  Descriptor file{::mkstemp(temporary.data())};  // created owner-only
  if (file.fd < 0) return false;
  const mode_t mode =
      access == FileAccess::OwnerOnly ? OwnerOnlyMode : SharedMode & ~CreationMask();
  bool ok = ::fchmod(file.fd, mode) == 0;
  ok = ok && WriteAll(file.fd, contents) && ::fsync(file.fd) == 0;
  ok = ::close(file.fd) == 0 && ok;
  file.fd = -1;
  ok = ok && ::rename(temporary.c_str(), name) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the directory; a failure here leaves either file
  // whole, so it is not reported.
  Descriptor directory{::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (directory.fd >= 0) ::fsync(directory.fd);
  return true;
}

}  // namespace kota
