#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kota::platform {

// The operating system's command interpreter. With no command line the interpreter itself
// runs for the user (an interactive shell); with one, that program runs. Returns when it
// ends, with its exit status (-1 when it could not be started).
class CommandInterpreter {
 public:
  virtual ~CommandInterpreter() = default;
  virtual int Run(std::optional<std::string_view> commandLine) = 0;
  // Every command line run so far, one entry each ("" for the interactive shell).
  const std::vector<std::string>& History() const { return history_; }

 protected:
  void Record(std::optional<std::string_view> commandLine) {
    history_.emplace_back(commandLine ? std::string(*commandLine) : std::string());
  }

 private:
  std::vector<std::string> history_;
};

// Records the command lines and runs nothing: whileRunning stands in for what the program
// does meanwhile, and status is what it ends with.
class RecordingInterpreter final : public CommandInterpreter {
 public:
  int Run(std::optional<std::string_view> commandLine) override {
    Record(commandLine);
    if (whileRunning) whileRunning();
    return status;
  }
  std::function<void()> whileRunning;
  int status = 0;
};

}  // namespace kota::platform
