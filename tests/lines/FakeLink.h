#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/lines/HostLink.h"

namespace kota::platform::test {

// One call as a fake host sees it; the test sets its state and what the host sends.
struct FakeCall {
  DialTarget target;
  HostLink::State state = HostLink::State::Connecting;
  std::deque<uint8_t> fromHost;
  std::string toHost;
  size_t writeRoom = 4096;
  bool hungUp = false;
  // What the call asks or tells the user, and the answers it was given.
  std::deque<LinkQuestion> questions;
  std::vector<std::string> answers;
  std::string reason;  // what the link says of its failure

  void Send(std::string_view text) { fromHost.insert(fromHost.end(), text.begin(), text.end()); }
};

// A link to a FakeCall, on the program's thread only: no sockets, no threads, nothing timed.
class FakeLink final : public HostLink {
 public:
  explicit FakeLink(std::shared_ptr<FakeCall> call) : call_(std::move(call)) {}
  State CurrentState() const override { return call_->state; }
  size_t Read(std::span<uint8_t> out) override {
    size_t n = 0;
    while (n < out.size() && !call_->fromHost.empty()) {
      out[n++] = call_->fromHost.front();
      call_->fromHost.pop_front();
    }
    return n;
  }
  size_t Readable() const override { return call_->fromHost.size(); }
  size_t Write(std::span<const uint8_t> bytes) override {
    const size_t n = std::min(bytes.size(), call_->writeRoom);
    call_->toHost.append(bytes.begin(), bytes.begin() + static_cast<long>(n));
    return n;
  }
  size_t WriteRoom() const override { return call_->writeRoom; }
  void HangUp() override { call_->hungUp = true; }
  bool Finished() const override { return call_->hungUp; }
  bool TakeQuestion(LinkQuestion& question) override {
    if (call_->questions.empty()) return false;
    question = call_->questions.front();
    call_->questions.pop_front();
    return true;
  }
  void Answer(std::string_view answer) override { call_->answers.emplace_back(answer); }
  std::string Reason() const override { return call_->reason; }

 private:
  std::shared_ptr<FakeCall> call_;
};

// Hands out FakeLinks and keeps every call it was asked for.
struct FakeDialer {
  HostLink::State firstState = HostLink::State::Connecting;
  std::vector<std::shared_ptr<FakeCall>> calls;

  HostDialer Dialer() {
    return [this](const DialTarget& target, Bus*, double) -> std::unique_ptr<HostLink> {
      auto call = std::make_shared<FakeCall>();
      call->target = target;
      call->state = firstState;
      calls.push_back(call);
      return std::make_unique<FakeLink>(call);
    };
  }
};

}  // namespace kota::platform::test
