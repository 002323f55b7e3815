#include "protocol/Icons.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "core/FileAccess.h"
#include "core/FileHandle.h"
#include "platform/display/Geometry.h"
#include "protocol/CommandTable.h"
#include "protocol/PacketFields.h"
#include "protocol/ProtocolContext.h"
#include "ui/Pointer.h"

namespace kota {

namespace {

// Positions of the "icon" packet's fields.
constexpr int NamePosition = 2;
constexpr int XPosition = 14;
constexpr int YPosition = 16;
constexpr int ModePosition = 18;
constexpr int KeyPosition = 20;
constexpr int LabelPosition = 21;
// The key and label are the free part, after the fixed part the table gives the command.
static_assert(KeyPosition == 2 + 2 * ArgumentCount(code::Icon));
static_assert(IconPacketMinimum == KeyPosition - 1);

// The most pixels a 1500-byte block can hold, whatever its shape.
constexpr int MaxImagePixels = (icon::ImageBytes - icon::HeaderBytes) / icon::Planes * 8;

int FloorDiv(long a, long b) {
  return static_cast<int>(a / b - ((a % b != 0) && ((a < 0) != (b < 0))));
}

void DrawImage(platform::Display& display, int x, int y, icon::ImageView image, bool combine) {
  const icon::ImageSize size = icon::ImageBlockSize(image);
  if (size.width == 0 || size.rows == 0) return;
  platform::Block block(MaxImagePixels);
  block.Resize(size.width, size.rows);
  for (int row = 0; row < size.rows; ++row) {
    icon::DecodeImageRow(image, row,
                         std::span<uint8_t>(block.Row(row), static_cast<size_t>(size.width)));
  }
  // A block larger than an icon is clipped at the screen's edges by the display.
  display.PutBlock(x, y, block, combine ? platform::PutMode::Or : platform::PutMode::Replace);
}

void PrintLabel(ProtocolContext& term, int x, int y, std::string_view label) {
  const LabelCell cell = IconLabelCell(x, y, static_cast<int>(label.size()));
  // A label that would fall below the last text row is left out.
  if (cell.row > platform::TextRows) return;
  platform::Display& display = term.machine.display;
  const int savedRow = display.CursorRow();
  const int savedColumn = display.CursorColumn();
  display.SetColour(IconLabelColour);
  display.Locate(cell.row, cell.column);
  display.Print(label);
  display.SetColour(term.emulator.textColour);
  display.Locate(savedRow, savedColumn);
}

}  // namespace

bool FindLibraryIcon(std::string_view name, std::span<uint8_t, icon::ImageBytes> image) {
  // A library that is not a regular file is as good as none: it has no icons.
  const int fd = OpenRegularFile(IconLibraryFileName, O_RDONLY);
  if (fd < 0) return false;
  const FileHandle file(::fdopen(fd, "rb"));
  if (file == nullptr) {
    ::close(fd);
    return false;
  }
  std::array<uint8_t, icon::RecordBytes> record{};
  bool found = false;
  // A short piece at the end of the file is no record.
  while (std::fread(record.data(), 1, record.size(), file.get()) == record.size()) {
    if (icon::RecordName(record) == name) {
      const icon::ImageView source = icon::RecordImage(record);
      std::copy(source.begin(), source.end(), image.begin());
      found = true;
      break;
    }
  }
  return found;
}

int FindCachedIcon(const IconCache& cache, std::string_view name) {
  for (int slot = 1; slot <= cache.Count(); ++slot) {
    if (cache[slot].Name() == name) return slot;
  }
  return 0;
}

int CacheIcon(IconCache& cache, std::string_view name,
              std::span<const uint8_t, icon::ImageBytes> image) {
  // A full cache gives its last slot to the new icon.
  if (!cache.Full()) cache.Add();
  const int slot = cache.Count();
  IconCacheSlot& entry = cache[slot];
  entry.SetName(name);
  std::copy(image.begin(), image.end(), entry.image.begin());
  return slot;
}

LabelCell IconLabelCell(int x, int y, int labelLength) {
  LabelCell cell;
  cell.column = std::max(
      1,
      FloorDiv(static_cast<long>(x) + icon::Side / 2 - 4L * labelLength, platform::CellWidth) + 1);
  // The row under the icon, rounded as the label has always been placed: m is the pixel row
  // under the icon within its text row.
  const int below = y + icon::Side;
  const int first = FloorDiv(below, platform::CellHeight) + 1;
  const int m = below - (first - 1) * platform::CellHeight;
  if (m <= 6) {
    cell.row = first;
  } else if (m == 7) {
    cell.row = first + 1;
  } else if (m == 8) {
    cell.row = first % 2 == 0 ? first + 1 : first + 2;
  } else {
    cell.row = first + 2;
  }
  return cell;
}

void IconCommand(ProtocolContext& term, std::string_view packet) {
  if (packet.size() < static_cast<size_t>(IconPacketMinimum)) return;

  std::array<char, icon::NameLength> nameBuffer{};
  std::string_view field = packet.substr(NamePosition - 1, icon::NameLength);
  const size_t end = field.find_last_not_of(' ');
  const size_t nameLength = end == std::string_view::npos ? 0 : end + 1;
  std::transform(field.begin(), field.begin() + static_cast<long>(nameLength), nameBuffer.begin(),
                 UpperCase);
  const std::string_view name(nameBuffer.data(), nameLength);
  const int x = PacketWord(packet, XPosition);
  const int y = PacketWord(packet, YPosition);
  const bool combine = PacketWord(packet, ModePosition) != 0;
  const bool hasKey = packet.size() >= static_cast<size_t>(KeyPosition);
  const auto key = static_cast<uint8_t>(hasKey ? UpperCase(packet[KeyPosition - 1]) : 0);
  const std::string_view label = PacketTail(packet, LabelPosition);

  platform::Display& display = term.machine.display;
  int slot = FindCachedIcon(term.iconCache, name);
  if (slot == 0) {
    std::array<uint8_t, icon::ImageBytes> image{};
    if (!FindLibraryIcon(name, image)) {
      // The box stands in for the icon as it is, wherever it lies.
      display.Box(x, y, x + icon::Side - 1, y + icon::Side - 1, MissingIconColour);
      return;
    }
    slot = CacheIcon(term.iconCache, name, image);
  }

  if (x < 0 || x > IconMaxX || y < 0 || y > IconMaxY) return;
  const IconCacheSlot& cached = term.iconCache[slot];
  HidePointer(term);
  DrawImage(display, x, y, cached.image, combine);
  if (!label.empty()) PrintLabel(term, x, y, label);
  ShowPointer(term);

  if (hasKey)
    term.iconSpots.Add(IconSpotEntry{key, static_cast<int16_t>(x), static_cast<int16_t>(y)});
}

void IconifyCommand(ProtocolContext& term) {
  term.iconSpots.Clear();
  term.textSpots.Clear();
}

}  // namespace kota
