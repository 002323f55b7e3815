/*
 * Turns a command line into what an exec call takes. SplitCommandLine makes the words, FindProgram
 * looks a name up in a list such as ProgramSearchPath gives, and ArgumentPointers lays pointers
 * over the words or over the strings of ProgramEnvironment. The process's environment is read
 * without a lock, so no other thread may change it meanwhile.
 */
#include "platform/lines/Programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/base/Ascii.h"

extern char** environ;

namespace kota::platform {

std::string_view ProgramSearchPath() {
  const char* pathVariable = std::getenv("PATH");
  return pathVariable != nullptr ? pathVariable : DefaultSearchPath;
}

std::vector<std::string> SplitCommandLine(std::string_view line, Quotes quotes) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::string word;
    bool quoted = false;
    for (; i < line.size() && (quoted || !IsBlank(line[i])); ++i) {
      // With Group a quote only toggles the state, so a"b c"d is the one word ab cd, and "" alone
      // gives an empty word.
      if (quotes == Quotes::Group && line[i] == '"') {
        quoted = !quoted;
      } else {
        word.push_back(line[i]);
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::optional<std::string> FindProgram(std::string_view name, std::string_view searchPath) {
  // A NUL would end c_str() early, and stat would then test another path than the one returned.
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.find('/') != std::string_view::npos) return std::string(name);
  size_t start = 0;
  // The bound is inclusive so that an empty last entry counts: for "/bin:" start goes 0, 5, 6, and
  // the pass at 5 tries the current directory.
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    const std::string_view directory = searchPath.substr(start, end - start);
    std::string candidate = directory.empty() ? std::string(".") : std::string(directory);
    candidate += '/';
    candidate += name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::vector<std::string> ProgramEnvironment(std::string_view termEntry) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view e(*entry);
    if (e.starts_with("TERM=") || e.starts_with("LINES=") || e.starts_with("COLUMNS=")) continue;
    environment.emplace_back(e);
  }
  environment.emplace_back(termEntry);
  return environment;
}

std::vector<char*> ArgumentPointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace kota::platform
