#pragma once
#include "platform/display/Display.h"

namespace kota {

struct UiContext;

enum class PanelKind { Standard, Tall };

// A panel's rectangles, inclusive pixel corners: a light-grey frame 10 pixels wide around a
// black interior. The outer rectangle is the block saved and put back.
struct PanelGeometry {
  int left, top, right, bottom;  // outer
  int innerLeft, innerTop, innerRight, innerBottom;
};
inline constexpr PanelGeometry StandardPanel = {160, 160, 480, 320, 170, 170, 470, 310};
inline constexpr PanelGeometry TallPanel = {160, 140, 480, 350, 170, 150, 470, 340};
inline constexpr int PanelFrameColour = 7;
inline constexpr int PanelInteriorColour = 0;

// Text rows and columns that the standard panel's interior holds in full.
inline constexpr int PanelFirstRow = 12, PanelLastRow = 19;
inline constexpr int PanelFirstColumn = 23, PanelLastColumn = 58;

constexpr const PanelGeometry& PanelGeometryFor(PanelKind kind) {
  return kind == PanelKind::Tall ? TallPanel : StandardPanel;
}

// The framed window in the middle of the screen. Open saves the block beneath it into the one
// panel save buffer and draws the frame; close puts the block back. The caller hides the
// pointer around both.
void OpenDialogPanel(UiContext& term, PanelKind kind);
void CloseDialogPanel(UiContext& term, PanelKind kind);
// The same with a save buffer of the caller's (at least PanelBlockWidth x PanelBlockHeight), for
// the one panel that may open over another: the window's close question.
void OpenDialogPanel(UiContext& term, PanelKind kind, platform::Block& saved);
void CloseDialogPanel(UiContext& term, PanelKind kind, const platform::Block& saved);
// Draws the frame again over what the owner drew, without saving the block beneath.
void DrawDialogPanel(UiContext& term, PanelKind kind);

}  // namespace kota
