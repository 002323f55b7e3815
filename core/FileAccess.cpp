#include "core/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/base/WriteAll.h"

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

mode_t CreationMask() {
  // The mask can only be read by setting it; the terminal creates files on one thread.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A temporary file beside `name`, with the mode the access asks for; its name in `temporary`.
int CreateTemporaryBeside(const char* name, FileAccess access, std::string& temporary) {
  temporary = std::string(name).append(TemporaryMark).append(TemporaryUniquePattern);
  const int fd = ::mkstemp(temporary.data());  // created owner-only
  if (fd < 0) return -1;
  const mode_t mode =
      access == FileAccess::OwnerOnly ? OwnerOnlyMode : SharedMode & ~CreationMask();
  if (::fchmod(fd, mode) != 0) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return -1;
  }
  return fd;
}

}  // namespace

int OpenRegularFile(const char* name, int flags, unsigned createMode) {
  if ((flags & O_ACCMODE) != O_RDONLY) flags |= O_NOFOLLOW;
  const int fd = ::open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, createMode);
  if (fd < 0) return -1;
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

FileRead ReadWholeFile(const char* name, std::string& contents, size_t limit) {
  contents.clear();
  Descriptor file{OpenRegularFile(name, O_RDONLY)};
  if (file.fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
  char buffer[4096];
  while (contents.size() < limit) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      contents.clear();
      return FileRead::Unreadable;
    }
    if (n == 0) break;
    // The last piece is cut to fit: with a limit of 5000, a first read of 4096 leaves room for
    // 904. A longer file still counts as Read.
    contents.append(buffer, std::min(static_cast<size_t>(n), limit - contents.size()));
  }
  return FileRead::Read;
}

bool ReplaceFile(const char* name, std::string_view contents, FileAccess access) {
  std::string temporary;
  Descriptor file{CreateTemporaryBeside(name, access, temporary)};
  if (file.fd < 0) return false;
  bool ok = platform::WriteAll(file.fd, contents) && ::fsync(file.fd) == 0;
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

int CreateReplacingFile(const char* name, FileAccess access) {
  std::string temporary;
  const int fd = CreateTemporaryBeside(name, access, temporary);
  if (fd < 0) return -1;
  if (::rename(temporary.c_str(), name) != 0) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return -1;
  }
  // The descriptor follows the file through the rename, so what the caller writes lands under
  // `name`.
  return fd;
}

void RefuseWritesPastFileSizeLimit() {
  // With the signal ignored, write returns an error, which WriteAll passes on as false.
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace kota
