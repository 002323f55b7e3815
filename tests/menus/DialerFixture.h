#pragma once
// The whole terminal with a KOTA.PHO of the test's own, and helpers to open the dialing
// directory, read the screen as text and play the modem's part on the scripted line.
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "menus/DialingDirectory.h"
#include "platform/headless/TextRecognition.h"
#include "tests/menus/MenuFixture.h"

namespace kota::test {

// A directory line of the fields, each padded to its width (a field left out ends the line).
inline std::string Entry(std::string name, std::string phone, std::string baud = "2400",
                         std::string user = "", std::string password = "") {
  auto pad = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  std::string line = pad(name, 30) + pad(phone, 20) + pad(baud, 10);
  if (user.empty() && password.empty()) {
    // As the default entries are: 54 characters, no user number and no password.
    return line.substr(0, 54);
  }
  return line + pad(user, 5) + pad(password, 8);
}

inline unsigned FileMode(const char* name) {
  struct stat info {};
  return ::stat(name, &info) == 0 ? info.st_mode & 07777u : 0u;
}

class DialerTest : public MenuTest {
 protected:
  // KOTA.PHO as start-up will read it: the entries, each ended by CR LF.
  static void WriteDirectory(std::initializer_list<std::string> entries) {
    std::string text;
    for (const std::string& e : entries) text += e + "\r\n";
    WriteFile(DirectoryFileName, text);
  }

  void ThenDirectory() {
    ThenMenu();
    ThenPick(4);
  }
  // Virtual time passes, and the program runs until it is idle again afterwards, as after the
  // scripted machine's `advance`.
  void Advance(double seconds) {
    tm.Advance(seconds);
    tm.machine.ResetQuiet();
  }
  void ThenAdvance(double seconds) {
    Then([this, seconds] { Advance(seconds); });
  }
  // The dial of entry n from the open directory: Down to it, then Enter.
  void ThenDial(int n) {
    for (int i = 1; i < n; ++i) ThenScan(platform::scan::Down);
    ThenKeys("\r");
  }

  // Row `row` of the screen as text: the characters that show, whatever their colour (anything
  // that is not printable ASCII reads as '?').
  std::string ScreenRow(int row) {
    const std::u32string cells = platform::ReadTextGrid(display())[static_cast<size_t>(row - 1)];
    std::string text;
    for (const char32_t c : cells) text += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    return text;
  }
  bool ScreenHolds(std::string_view text) {
    for (int row = 1; row <= platform::TextRows; ++row) {
      if (ScreenRow(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The dial panel's text at row, from the column of the entry's name.
  std::string PanelText(int row, std::string_view name) {
    return ScreenRow(row).substr(static_cast<size_t>((80 - static_cast<int>(name.size())) / 2 - 1));
  }

  // The answer to the login request for these texts.
  static std::string Reply(std::string_view user, std::string_view password) {
    std::string reply = "\xCB";
    reply.append(user).append(password);
    unsigned sum = 0;
    for (const char c : reply.substr(1)) sum += static_cast<uint8_t>(c);
    return reply + static_cast<char>(sum % 256);
  }
  static std::string EmptyReply() { return std::string("\xCB\x00", 2); }
};

}  // namespace kota::test
