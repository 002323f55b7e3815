#include "tools/qtx/ReceivedFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "core/OwnFiles.h"
#include "platform/base/Ascii.h"

namespace kota::qtx {
namespace {

// Nested directories a sender could have made in the staging directory that are still looked
// into (the receive options ask lrzsz to make none).
constexpr int StagingDepth = 4;
// mkdtemp's pattern for a staging directory, and the part of it that stays as it is.
constexpr std::string_view StagingTemplate = ".qtx-XXXXXX";
constexpr std::string_view StagingPrefix = ".qtx-";
// A new staging directory taken away by another qtx's recovery before it was held is made
// again, this many times at most.
constexpr int StagingAttempts = 8;

bool NameTaken(const std::vector<std::string>& entries, std::string_view name) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const std::string& e) { return platform::SameLetters(e, name); });
}

// Renames from to to unless to exists (as anything, a dangling symbolic link included).
bool MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link is never made over an existing entry.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

void RemoveTree(const std::string& path, int depth) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode) && depth < StagingDepth) {
    for (const std::string& e : DirectoryEntries(path)) RemoveTree(path + "/" + e, depth + 1);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void CollectFiles(const std::string& directory, int depth, std::vector<std::string>& files) {
  for (const std::string& e : DirectoryEntries(directory)) {
    const std::string path = directory + "/" + e;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      files.push_back(path);
    } else if (S_ISDIR(info.st_mode) && depth < StagingDepth) {
      CollectFiles(path, depth + 1, files);
    }
  }
}

// Received files are the user's ordinary files: they get the mode any program the user runs
// gives a file it creates (read and write, less what the user's file-creation mask takes
// away), whatever the protocol and whatever mode the sender asked for. A sender never makes a
// file executable, nor private or shared beyond the user's own choice.
constexpr mode_t OrdinaryFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

mode_t ReceivedFileMode() {
  // The mask can only be read by setting it; this program runs on one thread.
  const mode_t mask = umask(0);
  umask(mask);
  return OrdinaryFileMode & ~mask;
}

// True when fd is the directory entry at path is, not one put in its place since.
bool SameEntry(int fd, const std::string& path) {
  struct stat held {
  }, named{};
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

std::vector<std::string> DirectoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> ReceivedName(std::string_view senderName) {
  const size_t cut = senderName.find_last_of("/\\");
  const std::string_view name =
      cut == std::string_view::npos ? senderName : senderName.substr(cut + 1);
  if (name.empty() || name[0] == '.') return {};
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return {};
  }
  return std::string(name);
}

int MoveReceivedFiles(const std::string& staging, const std::string& cwd,
                      std::vector<std::string>& messages) {
  std::vector<std::string> files;
  CollectFiles(staging, 0, files);
  const mode_t mode = ReceivedFileMode();
  int elsewhere = 0;
  for (const std::string& path : files) {
    const std::string senderName = path.substr(path.rfind('/') + 1);
    const std::optional<std::string> name = ReceivedName(senderName);
    if (!name) {
      unlink(path.c_str());
      messages.push_back("refused " + senderName + ": not a name a received file may have");
      ++elsewhere;
      continue;
    }
    // The file is a regular one in a directory only this program writes into.
    fchmodat(AT_FDCWD, path.c_str(), mode, 0);
    const std::vector<std::string> existing = DirectoryEntries(cwd);
    std::string target = *name;
    bool moved = false;
    for (int n = 0; n <= StoredCopyLimit && !moved; ++n) {
      if (n > 0) target = *name + "." + std::to_string(n);
      if (NameTaken(existing, target) || IsOwnFileName(target)) continue;
      moved = MoveWithoutReplacing(path, cwd + "/" + target);
    }
    if (moved && target == *name) {
      messages.push_back("received " + target);
      continue;
    }
    ++elsewhere;
    if (!moved) {
      unlink(path.c_str());
      messages.push_back("refused " + *name + ": no free name for it");
    } else if (IsOwnFileName(*name)) {
      messages.push_back("received " + *name + " as " + target + std::string(OwnNameNote));
    } else {
      messages.push_back(*name + " exists and is kept; received as " + target);
    }
  }
  return elsewhere;
}

bool IsStagingName(std::string_view name) {
  if (name.size() != StagingTemplate.size() || !name.starts_with(StagingPrefix)) return false;
  return std::all_of(name.begin() + static_cast<long>(StagingPrefix.size()), name.end(),
                     [](char c) { return platform::IsLetter(c) || platform::IsDigit(c); });
}

Staging::~Staging() {
  if (hold_ >= 0) close(hold_);
}

bool Staging::Make(std::string& error) {
  for (int attempt = 0; attempt < StagingAttempts; ++attempt) {
    std::array<char, StagingTemplate.size() + 1> pattern{};
    std::memcpy(pattern.data(), StagingTemplate.data(), StagingTemplate.size());
    if (mkdtemp(pattern.data()) == nullptr) {
      error = std::string("cannot make a staging directory here: ") + std::strerror(errno);
      return false;
    }
    const std::string path = pattern.data();
    // Open across exec, so that the lrzsz this program runs holds the directory too: killed
    // outright, this program leaves it held until that lrzsz has ended as well.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) continue;
    // Another qtx recovering it as a stale one lets go once it has removed it: then it is made
    // again.
    if (flock(fd, LOCK_EX) != 0 || !SameEntry(fd, path)) {
      close(fd);
      continue;
    }
    path_ = path;
    hold_ = fd;
    return true;
  }
  error = "cannot make a staging directory here: it was taken away each time";
  return false;
}

int Staging::Finish(std::vector<std::string>& messages) {
  const int elsewhere = MoveReceivedFiles(path_, ".", messages);
  RemoveTree(path_, 0);
  close(hold_);
  hold_ = -1;
  return elsewhere;
}

int RecoverStaleStaging(const std::string& cwd, std::vector<std::string>& messages) {
  int found = 0;
  for (const std::string& name : DirectoryEntries(cwd)) {
    if (!IsStagingName(name)) continue;
    const std::string path = cwd + "/" + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
      continue;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Held: a transfer in this directory is running now.
    if (!SameEntry(fd, path) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    std::vector<std::string> moved;
    MoveReceivedFiles(path, cwd, moved);
    if (!moved.empty()) {
      messages.emplace_back("a transfer that was broken off had received:");
      messages.insert(messages.end(), moved.begin(), moved.end());
      found += static_cast<int>(moved.size());
    }
    RemoveTree(path, 0);
    close(fd);
  }
  return found;
}

}  // namespace kota::qtx
