#pragma once
// The host command protocol's tables, held by the Terminal for the whole run: data only; the
// protocol's components work on them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileHandle.h"
#include "core/FixedTable.h"
#include "core/IconRecord.h"
#include "core/UiState.h"

namespace kota {

inline constexpr int CommandCodes = 100;

// The words of each fixed part, for the codes 0..99, copied at start-up from the protocol's
// table of commands; the count of code 37 ("vdata") changes at run time, which is why the
// terminal keeps a copy of its own.
struct CommandTable {
  std::array<int16_t, CommandCodes> counts{};
};

inline constexpr int IconSpotCapacity = 100;
inline constexpr int IconSize = icon::Side;

struct IconSpotEntry {
  int16_t key = 0;
  int16_t x = 0;
  int16_t y = 0;
};

using IconSpotTable = FixedTable<IconSpotEntry, IconSpotCapacity>;

inline constexpr int IconCacheCapacity = 40;
inline constexpr int IconNameLength = icon::NameLength;
inline constexpr int IconImageBytes = icon::ImageBytes;
inline constexpr int IconRecordBytes = icon::RecordBytes;

// A slot is filled whole before it is counted, so it is made as it is: the cache's 60 KB are
// not written, and their pages not touched, before the first icon (start-up to the banner,
// bench_ReceivePathBench).
struct IconCacheSlot {
  IconCacheSlot() {}  // leaves every byte as it is, see above

  std::string_view Name() const { return {name.data(), nameLength}; }
  // The first IconNameLength characters of name.
  void SetName(std::string_view n) {
    nameLength = static_cast<uint8_t>(std::min(n.size(), name.size()));
    std::copy_n(n.begin(), nameLength, name.begin());
  }

  std::array<char, IconNameLength> name;
  uint8_t nameLength;
  std::array<uint8_t, IconImageBytes> image;
};

using IconCache = FixedTable<IconCacheSlot, IconCacheCapacity>;

// The in-band download; size 0 means none is open.
struct InbandDownload {
  int32_t size = 0;
  std::string fileName;
  int16_t blockLength = 0;
  FileHandle file;
  int64_t written = 0;
};

// The longest packet text kept; the largest real packet, a "vdata" of the longest block, is
// half of it. A packet that grows beyond it is read on to its end byte and dropped whole.
inline constexpr size_t PacketTextLimit = 65536;

// The packet texts, one for the terminal loop's collection and one for the background pump's,
// which may run while a command of the loop's packet waits in a dialog. Fixed buffers, made
// once with the Terminal, so that collecting allocates nothing and a byte is stored with one
// write; left unfilled, as the collector writes every byte it hands on (start-up does without
// clearing them).
struct PacketTexts {
  std::unique_ptr<char[]> full = std::make_unique_for_overwrite<char[]>(PacketTextLimit);
  std::unique_ptr<char[]> download = std::make_unique_for_overwrite<char[]>(PacketTextLimit);
};

// The host's list box: the most items it takes and the buttons it offers, as the host's last
// "newlistbox" set them; they outlive the list that is shown.
inline constexpr int ListBoxCapacityMin = 50;
inline constexpr int ListBoxCapacityMax = ListItemsLargestRoom;

struct ListBox {
  int capacity = ListItemsCapacity;
  int buttonFlags = 0;
};

}  // namespace kota
