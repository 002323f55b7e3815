/*
 * Opens a framed panel by saving the screen block beneath it before the two boxes are drawn, and
 * closes it by putting that block back over the same rectangle.
 */
#include "ui/DialogPanel.h"

#include "ui/GraphicsCursor.h"
#include "ui/UiContext.h"

namespace kota {

void OpenDialogPanel(UiContext& term, PanelKind kind) {
  OpenDialogPanel(term, kind, term.panelBlock);
}

void OpenDialogPanel(UiContext& term, PanelKind kind, platform::Block& saved) {
  const PanelGeometry& g = PanelGeometryFor(kind);
  term.machine.display.SaveBlock(g.left, g.top, g.right, g.bottom, saved);
  DrawDialogPanel(term, kind);
}

void DrawDialogPanel(UiContext& term, PanelKind kind) {
  const PanelGeometry& g = PanelGeometryFor(kind);
  platform::Display& display = term.machine.display;
  KeepGraphicsCursor keep(display);
  display.FilledBox(g.left, g.top, g.right, g.bottom, PanelFrameColour);
  display.FilledBox(g.innerLeft, g.innerTop, g.innerRight, g.innerBottom, PanelInteriorColour);
}

void CloseDialogPanel(UiContext& term, PanelKind kind) {
  CloseDialogPanel(term, kind, term.panelBlock);
}

// The kind must be the one the panel was opened with, as it gives the corner to restore at: a Tall
// block closed as Standard would land 20 pixels too low.
void CloseDialogPanel(UiContext& term, PanelKind kind, const platform::Block& saved) {
  const PanelGeometry& g = PanelGeometryFor(kind);
  term.machine.display.PutBlock(g.left, g.top, saved, platform::PutMode::Replace);
}

}  // namespace kota
