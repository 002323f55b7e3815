#pragma once
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/Paste.h"
#include "platform/devices/Speaker.h"
#include "platform/machine/Frontend.h"
#include "platform/sdl/AlsaMessages.h"
#include "platform/sdl/FramePainter.h"
#include "platform/sdl/KeyMap.h"
#include "platform/sdl/SquareWave.h"
#include "platform/sdl/Viewport.h"

namespace kota::platform {

struct SdlOptions {
  // The whole factor by which the picture is scaled in the new window; 0 takes the largest
  // that fits the desktop.
  int scale = 0;
  const char* title = "KOTA";
  // Without audio the speaker is silent and never waits.
  bool audio = true;
  // Draws with SDL's software renderer, whose presented frames can be read back.
  bool softwareRenderer = false;
  // Where the window tells its user, once, that the speaker is silent for want of a sound
  // device (one line, without its end); nowhere when empty.
  std::function<void(const std::string&)> sayNoSound;
};

// The machine in a window: the picture (scaled, letterboxed, with the mouse pointer drawn over
// it), keyboard and mouse input, and the speaker on the audio device.
//
// The program runs on this thread and polls. OnPoll is called on every input poll of a quiet
// program and on every PollsPerClockRead-th poll of a busy one, and stays cheap: window events
// are taken about every millisecond, a frame is presented only when the picture or the pointer
// changed and at most about 60 times a second, and a program that has gone quiet waits briefly
// for an event (a key, the mouse, a wake-up from a line's thread) instead of spinning. Closing
// the window asks the machine to end the program (Machine::RequestClose): the quit handler the
// system registered runs at the program's next poll, asks or ends, and the machine halts with
// status 0 once it has ended.
class SdlFrontend final : public Frontend, public SoundSink {
 public:
  using SteadyClock = std::chrono::steady_clock;

  static constexpr auto FrameInterval = std::chrono::microseconds(16667);
  static constexpr auto PumpInterval = std::chrono::milliseconds(1);
  // The longest a quiet program waits for an event before it polls again: a little under one
  // tick of the clock, so a program that watches the clock still sees every tick.
  static constexpr int QuietWaitMilliseconds = 50;
  // While a paste waits for a line's room, how long a quiet program's wait lasts at most.
  static constexpr int PasteWaitMilliseconds = 1;
  // While the program is busy the clock is read only on every so many polls.
  static constexpr uint32_t PollsPerClockRead = 8;
  static constexpr int AudioSampleRate = 44100;
  static constexpr int AudioBufferSamples = 512;
  // The audio device is opened for the first sound and closed again after this long without
  // one, so a silent terminal has no audio thread waking it.
  static constexpr auto AudioIdleTime = std::chrono::seconds(10);
  // Room kept for window decorations when the scale is fitted to the desktop.
  static constexpr int DecorationHeight = 48;

  explicit SdlFrontend(SdlOptions options = {});
  ~SdlFrontend() override;
  SdlFrontend(const SdlFrontend&) = delete;
  SdlFrontend& operator=(const SdlFrontend&) = delete;

  // Opens the window. False with a reason when no window can be made.
  bool Open(std::string& error);
  // The machine this window shows; its speaker plays here from now on.
  void Attach(Machine& machine);

  void OnPoll(Machine& machine) override;
  void Wake() override;
  void OnPowerOff(QuitReason reason) override;
  void Queue(const Sound& sound) override;
  void WaitUntilPlayed() override;

