/*
 * Lists and opens files in a folder by plain name, reads and replaces the host's own files, and
 * finds or makes the folders they live in. ListFiles and OpenFileIn share the name test in
 * PlainFileName and accept regular files only. ReadOwnFile and ReplaceOwnFile take a whole path
 * instead and report failure as text, with an empty string for success. MakeDataFolder reports in
 * the same way.
 */
#include "tools/kota-host/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/WriteAll.h"

namespace kota::host {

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
    // The lookup goes through the open directory and does not follow links, so a link shows up as
    // a link and fails the regular file test.
    if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  // Cutting after the sort keeps the first names in byte order, whatever order readdir gave them
  // in.
  if (names.size() > FileListLimit) names.resize(FileListLimit);
  return names;
}

int OpenFileIn(const std::string& folder, std::string_view name, long long& size) {
  if (!PlainFileName(name)) return -1;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before its type could
  // be checked.
  const int fd =
      openat(dir, std::string(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  close(dir);
  if (fd < 0) return -1;
  struct stat st {};
  // The check is made on the open descriptor, so it holds for the very file that will be read even
  // if the name is changed meanwhile. On success the caller owns the descriptor and must close it;
  // size is set only then.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  size = st.st_size;
  return fd;
}

std::string ReadOwnFile(const std::string& path, size_t limit, std::string& text) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return OwnFileMissing;
    return errno == ELOOP ? "is a symbolic link" : std::strerror(errno);
  }
  struct stat st {};
  std::string error;
  if (fstat(fd, &st) != 0) {
    error = std::strerror(errno);
  } else if (S_ISFIFO(st.st_mode)) {
    error = "is a FIFO, not a regular file";
  } else if (S_ISDIR(st.st_mode)) {
    error = "is a folder, not a regular file";
  } else if (!S_ISREG(st.st_mode)) {
    // The size test below is only a first check, since the file can still grow while it is read.
    error = "is not a regular file";
  } else if (static_cast<size_t>(st.st_size) > limit) {
    error = "is larger than " + std::to_string(limit) + " bytes";
  }
  char buffer[4096];
  while (error.empty()) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = std::strerror(errno);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // Up to one buffer past the limit may be held here before the loop ends; the text is then
    // cleared, so a caller never gets part of a file.
    if (text.size() > limit) error = "is larger than " + std::to_string(limit) + " bytes";
  }
  close(fd);
  if (!error.empty()) text.clear();
  return error;
}

std::string ReplaceOwnFile(const std::string& path, std::string_view text) {
  // A fixed name beside the file, so a stale one from a killed run is taken away here; whatever
  // stands under that name (a link, a FIFO) is removed, never opened.
  const std::string temporary = path + ".new";
  unlink(temporary.c_str());
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot create " + temporary + ": " + std::strerror(errno);
  // The data is forced to disk before the rename, so that after a crash the final name does not
  // stand for a file whose contents were never stored.
  const bool written = platform::WriteAll(fd, text) && fsync(fd) == 0;
  close(fd);
  // The rename swaps the whole file in one step. Until it succeeds the old file stays as it was,
  // and a failure takes the temporary away.
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return "cannot write " + path;
  }
  return {};
}

std::string MakeDataFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = folder;
  while (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  std::vector<fs::path> missing;  // the innermost first
  for (fs::path p = path; !p.empty(); p = p.parent_path()) {
    // The link itself is examined, so a dangling link counts as present and is then refused as not
    // a folder. The climb ends at the first level that exists.
    if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) {
      if (!fs::is_directory(p, ec)) return p.string() + " is not a folder";
      break;
    }
    missing.push_back(p);
    if (missing.size() > static_cast<size_t>(DataFolderNewLevels))
      return "will not make " + folder + ": more than " + std::to_string(DataFolderNewLevels) +
             " of its folders are missing";
    // The root is its own parent, so the climb would never end there; a relative path ends with an
    // empty parent instead.
    if (p == p.parent_path()) break;
  }
  // Folders are made from the outermost inwards. For /a/b/c with only /a present, missing holds
  // /a/b/c then /a/b, so /a/b is made first and index 0, the data folder itself, gets 0700.
  for (size_t i = missing.size(); i-- > 0;) {
    const mode_t mode = i == 0 ? 0700 : 0777;
    if (mkdir(missing[i].c_str(), mode) != 0 && errno != EEXIST)
      return "cannot make " + missing[i].string() + ": " + std::strerror(errno);
  }
  return {};
}

std::string DefaultHostFolder(const std::filesystem::path& share, const std::filesystem::path& tree,
                              const char* folder) {
  if (!share.empty()) return (share / folder).string();
  std::error_code ec;
  if (!tree.empty() && std::filesystem::is_directory(tree / folder, ec))
    return (tree / folder).string();
  return folder;
}

}  // namespace kota::host
