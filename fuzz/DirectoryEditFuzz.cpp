// KOTA.PHO as the directory editor rewrites it: any file read at start-up, one entry edited (any
// position, fields holding whatever the old entry or the keyboard put there), the file rewritten
// and read again gives the same entries (a skipped position as a blank one), the edited one among
// them, and the rewrite leaves no temporary file behind. The input: the file, byte 0xFF, the
// position, the rate's index, then the four text fields separated by 0xFE.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/Settings.h"
#include "fuzz/FuzzDirectory.h"
#include "menus/BaudList.h"
#include "menus/EditEntry.h"

namespace {

using namespace kota;

kota::fuzz::FuzzDirectory Folder;

// Names the line of the check that failed, so that a crash says which promise broke.
void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

// A field as the line editor can hold it: never a line end (the old entry had none, and the
// keyboard gives printable characters only).
std::string Field(std::string_view text) {
  std::string field(text);
  for (char& c : field) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Folder.Create("kota-directoryedit", argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\xFF');
  const std::string_view file = input.substr(0, split);
  std::string_view edit =
      split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
  const int n = edit.empty() ? 1 : static_cast<uint8_t>(edit[0]) % Directory::capacity + 1;
  if (!edit.empty()) edit.remove_prefix(1);
  const int32_t rate =
      BaudListRates[edit.empty() ? 0 : static_cast<uint8_t>(edit[0]) % BaudListRates.size()];
  if (!edit.empty()) edit.remove_prefix(1);
  std::vector<std::string> fields;
  while (fields.size() < 4) {
    const size_t end = edit.find('\xFE');
    fields.push_back(Field(edit.substr(0, end)));
    edit = end == std::string_view::npos ? std::string_view{} : edit.substr(end + 1);
  }

  Folder.Enter();
  kota::fuzz::WriteFile(DirectoryFileName, file);
  Directory directory = ParseDirectory(kota::fuzz::ReadFile(DirectoryFileName));
  while (directory.Count() < n) directory.Add()->line.clear();
  directory[n].line = EntryLine(fields[0], fields[1], rate, fields[2], fields[3]);
  Check(directory[n].line.size() == entry::FullLength);
  Check(SaveDirectory(directory));

  const Directory again = ParseDirectory(kota::fuzz::ReadFile(DirectoryFileName));
  Check(again.Count() == directory.Count());
  // A position the edit skipped over is an empty entry, kept on disk as a line of blanks.
  for (int i = 1; i <= directory.Count(); ++i) {
    const std::string& line = directory[i].line;
    Check(again[i].line == (line.empty() ? std::string(entry::EmptySlotLength, ' ') : line));
  }
  Check(again[n].BaudRate() == rate);
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(".")) ++files;
  Check(files == 1);
  std::filesystem::remove(DirectoryFileName);
  Folder.Leave();
  return 0;
}
