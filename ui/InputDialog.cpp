#include "ui/InputDialog.h"

#include <algorithm>

#include "platform/display/Geometry.h"
#include "ui/DialogPanel.h"
#include "ui/GraphicsCursor.h"
#include "ui/LineEditor.h"
#include "ui/Pointer.h"
#include "ui/UiContext.h"

namespace kota {

namespace {

constexpr int CaptionRow = 13;
constexpr int FieldRow = 16;
constexpr int FieldFrameColour = 2;
// The frame around the field's row, in pixels: from 12 left of the field to 4 right of the
// cell after it, from the line above the row to the line below it.
constexpr int FrameLeft = 12, FrameRight = 4;
constexpr int FrameTop = 239, FrameBottom = 256;
constexpr int FirstFieldColumn = 2;

}  // namespace

void InputDialog(UiContext& term, std::string& text, std::string_view caption, int width,
                 bool upper, bool masked) {
  platform::Display& display = term.machine.display;
  KeepGraphicsCursor keep(display);
  HidePointer(term);
  const int row = display.CursorRow();
  const int column = display.CursorColumn();
  OpenDialogPanel(term, PanelKind::Standard);

  const int captionLength = static_cast<int>(caption.size());
  display.Locate(CaptionRow, std::max((platform::TextColumns - captionLength) / 2, 1));
  display.Print(caption);

  const int d = std::max((platform::TextColumns - width) / 2, FirstFieldColumn);
  const int x = d * platform::CellWidth;
  display.Box(x - FrameLeft, FrameTop, x + width * platform::CellWidth + FrameRight, FrameBottom,
              FieldFrameColour);
  display.Locate(FieldRow, d);
  LineEditor(term, text, width, upper, masked);

  CloseDialogPanel(term, PanelKind::Standard);
  display.Locate(row, column);
  ShowPointer(term);
}

}  // namespace kota
