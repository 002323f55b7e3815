#include "platform/sdl/SdlFrontend.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/Machine.h"
#include "platform/sdl/WindowManager.h"

namespace kota::platform {
namespace {

uint16_t ButtonBit(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return LeftButton;
    case SDL_BUTTON_RIGHT:
      return RightButton;
    case SDL_BUTTON_MIDDLE:
      return MiddleButton;
    default:
      return 0;
  }
}

}  // namespace

SdlFrontend::SdlFrontend(SdlOptions options) : options_(options) {}

SdlFrontend::~SdlFrontend() {
  open_.store(false);
  if (audioDevice_ != 0) SDL_CloseAudioDevice(audioDevice_);
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  if (initialized_) SDL_Quit();
}

bool SdlFrontend::Open(std::string& error) {
  // A terminal left waiting for a host should not keep the desktop from its screen saver.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_APP_NAME, options_.title);
  // A signal from the system is not the user closing the window: SDL would make SIGINT and
  // SIGTERM a close, which asks while a call is up. The program's own handling ends in order.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = SDL_GetError();
    return false;
  }
  initialized_ = true;
  int scale = options_.scale;
  if (scale <= 0) {
    SDL_Rect area{0, 0, ScreenWidth, ScreenHeight};
    if (SDL_GetDisplayUsableBounds(0, &area) != 0) area = SDL_Rect{0, 0, ScreenWidth, ScreenHeight};
    scale = DesktopScale(area.w, area.h - DecorationHeight, ScreenWidth, ScreenHeight);
  }
  // Whole pixels: the picture is scaled up without smoothing.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  window_ = SDL_CreateWindow(options_.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             ScreenWidth * scale, ScreenHeight * scale, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    error = SDL_GetError();
    return false;
  }
  if (!options_.softwareRenderer)
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ != nullptr) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 ScreenWidth, ScreenHeight);
  }
  if (texture_ == nullptr) {
    error = SDL_GetError();
    return false;
  }
  coverDisplay_ = !WindowManagerPresent(window_);
  frame_.assign(static_cast<size_t>(ScreenWidth) * ScreenHeight, 0);
  shownFrame_.assign(frame_.size(), 0);
  wakeEvent_ = SDL_RegisterEvents(1);
  SDL_StartTextInput();

  open_.store(true);
  return true;
}

void SdlFrontend::Attach(Machine& machine) {
  machine_ = &machine;
  keys_.emplace(machine.keyboard);
  // A busy program's polls come here only as often as they would read the clock.
  machine.SetBusyPollInterval(PollsPerClockRead);
  machine.speaker.SetSink(this);
}

// --- Polling --------------------------------------------------------------------------------

void SdlFrontend::OnPoll(Machine& machine) {
  if (!open_.load(std::memory_order_relaxed)) return;
  // A paste types its next key as soon as the program has taken the last and the line has room.
  if (paste_.Feed(machine)) machine.ResetQuiet();
  if (!machine.Quiet()) {
    // A busy program (on every PollsPerClockRead-th poll): look at the window about every
    // millisecond, and no more often.
    const SteadyClock::time_point now = SteadyClock::now();
    if (now >= nextPump_) {
      Pump(machine, true);
      nextPump_ = now + PumpInterval;
    }
    MaybePresent(machine, now);
    return;
  }

  // A quiet program: present what it drew, then sleep until an event arrives, the next frame is
  // due, or a while has passed (the program may be watching the clock).
  SteadyClock::time_point now = SteadyClock::now();
  MaybePresent(machine, now);
  int timeout = paste_.Typing() ? PasteWaitMilliseconds : QuietWaitMilliseconds;
  if (PictureChanged(machine)) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(lastPresent_ + FrameInterval - now);
    timeout = static_cast<int>(std::clamp<long>(left.count(), 0, QuietWaitMilliseconds));
  }
  CloseIdleAudio(now);
  SDL_Event event;
  if (timeout > 0 && SDL_WaitEventTimeout(&event, timeout) == 1) {
    Handle(machine, event);
    Pump(machine, false);  // the wait has just taken the window's events
  } else if (timeout == 0) {
    Pump(machine, true);
  }
  // Whatever ended the wait, the program gets a whole pass of its loop (several polls) before
  // the next wait: a byte that woke it is taken at once, and a program watching the clock
  // sees it move.
  machine.ResetQuiet();
  now = SteadyClock::now();
  nextPump_ = now + PumpInterval;
  // A key, a click or a byte that has just arrived goes to the program before a frame takes
  // its few milliseconds; the frame follows on a later poll.
  const bool inputWaiting =
      !machine.keyboard.Empty() || machine.mouse.ChangePending() || machine.bus.BoundaryPending();
  if (!inputWaiting) MaybePresent(machine, now);
}

