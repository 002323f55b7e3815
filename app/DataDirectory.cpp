#include "app/DataDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kota::app {

std::filesystem::path XdgDataDirectory(const char* xdgDataHome, const std::string& home) {
  if (xdgDataHome != nullptr && xdgDataHome[0] == '/')
    return std::filesystem::path(xdgDataHome) / DataFolderName;
  if (home.empty()) return {};
  return std::filesystem::path(home) / ".local" / "share" / DataFolderName;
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
  if (!share.empty()) return share / DefaultIconLibraryName;
  return (executable.parent_path() / BuildTreeIconLibrary).lexically_normal();
}

std::filesystem::path DemoHostProgram(const std::filesystem::path& executable,
                                      const std::filesystem::path& share) {
  const std::filesystem::path beside = executable.parent_path();
  return (beside / (share.empty() ? BuildTreeDemoHost : DemoHostName)).lexically_normal();
}

bool EnterDataDirectory(const std::filesystem::path& directory,
                        const std::filesystem::path& defaultLibrary, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec)) {
    // The parents as the user's umask makes them; the directory itself owner-only, since the
    // dialing directory in it keeps passwords.
    if (directory.has_parent_path())
      std::filesystem::create_directories(directory.parent_path(), ec);
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot make " + directory.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  if (::chdir(directory.c_str()) != 0) {
    error = "cannot use " + directory.string() + ": " + std::strerror(errno);
    return false;
  }
  // Not even a dangling link under the name: a copy would be written through it.
  const bool absent = std::filesystem::symlink_status(DefaultIconLibraryName, ec).type() ==
                      std::filesystem::file_type::not_found;
  if (absent && !defaultLibrary.empty() && std::filesystem::is_regular_file(defaultLibrary, ec)) {
    // Without icons the terminal still runs; a copy that fails leaves it so.
    std::filesystem::copy_file(defaultLibrary, DefaultIconLibraryName, ec);
  }
  return true;
}

}  // namespace kota::app
