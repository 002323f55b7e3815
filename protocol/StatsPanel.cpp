/*
 * Turns one packet of binary counters and text into a full-screen page and holds it until the user
 * responds. StatsPanel decodes the counters into a table numbered from 1, prints the two text
 * lines through TextLine, then walks FigureRows, whose entries pick counters by number for
 * FormatStatsRow to set into a template. The wait loop runs the background pump between looks at
 * mouse and keyboard, and the reply goes out only after the panel is closed.
 */
#include "protocol/StatsPanel.h"

#include <array>
#include <charconv>
#include <optional>

#include "platform/devices/MouseDriver.h"
#include "protocol/CommandTable.h"
#include "protocol/PacketFields.h"
#include "protocol/ProtocolContext.h"
#include "ui/DialogPanel.h"
#include "ui/GraphicsCursor.h"
#include "ui/Pointer.h"

namespace kota {

namespace {

constexpr size_t ShortestPacket = 81;
constexpr int FirstCounterPosition = 2;
constexpr int CounterBytes = 4;
constexpr size_t FirstLinePosition = 82;
constexpr size_t SecondLinePosition = 122;
// The counters are the fixed part the table gives the command; the lines follow it.
static_assert(ShortestPacket == 1 + 2 * ArgumentCount(code::Sysinfo));
// Counter 20 starts at position 2 + 19 * 4 = 78 and ends at 81, so the text can begin at 82.
static_assert(ShortestPacket == 1 + StatsCounters * CounterBytes);
static_assert(FirstLinePosition == ShortestPacket + 1);
static_assert(SecondLinePosition == FirstLinePosition + StatsLineLength);

constexpr int Column = 24;
constexpr int FirstLineRow = 11;
constexpr int HeaderRow = 14;
constexpr int FirstFigureRow = 15;
constexpr int HeaderColour = 2;
constexpr std::string_view Header = "             Total   Today";

constexpr uint8_t CarriageReturn = 13;

struct FigureRow {
  std::string_view format;
  int first;   // counter numbers, from 1
  int second;  // 0: the row has one field
};
// Counters 5 to 10 and 20 are decoded with the others but appear in no row.
constexpr std::array<FigureRow, 7> FigureRows = {{
    {"Calls:     ####### #######", 1, 2},
    {"Nets:      ####### #######", 3, 4},
    {"Posts:     ####### #######", 16, 17},
    {"Emails:    ####### #######", 18, 19},
    {"Downloads: ####### #######", 12, 13},
    {"Uploads:   ####### #######", 14, 15},
    {"Days Online: #####", 11, 0},
}};

// The packet's text line at a position (from 1), at most 40 bytes, without its leading and
// trailing spaces; empty when the packet ends before it.
std::string_view TextLine(std::string_view packet, size_t position) {
  if (packet.size() < position) return {};
  std::string_view line = packet.substr(position - 1, StatsLineLength);
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  line.remove_prefix(first);
  // A byte other than a space is known to exist here, so the search from the end cannot fail. The
  // result still points into the packet's own bytes.
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

}  // namespace

void FormatStatsRow(std::string& out, std::string_view format, int32_t first, int32_t second) {
  out.clear();
  int field = 0;
  for (size_t i = 0; i < format.size();) {
    if (format[i] != '#') {
      out += format[i++];
      continue;
    }
    size_t width = 0;
    while (i < format.size() && format[i] == '#') {
      ++width;
      ++i;
    }
    // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion always fits.
    std::array<char, 12> digits{};
    const int32_t value = field++ == 0 ? first : second;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    const auto length = static_cast<size_t>(end - digits.data());
    // 42 in a field of seven gets five spaces before it; an eight-digit number gets none, and the
    // subtraction would wrap without this test.
    if (length < width) out.append(width - length, ' ');
    out.append(digits.data(), length);
  }
}

void StatsPanel(ProtocolContext& term, std::string_view packet) {
  if (packet.size() < ShortestPacket) return;
  platform::Machine& machine = term.machine;
  platform::Display& display = machine.display;
  KeepGraphicsCursor keep(display);
  HidePointer(term);
  display.ClearScreen();
  // Element 0 is never filled and stays 0, so a row whose second number is 0 can index it without
  // a test; its format has no field to print it in.
  std::array<int32_t, StatsCounters + 1> counter{};
  for (int k = 1; k <= StatsCounters; ++k) {
    counter[static_cast<size_t>(k)] =
        PacketLong(packet, FirstCounterPosition + (k - 1) * CounterBytes);
  }
  OpenDialogPanel(term, PanelKind::Tall);

  display.Locate(FirstLineRow, Column);
  display.PrintLine(TextLine(packet, FirstLinePosition));
  display.Locate(FirstLineRow + 1, Column);
  display.PrintLine(TextLine(packet, SecondLinePosition));

  display.Locate(HeaderRow, Column);
  display.SetColour(HeaderColour);
  display.PrintLine(Header);
  // The figures print in the emulator's current text colour; only the header has its own.
  display.SetColour(term.emulator.textColour);

  std::string line;
  int row = FirstFigureRow;
  for (const FigureRow& figures : FigureRows) {
    FormatStatsRow(line, figures.format, counter[static_cast<size_t>(figures.first)],
                   counter[static_cast<size_t>(figures.second)]);
    display.Locate(row++, Column);
    display.PrintLine(line);
  }

  for (;;) {
    if (term.mousePresent &&
        (machine.mouse.Read().buttons & (platform::LeftButton | platform::RightButton))) {
      break;
    }
    if (machine.keyboard.ReadKey()) break;
    term.BackgroundPump();
  }
  CloseDialogPanel(term, PanelKind::Tall);
  const char end = static_cast<char>(CarriageReturn);
  term.serial.SendString(std::string_view(&end, 1));
  ShowPointer(term);
}

}  // namespace kota
