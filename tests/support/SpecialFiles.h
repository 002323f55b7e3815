#pragma once
// What can stand under the name of one of the terminal's files instead of a regular file, and a
// guard that ends the test process should the code under test wait on one for ever.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "tests/support/ScratchDirectory.h"

namespace kota::test {

enum class NotAFile { Folder, Pipe };
inline constexpr NotAFile NotAFileKinds[] = {NotAFile::Folder, NotAFile::Pipe};

inline const char* KindName(NotAFile kind) {
  return kind == NotAFile::Folder ? "a folder" : "a named pipe";
}

// Puts a folder or a named pipe (without a writer or a reader) under the name.
inline bool MakeNotAFile(NotAFile kind, const std::string& name) {
  if (kind == NotAFile::Folder) return std::filesystem::create_directory(name);
  return ::mkfifo(name.c_str(), 0600) == 0;
}

// Whether the name still stands for what MakeNotAFile put there.
inline bool StillNotAFile(NotAFile kind, const std::string& name) {
  return kind == NotAFile::Folder ? std::filesystem::is_directory(name)
                                  : std::filesystem::is_fifo(name);
}

// An open() of a pipe that waits for its other end never returns: the alarm ends the test
// process then, so the hang shows as a failure instead of a run that never finishes.
class HangGuard {
 public:
  static constexpr unsigned Seconds = 30;
  HangGuard() { ::alarm(Seconds); }
  ~HangGuard() { ::alarm(0); }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
};

// Runs `check` once for each kind, each time in a fresh current directory with that kind under
// every one of the names, and expects the names to stand for the same afterwards: the code
// under test neither waits on them nor replaces them.
template <typename Check>
void ForEachNotAFile(std::initializer_list<const char*> names, Check check) {
  const HangGuard guard;
  for (const NotAFile kind : NotAFileKinds) {
    SCOPED_TRACE(KindName(kind));
    const ScratchDirectory own;
    for (const char* name : names) ASSERT_TRUE(MakeNotAFile(kind, name)) << name;
    check();
    for (const char* name : names) EXPECT_TRUE(StillNotAFile(kind, name)) << name;
  }
}

// A symbolic link planted under a name: to a file outside the current directory, or dangling
// (to a name outside that nothing has).
enum class PlantedLink { ToAFile, Dangling };
inline constexpr PlantedLink PlantedLinkKinds[] = {PlantedLink::ToAFile, PlantedLink::Dangling};
inline constexpr std::string_view PlantedTargetText = "the target's own text";

// Runs `check` once for each kind, each time in a fresh current directory with a link of that
// kind under every one of the names, and expects nothing written through them: a target file
// keeps its text, a dangling link's target is never created. (A name may be replaced by a file
// of its own; that writes nothing through the link.)
template <typename Check>
void ForEachPlantedLink(std::initializer_list<const char*> names, Check check) {
  namespace fs = std::filesystem;
  for (const PlantedLink kind : PlantedLinkKinds) {
    SCOPED_TRACE(kind == PlantedLink::ToAFile ? "a link to a file" : "a dangling link");
    const ScratchDirectory own;
    const fs::path outside = own.path().string() + "-outside";
    fs::create_directory(outside);
    for (const char* name : names) {
      const fs::path target = outside / name;
      if (kind == PlantedLink::ToAFile) WriteFile(target, PlantedTargetText);
      fs::create_symlink(target, name);
    }
    check();
    for (const char* name : names) {
      const fs::path target = outside / name;
      if (kind == PlantedLink::ToAFile) {
        EXPECT_EQ(ReadFile(target), PlantedTargetText) << name;
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << name;
      }
    }
    fs::remove_all(outside);
  }
}

}  // namespace kota::test
