#include "platform/sdl/SdlFrontend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console/CommandInterpreter.h"
#include "platform/devices/TimeSources.h"
#include "platform/display/Font.h"
#include "platform/display/PointerShape.h"
#include "platform/machine/Machine.h"
#include "tests/support/RunToHalt.h"
#include "tests/support/ScopedVariable.h"

namespace kota::platform {
namespace {

using test::RunToHalt;

namespace fs = std::filesystem;

// A machine in a window of SDL's dummy video driver, drawn by the software renderer so
// that presented frames can be read back.
class Window : public ::testing::Test {
 protected:
  void Open(int scale, bool audio = false) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SdlOptions options;
    options.scale = scale;
    options.audio = audio;
    options.sayNoSound = [this](const std::string& why) { noSound.push_back(why); };
    options.softwareRenderer = true;
    frontend.emplace(options);
    std::string error;
    ASSERT_TRUE(frontend->Open(error)) << error;
    machine.emplace(*frontend, time, interpreter);
    frontend->Attach(*machine);
  }

  // Lets the program poll until the frontend has taken every event waiting for it.
  void Settle() {
    for (int polls = 0; polls < 100000; ++polls) {
      machine->bus.Poll();
      if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0) break;
    }
    machine->bus.Poll();
  }

  // Settle, then the polls of a program that goes on: a close is answered at a later poll than
  // the one that took it from the window.
  void SettleAndGoOn() {
    Settle();
    for (uint32_t polls = 0; polls < Machine::BusyLinePolls * 4; ++polls) machine->bus.Poll();
  }

  void Push(SDL_Event event) {
    event.common.timestamp = SDL_GetTicks();
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  void MouseMotion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(frontend->Window());
    e.motion.x = x;
    e.motion.y = y;
    Push(e);
  }
  void MouseButton(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = SDL_GetWindowID(frontend->Window());
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    Push(e);
  }

  // The presented frame.
  struct Frame {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    uint32_t At(int x, int y) const {
      return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
  };
  Frame Presented() {
    Frame f;
    frontend->PresentNow();
    EXPECT_TRUE(frontend->ReadFrame(f.pixels, f.width, f.height)) << SDL_GetError();
    return f;
  }
  uint32_t Colour(int framebufferX, int framebufferY) {
    const uint8_t c = machine->display.Row(framebufferY)[framebufferX];
    return Argb(machine->display.Palette()[c]);
  }
  // Pixels of a presented frame that are not the framebuffer's, through the palette.
  int Mismatches(const Frame& frame, int scale) {
    int mismatches = 0;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        if ((frame.At(x, y) | 0xFF000000u) != Colour(x / scale, y / scale)) ++mismatches;
      }
    }
    return mismatches;
  }

  VirtualTimeSource time;
  RecordingInterpreter interpreter;
  // The machine goes before the window it is shown in.
  std::optional<SdlFrontend> frontend;
  std::optional<Machine> machine;
  // What the window told its user about the sound.
  std::vector<std::string> noSound;

  void TearDown() override {
    machine.reset();
    frontend.reset();
  }
};

void DrawSomething(Display& display) {
  display.GraphicsMode();
  display.SetPaletteEntry(3, 10 + 256 * 20 + 65536 * 63);  // entry 3 changed: it must show
  display.FilledBox(0, 0, 639, 479, 1);
  display.Circle(320, 240, 100, 14);
  display.FloodFill(320, 240, 3, 14);
  display.Line(0, 479, 639, 0, 12);
  for (int x = 0; x < 640; x += 7) display.Point(x, 5, x % 16);
  display.Locate(30, 1);
  display.Print("bottom row");
}

TEST_F(Window, APresentedFrameIsTheFramebufferThroughThePalette) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Open(scale);
    DrawSomething(machine->display);
    const Frame frame = Presented();
    ASSERT_EQ(frame.width, 640 * scale);
    ASSERT_EQ(frame.height, 480 * scale);
    EXPECT_EQ(Mismatches(frame, scale), 0);
    TearDown();
  }
}

