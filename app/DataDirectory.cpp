#include "app/DataDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/OwnFiles.h"

namespace kota::app {

namespace {

// A relative XDG_DATA_HOME is to be ignored.
bool UsesXdgDataHome(const char* xdgDataHome) {
  return xdgDataHome != nullptr && xdgDataHome[0] == '/';
}

// Makes each missing folder from below `base` down to `directory`, owner-only; false with the
// reason when one cannot be made or is no folder.
bool MakeFoldersDown(const std::filesystem::path& directory, const std::filesystem::path& base,
                     std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_directory(base, ec)) {
    error = "cannot make " + directory.string() + ": " + base.string() + " does not exist";
    return false;
  }
  const std::filesystem::path target = std::filesystem::absolute(directory, ec).lexically_normal();
  std::filesystem::path made = base;
  for (const auto& part : target.lexically_relative(base)) {
    if (part.empty() || part == ".") continue;
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot make " + made.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// A directory that others may write could have anything planted in it; the passwords it keeps
// are the owner's. Checked on the directory just entered, so a link swapped in between cannot
// redirect the change.
bool TrustCurrentDirectory(const std::filesystem::path& directory, std::string& error,
                           std::string& notice) {
  struct stat info {};
  if (::stat(".", &info) != 0) {
    error = "cannot use " + directory.string() + ": " + std::strerror(errno);
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    error =
        directory.string() + " belongs to another user; name a directory of your own with --dir";
    return false;
  }
  constexpr mode_t OthersMayWrite = S_IWGRP | S_IWOTH;
  if ((info.st_mode & OthersMayWrite) == 0) return true;
  if (::chmod(".", S_IRWXU) != 0) {
    error = directory.string() +
            " may be written by others and could not be made yours alone: " + std::strerror(errno);
    return false;
  }
  notice = directory.string() + " could be written by others: it is yours alone now (0700)";
  return true;
}

}  // namespace

std::filesystem::path XdgDataDirectory(const char* xdgDataHome, const std::string& home) {
  if (UsesXdgDataHome(xdgDataHome)) return std::filesystem::path(xdgDataHome) / DataFolderName;
  if (home.empty()) return {};
  return std::filesystem::path(home) / ".local" / "share" / DataFolderName;
}

std::filesystem::path DataDirectoryBase(const std::string& given, const char* xdgDataHome,
                                        const std::string& home) {
  std::error_code ec;
  if (!given.empty()) {
    const std::filesystem::path parent =
        std::filesystem::absolute(given, ec).lexically_normal().parent_path();
    return parent;
  }
  if (UsesXdgDataHome(xdgDataHome)) return std::filesystem::path(xdgDataHome).parent_path();
  return home;
}

std::filesystem::path InstalledShareDirectory(const std::filesystem::path& executable) {
  const std::filesystem::path share =
      (executable.parent_path() / InstalledShareFolder).lexically_normal();
  std::error_code ec;
  return std::filesystem::is_directory(share, ec) ? share : std::filesystem::path{};
}

std::filesystem::path ChooseDataDirectory(const std::string& given,
                                          const std::filesystem::path& share,
                                          const std::filesystem::path& xdg) {
  if (!given.empty()) return given;
  if (!share.empty()) return xdg;
  return {};
}

std::filesystem::path DefaultIconLibrary(const std::filesystem::path& executable,
                                         const std::filesystem::path& share) {
  if (!share.empty()) return share / IconLibraryFileName;
  return (executable.parent_path() / BuildTreeIconFolder / IconLibraryFileName).lexically_normal();
}

std::filesystem::path DemoHostProgram(const std::filesystem::path& executable,
                                      const std::filesystem::path& share) {
  const std::filesystem::path beside = executable.parent_path();
  return (beside / (share.empty() ? BuildTreeDemoHost : DemoHostName)).lexically_normal();
}

bool EnterDataDirectory(const std::filesystem::path& directory, const std::filesystem::path& base,
                        const std::filesystem::path& defaultLibrary, std::string& error,
                        std::string& notice) {
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec) && !MakeFoldersDown(directory, base, error))
    return false;
  if (::chdir(directory.c_str()) != 0) {
    error = "cannot use " + directory.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!TrustCurrentDirectory(directory, error, notice)) return false;
  // Not even a dangling link under the name: a copy would be written through it.
  const bool absent = std::filesystem::symlink_status(IconLibraryFileName, ec).type() ==
                      std::filesystem::file_type::not_found;
  if (absent && !defaultLibrary.empty() && std::filesystem::is_regular_file(defaultLibrary, ec)) {
    // Without icons the terminal still runs; a copy that fails leaves it so.
    std::filesystem::copy_file(defaultLibrary, IconLibraryFileName, ec);
  }
  return true;
}

}  // namespace kota::app
