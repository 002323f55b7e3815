#pragma once
#include <string>
#include <string_view>

#include "menus/MenuContext.h"

namespace kota {

inline constexpr std::string_view ConfigurationTitle = "Configuration";
inline constexpr int ConfigurationWidth = 30;
inline constexpr int BaudRateDigits = 6;

// The four lines, rebuilt from the settings before each showing.
std::string PortLine(const Settings& settings);
std::string FlowControlLine(const Settings& settings);
std::string BaudRateLine(const Settings& settings);
std::string SoundLine(const Settings& settings);

// Item 3 of the main menu: each choice changes one setting and writes KOTA.CFG at once;
// leaving closes the port (DTR stays up) so that start-up's second half opens it again with
// the port, rate and flow control now set.
Next ConfigurationDialog(MenuContext& term);

}  // namespace kota
