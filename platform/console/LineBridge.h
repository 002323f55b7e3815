#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kota::platform {

class Cpu;
class Line;

// The line behind a closed COM port, lent to a child program: a pseudo-terminal in raw mode
// whose other side carries the line's bytes both ways unchanged, so that a program that drives
// the port itself (the file-transfer program) reaches the line as a terminal device. The child
// learns the device from its environment (LineEnvironment).
//
// Nothing is lost or reordered at either hand-over: a byte waiting in the UART goes to the
// program first, and what the program has not read when it ends (still in the terminal's input
// queue or in the bridge) is given back to the UART ahead of the line's next bytes. After a
// carrier drop, though, everything that came on the call was the program's (the rest of a
// transfer that broke off): what it had not read is dropped with it, and only what the line
// says after the drop (the modem's NO CARRIER) goes to the UART. When the
// program turns on RTS/CTS handshake on its terminal, the bridge sends to the line only while
// the line reports CTS.
class LineBridge {
 public:
  // Bytes held on the way in either direction.
  static constexpr size_t ChunkBytes = 65536;

  // Takes the line of COM port com (1..4) from the UART.
  LineBridge(Cpu& cpu, int com);
  // Gives the line back (Finish).
  ~LineBridge();
  LineBridge(const LineBridge&) = delete;
  LineBridge& operator=(const LineBridge&) = delete;

  // Whether the line was taken and the terminal made.
  bool Valid() const { return line_ != nullptr && master_ >= 0; }
  // Whether the carrier dropped while the program had the line.
  bool HungUp() const { return hungUp_; }
  int Com() const { return com_; }
  // The program's side of the terminal, and the environment entry naming it: KOTA_COM<n>=path.
  const std::string& DevicePath() const { return path_; }
  std::string LineEnvironment() const;
  // The name of the variable that names COM port com's device: KOTA_COM<n>.
  static std::string LineVariable(int com);

  // Moves what is ready in both directions without waiting; true when anything moved.
  bool Pump();
  // What to wait for on Fd() before the next Pump (POLLIN, and POLLOUT while bytes wait for
  // the program).
  int Fd() const { return master_; }
  short Events() const;
  // What on Fd() calls for a Pump that would move something: the program has written and the
  // bridge has room for it (POLLIN), or the program has read and bytes wait for it (POLLOUT).
  short WakeEvents() const;

  // The program has ended: passes on what it wrote last and gives the line and the unread
  // bytes back to the UART. Called once; the destructor calls it when it was not.
  void Finish();

 private:
  bool ToLine();
  bool ToProgram();
  bool HandshakeOn();
  void HangUp();

  Cpu& cpu_;
  int com_;
  Line* line_ = nullptr;
  int master_ = -1;
  int slave_ = -1;  // kept open, so the terminal lives between the program's opens
  std::string path_;
  std::vector<uint8_t> toProgram_;  // bytes toProgramAt_ to toProgramEnd_ wait for the program
  size_t toProgramAt_ = 0;
  size_t toProgramEnd_ = 0;
  std::vector<uint8_t> toLine_;
  size_t toLineAt_ = 0;
  std::vector<uint8_t> afterDrop_;  // taken from the line after its carrier dropped
  bool finished_ = false;
  bool carrierAtStart_ = false;
  bool hungUp_ = false;
};

}  // namespace kota::platform
