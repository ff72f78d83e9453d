// Transitions on the headless clock: steps and virtual time of every type
// under the speed, skip and cut rules, the final picture, the pictures the
// effects leave behind, the errors, and external effect libraries (a real
// one built with the system C compiler, and the cross-fade fallback).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "extension/plugin_loader.h"
#include "graphics/compositor.h"
#include "graphics/image_loader.h"
#include "graphics/transition.h"
#include "lifecycle/engine.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "script/interpreter.h"
#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;

constexpr Bgr kOld{10, 20, 30};
constexpr Bgr kNew{200, 150, 100};

class GfxTransition : public ::testing::Test {
 protected:
  void SetUp() override { Start(640, 480); }
  void TearDown() override {
    Transitions() = TransitionSettings();
    ResetEffectTable();
    Input() = InputState();
    Interp().skip_mode = false;
    Interp().left_click = false;
    ClearEventQueue();
    SetScriptErrorsQuiet(false);
    PlatformShutdown();
  }
  // A w x h screen showing kOld, with kNew composed in the scene buffer.
  void Start(int32_t w, int32_t h) {
    PlatformShutdown();
    ASSERT_TRUE(PlatformInit("headless", w, h));
    InitScreenBuffers(w, h);
    Transitions() = TransitionSettings();
    FillImageRect(&DisplayBuffer(), 0x1E140A, 0, 0, w, h);
    FillImageRect(&SceneBuffer(), 0x6496C8, 0, 0, w, h);
    PaintWindow();
  }
  static Bgr FrontAt(int32_t x, int32_t y) {
    const uint8_t* p = Front().Row(y) + size_t(x) * 3;
    return {p[0], p[1], p[2]};
  }
  // Runs a transition and returns the virtual time it took.
  static uint32_t Run(int32_t type, int32_t duration, const std::string& image = "",
                      const ScreenArea* area = nullptr) {
    const uint32_t start = NowMs();
    RunTransition(image, type, duration, area);
    return NowMs() - start;
  }
};

struct StepCase {
  const char* what;
  int32_t     type, duration;
  int32_t     w, h;
  int32_t     speed;
  const char* modes;   // s: effectskip on, c: effectcut, ^: Ctrl held, k: text skip
  int32_t     blank;   // effectblank
  int32_t     run_type, steps;   // expected: the type run, its steps
  uint32_t    ms;                //           and its virtual time
};

