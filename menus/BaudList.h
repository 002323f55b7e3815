#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kota {

struct MenuContext;

// The digits of a non-negative value right-aligned in `width` characters with leading blanks;
// a number with more digits keeps its rightmost `width` of them. A negative value shows the
// digits of its magnitude, as KOTA.CFG writes it.
std::string FormatNumber(int width, int64_t value);

// The rates the Baud list offers, entry 1 first.
inline constexpr std::array<int32_t, 5> BaudListRates = {1200, 2400, 9600, 19200, 38400};
// Each entry is its rate in this many characters, then one blank.
inline constexpr int BaudListDigits = 6;
inline constexpr int BaudListWidth = BaudListDigits + 1;
inline constexpr std::string_view BaudListTitle = "Baud";

// The highlighted entry (from 0) the Baud list opens on for a rate: the rate's own entry; a
// rate it does not offer keeps where the previous opening left the highlight. 57600, the one
// faster rate a hand-edited file may hold, opens on the fastest entry offered.
int BaudListPosition(int32_t rate, int previous);

// The five-rate chooser: sets the baud rate setting to the entry the user picks. It has no
// buttons and ignores Esc; the user leaves it by choosing.
void BaudList(MenuContext& term);

}  // namespace kota
