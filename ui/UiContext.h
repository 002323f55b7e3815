#pragma once
// What the dialog toolkit works on: the screen's context and the toolkit's own state.
#include "core/UiState.h"
#include "platform/display/Display.h"
#include "screen/ScreenContext.h"

namespace kota {

struct UiContext : ScreenContext {
  using ScreenContext::ScreenContext;

  ListItems listItems;
  // Pointer and panels.
  bool mousePresent = false;
  int pointerCount = 0;
  platform::Block markerBlock{MarkerSize * MarkerSize};
  platform::Block panelBlock{PanelBlockWidth * PanelBlockHeight};
  // The window's close question may open over any panel, so it saves the block under it here.
  platform::Block questionBlock{PanelBlockWidth * PanelBlockHeight};

  // The dialogs keep an in-band download going while they wait by calling BackgroundPump.
  // Start-up has the protocol register its pump here (the dialogs do not depend on the
  // protocol); until then it does nothing. The pump is handed this same context.
  void (*backgroundPumpHook)(UiContext&) = nullptr;
  void BackgroundPump() {
    if (backgroundPumpHook != nullptr) backgroundPumpHook(*this);
  }
};

}  // namespace kota