void SdlFrontend::Wake() {
  if (!open_.load(std::memory_order_acquire)) return;
  // One wake-up event in the queue is enough, however many bytes arrive meanwhile.
  if (wakePending_.exchange(true, std::memory_order_acq_rel)) return;
  SDL_Event event{};
  event.type = wakeEvent_;
  if (SDL_PushEvent(&event) != 1) wakePending_.store(false, std::memory_order_release);
}

void SdlFrontend::Pump(Machine& machine, bool fromWindow) {
  if (fromWindow) SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    Handle(machine, event);
  }
  if (keys_ && keys_->Flush()) machine.ResetQuiet();
  UpdateDesktopPointer(machine);
}

void SdlFrontend::Handle(Machine& machine, const SDL_Event& event) {
  bool input = false;
  switch (event.type) {
    case SDL_QUIT:
      // Answered at the program's next poll, from within whatever it waits in.
      machine.RequestClose();
      input = true;
      break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      // Alt+Enter is the window's own: the system has no use for it.
      if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT)) {
        if (event.key.repeat == 0) ToggleFullscreen();
        break;
      }
      dropText_ = false;
      if (IsModifier(key.sym)) break;
      // A question of the frontend's own takes the next key as its answer: Y, or else no.
      if (machine.overlays.question.IsOpen()) {
        AnswerPaste(machine, key.sym == SDLK_y);
        dropText_ = true;
        break;
      }
      if (LookBack(machine, ScrollbackInput(key))) {
        dropText_ = true;
        break;
      }
      if (IsPasteKey(key)) {
        dropText_ = true;
        if (event.key.repeat == 0) PasteClipboard(machine);
        break;
      }
      if (keys_) input = keys_->Press(key.sym, key.mod);
      break;
    }
    case SDL_TEXTINPUT:
      if (dropText_) break;
      if (keys_) input = keys_->Text(event.text.text);
      break;
    case SDL_MOUSEWHEEL:
      if (event.wheel.y != 0) {
        LookBack(machine, event.wheel.y > 0 ? ScrollbackView::Input::PageUp
                                            : ScrollbackView::Input::PageDown);
      }
      break;
    case SDL_MOUSEMOTION:
      MoveMouse(machine, event.motion.x, event.motion.y);
      input = true;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      MoveMouse(machine, event.button.x, event.button.y);
      const uint16_t bit = ButtonBit(event.button.button);
      if (event.type == SDL_MOUSEBUTTONDOWN && machine.overlays.question.IsOpen()) {
        AnswerPaste(machine, false);
        droppedButtons_ |= bit;
        break;
      }
      if (event.type == SDL_MOUSEBUTTONDOWN && LookBack(machine, ScrollbackView::Input::Other)) {
        droppedButtons_ |= bit;
        input = true;
        break;
      }
      if (event.type == SDL_MOUSEBUTTONUP && (droppedButtons_ & bit) != 0) {
        droppedButtons_ &= static_cast<uint16_t>(~bit);
        input = true;
        break;
      }
      if (event.type == SDL_MOUSEBUTTONDOWN) {
        buttons_ |= bit;
      } else {
        buttons_ &= static_cast<uint16_t>(~bit);
      }
      machine.mouse.SetButtons(buttons_);
      input = true;
      break;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_RESTORED) {
        forcePresent_ = true;
      }
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && buttons_ != 0) {
        // A button let go outside the window would otherwise stay down.
        buttons_ = 0;
        machine.mouse.SetButtons(0);
        input = true;
      }
      break;
    default:
      if (event.type == wakeEvent_) wakePending_.store(false, std::memory_order_release);
      break;
  }
  if (input) machine.ResetQuiet();
}

void SdlFrontend::PasteClipboard(Machine& machine) {
  char* text = SDL_GetClipboardText();
  const std::string keys = Paste::KeysOf(text != nullptr ? text : "");
  SDL_free(text);
  if (paste_.Offer(keys)) machine.overlays.question.Ask(paste_.Question());
  forcePresent_ = true;
}

void SdlFrontend::AnswerPaste(Machine& machine, bool yes) {
  machine.overlays.question.Close();
  paste_.Answer(yes);
  forcePresent_ = true;
  machine.ResetQuiet();
}