// Durations are chosen so that the step times are whole milliseconds.
const StepCase kSteps[] = {
    {"instant", 1, 500, 640, 480, 0, "", 0, 1, 0, 0},
    {"blinds: 16 steps of 100 ms", 2, 1600, 640, 480, 0, "", 0, 2, 16, 1600},
    {"blinds backwards", 3, 1600, 640, 480, 0, "", 0, 3, 16, 1600},
    {"row blinds", 4, 800, 640, 480, 0, "", 0, 4, 16, 800},
    {"row blinds up", 5, 800, 640, 480, 0, "", 0, 5, 16, 800},
    {"curtain: limit 1169, 49 steps of duration / 48", 6, 960, 640, 480, 0, "", 0, 6, 49, 980},
    {"curtain backwards", 7, 960, 640, 480, 0, "", 0, 7, 49, 980},
    {"row curtain: limit 1009, 43 steps of duration / 42", 8, 840, 640, 480, 0, "", 0, 8, 43, 860},
    {"row curtain up", 9, 840, 640, 480, 0, "", 0, 9, 43, 860},
    {"cross-fade: 255 frames, 254 of duration / 256", 10, 1000, 640, 480, 0, "", 0, 10, 255, 762},
    {"cross-fade of 2560 ms", 10, 2560, 640, 480, 0, "", 0, 10, 255, 2540},
    {"scroll from the left: 80 steps", 11, 800, 640, 480, 0, "", 0, 11, 80, 800},
    {"scroll from the right", 12, 800, 640, 480, 0, "", 0, 12, 80, 800},
    {"scroll from the top", 13, 800, 640, 480, 0, "", 0, 13, 80, 800},
    {"scroll from the bottom", 14, 800, 640, 480, 0, "", 0, 14, 80, 800},
    {"hard mask wipe: 254 steps of duration / 256", 15, 1024, 640, 480, 0, "", 0, 15, 254, 1016},
    {"mosaic out: 6 steps of duration / 10", 16, 1000, 640, 480, 0, "", 0, 16, 6, 600},
    {"mosaic in", 17, 1000, 640, 480, 0, "", 0, 17, 6, 600},
    {"soft mask wipe: 511 steps of duration / 512", 18, 1024, 640, 480, 0, "", 0, 18, 511, 1022},
    {"pause: 10 rounds", 90, 1000, 640, 480, 0, "", 0, 90, 10, 1000},
    // Other screen sizes.
    {"mosaic out below 640: 5 steps of twice duration / 10", 16, 1000, 320, 240, 0, "", 0, 16, 5, 1000},
    {"curtain at 320: limit 584", 6, 960, 320, 240, 0, "", 0, 6, 25, 250},
    {"scroll at 320", 11, 800, 320, 240, 0, "", 0, 11, 40, 200},
    {"scroll from the right, width 100: ends after n = 88", 12, 1024, 100, 60, 0, "", 0, 12, 12, 24},
    {"scroll from the bottom, height 100: ends after n = 90", 14, 1152, 100, 100, 0, "", 0, 14, 16, 48},
    // Speed, skip and cut rules.
    {"speed 1 halves", 2, 1600, 640, 480, 1, "", 0, 2, 16, 800},
    {"speed 2 is instant", 2, 1600, 640, 480, 2, "", 0, 1, 0, 0},
    {"Ctrl while skippable: an eighth", 2, 1600, 640, 480, 0, "s^", 0, 2, 16, 192},
    {"text skip while skippable: an eighth", 2, 1600, 640, 480, 0, "sk", 0, 2, 16, 192},
    {"Ctrl with effectcut: instant", 2, 1600, 640, 480, 0, "sc^", 0, 1, 0, 0},
    {"Ctrl without effectskip: full time", 2, 1600, 640, 480, 0, "c^", 0, 2, 16, 1600},
    {"pause after the transition", 2, 1600, 640, 480, 0, "", 300, 2, 16, 1900},
    {"no pause after type 1", 1, 1600, 640, 480, 0, "", 300, 1, 0, 0},
    {"pause after a mosaic out", 16, 1000, 640, 480, 0, "", 50, 16, 6, 650},
    {"cross-fade of 0 ms is instant", 10, 0, 640, 480, 0, "", 0, 1, 0, 0},
    {"cross-fade halved to 0 is instant", 10, 1, 640, 480, 1, "", 0, 1, 0, 0},
    {"soft wipe of 0 ms is instant", 18, 0, 640, 480, 0, "", 0, 1, 0, 0},
};

TEST_F(GfxTransition, StepsAndVirtualTime) {
  for (const StepCase& c : kSteps) {
    SCOPED_TRACE(c.what);
    Start(c.w, c.h);
    TransitionSettings& ts = Transitions();
    const std::string modes = c.modes;
    ts.speed = c.speed;
    ts.skippable = modes.find('s') != std::string::npos;
    ts.cut = modes.find('c') != std::string::npos;
    ts.blank_ms = c.blank;
    Input().key_down[KEY_CTRL] = modes.find('^') != std::string::npos;
    Interp().skip_mode = modes.find('k') != std::string::npos;
    const uint32_t ms = Run(c.type, c.duration, ">20,20,#808080");
    Input().key_down[KEY_CTRL] = false;
    Interp().skip_mode = false;
    EXPECT_EQ(LastTransition().type, c.run_type);
    EXPECT_EQ(LastTransition().steps, c.steps);
    EXPECT_EQ(ms, c.ms);
    EXPECT_EQ(LastTransition().ms, c.ms);
    // Every type but the mosaic out and the pause ends with the new picture.
    const bool keeps_old = c.run_type == 16 || c.run_type == 90;
    EXPECT_EQ(FrontAt(c.w / 2, c.h / 2), keeps_old ? kOld : kNew) << c.run_type;
    EXPECT_EQ(PixelAt(DisplayBuffer().surface, c.w - 1, c.h - 1), keeps_old ? kOld : kNew);
    EXPECT_TRUE(keeps_old ? !DirtyRect().Empty() : DirtyRect().Empty());
  }
}

