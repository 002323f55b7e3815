#include "platform/lines/KnownHosts.h"

#include <sys/stat.h>

#include <optional>

#include "platform/lines/LineFile.h"

namespace kota::platform {

std::string KnownHostsPath() {
  return RunDirectoryPath(KnownHostsFileName);
}

bool AddKnownHost(const std::string& path, std::string_view line) {
  std::optional<std::string> text = ReadLineFile(path, KnownHostsReadLimit);
  if (!text) {
    struct stat info {};
    // Only a file that is not there yet starts empty.
    if (::lstat(path.c_str(), &info) == 0) return false;
    text.emplace();
  }
  if (text->size() >= KnownHostsReadLimit) return false;
  if (!text->empty() && text->back() != '\n') text->push_back('\n');
  text->append(line);
  text->push_back('\n');
  return ReplaceLineFile(path, *text);
}

}  // namespace kota::platform
