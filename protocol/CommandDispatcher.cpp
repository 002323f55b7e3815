#include "protocol/CommandDispatcher.h"

#include "protocol/DrawingCommands.h"
#include "protocol/Icons.h"
#include "protocol/InbandDownload.h"
#include "protocol/ListBoxes.h"
#include "protocol/PacketFields.h"
#include "protocol/ProtocolContext.h"
#include "protocol/StatsPanel.h"

namespace kota {

bool IsOwnLayout(uint8_t c) {
  switch (c) {
    case code::Ts:
    case code::Tr:
    case code::Draw:
    case code::Play:
    case code::Icon:
    case code::Iconify:
    case code::YesNo:
    case code::Sysinfo:
    case code::AddListBox:
    case code::SelectListBox:
    case code::Vhdr:
    case code::Vdata:
      return true;
    default:
      return false;
  }
}

bool DecodeWordList(std::string_view packet, WordList& words) {
  words = WordList{};
  const size_t n = packet.empty() ? 0 : (packet.size() - 1) / 2;
  if (n > static_cast<size_t>(WordListLimit)) return false;
  words.count = static_cast<int>(n);
  for (int i = 1; i <= words.count; ++i)
    words.words[static_cast<size_t>(i)] = PacketWord(packet, 2 * i);
  return true;
}

void DispatchCommand(ProtocolContext& term, std::string_view packet) {
  if (packet.empty()) return;
  const auto c = static_cast<uint8_t>(packet[0]);

  if (IsOwnLayout(c)) {
    const std::string_view text = PacketTail(packet, 2);
    switch (c) {
      case code::Ts:
      case code::Tr:
        TextCommand(term, text);
        return;
      case code::Draw:
        DrawCommand(term, text);
        return;
      case code::Play:
        PlayCommand(term, text);
        return;
      case code::Icon:
        IconCommand(term, packet);
        return;
      case code::Iconify:
        IconifyCommand(term);
        return;
      case code::Vhdr:
        VhdrCommand(term, packet);
        return;
      case code::Vdata:
        VdataCommand(term, packet);
        return;
      case code::YesNo:
        YesNoCommand(term, packet);
        return;
      case code::Sysinfo:
        StatsPanel(term, packet);
        return;
      case code::AddListBox:
        AddListBoxCommand(term, packet);
        return;
      case code::SelectListBox:
        SelectListBoxCommand(term);
        return;
      default:
        return;
    }
  }

  WordList args;
  if (!DecodeWordList(packet, args)) return;
  switch (c) {
    case code::Cls:
      ClsCommand(term);
      return;
    case code::Color:
      ColorCommand(term, args);
      return;
    case code::Xy:
      XyCommand(term, args);
      return;
    case code::Line:
      LineCommand(term, args);
      return;
    case code::Circle:
      CircleCommand(term, args);
      return;
    case code::Paint:
      PaintCommand(term, args);
      return;
    case code::Palette:
      PaletteCommand(term, args);
      return;
    case code::Plot:
      PlotCommand(term, args);
      return;
    case code::NewListBox:
      NewListBoxCommand(term, packet, args);
      return;
    default:
      // Codes 0, 13, 17 to 31 and 38 and above have no command.
      return;
  }
}

}  // namespace kota
