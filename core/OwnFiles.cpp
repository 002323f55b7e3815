/*
 * Sweeps the current directory for leftover temporaries of the terminal's own files and unlinks
 * them.
 */
#include "core/OwnFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kota {

void RemoveOwnTemporaries() {
  DIR* dir = ::opendir(".");
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsOwnTemporary(entry->d_name)) continue;
    struct stat info {};
    // The entry itself is examined, so a link with a matching name stays.
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace kota