  // Presents the picture at once, changed or not.
  void PresentNow();
  // The last presented frame as 0xAARRGGBB pixels of the window's size (software renderer
  // only).
  bool ReadFrame(std::vector<uint32_t>& pixels, int& width, int& height);
  // Where the picture sits in the renderer's output, in its pixels: the one viewport that both
  // draws the picture and maps the mouse onto it.
  Viewport PictureViewport() const;
  // Whether the window is full screen (Alt+Enter switches).
  bool Fullscreen() const { return fullscreen_; }
  SDL_Window* Window() const { return window_; }
  // Whether the audio device is open (it opens with the first sound).
  bool AudioOpen() const { return audioDevice_ != 0; }
  uint64_t Presents() const { return presents_; }
  // Called on this thread after each presented frame (benchmarks watch it).
  void SetPresentObserver(std::function<void(const Machine&)> observer) {
    presentObserver_ = std::move(observer);
  }

 private:
  static void AudioCallback(void* self, Uint8* stream, int length);

  // Handles the events waiting; fromWindow first takes new ones from the window system.
  void Pump(Machine& machine, bool fromWindow);
  void Handle(Machine& machine, const SDL_Event& event);
  void MoveMouse(Machine& machine, int windowX, int windowY);
  void ToggleFullscreen();
  Viewport ViewportFor(PictureSize picture) const;
  bool PictureChanged(const Machine& machine) const;
  void MaybePresent(Machine& machine, SteadyClock::time_point now);
  // Paints the frame and presents what changed; false when the picture is the one on screen.
  bool Present(Machine& machine);
  bool OpenAudio();
  // The audio cannot be had: the speaker is silent from now on, as the user is told.
  void NoSound();
  void CloseIdleAudio(SteadyClock::time_point now);
  bool AudioDrained();
  void UpdateDesktopPointer(const Machine& machine);
  // Types the clipboard's text to the line, asking first when it is more than one line.
  void PasteClipboard(Machine& machine);
  void AnswerPaste(Machine& machine, bool yes);
  // Gives the input to the scrollback view; true when the view took it.
  bool LookBack(Machine& machine, ScrollbackView::Input input);

  SdlOptions options_;
  Machine* machine_ = nullptr;
  bool initialized_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Uint32 wakeEvent_ = 0;
  std::atomic<bool> open_{false};
  std::atomic<bool> wakePending_{false};
  bool poweringOff_ = false;  // the program has ended at a request: no more sound
  bool fullscreen_ = false;
  // Without a window manager to ask, full screen is the window itself, without its border,
  // over the whole display; the place and size it had before are kept for the way back.
  bool coverDisplay_ = false;
  SDL_Rect windowed_{};
  std::optional<KeyTranslator> keys_;
  // A key the scrollback view took brings its character too, which goes the same way; so does
  // the release of a button whose press closed the view.
  bool dropText_ = false;
  uint16_t droppedButtons_ = 0;
  Paste paste_;

  // Pacing.
  SteadyClock::time_point nextPump_{};
  SteadyClock::time_point lastPresent_{};
  bool forcePresent_ = true;
  uint64_t presents_ = 0;
  std::function<void(const Machine&)> presentObserver_;

  // The painted frame, and the frame on screen (ScreenWidth pixels a row), kept to find the
  // rows that changed: a picture that was changed back (a cursor hidden and shown again at the
  // same place) is not presented again.
  std::vector<uint32_t> frame_, shownFrame_;
  PictureSize shownPicture_{};

  // What the last presented frame showed.
  uint64_t shownGeneration_ = 0;
  bool shownTextMode_ = false;
  bool shownPointer_ = false;
  int shownPointerX_ = -1;
  int shownPointerY_ = -1;

  // Mouse.
  uint16_t buttons_ = 0;
  int desktopPointerHidden_ = -1;  // -1 unknown, else 0 or 1

  // Sound: the wave is filled on the audio device's thread, under its lock.
  SDL_AudioDeviceID audioDevice_ = 0;
  bool audioFailed_ = false;
  // Made before SDL's audio starts and kept until SDL has quit, since alsa-lib may report from
  // SDL's device threads too.
  std::optional<AlsaMessagesMuted> alsaMuted_;
  SteadyClock::time_point lastSound_{};
  SquareWave wave_{AudioSampleRate};
};

}  // namespace kota::platform
