/*
 * Works out how many bytes an upload may still bring, and moves received files from a transfer's
 * own folder into the uploads folder. RoomFor gives the allowance, Stage makes the transfer's
 * folder, Staged measures it as it fills, and Collect then decides file by file what stays. Bytes
 * on disk are counted afresh whenever they are needed; the only running tally is byUser_, which
 * Collect alone writes and which starts empty with each Uploads object. There is no lock here, so
 * calls on one object must not overlap when one of them is Collect or Sweep.
 */
#include "tools/kota-host/Uploads.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <tuple>
#include <vector>

#include "platform/base/Ascii.h"
#include "tools/kota-host/Files.h"
#include "tools/kota-host/Page.h"
#include "tools/kota-host/Users.h"

namespace kota::host {

namespace {

// Subtraction that stops at 0. Limits may already be exceeded, and a plain unsigned difference
// would then wrap round to an enormous room.
uint64_t Less(uint64_t a, uint64_t b) {
  return a > b ? a - b : 0;
}

struct Entry {
  std::string name;
  struct stat st;
};

// The entries of folder (not following links), at most limit + 1 of them.
bool List(const std::string& folder, size_t limit, std::vector<Entry>& entries) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    Entry entry{std::string(name), {}};
    // An entry that vanished since readdir is left out. Links are described as themselves, so they
    // never pass for regular files or folders later.
    if (fstatat(dirfd(dir), e->d_name, &entry.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back(std::move(entry));
    // Stops one past the limit, which is how callers tell "too many" from "exactly limit".
    if (entries.size() > limit) break;
  }
  closedir(dir);
  return true;
}

bool IsStaging(const Entry& e) {
  return S_ISDIR(e.st.st_mode) && e.name.starts_with(StagingPrefix);
}

}  // namespace

// Takes the unit from the last character, then needs digits and nothing else before it: "16M"
// gives 16 * 1048576 = 16777216, while "M", "-1" and "12x" fail. On failure bytes is left as it
// was.
bool ParseSize(std::string_view text, uint64_t& bytes) {
  uint64_t unit = 1;
  if (!text.empty()) {
    switch (platform::UpperCase(text.back())) {
      case 'K':
        unit = 1024;
        break;
      case 'M':
        unit = UploadMiB;
        break;
      case 'G':
        unit = 1024 * UploadMiB;
        break;
      default:
        break;
    }
  }
  if (unit != 1) text.remove_suffix(1);
  uint64_t n = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The division tests for overflow before the multiplication below can wrap.
  if (text.empty() || ec != std::errc() || p != text.data() + text.size() || n > UINT64_MAX / unit)
    return false;
  bytes = n * unit;
  return true;
}

Uploads::Uploads(std::string folder, UploadLimits limits)
    : folder_(std::move(folder)), limits_(limits) {}

// Transfer folders are counted one level deep, so uploads still running already use up the total.
// The entry count covers the folder and the transfer folders together.
bool Uploads::UsedOnDisk(uint64_t& bytes) const {
  std::vector<Entry> entries;
  bytes = 0;
  if (!List(folder_, UploadsEntryLimit, entries)) return true;  // not made yet: empty
  size_t seen = entries.size();
  for (const Entry& e : entries) {
    if (S_ISREG(e.st.st_mode)) bytes += static_cast<uint64_t>(e.st.st_size);
    if (!IsStaging(e)) continue;
    std::vector<Entry> inside;
    List(folder_ + "/" + e.name, UploadsEntryLimit, inside);
    seen += inside.size();
    for (const Entry& i : inside)
      if (S_ISREG(i.st.st_mode)) bytes += static_cast<uint64_t>(i.st.st_size);
  }
  return seen <= UploadsEntryLimit;
}

uint64_t Uploads::FreeOnDisk() const {
  // The folder, or before the first upload has made it, the folder it will be made in.
  struct statvfs fs {};
  std::string where = folder_;
  if (statvfs(where.c_str(), &fs) != 0) {
    where = std::filesystem::path(folder_).parent_path().string();
    if (statvfs(where.empty() ? "." : where.c_str(), &fs) != 0) return 0;
  }
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. A failure above
  // gives 0 and so leaves no room.
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// The smallest of three remainders wins. With 10 of 16 MiB used by the user, 255 of 256 MiB in the
// folder, and 100 MiB free over a floor of 64, the remainders are 6, 1 and 36, so the room is 1
// MiB.
Uploads::Room Uploads::RoomFor(std::string_view user) const {
  Room room;
  const auto it = byUser_.find(UserKey(user));
  const uint64_t mine = it == byUser_.end() ? 0 : it->second;
  uint64_t used = 0;
  const bool counted = UsedOnDisk(used);
  room.bytes = std::min({Less(limits_.perUser, mine), Less(limits_.total, used),
                         Less(FreeOnDisk(), limits_.diskFloor)});
  if (!counted) room.bytes = 0;
  // A user without a tally gets no room once the table is full, which keeps byUser_ from growing
  // without end.
  if (it == byUser_.end() && byUser_.size() >= UploadUsersLimit) room.bytes = 0;
  if (room.bytes > 0) return room;
  if (!counted || used >= limits_.total)
    room.why = "the uploads folder is full";
  else if (mine >= limits_.perUser || byUser_.size() >= UploadUsersLimit)
    room.why = "your upload quota is used up";
  else
    room.why = "the host's disk is nearly full";
  return room;
}

// The mkdir result is ignored because the folder usually exists; if it could not be made, mkdtemp
// fails and reports it. mkdtemp writes the chosen name over the X's in pattern, so pattern is the
// path to return.
std::string Uploads::Stage() {
  mkdir(folder_.c_str(), 0700);
  std::string pattern = folder_ + "/" + StagingPrefix + "XXXXXX";
  return mkdtemp(pattern.data()) == nullptr ? std::string() : pattern;
}

uint64_t Uploads::Staged(const std::string& staging) const {
  std::vector<Entry> entries;
  List(staging, UploadsEntryLimit, entries);
  // The listing was cut short, so a sum would be too low; the highest value exceeds any room
  // instead.
  if (entries.size() > UploadsEntryLimit) return UINT64_MAX;
  uint64_t bytes = 0;
  for (const Entry& e : entries)
    if (S_ISREG(e.st.st_mode)) bytes += static_cast<uint64_t>(e.st.st_size);
  return bytes;
}

// Moves from to the folder as name, or NAME.1 and on when name is taken; never over a file.
// The name it got, or empty.
std::string Uploads::Place(const std::string& from, const std::string& name) const {
  for (int n = 0; n < UploadRenameLimit; ++n) {
    const std::string placed = n == 0 ? name : name + "." + std::to_string(n);
    // The kernel checks for the name and renames in one step, so no file can appear in between and
    // be overwritten. Only EEXIST is worth another number; other errors would repeat.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, (folder_ + "/" + placed).c_str(),
                  RENAME_NOREPLACE) == 0)
      return placed;
    if (errno != EEXIST) return {};
  }
  return {};
}

