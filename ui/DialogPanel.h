#pragma once

namespace kota {

struct Terminal;

enum class PanelKind { Standard, Tall };

// The framed window in the middle of the screen. Open saves the block beneath it into the one
// panel save buffer and draws the frame; close puts the block back. The caller hides the
// pointer around both.
void OpenDialogPanel(Terminal& term, PanelKind kind);
void CloseDialogPanel(Terminal& term, PanelKind kind);

}  // namespace kota