bool SdlFrontend::LookBack(Machine& machine, ScrollbackView::Input input) {
  const bool wasOpen = machine.overlays.scrollback.IsOpen();
  if (!machine.overlays.scrollback.Take(input, machine.display)) return false;
  forcePresent_ = true;
  // Back on the screen, the program may have drawn meanwhile; no frame waits for it.
  if (wasOpen && !machine.overlays.scrollback.IsOpen()) machine.ResetQuiet();
  return true;
}

void SdlFrontend::MoveMouse(Machine& machine, int windowX, int windowY) {
  const PictureSize picture = PictureOf(machine.display);
  int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
  SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
  SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
  // Through the output's pixels and the viewport the picture is drawn with, so the pointer is
  // drawn under the mouse whatever the window's units and size.
  const Viewport viewport = ViewportFor(picture);
  const int x = viewport.PictureX(OutputPosition(windowX, windowWidth, outputWidth), picture.width);
  const int y =
      viewport.PictureY(OutputPosition(windowY, windowHeight, outputHeight), picture.height);
  // Text mode's picture is shorter; the pointer still lives in the 640x480 coordinates.
  machine.mouse.MoveTo(x, y * ScreenHeight / picture.height);
}

void SdlFrontend::ToggleFullscreen() {
  forcePresent_ = true;
  if (!fullscreen_) {
    SDL_Rect display{};
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display) != 0) {
      return;
    }
    fullscreen_ = true;
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    if (!coverDisplay_) {
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
      return;
    }
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, display.x, display.y);
    SDL_SetWindowSize(window_, display.w, display.h);
    return;
  }
  fullscreen_ = false;
  if (!coverDisplay_) {
    SDL_SetWindowFullscreen(window_, 0);
    // The size it had, asked for again: not every window system reports the way back, and a
    // window size left at the display's would place the picture and the mouse wrongly.
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    return;
  }
  SDL_SetWindowBordered(window_, SDL_TRUE);
  SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
  SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
}

void SdlFrontend::OnPowerOff(QuitReason /*reason*/) {
  // What is still queued would go on playing while the machine is taken down, and nothing
  // waits for sound any more.
  poweringOff_ = true;
  if (audioDevice_ != 0) {
    SDL_LockAudioDevice(audioDevice_);
    wave_.Clear();
    SDL_UnlockAudioDevice(audioDevice_);
  }
}

void SdlFrontend::UpdateDesktopPointer(const Machine& machine) {
  // The desktop's pointer is hidden over the window while a mouse driver draws its own.
  const int hide = machine.mouse.Installed() ? 1 : 0;
  if (hide == desktopPointerHidden_) return;
  desktopPointerHidden_ = hide;
  SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}

// --- Frames ---------------------------------------------------------------------------------

Viewport SdlFrontend::PictureViewport() const {
  return ViewportFor(machine_ != nullptr ? PictureOf(machine_->display) : GraphicsPicture);
}

Viewport SdlFrontend::ViewportFor(PictureSize picture) const {
  int width = 0, height = 0;
  if (renderer_ != nullptr) SDL_GetRendererOutputSize(renderer_, &width, &height);
  return Viewport::Fit(width, height, picture.width, picture.height);
}

bool SdlFrontend::PictureChanged(const Machine& machine) const {
  if (forcePresent_) return true;
  const Display& display = machine.display;
  if (display.Generation() != shownGeneration_ || display.IsTextMode() != shownTextMode_) {
    return true;
  }
  if (display.IsTextMode()) return false;  // no pointer over the character screen
  const MouseDriver& mouse = machine.mouse;
  if (mouse.PointerShown() != shownPointer_) return true;
  return mouse.PointerShown() && (mouse.X() != shownPointerX_ || mouse.Y() != shownPointerY_);
}

void SdlFrontend::MaybePresent(Machine& machine, SteadyClock::time_point now) {
  if (now - lastPresent_ < FrameInterval || !PictureChanged(machine)) return;
  // A frame that turned out the same as the one on screen still counts for the pace, so a
  // picture that keeps changing back is painted at most once a frame interval.
  Present(machine);
  lastPresent_ = now;
}

void SdlFrontend::PresentNow() {
  if (machine_ == nullptr || texture_ == nullptr) return;
  Present(*machine_);
  lastPresent_ = SteadyClock::now();
}

