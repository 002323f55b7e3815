#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/FixedTable.h"

namespace kota {

inline constexpr const char* SettingsFileName = "KOTA.CFG";
inline constexpr const char* DirectoryFileName = "KOTA.PHO";
inline constexpr const char* CaptureFileName = "KOTA.CAP";

inline constexpr int16_t DefaultPort = 1;
inline constexpr int16_t DefaultFlowControl = 0;
inline constexpr int32_t DefaultBaudRate = 2400;
inline constexpr int16_t DefaultSound = 1;

struct Settings {
  int16_t port = DefaultPort;
  int16_t flowControl = DefaultFlowControl;
  int32_t baudRate = DefaultBaudRate;
  int16_t sound = DefaultSound;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// A rate the UART can be programmed for: its divisor lies in 1..65535.
bool UsableBaudRate(int32_t baud);

// KOTA.CFG holds exactly these lines, in this order; only their positions matter when reading.
inline constexpr int SettingsLines = 4;
// The value of a line starts here (after "com=", "flo=", "bau=", "snd=").
inline constexpr int SettingsValueColumn = 5;

// Base address and IRQ of a COM port number; any other number gives COM 1's.
struct PortAddress {
  uint16_t base;
  int irq;
};
PortAddress PortTable(int port);

// The settings that KOTA.CFG's text gives: line 1 the port, 2 the flow control, 3 the baud
// rate, 4 the sound, each the decimal number from column 5 on (rounded, halves to even, and
// held to its integer's range). A missing line keeps the default; a baud rate whose divisor
// would fall outside 1..65535 reads as the default 2400.
Settings ParseSettings(std::string_view text);
// KOTA.CFG's text for the settings: "com=", "flo=", "bau=", "snd=" and the value's digits (the
// sign of a negative value is dropped), each line ended by CR LF.
std::string FormatSettings(const Settings& settings);

// A number as the settings files write it: leading blanks, a sign, digits with an optional
// fraction and exponent; conversion stops at the first character that cannot continue the
// number; no digits give 0.
double DecimalValue(std::string_view text);
// To the nearest integer (halves to the even one), held to the integer's range.
int16_t RoundToInt16(double value);
int32_t RoundToInt32(double value);

// One line of KOTA.PHO, in fixed columns.
namespace entry {
inline constexpr int NameColumn = 1, NameWidth = 30;
inline constexpr int PhoneColumn = 31, PhoneWidth = 20;
inline constexpr int BaudColumn = 51, BaudWidth = 10;
inline constexpr int UserColumn = 61, UserWidth = 5;
inline constexpr int PasswordColumn = 66, PasswordWidth = 8;
inline constexpr int FullLength = 73;
inline constexpr int EmptySlotLength = 79;  // a slot without an entry: 79 blanks
}  // namespace entry

struct DirectoryEntry {
  std::string line;

  // The characters of a field's columns (shorter, or empty, when the line ends early).
  std::string_view Field(int column, int width) const;
  std::string_view Name() const { return Field(entry::NameColumn, entry::NameWidth); }
  std::string_view Phone() const { return Field(entry::PhoneColumn, entry::PhoneWidth); }
  std::string_view Baud() const { return Field(entry::BaudColumn, entry::BaudWidth); }
  std::string_view UserNumber() const { return Field(entry::UserColumn, entry::UserWidth); }
  std::string_view Password() const { return Field(entry::PasswordColumn, entry::PasswordWidth); }
  // The baud rate field as a number.
  int32_t BaudRate() const { return RoundToInt32(DecimalValue(Baud())); }
};

inline constexpr int DirectoryCapacity = 99;

using Directory = FixedTable<DirectoryEntry, DirectoryCapacity>;

// The two entries of a new KOTA.PHO: line 1 and line 2 of the demonstration host, dialled
// through the built-in modem, whose phone book sends their numbers (platform::DemoHostNumbers)
// to the demo host.
inline constexpr std::string_view DefaultEntryNames[] = {"KOTA Demo Host line 1",
                                                         "KOTA Demo Host line 2"};
inline constexpr std::string_view DefaultEntryBaud = "2400";
Directory DefaultDirectory();

// The directory that KOTA.PHO's text gives: entry n is its n-th line that is not empty; lines
// after the 99th such line are ignored. Lines end with CR LF, LF or CR.
Directory ParseDirectory(std::string_view text);
// KOTA.PHO's text: entries 1 to count, one line each ended by CR LF. An empty entry is written
// as 79 blanks so that the numbers of the entries after it survive the next reading, and a line
// end inside an entry as a blank, so that no entry becomes two.
std::string FormatDirectory(const Directory& directory);

// Rewrites KOTA.PHO from the directory, owner-only, replacing the file atomically. False when
// it could not be written, or when the existing file cannot be read (it is then left alone).
bool SaveDirectory(const Directory& directory);

// Writes KOTA.CFG from the settings, replacing the file atomically. False when it could not be
// written (the settings still hold for this run; the next banner says so). A KOTA.CFG that
// exists but cannot be read is never replaced.
bool SaveSettings(const Settings& settings);
// What the banner says when KOTA.CFG could not be saved.
inline constexpr std::string_view SettingsWriteNotice =
    "KOTA.CFG could not be written: the settings hold until KOTA ends.";

// The file's length in bytes; 0 when it cannot be opened or positioned, -1 when its path is
// not found.
inline constexpr size_t FileNameLimit = 127;
int32_t FileSize(std::string_view name);

}  // namespace kota
