#pragma once
// What the menus work on: the protocol's context and the menus' own state, the call's login
// and the transfers' among it.
#include <string>

#include "core/ExtraSettings.h"
#include "core/MenuState.h"
#include "core/Settings.h"
#include "protocol/ProtocolContext.h"

namespace kota {

struct MenuContext : ProtocolContext {
  using ProtocolContext::ProtocolContext;

  ExtraSettings extraSettings;
  Directory directory;
  MenuState menu;

  // The login the LoginReply sends: armed by a dial for the connection it made, forgotten
  // when the loop finds the carrier lost; empty until then. The password is shown only masked
  // and written only to KOTA.PHO.
  std::string loginUserNumber;  // up to 5 characters
  std::string loginPassword;    // up to 8 characters
  bool loginReplySent = false;
  // The first screen's hint on how to call a host is not shown again once a dial has begun or
  // a host has sent a byte.
  bool dialHintRetired = false;
  // A transfer program has the line, and the call was up when it took it: the port is closed
  // meanwhile, so its carrier cannot be read.
  bool callLent = false;
  // With the line's own speed, the dialer has set the port to the dialled entry's rate; it goes
  // back to the initial rate with the call.
  bool portAtEntryRate = false;

  // Transfers: the file name shared by every transfer prompt, empty at start.
  std::string transferFileName;
  // The host's screen while a transfer it started runs on the text screen, made with the first.
  platform::Block hostScreen;

  // The last SaveSettings could not write KOTA.CFG: the banner says so.
  bool settingsWriteFailed = false;
};

}  // namespace kota
