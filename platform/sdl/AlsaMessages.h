#pragma once

namespace kota::platform {

// alsa-lib reports every failed probe of a sound device on standard error, through a handler
// of its own that SDL does not expose: a machine without a sound card gets a run of
// configuration errors at the first sound. While an object of this type lives, the alsa-lib
// of this process (the one SDL's audio uses, loaded now if SDL would load it later) drops
// those messages; whoever opens the audio says in words of its own what became of the sound.
// Where the process has no alsa-lib there is nothing to silence.
class AlsaMessagesMuted {
 public:
  AlsaMessagesMuted();
  ~AlsaMessagesMuted();
  AlsaMessagesMuted(const AlsaMessagesMuted&) = delete;
  AlsaMessagesMuted& operator=(const AlsaMessagesMuted&) = delete;

 private:
  void* library_ = nullptr;
  bool muted_ = false;
};

}  // namespace kota::platform