TEST_F(Window, OnlyAChangedPictureIsPresentedAndItsChangedRowsReachTheWindow) {
  Open(1);
  Display& display = machine->display;
  DrawSomething(display);
  Presented();
  // A few rows in the middle and the last row change: the frame is the whole framebuffer.
  display.FilledBox(100, 200, 300, 215, 13);
  display.Point(639, 479, 2);
  const uint64_t presents = frontend->Presents();
  EXPECT_EQ(Mismatches(Presented(), 1), 0);
  EXPECT_EQ(frontend->Presents(), presents + 1);
  // Changed and changed back (a cursor hidden and shown at the same place): nothing to present.
  Block block;
  display.SaveBlock(8, 16, 15, 31, block);
  display.PutBlock(8, 16, block, PutMode::Invert);
  display.PutBlock(8, 16, block, PutMode::Replace);
  EXPECT_EQ(Mismatches(Presented(), 1), 0);
  EXPECT_EQ(frontend->Presents(), presents + 1);
  // A scroll changes every row.
  display.Locate(29, 1);
  display.Print("\r\n");
  EXPECT_EQ(Mismatches(Presented(), 1), 0);
  EXPECT_EQ(frontend->Presents(), presents + 2);
}

TEST_F(Window, AResizedWindowLetterboxesThePicture) {
  Open(1);
  DrawSomething(machine->display);
  SDL_SetWindowSize(frontend->Window(), 1400, 1000);
  Settle();
  const Frame frame = Presented();
  ASSERT_EQ(frame.width, 1400);
  ASSERT_EQ(frame.height, 1000);
  // Scale 2 centred: the picture at (60, 20), black bars around it.
  EXPECT_EQ(frame.At(59, 500) & 0xFFFFFF, 0u);
  EXPECT_EQ(frame.At(1340, 500) & 0xFFFFFF, 0u);
  EXPECT_EQ(frame.At(700, 19) & 0xFFFFFF, 0u);
  for (const auto& [x, y] : {std::pair{0, 5}, std::pair{639, 479}, std::pair{320, 240},
                             std::pair{14, 5}, std::pair{100, 470}}) {
    EXPECT_EQ(frame.At(60 + 2 * x, 20 + 2 * y) | 0xFF000000u, Colour(x, y)) << x << "," << y;
    EXPECT_EQ(frame.At(61 + 2 * x, 21 + 2 * y) | 0xFF000000u, Colour(x, y)) << x << "," << y;
  }
}

TEST_F(Window, ThePointerIsDrawnOverThePictureWhileTheDriverShowsIt) {
  Open(1);
  Display& display = machine->display;
  MouseDriver& mouse = machine->mouse;
  DrawSomething(display);
  mouse.Reset();
  mouse.SetPosition(200, 100);
  const std::vector<uint8_t> before(display.Row(100), display.Row(100) + 640);

  Frame hidden = Presented();
  EXPECT_EQ(hidden.At(200, 100) | 0xFF000000u, Colour(200, 100));

  mouse.Show();
  Frame shown = Presented();
  int outline = 0, inside = 0;
  ForEachPointerPixel(200, 100, 640, 480, [&](int x, int y, PointerPixel p) {
    const uint32_t rgb = shown.At(x, y) & 0xFFFFFF;
    if (p == PointerPixel::Outline && rgb == 0x000000) ++outline;
    if (p == PointerPixel::Inside && rgb == 0xFFFFFF) ++inside;
  });
  EXPECT_GT(outline, 20);
  EXPECT_GT(inside, 20);
  // Beside the arrow the picture is as it was, and the framebuffer never holds the pointer.
  EXPECT_EQ(shown.At(199, 100) | 0xFF000000u, Colour(199, 100));
  EXPECT_EQ(shown.At(215, 100) | 0xFF000000u, Colour(215, 100));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), display.Row(100)));

  mouse.Hide();
  EXPECT_EQ(Presented().pixels, hidden.pixels);
}

