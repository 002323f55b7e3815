#include "menus/ConfigurationDialog.h"

#include "core/Settings.h"
#include "menus/BaudList.h"
#include "ui/ListDialog.h"

namespace kota {

namespace {

enum ConfigurationLine : int { PortItem = 1, FlowControlItem, BaudRateItem, SoundItem };

constexpr int16_t FirstPort = 1;
constexpr int16_t LastPort = 4;
constexpr int16_t SoundOff = 0;
constexpr int16_t SoundOn = 1;

// The next value of a setting that cycles through first..last. A hand-edited value outside
// the cycle comes back into it at its first value, so the user can always reach every value.
int16_t Cycle(int16_t value, int16_t first, int16_t last) {
  return value >= first && value < last ? static_cast<int16_t>(value + 1) : first;
}

void FillConfiguration(MenuContext& term, const std::string& notice) {
  const Settings& settings = term.settings;
  ListItems& list = term.listItems;
  list.items.Clear();
  list.items.Add(PortLine(settings));
  list.items.Add(FlowControlLine(settings));
  list.items.Add(BaudRateLine(settings));
  list.items.Add(SoundLine(settings));
  list.width = ConfigurationWidth;
  list.title = ConfigurationTitle;
  list.notice = notice;
}

}  // namespace

std::string PortLine(const Settings& settings) {
  return "COM Port = " + std::to_string(settings.port);
}

std::string FlowControlLine(const Settings& settings) {
  return std::string("Flow Control = ") + (settings.flowControl != 0 ? "Yes" : "No");
}

std::string BaudRateLine(const Settings& settings) {
  return "Initial Baud Rate = " + FormatNumber(BaudRateDigits, settings.baudRate);
}

std::string SoundLine(const Settings& settings) {
  return std::string("Sound = ") + (settings.sound == SoundOn ? "Internal Speaker" : "No Sound");
}

Next ConfigurationDialog(MenuContext& term) {
  MenuState& menu = term.menu;
  menu.top = 0;
  menu.row = 1;
  Settings& settings = term.settings;
  std::string notice;
  for (;;) {
    FillConfiguration(term, notice);
    const ListChoice choice = ListDialog(term, menu.top, menu.row, listflag::Quit);
    if (choice.button == ListButton::Quit) {
      // DTR stays up, so a call on an unchanged port survives the port opening again.
      term.serial.ClosePort();
      return Next::InitPortAndScreen;
    }
    switch (choice.entry) {
      case PortItem:
        settings.port = Cycle(settings.port, FirstPort, LastPort);
        break;
      case FlowControlItem:
        settings.flowControl = settings.flowControl != 0 ? 0 : 1;
        break;
      case BaudRateItem:
        BaudList(term);
        break;
      case SoundItem:
        settings.sound = Cycle(settings.sound, SoundOff, SoundOn);
        break;
      default:
        continue;
    }
    // The change holds for this run even when it cannot be kept.
    term.settingsWriteFailed = !SaveSettings(term.settings);
    notice = term.settingsWriteFailed ? std::string(SettingsWriteNotice) : std::string();
  }
}

}  // namespace kota
