#pragma once
#include <string>
#include <string_view>

namespace kota {

struct Terminal;

// The host's yes/no question on a standard panel: "Y" or "N" by key or by a click on its box,
// the default answer (at most one character, possibly none) by Enter or the middle button.
// Space shows what lies under the panel until the next key or click. Puts back the screen under
// the panel and the text cursor; keeps an in-band download going while it waits.
std::string YesNoDialog(Terminal& term, std::string_view defaultAnswer, std::string_view question);

}  // namespace kota
