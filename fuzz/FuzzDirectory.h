#pragma once
// A directory of its own for a fuzz target whose code under test reads and writes files in
// the current directory. Each input runs inside it; libFuzzer's own paths (corpus, crash
// artifacts) stay relative to where the fuzzer was started.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kota::fuzz {

class FuzzDirectory {
 public:
  FuzzDirectory() = default;
  FuzzDirectory(const FuzzDirectory&) = delete;
  FuzzDirectory& operator=(const FuzzDirectory&) = delete;
  ~FuzzDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  // Creates the directory and, unless the command line names one, points libFuzzer's crash
  // artifacts at the starting directory.
  void Create(const char* name, int* argc, char*** argv) {
    start_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    bool hasPrefix = false;
    for (int i = 0; i < *argc; ++i)
      hasPrefix |= std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0;
    if (hasPrefix) return;
    prefix_ = "-artifact_prefix=" + (start_ / "").string();
    args_.assign(*argv, *argv + *argc);
    args_.push_back(prefix_.data());
    args_.push_back(nullptr);
    *argc = static_cast<int>(args_.size() - 1);
    *argv = args_.data();
  }

  void Enter() const { std::filesystem::current_path(path_); }
  void Leave() const { std::filesystem::current_path(start_); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path start_;
  std::filesystem::path path_;
  std::string prefix_;
  std::vector<char*> args_;
};

// A whole file written or read; a fuzz target whose own files cannot be written stops.
inline void WriteFile(const char* path, std::string_view text) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}
inline std::string ReadFile(const char* path) {
  std::string text;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) std::abort();
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return text;
}

}  // namespace kota::fuzz
