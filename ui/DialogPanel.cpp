#include "ui/DialogPanel.h"

#include "core/Terminal.h"
#include "ui/GraphicsCursor.h"

namespace kota {

void OpenDialogPanel(Terminal& term, PanelKind kind) {
  OpenDialogPanel(term, kind, term.panelBlock);
}

void OpenDialogPanel(Terminal& term, PanelKind kind, platform::Block& saved) {
  const PanelGeometry& g = PanelGeometryFor(kind);
  term.machine.display.SaveBlock(g.left, g.top, g.right, g.bottom, saved);
  DrawDialogPanel(term, kind);
}

void DrawDialogPanel(Terminal& term, PanelKind kind) {
  const PanelGeometry& g = PanelGeometryFor(kind);
  platform::Display& display = term.machine.display;
  KeepGraphicsCursor keep(display);
  display.FilledBox(g.left, g.top, g.right, g.bottom, PanelFrameColour);
  display.FilledBox(g.innerLeft, g.innerTop, g.innerRight, g.innerBottom, PanelInteriorColour);
}

void CloseDialogPanel(Terminal& term, PanelKind kind) {
  CloseDialogPanel(term, kind, term.panelBlock);
}

void CloseDialogPanel(Terminal& term, PanelKind kind, const platform::Block& saved) {
  const PanelGeometry& g = PanelGeometryFor(kind);
  term.machine.display.PutBlock(g.left, g.top, saved, platform::PutMode::Replace);
}

}  // namespace kota