TEST_F(Window, TheTextScreenIsDrawnWithTheFont) {
  Open(1);
  Display& display = machine->display;
  display.TextMode();
  TextScreen& text = display.Text();
  text.cells[0][0] = TextCell{'A', 0x1E};     // yellow on blue
  text.cells[24][79] = TextCell{0xDB, 0x04};  // a full block in red
  text.cursorRow = 2;
  text.cursorColumn = 3;
  display.Touch();
  const Frame frame = Presented();
  // 640x400 in a 640x480 window: 40 pixel rows of bar above and below.
  const int top = 40;
  EXPECT_EQ(frame.At(320, 10) & 0xFFFFFF, 0u);
  const uint32_t yellow = Argb(DefaultPaletteTable[14]), blue = Argb(DefaultPaletteTable[1]);
  const uint32_t red = Argb(DefaultPaletteTable[4]);
  for (int line = 0; line < 16; ++line) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool on = (Cp437Font['A'][line] & (0x80 >> bit)) != 0;
      EXPECT_EQ(frame.At(bit, top + line) | 0xFF000000u, on ? yellow : blue) << line << "," << bit;
    }
  }
  EXPECT_EQ(frame.At(639, top + 399) | 0xFF000000u, red);
  // The cursor: an underline in the cell's colour at row 2, column 3.
  const uint32_t grey = Argb(DefaultPaletteTable[7]);
  EXPECT_EQ(frame.At(16, top + 16 + 15) | 0xFF000000u, grey);
  EXPECT_EQ(frame.At(16, top + 16 + 5) & 0xFFFFFF, 0u);
  text.cursorVisible = false;
  display.Touch();
  EXPECT_EQ(Presented().At(16, top + 16 + 15) & 0xFFFFFF, 0u);
}

TEST_F(Window, MousePositionsAreScaledIntoTheDriversRanges) {
  Open(2);
  MouseDriver& mouse = machine->mouse;
  mouse.Reset();
  struct Case {
    int windowX, windowY, x, y;
  };
  for (const Case& c : {Case{0, 0, 0, 0}, Case{641, 481, 320, 240}, Case{1279, 959, 639, 479},
                        Case{5000, -20, 639, 0}}) {
    MouseMotion(c.windowX, c.windowY);
    Settle();
    EXPECT_EQ(mouse.Read().x, c.x) << c.windowX;
    EXPECT_EQ(mouse.Read().y, c.y) << c.windowY;
  }
  // Functions 7 and 8 keep the pointer inside what they set.
  mouse.SetHorizontalRange(100, 200);
  mouse.SetVerticalRange(50, 60);
  MouseMotion(0, 959);
  Settle();
  EXPECT_EQ(mouse.Read().x, 100);
  EXPECT_EQ(mouse.Read().y, 60);
  MouseMotion(1279, 0);
  Settle();
  EXPECT_EQ(mouse.Read().x, 200);
  EXPECT_EQ(mouse.Read().y, 50);
}

