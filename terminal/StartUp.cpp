#include "terminal/StartUp.h"

#include <string>

#include "core/FileAccess.h"
#include "core/OwnFiles.h"
#include "core/Settings.h"
#include "menus/MainMenu.h"
#include "platform/base/ScopeExit.h"
#include "platform/display/Geometry.h"
#include "protocol/BackgroundPump.h"
#include "protocol/CommandTable.h"
#include "terminal/TerminalLoop.h"
#include "ui/Pointer.h"

namespace kota {

namespace {

// How one settings file was found at start-up.
enum class FileState { Used, Unreadable, NotCreated };

// Reads a settings file, creating it with the default text first when it is missing or empty.
// A file that is there but cannot be read is left alone; so is a new one that cannot be made.
FileState ReadOrCreate(const char* name, std::string_view defaults, FileAccess access,
                       std::string& text) {
  switch (ReadWholeFile(name, text)) {
    case FileRead::Unreadable:
      return FileState::Unreadable;
    case FileRead::Read:
      if (!text.empty()) return FileState::Used;
      break;
    case FileRead::Missing:
      break;
  }
  if (!ReplaceFile(name, defaults, access)) return FileState::NotCreated;
  text = defaults;
  return FileState::Used;
}

void NoteProblem(std::string& notice, const char* name, FileState state) {
  if (state == FileState::Used) return;
  if (!notice.empty()) notice += "; ";
  notice += name;
  notice += state == FileState::Unreadable ? " could not be read" : " could not be created";
}

}  // namespace

void StartUp(Terminal& term) {
  // The tables were made with the Terminal; the host's command table is loaded here (the colour
  // tables are constants), and the dialogs' background pump is the protocol's.
  LoadCommandTable(term);
  RegisterBackgroundPump(term);

  // What a run killed in the middle of rewriting a file left goes before the files are read.
  RemoveOwnTemporaries();
  std::string text;
  std::string notice;
  const FileState settings =
      ReadOrCreate(SettingsFileName, FormatSettings(Settings{}), FileAccess::Shared, text);
  term.settings = settings == FileState::Used ? ParseSettings(text) : Settings{};
  NoteProblem(notice, SettingsFileName, settings);

  // The directory holds passwords: its file is for its owner only.
  const FileState directory = ReadOrCreate(DirectoryFileName, FormatDirectory(DefaultDirectory()),
                                           FileAccess::OwnerOnly, text);
  term.directory = directory == FileState::Used ? ParseDirectory(text) : DefaultDirectory();
  NoteProblem(notice, DirectoryFileName, directory);

  if (!notice.empty()) notice += SettingsDefaultsNotice;
  term.settingsNotice = notice;

  // Our own settings are read leniently and never block the start: without the file they are
  // the defaults.
  const FileState extra = ReadOrCreate(
      ExtraSettingsFileName.data(), FormatExtraSettings(ExtraSettings{}), FileAccess::Shared, text);
  term.extraSettings = Overridden(
      extra == FileState::Used ? ParseExtraSettings(text) : ExtraSettings{}, term.extraOverride);

  term.mousePresent = term.machine.mouse.Reset() == -1;
  ShowPointer(term);
  term.activityColour = 0;
}

void InitPortAndScreen(Terminal& term) {
  platform::Machine& machine = term.machine;
  platform::Display& display = machine.display;
  HidePointer(term);
  const PortAddress port = PortTable(term.settings.port);
  term.serial.SetLine(port.base, term.settings.baudRate);
  term.serial.OpenPort(port.base, port.irq, term.settings.flowControl);
  term.serial.SetDtr(true);

  display.GraphicsMode();
  display.ClearScreen();
  display.SetColour(BannerColour);
  display.PrintLine(BannerTitle);
  display.PrintLine(BannerSubtitle);
  display.PrintLine("");
  if (term.mousePresent) {
    display.PrintLine(BannerMouse);
    machine.mouse.SetPosition(0, 0);
    machine.mouse.SetHorizontalRange(0, platform::ScreenWidth - 1);
    machine.mouse.SetVerticalRange(0, platform::ScreenHeight - 1);
  }
  if (!term.dialHintRetired) {
    const int row = display.CursorRow();
    const int column = display.CursorColumn();
    display.Locate(BannerDialHintRow, 1);
    display.SetColour(BannerDialHintColour);
    display.Print(BannerDialHint);
    display.SetColour(BannerColour);
    display.Locate(row, column);
  }
  ShowPointer(term);
  display.PrintLine("");
  for (const std::string_view line : BannerReady) display.PrintLine(line);
  display.PrintLine("");
  if (!term.settingsNotice.empty()) display.PrintLine(term.settingsNotice);
  if (term.settingsWriteFailed) display.PrintLine(SettingsWriteNotice);
  term.loginReplySent = false;
}

void RunProgram(platform::Machine& machine) {
  RunProgramWith(machine, {});
}

void RunProgramWith(platform::Machine& machine, const ExtraSettingsOverride& extraOverride) {
  // A download that reaches the user's file-size limit is dropped like one on a full disk.
  RefuseWritesPastFileSizeLimit();
  Terminal term(machine);
  term.extraOverride = extraOverride;
  // Closing the window, or a signal, ends the program as "Quit to DOS" does, the close asking
  // first while a call is up; the handler must not outlive the terminal, whichever way the run
  // ends.
  machine.SetQuitHandler(
      [&term](platform::QuitReason reason) { return QuitRequested(term, reason); });
  const platform::ScopeExit removeQuitHandler([&machine] { machine.SetQuitHandler(nullptr); });

  RunTerminal(term);
}

void RunTerminal(Terminal& term) {
  StartUp(term);
  for (;;) {
    InitPortAndScreen(term);
    if (TerminalLoop(term) == Next::Quit) return;
  }
}

}  // namespace kota
