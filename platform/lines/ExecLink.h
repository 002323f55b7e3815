#pragma once
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "platform/lines/QueuedLink.h"

namespace kota::platform {

// A call to a local program (exec:): its thread starts the program on a pseudo-terminal of the
// screen's size (HostColumns by HostRows) in raw mode, with TERM naming the screen's type, and
// moves bytes between the terminal and the link's queues. The program ending is the far end
// going; hanging up closes the terminal, which hangs the program up (SIGHUP), and kills it
// when it has not ended after a grace. The program comes only from what the user typed or
// from the user's own phone book: nothing a host sends ever reaches a dial.
class ExecLink final : public QueuedLink {
 public:
  static constexpr size_t Chunk = 16 * 1024;
  // The program's status is waited for this long once its terminal has closed, for the reason
  // the modem may give.
  static constexpr int StatusWaitMilliseconds = 500;

  ExecLink(std::vector<std::string> words, Bus* bus);
  ~ExecLink() override;  // hangs up and waits for the thread

  // PROGRAM NOT FOUND, PROGRAM CANNOT RUN, or how the program ended.
  std::string Reason() const override;

 private:
  void Run(std::vector<std::string> words);
  // Moves bytes until the program ends or the call is hung up; true when the program ended.
  bool Serve(int master, class PtyChild& child);
  void Fail(std::string reason);

  std::string reason_;  // written by the thread before the state it explains
};

}  // namespace kota::platform
