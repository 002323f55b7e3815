#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kota {

struct ProtocolContext;

// The "sysinfo" packet: its counters (longs, from position 2), then its two lines of text, the
// first of them padded to its full length.
inline constexpr int StatsCounters = 20;
inline constexpr int StatsLineLength = 40;

// "sysinfo": the host's usage figures on the tall panel over a cleared screen, until a key or
// the left or right button; then byte 13 to the host. The screen is left cleared with the text
// cursor on row 22. Keeps an in-band download going while it waits. A packet of fewer than 81
// bytes is ignored.
void StatsPanel(ProtocolContext& term, std::string_view packet);

// A row of the panel: the format with each run of "#" replaced by its number, right-aligned.
// A number wider than its field is shown whole, the field widening to the right, so that no
// digit is ever cut. `second` is used by a format with two fields only.
void FormatStatsRow(std::string& out, std::string_view format, int32_t first, int32_t second);

}  // namespace kota