TEST_F(GfxTransition, AreaOnly) {
  // Outside the given area the window keeps the old picture.
  const ScreenArea area{100, 199, 50, 99};
  Run(10, 512, "", &area);
  EXPECT_EQ(FrontAt(100, 50), kNew);
  EXPECT_EQ(FrontAt(199, 99), kNew);
  EXPECT_EQ(FrontAt(99, 50), kOld);
  EXPECT_EQ(FrontAt(200, 100), kOld);
  EXPECT_EQ(PixelAt(DisplayBuffer().surface, 300, 300), kOld);
  // A whole-screen type ignores the area.
  Start(640, 480);
  Run(13, 800, "", &area);
  EXPECT_EQ(FrontAt(0, 0), kNew);
  EXPECT_EQ(FrontAt(639, 479), kNew);
}

TEST_F(GfxTransition, MosaicOutLeavesBlocksOfTheOldPicture) {
  // Old picture: a different colour in every pixel column; after type 16 each
  // 160 x 160 block (laid from the bottom-left) has its bottom-left colour.
  for (int32_t x = 0; x < 640; ++x)
    FillImageRect(&DisplayBuffer(), uint32_t(x), x, 0, x + 1, 480);
  PaintWindow();
  Run(16, 100);
  const DibSurface& d = DisplayBuffer().surface;
  EXPECT_EQ(PixelAt(d, 0, 479), (Bgr{0, 0, 0}));
  EXPECT_EQ(PixelAt(d, 159, 320), (Bgr{0, 0, 0}));
  EXPECT_EQ(PixelAt(d, 160, 479), (Bgr{160, 0, 0}));
  EXPECT_EQ(PixelAt(d, 639, 0), (Bgr{224, 1, 0}));   // column 480 = 0x1E0
  EXPECT_EQ(FrontAt(639, 0), (Bgr{224, 1, 0}));
  // A following mosaic in shows the new picture.
  Run(17, 100);
  EXPECT_EQ(FrontAt(639, 0), kNew);
}

TEST_F(GfxTransition, ClickEndsOnlyASkippableTransition) {
  for (bool skippable : {true, false}) {
    SCOPED_TRACE(skippable);
    Start(640, 480);
    Transitions().skippable = skippable;
    PostEvent(Event{EventKind::ButtonDown});
    PostEvent(Event{EventKind::ButtonUp});
    const uint32_t ms = Run(2, 1600);
    EXPECT_EQ(LastTransition().skipped, skippable);
    EXPECT_EQ(LastTransition().steps, skippable ? 1 : 16);
    EXPECT_EQ(ms, skippable ? 0u : 1600u);
    EXPECT_EQ(FrontAt(320, 240), kNew);
    EXPECT_FALSE(Interp().left_click);   // cleared at the end
  }
  // An armed click trap still sees the click.
  CurrentClickTrap().label = "trap";
  PostEvent(Event{EventKind::ButtonUp});
  Run(2, 160);
  EXPECT_TRUE(Interp().left_click);
  CurrentClickTrap().label.clear();
}