// Removes what is not a plain regular file, sorts the rest by time, then places each file that
// fits. A file that is too large is dropped without ending the loop, so a smaller, later one may
// still be kept.
Uploads::Outcome Uploads::Collect(const std::string& staging, std::string_view user,
                                  const Log& log) {
  Outcome outcome;
  std::vector<Entry> entries;
  List(staging, UploadsEntryLimit, entries);
  uint64_t here = 0;
  std::vector<Entry> files;
  for (Entry& e : entries) {
    std::error_code ec;
    if (!S_ISREG(e.st.st_mode) || !PlainFileName(e.name)) {
      std::filesystem::remove_all(staging + "/" + e.name, ec);
      log("upload " + Printable(e.name) + " not kept: not a plain file name");
      ++outcome.oddNames;
      continue;
    }
    here += static_cast<uint64_t>(e.st.st_size);
    files.push_back(std::move(e));
  }
  // The order they came in, as far as the clock tells; the one cut off is the newest.
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
    const auto ta = std::make_tuple(a.st.st_mtim.tv_sec, a.st.st_mtim.tv_nsec, a.name);
    const auto tb = std::make_tuple(b.st.st_mtim.tv_sec, b.st.st_mtim.tv_nsec, b.name);
    return ta < tb;
  });
  // The room as it was before this transfer's files came.
  uint64_t used = 0;
  const bool counted = UsedOnDisk(used);
  const std::string key = UserKey(user);
  const auto it = byUser_.find(key);
  const uint64_t mine = it == byUser_.end() ? 0 : it->second;
  const bool countable = it != byUser_.end() || byUser_.size() < UploadUsersLimit;
  // The files in staging are already in used and already missing from the free space, so here is
  // taken out of one and added to the other. With a total of 256 MiB, 250 used and 10 of them
  // here, the folder has room for 256 - 240 = 16 MiB.
  uint64_t room =
      std::min(Less(limits_.total, Less(used, here)), Less(FreeOnDisk() + here, limits_.diskFloor));
  if (!user.empty()) room = countable ? std::min(room, Less(limits_.perUser, mine)) : 0;
  if (!counted) room = 0;
  uint64_t taken = 0;
  for (const Entry& f : files) {
    const auto size = static_cast<uint64_t>(f.st.st_size);
    const std::string from = staging + "/" + f.name;
    std::string placed;
    // taken never exceeds room, so this difference cannot wrap.
    if (size <= room - taken) placed = Place(from, f.name);
    if (placed.empty()) {
      unlink(from.c_str());
      log("upload " + f.name +
          " not kept: " + (size <= room - taken ? "no free name" : "beyond the host's limits"));
      ++outcome.overRoom;
      continue;
    }
    taken += size;
    ++outcome.kept;
    log("upload " + placed + " " + std::to_string(size) + " kept");
  }
  // Only kept bytes are charged. A new key is added only if countable held, as the room was 0
  // otherwise.
  if (!user.empty() && taken > 0) byUser_[key] = mine + taken;
  // rmdir removes empty folders only, so the files must have been moved or unlinked first.
  rmdir(staging.c_str());
  return outcome;
}

// Goes by the name prefix alone and cannot tell a running transfer from an abandoned one, so it
// belongs before the first Stage. The listing is complete before Collect starts adding files to
// the same folder. The empty user leaves byUser_ untouched.
void Uploads::Sweep(const Log& log) {
  std::vector<Entry> entries;
  if (!List(folder_, UploadsEntryLimit, entries)) return;
  for (const Entry& e : entries) {
    if (IsStaging(e)) Collect(folder_ + "/" + e.name, {}, log);
  }
}

}  // namespace kota::host
