#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kota {

inline constexpr const char* SettingsFileName = "KOTA.CFG";
inline constexpr const char* DirectoryFileName = "KOTA.PHO";
inline constexpr const char* CaptureFileName = "KOTA.CAP";

struct Settings {
  int16_t port = 1;
  int16_t flowControl = 0;
  int32_t baudRate = 2400;
  int16_t sound = 1;
};

// Base address and IRQ of a COM port number; any other number gives COM 1's.
struct PortAddress {
  uint16_t base;
  int irq;
};
PortAddress PortTable(int port);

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
};

inline constexpr int DirectoryCapacity = 99;

struct Directory {
  std::array<DirectoryEntry, DirectoryCapacity> entries{};  // entries[0] is entry 1
  int count = 0;
};

// The file's length in bytes; 0 when it cannot be opened or positioned, -1 when its path is
// not found.
int32_t FileSize(std::string_view name);

}  // namespace kota
