#pragma once
// The uploads folder's limits: what one user may upload (counted since the host started, in
// memory), what the folder may hold in all, and the free space the disk keeps. Each transfer
// runs in a fresh folder of its own inside the uploads folder; what it received is then taken in
// file by file as far as the limits hold, and only regular files with plain names.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kota::host {

inline constexpr uint64_t UploadMiB = 1024 * 1024;
inline constexpr uint64_t DefaultUserUploadQuota = 16 * UploadMiB;
inline constexpr uint64_t DefaultUploadsQuota = 256 * UploadMiB;
inline constexpr uint64_t DefaultDiskFloor = 64 * UploadMiB;
inline constexpr size_t UploadsEntryLimit = 10000;  // entries looked at; beyond, the folder is full
inline constexpr size_t UploadUsersLimit = 4096;    // users counted
inline constexpr int UploadRenameLimit = 100;       // NAME.1 to NAME.99 for a name already there
inline constexpr const char* StagingPrefix = ".incoming-";
inline constexpr double UploadWatchSeconds = 0.1;  // how often a running upload is measured

struct UploadLimits {
  uint64_t perUser = DefaultUserUploadQuota;
  uint64_t total = DefaultUploadsQuota;
  uint64_t diskFloor = DefaultDiskFloor;
};

// Reads a size: digits with an optional K, M or G (powers of 1024).
bool ParseSize(std::string_view text, uint64_t& bytes);

class Uploads {
 public:
  Uploads(std::string folder, UploadLimits limits);

  // What user may upload now; with none, why not.
  struct Room {
    uint64_t bytes = 0;
    std::string why;
  };
  Room RoomFor(std::string_view user) const;
  // A fresh folder for one transfer; empty if none can be made.
  std::string Stage();
  // What a transfer's folder holds so far; beyond UploadsEntryLimit entries, more than any room.
  uint64_t Staged(const std::string& staging) const;

  struct Outcome {
    int kept = 0;
    int oddNames = 0;  // not regular files, or names that are not plain: removed
    int overRoom = 0;  // beyond the limits: removed
  };
  using Log = std::function<void(const std::string&)>;
  // Takes in what staging holds for user (an empty user counts against the folder and the disk
  // only), oldest file first, and removes staging.
  Outcome Collect(const std::string& staging, std::string_view user, const Log& log);
  // Takes in the transfer folders a host that was killed left behind.
  void Sweep(const Log& log);

 private:
  // Bytes of the folder's files and of every transfer folder; false past UploadsEntryLimit.
  bool UsedOnDisk(uint64_t& bytes) const;
  uint64_t FreeOnDisk() const;
  std::string Place(const std::string& from, const std::string& name) const;

  std::string folder_;
  UploadLimits limits_;
  std::unordered_map<std::string, uint64_t> byUser_;
};

}  // namespace kota::host
