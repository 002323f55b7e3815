#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "core/IconRecord.h"
#include "core/OwnFiles.h"
#include "core/ProtocolState.h"
#include "platform/display/Geometry.h"

namespace kota {

struct ProtocolContext;

// The colours of the label under an icon and of the box that stands in for an unknown icon.
inline constexpr int IconLabelColour = 9;
inline constexpr int MissingIconColour = 1;

// An icon is drawn only with its top-left corner within these limits.
inline constexpr int IconMaxX = platform::ScreenWidth - icon::Side;   // 592
inline constexpr int IconMaxY = platform::ScreenHeight - icon::Side;  // 432

// "icon": shorter packets than this are ignored.
inline constexpr int IconPacketMinimum = 19;

// Searches the library file from its first record for a name (upper case, without trailing
// spaces) and copies its image block. False when the file is missing or holds no such record.
bool FindLibraryIcon(std::string_view name, std::span<uint8_t, icon::ImageBytes> image);

// The slot (1..40) of a cached icon, or 0.
int FindCachedIcon(const IconCache& cache, std::string_view name);
// Stores an icon in the next free slot, or in slot 40 once the cache is full; returns the slot.
int CacheIcon(IconCache& cache, std::string_view name,
              std::span<const uint8_t, icon::ImageBytes> image);

// The text cell of the label of an icon at (x, y): centred on the icon's middle column and on
// the row just under it.
struct LabelCell {
  int row = 0;
  int column = 0;
};
LabelCell IconLabelCell(int x, int y, int labelLength);

// "icon": places an icon from the cache or the library, with its label and its click spot.
void IconCommand(ProtocolContext& term, std::string_view packet);
// "iconify": forgets every click spot, icons and hot text alike; the screen stays.
void IconifyCommand(ProtocolContext& term);

}  // namespace kota
