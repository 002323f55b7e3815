#include "protocol/InbandDownload.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "core/FileAccess.h"
#include "core/FileHandle.h"
#include "core/OwnFiles.h"
#include "core/Settings.h"
#include "platform/base/WriteAll.h"
#include "protocol/CommandDispatcher.h"
#include "protocol/PacketFields.h"
#include "protocol/ProtocolContext.h"

namespace kota {

namespace {

constexpr int SizePosition = 2;
constexpr int BlockLengthPosition = 6;
constexpr int NamePosition = 8;
// The name is the free part, after the fixed part the table gives the command.
static_assert(NamePosition == 2 + 2 * ArgumentCount(code::Vhdr));
constexpr int DataPosition = 2;

// The name a file of the current directory goes by when its letters match `name` in any case:
// the name itself when it is there as spelt; of several other matches, the first in order;
// nothing when none matches.
std::optional<std::string> FindSpelling(const std::string& name) {
  if (::access(name.c_str(), F_OK) == 0) return name;
  std::optional<std::string> found;
  if (DIR* dir = ::opendir(".")) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view candidate = entry->d_name;
      if (platform::SameLetters(candidate, name) && (!found || candidate < *found)) {
        found = std::string(candidate);
      }
    }
    ::closedir(dir);
  }
  return found;
}

// The host's names come upper-cased from a system where case does not tell files apart, so
// "ICONS.KOT" is meant to replace the icons.kot that is there.
std::string ExistingSpelling(const std::string& name) {
  return FindSpelling(name).value_or(name);
}

// Where a file named like one of the terminal's own is stored instead: NAME.1, NAME.2, ..., the
// first that no file has in any letters. Empty when every one is taken.
std::string StoredCopyName(const std::string& name) {
  for (int n = 1; n <= StoredCopyLimit; ++n) {
    std::string candidate = name + '.' + std::to_string(n);
    if (!FindSpelling(candidate)) return candidate;
  }
  return {};
}

// Creates or empties the file for writing. Only a regular file is replaced: a symbolic link
// under the name is not followed, and a device, pipe or directory is refused. A file that has
// other names as well is not emptied: a new file takes its place under this name, and the
// other names keep what they hold.
FileHandle CreateDownloadFile(const std::string& name) {
  int fd = OpenRegularFile(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && st.st_nlink > 1) {
    ::close(fd);
    fd = CreateReplacingFile(name.c_str(), FileAccess::Shared);
    ok = fd >= 0;
  } else {
    ok = ok && ::ftruncate(fd, 0) == 0;
  }
  FileHandle file(ok ? ::fdopen(fd, "wb") : nullptr);
  if (file == nullptr && fd >= 0) ::close(fd);
  return file;
}

// Writes the whole block to the file itself, bypassing any buffer, so that what has arrived
// survives whatever happens to the terminal next.
bool WriteThrough(std::FILE* file, std::string_view data) {
  return platform::WriteAll(::fileno(file), data);
}

// Blanks the count of the progress display, leaving the text cursor where it was.
void ClearProgress(ProtocolContext& term) {
  platform::Display& display = term.machine.display;
  const int row = display.CursorRow();
  const int column = display.CursorColumn();
  display.Locate(ProgressRow, ProgressClearColumn);
  constexpr std::array<char, ProgressClearWidth> blanks = [] {
    std::array<char, ProgressClearWidth> b{};
    b.fill(' ');
    return b;
  }();
  display.Print(std::string_view(blanks.data(), blanks.size()));
  display.Locate(row, column);
  display.SetColour(term.emulator.textColour);
}

void ShowProgress(ProtocolContext& term) {
  platform::Display& display = term.machine.display;
  const int row = display.CursorRow();
  const int column = display.CursorColumn();
  display.Locate(ProgressRow, ProgressColumn);
  display.SetColour(ProgressNameColour);
  display.Print(term.download.fileName);
  display.SetColour(ProgressCountColour);
  // The count as a number is printed: a blank for its sign, the digits, a blank after.
  std::array<char, 24> count{};
  count[0] = ' ';
  const auto result =
      std::to_chars(count.data() + 1, count.data() + count.size() - 1, term.download.written);
  *result.ptr = ' ';
  display.Print(std::string_view(count.data(), static_cast<size_t>(result.ptr + 1 - count.data())));
  display.Locate(row, column);
  display.SetColour(term.emulator.textColour);
}

}  // namespace

std::string_view DownloadFileComponent(std::string_view name) {
  const size_t last = name.find_last_of(":\\/");
  return last == std::string_view::npos ? name : name.substr(last + 1);
}

bool DownloadNameAllowed(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

void CloseInbandDownload(ProtocolContext& term) {
  InbandDownload& download = term.download;
  download.file.reset();
  download.size = 0;
}

void VhdrCommand(ProtocolContext& term, std::string_view packet) {
  if (packet.size() < static_cast<size_t>(VhdrPacketMinimum)) return;
  InbandDownload& download = term.download;
  const int32_t size = PacketLong(packet, SizePosition);
  const int16_t blockLength = PacketWord(packet, BlockLengthPosition);
  // No block can be cut to a negative length: such an announcement is refused as a whole.
  if (blockLength < 0) return;
  download.blockLength = blockLength;
  term.commandTable.counts[code::Vdata] = static_cast<int16_t>(blockLength / 2);

  if (download.size != 0) {
    CloseInbandDownload(term);
    ClearProgress(term);
  }
  download.size = size < 0 ? 0 : size;
  if (download.size == 0) return;

  // Only the name's last component is used, so the host writes nowhere but the current
  // directory, and never over the terminal's own files: a file named like one of them is
  // stored under a name of its own, which the progress display shows the user.
  std::string_view component = DownloadFileComponent(PacketTail(packet, NamePosition));
  std::string& name = download.fileName;
  name.assign(component);
  for (char& c : name) c = UpperCase(c);
  download.written = 0;
  if (!DownloadNameAllowed(name)) {
    name.clear();
  } else if (IsOwnFileName(name)) {
    name = StoredCopyName(name);
  }
  if (!name.empty()) download.file = CreateDownloadFile(ExistingSpelling(name));
  // A file that cannot be created drops the download; the terminal goes on.
  if (download.file == nullptr) download.size = 0;
}

void VdataCommand(ProtocolContext& term, std::string_view packet) {
  InbandDownload& download = term.download;
  if (download.size <= 0 || download.file == nullptr) return;
  std::string_view data = PacketTail(packet, DataPosition);
  data = data.substr(0, static_cast<size_t>(download.blockLength));
  const int64_t remaining = download.size - download.written;
  if (remaining <= 0) return;
  if (static_cast<int64_t>(data.size()) > remaining)
    data = data.substr(0, static_cast<size_t>(remaining));
  if (!WriteThrough(download.file.get(), data)) {
    // A file that cannot be written drops the download; what it holds stays.
    CloseInbandDownload(term);
    return;
  }
  download.written += static_cast<int64_t>(data.size());
  ShowProgress(term);
}

}  // namespace kota
