/*
 * Picks the link class for a dial by its road and hands the new link to the caller, who owns it. A
 * road without a class of its own gets a FailedLink, so the caller has a link to ask for its state
 * and reason instead of a null pointer.
 */
#include "platform/lines/Roads.h"

#include <string>
#include <string_view>

#include "platform/lines/ExecLink.h"
#include "platform/lines/TcpLink.h"

namespace kota::platform {

namespace {

// A call that failed before it began, with the reason.
class FailedLink final : public HostLink {
 public:
  explicit FailedLink(std::string_view reason) : reason_(reason) {}
  State CurrentState() const override { return State::Unreachable; }
  size_t Read(std::span<uint8_t>) override { return 0; }
  size_t Readable() const override { return 0; }
  size_t Write(std::span<const uint8_t>) override { return 0; }
  size_t WriteRoom() const override { return 0; }
  void HangUp() override {}
  // Finished from the start, as no thread runs behind this link.
  bool Finished() const override { return true; }
  std::string Reason() const override { return reason_; }

 private:
  std::string reason_;
};

}  // namespace

std::unique_ptr<HostLink> DialRoad(const DialTarget& target, Bus* bus, double answerTimeoutSeconds,
                                   const SshOptions& ssh) {
  switch (target.road) {
    case Road::Telnet:
    case Road::Raw:
      return std::make_unique<TcpLink>(target, bus, answerTimeoutSeconds);
    case Road::Exec:
      // A local program takes no answer timeout.
      return std::make_unique<ExecLink>(target.program, bus);
    case Road::Ssh:
      return std::make_unique<SshLink>(target, bus, answerTimeoutSeconds, ssh);
  }
  // Reached when no case matches the road's value.
  return std::make_unique<FailedLink>("UNKNOWN SCHEME");
}

}  // namespace kota::platform