TEST_F(GfxTransition, Errors) {
  SetScriptErrorsQuiet(true);
  auto message = [](auto f) -> std::string {
    try {
      f();
    } catch (const EngineExitSignal&) {
      return ExitMessage();
    }
    return "";
  };
  EXPECT_EQ(message([] { RunTransition("", -1, 100, nullptr); }), "使用了未定义的特效");
  EXPECT_EQ(message([] { RunTransition("", 15, 100, nullptr); }), "特效的第三参数图像指定不存在。");
  EXPECT_EQ(message([] { RunTransition("", 18, 100, nullptr); }), "特效的第三参数图像指定不存在。");
  EXPECT_EQ(message([] { RunTransition("", 19, 100, nullptr); }), "是不正确的特效编号。请检查EFFECT命令。");
  EXPECT_EQ(message([] { EffectEntry(256); }), "特效编号超出范围（0～255）：256");
  // At speed 2 neither the missing mask nor the unknown number matter.
  Transitions().speed = 2;
  EXPECT_EQ(message([] { RunTransition("", 15, 100, nullptr); }), "");
  EXPECT_EQ(message([] { RunTransition("", 19, 100, nullptr); }), "");
  // Type 0 does nothing at all: the dirty rectangle stays.
  Transitions().speed = 0;
  InvalidateArea(1, 2, 3, 4);
  RunTransition("", 0, 100, nullptr);
  EXPECT_EQ(DirtyRect().right, 2);
}

TEST_F(GfxTransition, UnloadableMaskShowsEverythingAtOnce) {
  // A mask that cannot be loaded (quietly, under noloaderror) has no width:
  // the whole area gets the new picture at the first step.
  const fs::path dir = fs::temp_directory_path() / ("kelv-mask-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  SetGameDir(dir.string());
  ImageSettings().noloaderror = true;
  Run(15, 512, "missing.bmp");
  ImageSettings().noloaderror = false;
  EXPECT_EQ(FrontAt(320, 240), kNew);
  EXPECT_EQ(LastTransition().steps, 254);
  fs::remove_all(dir);
}

TEST(GfxTransitionRows, VectorAndPlainLoopsGiveTheTablesBytes) {
  // Every width up to three vectors and a tail, odd and even parity, the
  // opacities and levels at and around the ends.
  uint32_t seed = 7;
  auto next = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
  for (size_t bytes = 1; bytes <= 53; ++bytes) {
    std::vector<uint8_t> n(bytes), o(bytes), m(bytes), w(bytes);
    for (size_t i = 0; i < bytes; ++i) n[i] = next(), o[i] = next(), m[i] = next(), w[i] = next();
    for (uint32_t a : {1u, 2u, 127u, 128u, 254u, 255u})
      for (size_t parity : {0u, 1u}) {
        std::vector<uint8_t> got = w;
        CrossFadeRow(got.data(), n.data(), o.data(), bytes, a, parity);
        for (size_t i = 0; i < bytes; ++i) {
          const uint8_t want = i % 2 == parity ? uint8_t(Blend(a, n[i]) + Blend(255 - a, o[i])) : w[i];
          ASSERT_EQ(got[i], want) << bytes << " " << a << " " << parity << " " << i;
        }
      }
    for (int32_t level : {1, 2, 128, 254, 255, 256, 300, 509, 510, 511}) {
      std::vector<uint8_t> got(bytes);
      SoftWipeRow(got.data(), n.data(), o.data(), m.data(), bytes, level);
      for (size_t i = 0; i < bytes; ++i) {
        const int32_t k = level - m[i];
        const uint8_t want = k > 254 ? n[i] : k >= 1 ? uint8_t(Blend(k, n[i]) + Blend(255 - k, o[i])) : o[i];
        ASSERT_EQ(got[i], want) << bytes << " " << level << " " << i;
      }
    }
  }
}

TEST_F(GfxTransition, EffectTableAtEveryPassSpeedAtEveryGame) {
  EffectEntry(7) = {10, 500, "x"};
  Transitions().speed = 2;
  RunLifecycleStep(LifecycleStep::GameModes);
  EXPECT_EQ(Transitions().speed, 0);
  EXPECT_EQ(EffectEntry(7).type, 10);   // a game start keeps the table
  RunLifecycleStep(LifecycleStep::PassClearPictures);
  EXPECT_EQ(EffectEntry(0).type, 0);
  EXPECT_EQ(EffectEntry(1).type, 1);
  for (int32_t n = 2; n < kEffectSlots; ++n) EXPECT_EQ(EffectEntry(n).type, -1);
}

// A transition library that records its arguments and paints the whole
// window with the new picture's first pixel.
const char kEffectSource[] = R"(
#include <stdint.h>
#include <string.h>
struct Pic { int32_t w, h, stride; uint8_t* bits; };
struct Win { struct Pic pic; void (*present)(int32_t, int32_t, int32_t, int32_t); uint32_t (*now)(void); void (*idle)(int32_t); };
int last_left, last_top, last_right, last_bottom, last_duration;
char last_param[64];
int Effect(struct Win* w, struct Pic* old_pic, struct Pic* new_pic, uint8_t* ob, uint8_t* nb,
           int l, int t, int r, int b, const char* param, int duration) {
  last_left = l; last_top = t; last_right = r; last_bottom = b; last_duration = duration;
  strncpy(last_param, param, 63);
  for (int y = 0; y < w->pic.h; ++y)
    for (int x = 0; x < w->pic.w; ++x) memcpy(w->pic.bits + y * w->pic.stride + x * 3, nb, 3);
  w->present(0, 0, w->pic.w, w->pic.h);
  w->idle(duration);
  return 1;
}
)";

