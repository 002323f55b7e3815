#pragma once
// What every KOTA executable answers alike: --help and --version on standard output with exit
// status 0, and a command line it does not understand refused on standard error with its usage
// and exit status 2.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kota::app {

// The project's version, given by the build.
inline constexpr const char* Version = KOTA_VERSION;

inline constexpr int ExitAnswered = 0;
inline constexpr int ExitBadUsage = 2;

// What a command line asks for besides the program's own work.
enum class Request : uint8_t { Run, Help, Version };

// Help or Version for --help and --version, Run for any other argument.
constexpr Request StandardOption(std::string_view argument) {
  if (argument == "--help") return Request::Help;
  if (argument == "--version") return Request::Version;
  return Request::Run;
}

// Answers Help with the usage and Version with the program's name and the version, on
// standard output. usage ends with a newline. The exit status.
inline int Answer(Request request, const char* program, const char* usage) {
  if (request == Request::Version) {
    std::printf("%s %s\n", program, Version);
  } else {
    std::fputs(usage, stdout);
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? ExitAnswered : 1;
}

// Refuses a command line: "program: why", then the usage, on standard error. The exit status.
inline int Refuse(const char* program, const std::string& why, const char* usage) {
  std::fprintf(stderr, "%s: %s\n", program, why.c_str());
  std::fputs(usage, stderr);
  return ExitBadUsage;
}

}  // namespace kota::app
