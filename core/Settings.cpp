/*
 * Converts the settings and the dialling directory between file text and memory, and saves both.
 * Reading splits the text with ForEachLine, which feeds a callback until it declines more; numbers
 * go through DecimalValue and then a clamping RoundTo, so odd text gives a number instead of an
 * error. Saving first makes a trial read of the existing file, gives up if that is unreadable, and
 * otherwise hands the complete new text to ReplaceFile. FileSize stands apart and works on any
 * path.
 */
#include "core/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/FileAccess.h"
#include "platform/base/Ascii.h"
#include "platform/machine/Cpu.h"
#include "platform/machine/LineFiles.h"

namespace kota {

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view SettingsKeys[SettingsLines] = {"com=", "flo=", "bau=", "snd="};

// Calls f with each line of the text, without its end (CR LF, LF or CR), until f returns false.
// Text after the last line end is a line of its own.
template <typename F>
void ForEachLine(std::string_view text, F f) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      f(text.substr(at));
      return;
    }
    if (!f(text.substr(at, end - at))) return;
    at = end + 1;
    // CR LF is one line end: in "a\r\nb" the CR is found at 1 and the next line starts at 3.
    // Without this step an empty line would appear between the two and shift the settings, which
    // go by position.
    if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
  }
}

template <typename Int>
Int RoundTo(double value) {
  // nearbyint rounds in the default mode, to nearest with halves to even.
  const double rounded = std::nearbyint(value);
  // Both tests are negated so that a NaN also ends here, at the minimum; casting a value outside
  // the range would be undefined. For int16_t, 40000 gives 32767.
  if (!(rounded > std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (!(rounded < std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(rounded);
}

// The 64-bit parameter lets even the smallest int32_t be negated without overflow.
std::string Digits(int64_t value) {
  return std::to_string(value < 0 ? -value : value);
}

std::string Padded(std::string_view text, size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

}  // namespace

bool UsableBaudRate(int32_t baud) {
  return platform::uart::DivisorFor(baud) != 0;
}

PortAddress PortTable(int port) {
  if (port < 1 || port > platform::ComPorts) port = 1;
  // Port numbers count from 1, the tables from 0.
  const auto index = static_cast<size_t>(port - 1);
  return PortAddress{platform::ComBase[index], platform::ComIrq[index]};
}

double DecimalValue(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  const size_t start = at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  size_t digits = 0;
  while (at < text.size() && platform::IsDigit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && platform::IsDigit(text[at])) ++at, ++digits;
  }
  // Signs and a lone point are not digits, so "-" and "." end here with 0.
  if (digits == 0) return 0;
  size_t end = at;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    // The exponent counts only if a digit follows: "12e+" is read as 12, while "12e2" gives 1200.
    if (exponent < text.size() && platform::IsDigit(text[exponent])) {
      while (exponent < text.size() && platform::IsDigit(text[exponent])) ++exponent;
      end = exponent;
    }
  }
  // The number's text alone, so that strtod sees nothing it could read further; the program
  // never changes the C locale, so the decimal point is ".".
  const std::string number(text.substr(start, end - start));
  return std::strtod(number.c_str(), nullptr);
}

int16_t RoundToInt16(double value) {
  return RoundTo<int16_t>(value);
}
int32_t RoundToInt32(double value) {
  return RoundTo<int32_t>(value);
}

Settings ParseSettings(std::string_view text) {
  Settings settings;
  // Counts empty lines too. An empty first line therefore sets the port to 0; only lines missing
  // at the end keep their defaults.
  int index = 0;
  ForEachLine(text, [&](std::string_view line) {
    const std::string_view value =
        line.size() >= SettingsValueColumn - 1 ? line.substr(SettingsValueColumn - 1) : "";
    const double number = DecimalValue(value);
    switch (index) {
      case 0:
        settings.port = RoundToInt16(number);
        break;
      case 1:
        settings.flowControl = RoundToInt16(number);
        break;
      case 2:
        settings.baudRate = RoundToInt32(number);
        if (!UsableBaudRate(settings.baudRate)) settings.baudRate = DefaultBaudRate;
        break;
      default:
        settings.sound = RoundToInt16(number);
        break;
    }
    // Returning false after the fourth line ends the reading, so later lines never reach the
    // default case.
    return ++index < SettingsLines;
  });
  return settings;
}

std::string FormatSettings(const Settings& settings) {
  const int64_t values[SettingsLines] = {settings.port, settings.flowControl, settings.baudRate,
                                         settings.sound};
  std::string text;
  for (int i = 0; i < SettingsLines; ++i) {
    text += SettingsKeys[i];
    text += Digits(values[i]);
    text += LineEnd;
  }
  return text;
}

std::string_view DirectoryEntry::Field(int column, int width) const {
  const auto start = static_cast<size_t>(column - 1);
  // A start beyond the end would make substr throw. The 54-character line of a default entry has
  // its baud field from index 50, four characters long, and an empty user number.
  if (start >= line.size()) return {};
  return std::string_view(line).substr(start, static_cast<size_t>(width));
}

Directory DefaultDirectory() {
  static_assert(std::size(DefaultEntryNames) == std::size(platform::DemoHostNumbers));
  Directory directory;
  for (size_t i = 0; i < std::size(DefaultEntryNames); ++i) {
    // Padding to 30 and 20 characters puts the number at column 31 and the rate at column 51,
    // where Phone and Baud look.
    directory.Add()->line = Padded(DefaultEntryNames[i], entry::NameWidth) +
                            Padded(platform::DemoHostNumbers[i], entry::PhoneWidth) +
                            std::string(DefaultEntryBaud);
  }
  return directory;
}

Directory ParseDirectory(std::string_view text) {
  Directory directory;
  ForEachLine(text, [&](std::string_view line) {
    if (line.empty()) return true;
    directory.Add()->line = line;
    // Checked after each addition, so Add is not called on a full table.
    return !directory.Full();
  });
  return directory;
}

std::string FormatDirectory(const Directory& directory) {
  std::string text;
  for (const DirectoryEntry& slot : directory) {
    const std::string& line = slot.line;
    if (line.empty()) {
      text.append(entry::EmptySlotLength, ' ');
    } else {
      // One blank per character keeps the columns behind it in place.
      for (const char c : line) text += (c == '\r' || c == '\n') ? ' ' : c;
    }
    text += LineEnd;
  }
  return text;
}

bool SaveDirectory(const Directory& directory) {
  // A directory that is there but cannot be read may hold entries the terminal never saw.
  std::string ignored;
  if (ReadWholeFile(DirectoryFileName, ignored, 0) == FileRead::Unreadable) return false;
  // Entries have a password column, hence owner-only access, where SaveSettings uses Shared.
  return ReplaceFile(DirectoryFileName, FormatDirectory(directory), FileAccess::OwnerOnly);
}

bool SaveSettings(const Settings& settings) {
  // A KOTA.CFG that is there but could not be read may hold what the user wants kept.
  std::string ignored;
  return ReadWholeFile(SettingsFileName, ignored, 0) != FileRead::Unreadable &&
         ReplaceFile(SettingsFileName, FormatSettings(settings), FileAccess::Shared);
}

int32_t FileSize(std::string_view name) {
  if (name.empty() || name.size() > FileNameLimit) return 0;
  const std::string path(name);
  const int fd = OpenRegularFile(path.c_str(), O_RDONLY);
  if (fd < 0) {
    // Depends on errno from the failed open, so no other call may come between. ENOTDIR means that
    // a part of the path used as a folder is not one.
    if (errno == ENOTDIR) return -1;
    if (errno == ENOENT) {
      // A missing file is "not found" (0); a missing folder on its way is "path not found".
      const size_t slash = path.rfind('/');
      // For "up/a.txt" the folder "up" is checked. A slash at position 0 means the root folder,
      // which needs no check, and a name without a slash lies in the current one.
      if (slash != std::string::npos && slash > 0) {
        struct stat folder {};
        if (::stat(path.substr(0, slash).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
          return -1;
        }
      }
    }
    return 0;
  }
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) size = 0;
  ::close(fd);
  // Lengths beyond the 32-bit range are held to 2147483647, so a huge file cannot turn negative
  // and look like the -1 of a missing path.
  return static_cast<int32_t>(std::min<off_t>(size, std::numeric_limits<int32_t>::max()));
}

}  // namespace kota
