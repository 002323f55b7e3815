#pragma once
#include <functional>
#include <optional>
#include <span>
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
  // Runs a program given as its words: the first names the program, each other one is one
  // argument exactly as it stands, whatever characters it holds (blanks included). Recorded
  // as the words joined by blanks.
  virtual int RunProgram(std::span<const std::string> words) = 0;
  // Every command line run so far, one entry each ("" for the interactive shell).
  const std::vector<std::string>& History() const { return history_; }
  // Whether a program started by Run or RunProgram is running now (the caller is inside it).
  bool ProgramRunning() const { return running_ > 0; }

 protected:
  // Marks a program as running for as long as it lives.
  class RunningProgram {
   public:
    explicit RunningProgram(CommandInterpreter& interpreter) : interpreter_(interpreter) {
      ++interpreter_.running_;
    }
    ~RunningProgram() { --interpreter_.running_; }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

   private:
    CommandInterpreter& interpreter_;
  };

  void Record(std::optional<std::string_view> commandLine) {
    history_.emplace_back(commandLine ? std::string(*commandLine) : std::string());
  }
  void Record(std::span<const std::string> words) {
    std::string line;
    for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
    history_.push_back(std::move(line));
  }

 private:
  std::vector<std::string> history_;
  int running_ = 0;
};

// Records the command lines and runs nothing: whileRunning stands in for what the program
// does meanwhile, and status is what it ends with.
class RecordingInterpreter final : public CommandInterpreter {
 public:
  int Run(std::optional<std::string_view> commandLine) override {
    Record(commandLine);
    const RunningProgram running(*this);
    if (whileRunning) whileRunning();
    return status;
  }
  int RunProgram(std::span<const std::string> words) override {
    Record(words);
    const RunningProgram running(*this);
    if (whileRunning) whileRunning();
    return status;
  }
  std::function<void()> whileRunning;
  int status = 0;
};

}  // namespace kota::platform