TEST_F(Window, ThePointerIsDrawnUnderTheMouseAtEveryScaleInAndOutOfFullScreen) {
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE(scale);
    Open(scale);
    DrawSomething(machine->display);
    machine->display.FilledBox(0, 0, 639, 479, 1);  // plain blue, where the arrow stands out
    MouseDriver& mouse = machine->mouse;
    mouse.Reset();
    mouse.Show();
    int windowWidth = 0, windowHeight = 0;
    SDL_GetWindowSize(frontend->Window(), &windowWidth, &windowHeight);
    const std::pair<int, int> windowed{windowWidth, windowHeight};
    for (const char* state : {"windowed", "full screen", "back from full screen"}) {
      SCOPED_TRACE(state);
      if (state != std::string("windowed")) {
        SDL_Event altEnter{};
        altEnter.type = SDL_KEYDOWN;
        altEnter.key.keysym.sym = SDLK_RETURN;
        altEnter.key.keysym.mod = KMOD_LALT;
        Push(altEnter);
        Settle();
      }
      EXPECT_EQ(frontend->Fullscreen(), state == std::string("full screen"));
      SDL_GetWindowSize(frontend->Window(), &windowWidth, &windowHeight);
      if (!frontend->Fullscreen()) {
        EXPECT_EQ(std::pair(windowWidth, windowHeight), windowed);
      }
      const Viewport v = frontend->PictureViewport();
      const int factor = v.width / 640;
      ASSERT_GE(factor, 1);
      ASSERT_EQ(v.height, 480 * factor);
      // Inside the picture: the corners, the middle, the last rows; every window position of a
      // picture pixel's block names that pixel.
      for (const auto& [x, y] : {std::pair{0, 0}, std::pair{639, 479}, std::pair{320, 240},
                                 std::pair{17, 470}, std::pair{600, 479}}) {
        const int windowX = v.x + x * factor + factor - 1, windowY = v.y + y * factor;
        MouseMotion(windowX, windowY);
        Settle();
        EXPECT_EQ(mouse.X(), x) << windowX << "," << windowY;
        EXPECT_EQ(mouse.Y(), y) << windowX << "," << windowY;
        // The arrow is drawn there, through the same viewport: its inside begins one pixel to
        // the right of the tip and two below.
        const Frame frame = Presented();
        if (x + 1 < 640 && y + 2 < 480) {
          EXPECT_EQ(frame.At(v.x + (x + 1) * factor, v.y + (y + 2) * factor) & 0xFFFFFF, 0xFFFFFFu)
              << x << "," << y;
        }
        EXPECT_EQ(frame.At(v.x + x * factor, v.y + y * factor) & 0xFFFFFF, 0u) << x << "," << y;
      }
      // The bars belong to the nearest edge, so the last row and column stay in reach.
      MouseMotion(windowWidth - 1, windowHeight - 1);
      Settle();
      EXPECT_EQ(mouse.X(), 639);
      EXPECT_EQ(mouse.Y(), 479);
    }
    TearDown();
  }
}

TEST_F(Window, MouseButtons) {
  Open(1);
  MouseDriver& mouse = machine->mouse;
  mouse.Reset();
  struct Step {
    Uint32 type;
    Uint8 button;
    uint16_t buttons;
  };
  for (const Step& s : {Step{SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1},
                        Step{SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 3},
                        Step{SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 7},
                        Step{SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 6},
                        Step{SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 6},  // no such PC button
                        Step{SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 4},
                        Step{SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 0}}) {
    MouseButton(s.type, s.button, 10, 20);
    Settle();
    const MouseState state = mouse.Read();
    EXPECT_EQ(state.buttons, s.buttons);
    EXPECT_EQ(state.x, 10);
    EXPECT_EQ(state.y, 20);
  }
}

TEST_F(Window, KeyEventsReachTheKeyboard) {
  Open(1);
  SDL_Event press{};
  press.type = SDL_KEYDOWN;
  press.key.keysym.sym = SDLK_F1;
  Push(press);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "é!");
  Push(text);
  press.key.keysym.sym = SDLK_RETURN;
  press.key.keysym.mod = KMOD_LALT;  // the window's fullscreen key, not the program's
  Push(press);
  press.key.keysym.sym = SDLK_x;
  Push(press);
  Settle();
  std::vector<Key> keys;
  while (auto key = machine->keyboard.ReadKey()) keys.push_back(*key);
  EXPECT_EQ(keys, (std::vector<Key>{Key::Scan(scan::F1), Key::Char(130), Key::Char('!'),
                                    Key::Scan(scan::AltX)}));
}

TEST_F(Window, ClosingTheWindowRunsTheQuitHandlerAndHalts) {
  Open(1);
  int quits = 0;
  machine->SetQuitHandler([&](QuitReason reason) {
    EXPECT_EQ(reason, QuitReason::Close);
    ++quits;
    machine->bus.Poll();  // the handler's own services keep working
    return true;
  });
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  EXPECT_EQ(RunToHalt([&] { SettleAndGoOn(); }), 0) << "no halt";
  EXPECT_EQ(quits, 1);
}