bool SdlFrontend::Present(Machine& machine) {
  const Display& display = machine.display;
  const MouseDriver& mouse = machine.mouse;
  const PictureSize picture = PictureOf(display);
  shownGeneration_ = display.Generation();
  shownTextMode_ = display.IsTextMode();
  shownPointer_ = mouse.PointerShown();
  shownPointerX_ = mouse.X();
  shownPointerY_ = mouse.Y();

  constexpr size_t Pitch = ScreenWidth * sizeof(uint32_t);
  PaintFrame(display, mouse, frame_.data(), Pitch, &machine.overlays);
  int first = 0, last = picture.height - 1;
  if (!forcePresent_ && picture == shownPicture_) {
    const auto same = [this](int y) {
      const size_t at = static_cast<size_t>(y) * ScreenWidth;
      return std::memcmp(&frame_[at], &shownFrame_[at], Pitch) == 0;
    };
    while (first <= last && same(first)) ++first;
    while (last > first && same(last)) --last;
    if (first > last) return false;
  }
  const size_t at = static_cast<size_t>(first) * ScreenWidth;
  const size_t count = static_cast<size_t>(last - first + 1) * ScreenWidth;
  std::memcpy(&shownFrame_[at], &frame_[at], count * sizeof(uint32_t));
  shownPicture_ = picture;
  const SDL_Rect rows{0, first, picture.width, last - first + 1};
  SDL_UpdateTexture(texture_, &rows, &frame_[at], static_cast<int>(Pitch));

  const Viewport viewport = ViewportFor(picture);
  const SDL_Rect source{0, 0, picture.width, picture.height};
  const SDL_Rect target{viewport.x, viewport.y, viewport.width, viewport.height};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, &source, &target);
  SDL_RenderPresent(renderer_);

  forcePresent_ = false;
  ++presents_;
  if (presentObserver_) presentObserver_(machine);
  return true;
}

bool SdlFrontend::ReadFrame(std::vector<uint32_t>& pixels, int& width, int& height) {
  if (renderer_ == nullptr) return false;
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return false;
  pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  return SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                              width * 4) == 0;
}

// --- Sound ---------------------------------------------------------------------------------

bool SdlFrontend::OpenAudio() {
  if (audioDevice_ != 0) return true;
  if (!options_.audio || audioFailed_) return false;
  if (!alsaMuted_) alsaMuted_.emplace();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    NoSound();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = AudioSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = AudioBufferSamples;
  want.callback = &SdlFrontend::AudioCallback;
  want.userdata = this;
  SDL_AudioSpec have{};
  audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (audioDevice_ == 0) {
    // No audio device is no failure: the speaker is silent, and SDL's audio, which would go on
    // watching for devices, is let go.
    NoSound();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  wave_ = SquareWave(have.freq);
  SDL_PauseAudioDevice(audioDevice_, 0);
  return true;
}

void SdlFrontend::NoSound() {
  audioFailed_ = true;
  if (options_.sayNoSound) {
    options_.sayNoSound(std::string("no sound device (") + SDL_GetError() +
                        "): the speaker is silent");
  }
}

void SdlFrontend::CloseIdleAudio(SteadyClock::time_point now) {
  if (audioDevice_ == 0 || now - lastSound_ < AudioIdleTime || !AudioDrained()) return;
  SDL_CloseAudioDevice(audioDevice_);
  audioDevice_ = 0;
}

void SdlFrontend::AudioCallback(void* self, Uint8* stream, int length) {
  auto& frontend = *static_cast<SdlFrontend*>(self);
  const bool drained = frontend.wave_.Generate(reinterpret_cast<int16_t*>(stream),
                                               static_cast<size_t>(length) / sizeof(int16_t));
  // A program waiting for its music to end goes on at once.
  if (drained) frontend.Wake();
}

bool SdlFrontend::AudioDrained() {
  if (audioDevice_ == 0) return true;
  SDL_LockAudioDevice(audioDevice_);
  const bool drained = wave_.Drained();
  SDL_UnlockAudioDevice(audioDevice_);
  return drained;
}

void SdlFrontend::Queue(const Sound& sound) {
  if (poweringOff_ || !OpenAudio()) return;
  for (;;) {
    lastSound_ = SteadyClock::now();
    SDL_LockAudioDevice(audioDevice_);
    const bool queued = wave_.Queue(sound);
    SDL_UnlockAudioDevice(audioDevice_);
    if (queued || machine_ == nullptr) return;
    // Full: like a music buffer, the program waits for room while the window stays alive.
    machine_->bus.Poll();
    if (poweringOff_ || audioDevice_ == 0) return;
  }
}

void SdlFrontend::WaitUntilPlayed() {
  if (machine_ == nullptr) return;
  while (!poweringOff_ && !AudioDrained()) machine_->bus.Poll();
}

}  // namespace kota::platform
