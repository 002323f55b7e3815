#pragma once
// What the host command protocol works on: the dialog toolkit's context, the settings, and the
// protocol's own tables.
#include "core/ProtocolState.h"
#include "core/Settings.h"
#include "ui/UiContext.h"

namespace kota {

struct ProtocolContext : UiContext {
  using UiContext::UiContext;

  Settings settings;
  CommandTable commandTable;
  IconCache iconCache;
  ListBox listBox;
  InbandDownload download;
  PacketTexts packetTexts;
};

}  // namespace kota
