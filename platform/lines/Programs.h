#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kota::platform {

// Where programs are looked for when PATH is not set.
inline constexpr const char* DefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

// PATH, else DefaultSearchPath.
std::string_view ProgramSearchPath();

// Whether a part of a command line in double quotes keeps its blanks as one word (the quotes
// themselves left out, a quote left open running to the end), or a quote is a character.
enum class Quotes { Plain, Group };

// The words of a command line: runs of characters other than blanks and tabs.
std::vector<std::string> SplitCommandLine(std::string_view line, Quotes quotes = Quotes::Plain);

// The file that runs for a program name: the name itself when it holds a slash, otherwise the
// first executable regular file of that name in the directories of searchPath (a PATH value;
// an empty entry is the current directory). Nothing when there is none.
std::optional<std::string> FindProgram(std::string_view name, std::string_view searchPath);

// The environment of a program started on a terminal of its own: this process's, with termEntry
// ("TERM=name") for the terminal's type and without sizes that would override the terminal's.
std::vector<std::string> ProgramEnvironment(std::string_view termEntry);

// The pointers execve takes for words (and an environment), ending in nullptr; they point into
// words, which must outlive them.
std::vector<char*> ArgumentPointers(std::vector<std::string>& words);

}  // namespace kota::platform