TEST_F(GfxTransition, ExternalEffectLibrary) {
  if (std::system("cc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler to build the test library";
  const fs::path dir = fs::temp_directory_path() / ("kelv-fx-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "fx.c") << kEffectSource;
  const std::string cmd = "cc -shared -fPIC -o '" + (dir / "fx.so").string() + "' '" + (dir / "fx.c").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  SetGameDir(dir.string());
  InvalidateDirCache();
  const ScreenArea area{-5, 700, 10, 20};
  Transitions().speed = 1;
  const uint32_t ms = Run(99, 400, "fx.dll/wave 3", &area);
  EXPECT_EQ(ms, 200u);   // the library waited the halved duration
  auto value = [](const char* name) { return *static_cast<int*>(GetLibraryFunction("fx.dll", name)); };
  EXPECT_EQ(value("last_left"), 0);
  EXPECT_EQ(value("last_right"), 639);
  EXPECT_EQ(value("last_top"), 10);
  EXPECT_EQ(value("last_bottom"), 20);
  EXPECT_EQ(value("last_duration"), 200);
  EXPECT_STREQ(static_cast<const char*>(GetLibraryFunction("fx.dll", "last_param")), "wave 3");
  // Afterwards the area holds the new picture in the display buffer too.
  EXPECT_EQ(PixelAt(DisplayBuffer().surface, 5, 15), kNew);
  EXPECT_EQ(PixelAt(DisplayBuffer().surface, 5, 25), kOld);
  EXPECT_TRUE(DirtyRect().Empty());
  // Every side is kept on the screen, the left one too.
  const ScreenArea beyond{700, 800, -9, 500};
  Transitions().speed = 0;
  Run(99, 0, "fx.dll", &beyond);
  EXPECT_EQ(value("last_left"), 639);
  EXPECT_EQ(value("last_right"), 639);
  EXPECT_EQ(value("last_top"), 0);
  EXPECT_EQ(value("last_bottom"), 479);
  ReleaseLibraries();
  fs::remove_all(dir);
}

TEST_F(GfxTransition, MissingEffectLibraryCrossFades) {
  const fs::path dir = fs::temp_directory_path() / ("kelv-nofx-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  SetGameDir(dir.string());
  testing::internal::CaptureStderr();
  const uint32_t ms = Run(99, 512, "nothere.dll");
  Run(99, 512, "nothere.dll");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ms, 254u * 2);   // the cross-fade's time for 512 ms
  EXPECT_EQ(LastTransition().steps, 255);
  EXPECT_EQ(FrontAt(1, 1), kNew);
  // One warning, however often it happens.
  EXPECT_NE(err.find("nothere.dll"), std::string::npos);
  EXPECT_EQ(err.find("nothere.dll"), err.rfind("nothere.dll"));
  // With effectcut and Ctrl an external effect is instant, not an unknown type.
  Transitions().cut = true;
  Input().key_down[KEY_CTRL] = true;
  EXPECT_EQ(Run(99, 512, "nothere.dll"), 0u);
  EXPECT_EQ(LastTransition().type, 1);
  ReleaseLibraries();
  fs::remove_all(dir);
}

}  // namespace
