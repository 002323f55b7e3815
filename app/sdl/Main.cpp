// kota: the terminal in a window, with the built-in modem (or real serial devices) behind the
// PC's four COM ports.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/DataDirectory.h"
#include "app/DirectoryImport.h"
#include "app/sdl/Program.h"
#include "app/sdl/TerminalWindow.h"
#include "platform/machine/EndSignals.h"

namespace {

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Makes the directory of KOTA's files the current one; false when it cannot be (said on stderr).
bool EnterFilesDirectory(const std::string& given, const std::filesystem::path& executable,
                         const std::filesystem::path& share) {
  const std::filesystem::path directory = kota::app::ChooseDataDirectory(
      given, share, kota::app::XdgDataDirectory(std::getenv("XDG_DATA_HOME"), HomeDirectory()));
  if (directory.empty()) {
    if (!share.empty()) {
      std::fprintf(stderr, "kota: no home directory for KOTA's files; name one with --dir DIR\n");
      return false;
    }
    return true;  // run from the build tree: the current directory
  }
  const std::filesystem::path base =
      kota::app::DataDirectoryBase(given, std::getenv("XDG_DATA_HOME"), HomeDirectory());
  std::string error, notice;
  if (!kota::app::EnterDataDirectory(
          directory, base, kota::app::DefaultIconLibrary(executable, share), error, notice)) {
    std::fprintf(stderr, "kota: %s\n", error.c_str());
    return false;
  }
  if (!notice.empty()) std::fprintf(stderr, "kota: %s\n", notice.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto commandLine = kota::app::ParseWindowOptions(argc - 1, argv + 1, error);
  if (!commandLine) return kota::app::Refuse("kota", error, kota::app::WindowUsage);
  if (commandLine->request != kota::app::Request::Run)
    return kota::app::Answer(commandLine->request, "kota", kota::app::WindowUsage);
  // The list is named from where kota was started, before it enters the directory of its files.
  std::error_code ec;
  const std::string importFile =
      commandLine->importFile.empty()
          ? std::string()
          : std::filesystem::absolute(commandLine->importFile, ec).string();
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path share = kota::app::InstalledShareDirectory(executable);
  if (!EnterFilesDirectory(commandLine->directory, executable, share)) return 1;
  if (!importFile.empty()) {
    std::string report;
    const bool imported = kota::app::ImportBoardList(importFile, report);
    std::fputs(report.c_str(), imported ? stdout : stderr);
    return imported ? 0 : 1;
  }
  kota::app::WindowOptions options = commandLine->options;
  if (!executable.empty()) options.demoHost = kota::app::DemoHostProgram(executable, share);
  // The modem is part of the machine, made before the terminal reads kota.ini: it is told here.
  const kota::ExtraSettingsOverride extraOverride = commandLine->extraOverride;
  options.lineSpeed = kota::Overridden(kota::ReadExtraSettings(), extraOverride).lineSpeed;
  // SIGTERM, SIGINT and SIGHUP end the terminal as Quit to DOS does, with its status.
  return kota::app::RunTerminalWindow(options, [&extraOverride](kota::platform::Machine& machine) {
    const kota::platform::EndSignals signals(machine, 0);
    kota::RunProgramWith(machine, extraOverride);
  });
}