TEST_F(Window, AProgramThatAsksFirstSeesTheWindowsInputMeanwhileAndGoesOn) {
  Open(1);
  int quits = 0;
  std::optional<Key> answer;
  machine->SetQuitHandler([&](QuitReason) {
    if (++quits == 2) return true;
    // The question's own polls take the window's events: its answer, and a second close, which
    // is no second question.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "n");
    Push(text);
    for (int polls = 0; polls < 100000 && !answer; ++polls) answer = machine->keyboard.ReadKey();
    return false;
  });
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  EXPECT_EQ(RunToHalt([&] { SettleAndGoOn(); }), std::nullopt) << "halted at the first close";
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(answer, Key::Char('n'));
  // The next close is asked again.
  Push(quit);
  EXPECT_EQ(RunToHalt([&] { SettleAndGoOn(); }), 0) << "no halt";
  EXPECT_EQ(quits, 2);
}

// SDL's disk audio driver writes what the device plays to a file.
TEST_F(Window, TheSpeakerPlaysSquareWavesAndForegroundMusicWaitsForThem) {
  const fs::path capture =
      fs::temp_directory_path() / ("kota-audio-" + std::to_string(getpid()) + ".raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  Open(1, true);
  Speaker& speaker = machine->speaker;
  speaker.Tone(440, 100);
  if (!frontend->AudioOpen()) GTEST_SKIP() << "SDL's disk audio driver is not available";
  speaker.Rest(50);
  speaker.Tone(1000, 40);
  machine->display.Point(1, 1, 15);  // a change to present while the music plays
  const uint64_t presents = frontend->Presents();
  speaker.WaitUntilPlayed();
  EXPECT_GT(frontend->Presents(), presents);
  TearDown();  // closes the device, which ends the file

  std::ifstream in(capture, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(capture);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  // Sounding stretches, and the rising edges in each.
  std::vector<std::pair<size_t, int>> runs;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) continue;
    if (i == 0 || samples[i - 1] == 0) runs.emplace_back(0, 0);
    ++runs.back().first;
    if (i > 0 && samples[i - 1] < 0 && samples[i] > 0) ++runs.back().second;
  }
  ASSERT_EQ(runs.size(), 2u);
  const double rate = SdlFrontend::AudioSampleRate;
  EXPECT_NEAR(runs[0].first / rate, 0.100, 0.001);
  EXPECT_NEAR(runs[0].second / 0.100, 440, 15);
  EXPECT_NEAR(runs[1].first / rate, 0.040, 0.001);
  EXPECT_NEAR(runs[1].second / 0.040, 1000, 30);
}

TEST_F(Window, WithoutAnAudioDeviceTheSpeakerIsSilentAndNeverWaits) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  Open(1, true);
  machine->speaker.Tone(440, 600000);  // ten minutes, were it played
  machine->speaker.Beep();
  machine->speaker.WaitUntilPlayed();
  EXPECT_FALSE(frontend->AudioOpen());
  machine->speaker.Beep();
  EXPECT_EQ(noSound.size(), 1u) << "the silence is said once";
}

// On a machine without a sound card SDL's ALSA driver fails to open alsa-lib's default device,
// and alsa-lib would print its configuration errors on standard error.
TEST_F(Window, WithoutASoundCardNothingButOneLineIsSaid) {
  test::ScopedVariable driver("SDL_AUDIODRIVER", "alsa");
  Open(1, true);
  ::testing::internal::CaptureStderr();
  machine->speaker.Tone(440, 100);
  machine->speaker.Beep();
  const bool opened = frontend->AudioOpen();
  TearDown();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  if (opened) GTEST_SKIP() << "this machine has a sound device";
  EXPECT_EQ(printed, "");
  ASSERT_EQ(noSound.size(), 1u);
  EXPECT_NE(noSound[0].find("the speaker is silent"), std::string::npos) << noSound[0];
  EXPECT_EQ(noSound[0].find('\n'), std::string::npos) << noSound[0];
}

}  // namespace
}  // namespace kota::platform
