#pragma once
#include <string>
#include <string_view>

namespace kota {

struct UiContext;

// The host's yes/no question on a standard panel: "Y" or "N" by key or by a click on its box,
// the default answer (at most one character, possibly none) by Enter or the middle button.
// Space shows what lies under the panel until the next key or click. Puts back the screen under
// the panel and the text cursor; keeps an in-band download going while it waits.
std::string YesNoDialog(UiContext& term, std::string_view defaultAnswer, std::string_view question);

// The terminal's own question on the same panel, in white, No the default (Enter), a second
// line under it when detail is not empty: true for Yes. Asked where the screen is the caller's
// (the main menu, the directory), so it shares the panel's save buffer and keeps an in-band
// download going.
bool AskYesNo(UiContext& term, std::string_view question, std::string_view detail = {});

// The same question from within any wait of the program, over whatever is open (a list, a
// panel, the dialer): it has a save buffer of its own, runs nothing of the host's meanwhile (the
// line waits behind the receive buffer), and puts back the pointer, the colour, the cursors and
// the screen as it found them. On the text screen of a program the terminal runs it is a box of
// text, answered by key.
bool AskYesNoOverAnything(UiContext& term, std::string_view question);

}  // namespace kota
