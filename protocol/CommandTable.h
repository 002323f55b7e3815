#pragma once
// The host's commands, each said once: its code, its name in the protocol's vocabulary, the
// words of its fixed part, how its arguments are laid out and the routine that runs it. The
// start-up loader, the dispatcher, the host's encoder and the tests all read this one table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ProtocolState.h"
#include "protocol/DrawingCommands.h"
#include "protocol/Icons.h"
#include "protocol/InbandDownload.h"
#include "protocol/ListBoxes.h"
#include "protocol/PacketFields.h"
#include "protocol/StatsPanel.h"
#include "protocol/WordList.h"
#include "protocol/YesNoCommand.h"

namespace kota {

struct ProtocolContext;

// The host's command codes.
namespace code {
inline constexpr uint8_t Cls = 1, Color = 2, Ts = 3, Tr = 4, Xy = 5, Line = 6, Circle = 7;
inline constexpr uint8_t Paint = 8, Draw = 9, Palette = 10, Play = 11, Plot = 12;
inline constexpr uint8_t Icon = 14, Iconify = 15, YesNo = 16;
inline constexpr uint8_t Sysinfo = 32, NewListBox = 33, AddListBox = 34, SelectListBox = 35;
inline constexpr uint8_t Vhdr = 36, Vdata = 37;
}  // namespace code

// A word-list command gets its arguments decoded as words; an own-layout command's routine
// reads its own fields from the packet text.
enum class Layout : uint8_t { WordList, Own };

// Every routine in one shape: the packet text from its code byte on, and its words (decoded for
// a word-list command, all 0 for an own-layout one).
using CommandRoutine = void (*)(ProtocolContext& term, std::string_view packet,
                                const WordList& words);

struct Command {
  uint8_t code;
  std::string_view name;  // empty for the yes/no prompt, which has no name of its own
  int16_t count;          // words in the fixed part, in which a byte 13 is data
  Layout layout;
  CommandRoutine run;
};

namespace command {
// The routines in the table's one shape, each from the shape it is written in.
template <void (*Run)(ProtocolContext&)>
void Alone(ProtocolContext& term, std::string_view, const WordList&) {
  Run(term);
}
template <void (*Run)(ProtocolContext&, const WordList&)>
void OnWords(ProtocolContext& term, std::string_view, const WordList& words) {
  Run(term, words);
}
// The text from position 2 to the end.
template <void (*Run)(ProtocolContext&, std::string_view)>
void OnText(ProtocolContext& term, std::string_view packet, const WordList&) {
  Run(term, PacketTail(packet, 2));
}
template <void (*Run)(ProtocolContext&, std::string_view)>
void OnPacket(ProtocolContext& term, std::string_view packet, const WordList&) {
  Run(term, packet);
}
}  // namespace command

inline constexpr auto Commands = std::to_array<Command>({
    {code::Cls, "cls", 0, Layout::WordList, command::Alone<ClsCommand>},
    {code::Color, "color", 1, Layout::WordList, command::OnWords<ColorCommand>},
    {code::Ts, "ts", 0, Layout::Own, command::OnText<TextCommand>},
    {code::Tr, "tr", 0, Layout::Own, command::OnText<TextCommand>},
    {code::Xy, "xy", 2, Layout::WordList, command::OnWords<XyCommand>},
    {code::Line, "line", 6, Layout::WordList, command::OnWords<LineCommand>},
    {code::Circle, "circle", 4, Layout::WordList, command::OnWords<CircleCommand>},
    {code::Paint, "paint", 4, Layout::WordList, command::OnWords<PaintCommand>},
    {code::Draw, "draw", 0, Layout::Own, command::OnText<DrawCommand>},
    {code::Palette, "palette", 2, Layout::WordList, command::OnWords<PaletteCommand>},
    {code::Play, "play", 0, Layout::Own, command::OnText<PlayCommand>},
    {code::Plot, "plot", 3, Layout::WordList, command::OnWords<PlotCommand>},
    {code::Icon, "icon", 9, Layout::Own, command::OnPacket<IconCommand>},
    {code::Iconify, "iconify", 0, Layout::Own, command::Alone<IconifyCommand>},
    {code::YesNo, "", 0, Layout::Own, command::OnPacket<YesNoCommand>},
    {code::Sysinfo, "sysinfo", 40, Layout::Own, command::OnPacket<StatsPanel>},
    {code::NewListBox, "newlistbox", 2, Layout::WordList, NewListBoxCommand},
    {code::AddListBox, "addlistbox", 0, Layout::Own, command::OnPacket<AddListBoxCommand>},
    {code::SelectListBox, "selectlistbox", 0, Layout::Own, command::Alone<SelectListBoxCommand>},
    {code::Vhdr, "vhdr", 3, Layout::Own, command::OnPacket<VhdrCommand>},
    // 128 words is only where the block length starts: each "vhdr" sets it at run time.
    {code::Vdata, "vdata", 128, Layout::Own, command::OnPacket<VdataCommand>},
});

namespace command {
// For each byte value, its row in Commands counted from 1; 0 for a code without a command.
inline constexpr std::array<uint8_t, 256> Rows = [] {
  std::array<uint8_t, 256> rows{};
  for (size_t i = 0; i < Commands.size(); ++i) rows[Commands[i].code] = static_cast<uint8_t>(i + 1);
  return rows;
}();

consteval bool CodesFitTheRunTimeTable() {
  std::array<bool, CommandCodes> seen{};
  for (const Command& c : Commands) {
    if (c.code < 1 || c.code >= CommandCodes || seen[c.code] || c.count < 0) return false;
    seen[c.code] = true;
  }
  return true;
}
static_assert(CodesFitTheRunTimeTable(), "each command once, with a code from 1 to 99");
}  // namespace command

// The command of a code; nullptr for a code without one (0, 13, 17 to 31, 38 and above).
constexpr const Command* FindCommand(uint8_t c) {
  const uint8_t row = command::Rows[c];
  return row == 0 ? nullptr : &Commands[row - 1];
}

// Whether a code has a command. The compile-time questions below read the rows and not
// FindCommand's pointer, which the sanitizers' builds cannot compare in a constant expression.
constexpr bool HasCommand(uint8_t c) {
  return command::Rows[c] != 0;
}

// The codes whose routines read their own fields from the packet text.
constexpr bool IsOwnLayout(uint8_t c) {
  return HasCommand(c) && Commands[command::Rows[c] - 1].layout == Layout::Own;
}

// The words of a command's fixed part, as the table has them before any "vhdr".
constexpr int16_t ArgumentCount(uint8_t c) {
  return HasCommand(c) ? Commands[command::Rows[c] - 1].count : 0;
}

// Fills term.commandTable, the run-time argument counts, from the table. Called once by
// start-up.
void LoadCommandTable(ProtocolContext& term);

}  // namespace kota
