#include "platform/lines/LineFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/base/WriteAll.h"

namespace kota::platform {

namespace {

// The temporary a replacement is written to: the file's name, then mkstemp's six characters.
constexpr std::string_view TemporarySuffix = ".new-XXXXXX";

}  // namespace

std::string RunDirectoryPath(std::string_view name) {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (error) return std::string(name);
  return (here / name).string();
}

std::optional<std::string> ReadLineFile(const std::string& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    text.emplace(limit, '\0');
    size_t filled = 0;
    while (filled < text->size()) {
      const ssize_t n = ::read(fd, text->data() + filled, text->size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) text.reset();
      if (n <= 0) break;
      filled += static_cast<size_t>(n);
    }
    if (text) text->resize(filled);
  }
  ::close(fd);
  return text;
}

bool ReplaceLineFile(const std::string& path, std::string_view text) {
  std::string temporary = path + std::string(TemporarySuffix);
  const int fd = ::mkstemp(temporary.data());  // created owner-only
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename reaches the disk with the directory; a failure here leaves either file whole.
  const std::filesystem::path directory = std::filesystem::path(path).parent_path();
  const int dir =
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace kota::platform
