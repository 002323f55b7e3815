#pragma once
// Makes a fresh empty directory the current one for the life of the object, then removes it
// with everything in it: the terminal's files (KOTA.CFG, KOTA.PHO, phonebook.txt, downloads)
// land there, never where the program was started (a checkout, say).
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kota::test {

class TemporaryDirectory {
 public:
  // The directory is made where temporary files go, named after `name` so that one left
  // behind tells whose it was.
  explicit TemporaryDirectory(const std::string& name)
      : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data());
    std::filesystem::current_path(path_);
  }
  ~TemporaryDirectory() {
    std::filesystem::current_path(previous_);
    // A test may have taken its own permissions away to make a file unreadable.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace kota::test
