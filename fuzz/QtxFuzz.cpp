// The transfer program against what reaches it from outside: its command line (words split at
// byte 0x00) and, after byte 0xFF, the names a sender gives to the files of a batch (split at
// 0x00). The command line is taken or refused, never crashes, and no word of it becomes an
// option of the program that does the transfer. Received files land only in the current
// directory, under names a received file may have, never replacing or writing through what is
// there: the terminal's own files, a symbolic link and a file outside stay as they were, and no
// received file takes one of the terminal's own names.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/OwnFiles.h"
#include "fuzz/FuzzDirectory.h"
#include "tools/qtx/Qtx.h"

namespace {

namespace fs = std::filesystem;
using namespace kota;

kota::fuzz::FuzzDirectory Folder;

constexpr std::string_view OwnText = "com=2\r\n";
constexpr std::string_view OutsideText = "outside";
constexpr size_t NameLimit = 255;  // of one directory entry on Linux

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> Split(std::string_view text, char at) {
  std::vector<std::string> parts;
  for (;;) {
    const size_t end = text.find(at);
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

void CheckCommandLine(const std::vector<std::string>& words) {
  const qtx::ParseResult parsed = qtx::ParseCommandLine(words);
  Check(parsed.request.has_value() != !parsed.error.empty());
  if (!parsed.request) return;
  const qtx::Request& request = *parsed.request;
  Check(request.port >= qtx::FirstPort && request.port <= qtx::LastPort);
  // What names the file is the last word of the program's arguments, and never an option.
  const std::string file = request.name.empty() ? "NAME" : request.name;
  const qtx::Plan plan = qtx::PlanFor(request, file);
  Check(!plan.argv.empty());
  if (plan.argv.back() == file || plan.argv.back().ends_with(file)) {
    Check(plan.argv.back().empty() || plan.argv.back()[0] != '-');
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Folder.Create("kota-qtx", argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\xFF');
  CheckCommandLine(Split(input.substr(0, split), '\0'));
  if (split == std::string_view::npos) return 0;

  std::vector<std::string> names = Split(input.substr(split + 1), '\0');
  for (const std::string& name : names) {
    const std::optional<std::string> received = qtx::ReceivedName(name);
    if (!received) continue;
    Check(!received->empty() && (*received)[0] != '.');
    Check(received->find_first_of("/\\") == std::string::npos);
  }

  // The batch as lrzsz leaves it in the staging directory: one file a name, where the name can
  // be a directory entry at all.
  const fs::path root = Folder.Path();
  const fs::path cwd = root / "cwd", staging = root / "staging", outside = root / "outside";
  std::error_code ignored;
  fs::remove_all(cwd, ignored);
  fs::remove_all(staging, ignored);
  fs::create_directory(cwd);
  fs::create_directory(staging);
  kota::fuzz::WriteFile(outside.c_str(), OutsideText);
  kota::fuzz::WriteFile((cwd / "KOTA.CFG").c_str(), OwnText);
  fs::create_symlink(outside, cwd / "LINK");
  fs::create_directory(cwd / "DIR");
  for (const std::string& name : names) {
    if (name.empty() || name == "." || name == ".." || name.size() > NameLimit ||
        name.find('/') != std::string::npos) {
      continue;
    }
    kota::fuzz::WriteFile((staging / name).c_str(), name);
  }
  std::vector<std::string> messages;
  qtx::MoveReceivedFiles(staging.string(), cwd.string(), messages);

  Check(kota::fuzz::ReadFile(outside.c_str()) == OutsideText);
  Check(kota::fuzz::ReadFile((cwd / "KOTA.CFG").c_str()) == OwnText);
  Check(fs::is_symlink(cwd / "LINK") && fs::read_symlink(cwd / "LINK") == outside);
  Check(fs::is_directory(cwd / "DIR") && fs::is_empty(cwd / "DIR"));
  Check(fs::is_empty(staging));
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(root)) {
    (void)e;
    ++entries;
  }
  Check(entries == 3);  // cwd, staging and the file outside: nothing else was written
  for (const auto& e : fs::directory_iterator(cwd)) {
    const std::string name = e.path().filename().string();
    if (name == "KOTA.CFG" || name == "LINK" || name == "DIR") continue;
    Check(fs::is_regular_file(fs::symlink_status(e.path())));
    Check(!kota::IsOwnFileName(name));
    Check(qtx::ReceivedName(name).has_value() || name.find('.') != std::string::npos);
  }
  return 0;
}
