// KOTA.PHO's reader with arbitrary text: at most 99 entries, none empty and none holding a line
// end, every field read within its columns, and writing the directory and reading it again
// gives the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kota;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Directory directory = ParseDirectory(text);
  if (directory.Count() < 0 || directory.Count() > DirectoryCapacity) std::abort();
  for (const DirectoryEntry& e : directory) {
    if (e.line.empty() || e.line.find_first_of("\r\n") != std::string::npos) std::abort();
    if (e.Name().size() > entry::NameWidth || e.Password().size() > entry::PasswordWidth) {
      std::abort();
    }
    (void)e.BaudRate();
  }
  const Directory again = ParseDirectory(FormatDirectory(directory));
  if (again.Count() != directory.Count()) std::abort();
  for (int n = 1; n <= directory.Count(); ++n) {
    if (again[n].line != directory[n].line) std::abort();
  }
  return 0;
}
