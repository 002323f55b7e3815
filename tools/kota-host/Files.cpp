/*
 * Lists and opens the files of one folder. ListFiles and OpenFileIn share the test in
 * PlainFileName, and both insist on a regular file, so a name taken from the list passes the same
 * test when it is opened later.
 */
#include "tools/kota-host/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace kota::host {

// Refusing a leading '.' rules out "." and ".." as well as hidden files.
bool PlainFileName(std::string_view name) {
  if (name.empty() || name.size() > FileNameLimit || name[0] == '.') return false;
  for (const char c : name) {
    const auto b = static_cast<uint8_t>(c);
    if (b <= ' ' || b >= 127 || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::vector<std::string> ListFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!PlainFileName(name)) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  // Cut after sorting, so the names kept are the first in order, not whichever readdir gave first.
  if (names.size() > FileListLimit) names.resize(FileListLimit);
  return names;
}

int OpenFileIn(const std::string& folder, std::string_view name, long long& size) {
  if (!PlainFileName(name)) return -1;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; fstat on the open descriptor
  // then turns it away.
  const int fd =
      openat(dir, std::string(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  close(dir);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  // size is set only on success, and the caller must close the descriptor.
  size = st.st_size;
  return fd;
}

std::string DefaultHostFolder(const std::filesystem::path& share, const char* folder) {
  return share.empty() ? std::string(folder) : (share / folder).string();
}

}  // namespace kota::host
