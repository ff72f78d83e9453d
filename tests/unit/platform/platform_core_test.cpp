// The platform core: virtual clock, event queue, key names, front buffer.
#include <png.h>

#include <cstdio>
#include <filesystem>

#include "platform/dump.h"
#include "platform/files.h"
#include "platform_test_support.h"

using PlatformClockTest = PlatformHeadlessTest;

// Time is the sum of the waits: 40 from the sleep, 250 from the timed idle and 1 from the idle
// with no wait make 291.
TEST_F(PlatformClockTest, VirtualClockMovesOnlyWhenTheEngineSleeps) {
  EXPECT_EQ(NowMs(), 0u);
  EXPECT_EQ(NowMs(), 0u);   // reading does not move it
  SleepMs(40);
  EXPECT_EQ(NowMs(), 40u);
  PlatformIdle(IdleKind::Other, 250);   // a timed wait sleeps straight to its deadline
  EXPECT_EQ(ElapsedMs(), 290u);
  // The minimum step lets a loop that polls with a zero wait still reach its deadline in virtual
  // time.
  PlatformIdle(IdleKind::Other, 0);     // every round moves at least 1 ms
  EXPECT_EQ(ElapsedMs(), 291u);
}

TEST_F(PlatformClockTest, ClockStartWrapsAround) {
  RunOptions o;
  // This start lies 296 ms before the 32-bit wrap: 295 ms reach the highest value, and the next
  // 205 ms end at 500 - 296 = 204.
  o.clock_start = 4294967000u;
  Restart(o);
  EXPECT_EQ(NowMs(), 4294967000u);
  uint32_t start = NowMs();
  SleepMs(295);
  EXPECT_EQ(NowMs(), 4294967295u);
  SleepMs(205);
  EXPECT_EQ(NowMs(), 204u);                 // wrapped
  // Unsigned subtraction works modulo 2^32, so 204 - 4294967000 gives 500. Elapsed time has to be
  // computed this way, not by comparing two readings.
  EXPECT_EQ(uint32_t(NowMs() - start), 500u); // differences still hold
  EXPECT_EQ(ElapsedMs(), 500u);             // the run's own count does not wrap
}

TEST_F(PlatformClockTest, VirtualTimeLimitEndsTheRun) {
  RunOptions o;
  o.max_virtual_ms = 1000;
  Restart(o);
  SleepMs(1000);   // reaching the limit is allowed
  // The end of a run is a thrown signal; ExitOf catches it so that the test can go on and inspect
  // it.
  EngineExitSignal s = ExitOf([] { SleepMs(1); });
  EXPECT_EQ(s.status, 3);
  EXPECT_EQ(s.reason, ExitReason::Timeout);
  // The sleep that would pass the limit does not move the clock: it stays at 1000, not 1001.
  EXPECT_EQ(ElapsedMs(), 1000u);
}

TEST_F(PlatformClockTest, IdleTicksRunWhileSleepingToAFarDeadline) {
  // A static can be used in the lambda without a capture; it is set to zero separately because its
  // initialisation happens only once per process.
  static int ticks;
  ticks = 0;
  RegisterIdleTick([] { ticks++; }, 30);
  // The idle returns at the tick, long before the 1000 ms asked for, so a caller with a far
  // deadline has to loop. Ten rounds give 10 ticks and 300 ms.
  PlatformIdle(IdleKind::Other, 1000);   // bounded by the tick: 30 ms
  EXPECT_EQ(ElapsedMs(), 30u);
  EXPECT_EQ(ticks, 1);
  for (int i = 0; i < 9; i++) PlatformIdle(IdleKind::Other, 1000);
  EXPECT_EQ(ElapsedMs(), 300u);
  EXPECT_EQ(ticks, 10);
}

TEST_F(PlatformClockTest, InputWaitWithoutInputEndsTheRun) {
  // A wait of -1 means no deadline. For Other this is one 1 ms round, but for InputWait with no
  // input left nothing could ever end the wait, so the run ends with status 0.
  PlatformIdle(IdleKind::Other, -1);   // an Other wait without deadline just polls
  EXPECT_EQ(ElapsedMs(), 1u);
  EngineExitSignal s = ExitOf([] { PlatformIdle(IdleKind::InputWait, -1); });
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.reason, ExitReason::InputExhausted);
  PlatformIdle(IdleKind::InputWait, 100);   // with a deadline it is only a timed wait
  // 1 ms from the first poll plus 100 ms from the timed wait; the ended input wait added nothing.
  EXPECT_EQ(ElapsedMs(), 101u);
}

using PlatformQueueTest = PlatformHeadlessTest;

// The button defaults to Left even for kinds that have none, such as KeyDown, so a button value
// alone does not make an event a mouse event.
static Event Ev(EventKind k, MouseButton b = MouseButton::Left, int32_t code = 0) {
  Event e{k};
  e.button = b;
  e.code = code;
  return e;
}

TEST_F(PlatformQueueTest, RemovesPendingLeftReleasesAndCharactersOnly) {
  PostEvent(Ev(EventKind::MouseMove));
  PostEvent(Ev(EventKind::ButtonUp, MouseButton::Left));
  PostEvent(Ev(EventKind::Char, MouseButton::Left, 'a'));
  PostEvent(Ev(EventKind::ButtonUp, MouseButton::Right));
  PostEvent(Ev(EventKind::KeyDown));
  PostEvent(Ev(EventKind::ButtonDown, MouseButton::Left));
  PostEvent(Ev(EventKind::Char, MouseButton::Left, 'b'));
  PostEvent(Ev(EventKind::Command, MouseButton::Left, 40006));
  // Kind and button must both match: the right release and the left press stay. Three of the eight
  // events go in these two calls, and the other five keep their order.
  RemovePendingEvents(EventKind::ButtonUp, MouseButton::Left);
  RemovePendingEvents(EventKind::Char);
  std::vector<Event> rest = Drain();
  ASSERT_EQ(Kinds(rest), (std::vector<EventKind>{EventKind::MouseMove, EventKind::ButtonUp, EventKind::KeyDown,
                                                 EventKind::ButtonDown, EventKind::Command}));
  EXPECT_EQ(rest[1].button, MouseButton::Right);
  EXPECT_EQ(rest[3].button, MouseButton::Left);
  EXPECT_EQ(rest[4].code, 40006);
}

TEST_F(PlatformQueueTest, TakeOfKindTakesTheOldestMatchAndLeavesTheRest) {
  PostEvent(Ev(EventKind::ButtonUp, MouseButton::Right));
  PostEvent(Ev(EventKind::Char, MouseButton::Left, 'x'));
  PostEvent(Ev(EventKind::ButtonUp, MouseButton::Left));
  PostEvent(Ev(EventKind::Char, MouseButton::Left, 'y'));
  Event e;
  // The right release is older but of another kind, so it is passed over and stays at the front.
  ASSERT_TRUE(TakeEventOfKind(EventKind::Char, &e));
  EXPECT_EQ(e.code, 'x');
  ASSERT_TRUE(TakeEventOfKind(EventKind::ButtonUp, &e, MouseButton::Left));
  // A right release is still queued, yet it must not satisfy a request for the left button.
  EXPECT_FALSE(TakeEventOfKind(EventKind::ButtonUp, &e, MouseButton::Left));
  EXPECT_FALSE(TakeEventOfKind(EventKind::Wheel, &e));
  ASSERT_TRUE(PeekEvent(&e));
  EXPECT_EQ(e.button, MouseButton::Right);
  // PeekEvent removed nothing: the right release and 'y' are both still there.
  EXPECT_EQ(PendingEventCount(), 2u);
  RemovePendingEventsAnyButton(EventKind::ButtonUp);
  std::vector<Event> rest = Drain();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].code, 'y');
  EXPECT_FALSE(TakeEvent(&e));
  EXPECT_FALSE(PeekEvent(&e));
}

// Case does not matter, and names outside this table give KEY_NONE. "alt" and "tab" are refused
// here although KeyFromAnyName, tested below, knows them.
TEST(PlatformKeyNames, NamesOfTheKeyTable) {
  struct Case { const char* name; int32_t key; };
  const Case cases[] = {
      {"a", 'A'}, {"A", 'A'}, {"z", 'Z'}, {"5", '5'}, {"f5", KEY_F5}, {"F1", KEY_F1}, {"F12", KEY_F12},
      {"SPACE", KEY_SPACE}, {"space", KEY_SPACE}, {" ", KEY_SPACE}, {"RETURN", KEY_RETURN},
      {"Enter", KEY_RETURN}, {"esc", KEY_ESC}, {"CTRL", KEY_CTRL}, {"Shift", KEY_SHIFT},
      {"up", KEY_UP}, {"DOWN", KEY_DOWN}, {"Left", KEY_LEFT}, {"right", KEY_RIGHT},
      {"PAGEUP", KEY_PAGEUP}, {"pagedown", KEY_PAGEDOWN},
      // unknown names are never down
      {"", KEY_NONE}, {"F13", KEY_NONE}, {"F0", KEY_NONE}, {",", KEY_NONE}, {"ESCAPE", KEY_NONE},
      {"alt", KEY_NONE}, {"tab", KEY_NONE}, {"\xb0\xa1", KEY_NONE},
      {"SPACEBARSPACEBARSPACEBARSPACEBARSPACEBARSPACEBARSPACEBARSPACEBARSPACEBAR", KEY_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyFromName(c.name), c.key) << "name '" << c.name << "'";
}

TEST(PlatformKeyNames, InputFilesNameEveryKeyAndNamesRoundTrip) {
  EXPECT_EQ(KeyFromAnyName("alt"), KEY_ALT);
  EXPECT_EQ(KeyFromAnyName("Tab"), KEY_TAB);
  EXPECT_EQ(KeyFromAnyName("backspace"), KEY_BACKSPACE);
  EXPECT_EQ(KeyFromAnyName("f5"), KEY_F5);
  EXPECT_EQ(KeyFromAnyName("nosuchkey"), KEY_NONE);
  std::vector<int32_t> keys = {KEY_BACKSPACE, KEY_TAB, KEY_RETURN, KEY_ESC, KEY_SPACE, '0', '9', 'A', 'Z'};
  // Every value from KEY_CTRL up to KEY_COUNT needs a name, so a key added in that range without
  // one fails here.
  for (int32_t k = KEY_CTRL; k < KEY_COUNT; k++) keys.push_back(k);
  for (int32_t k : keys) {
    std::string name = KeyName(Key(k));
    ASSERT_FALSE(name.empty()) << k;
    // Several names may mean one key, as "RETURN" and "Enter" do, so the trip is checked from key
    // to name and back, not from name to name.
    EXPECT_EQ(KeyFromAnyName(name), k) << name;
  }
  EXPECT_EQ(KeyName(KEY_NONE), "");
}

using PlatformFrontTest = PlatformHeadlessTest;

TEST_F(PlatformFrontTest, LayoutIsBgrBottomUpWithAlignedRows) {
  SetScreenSize(3, 2);
  FrontBuffer& f = Front();
  // Three pixels take 9 bytes, padded to the next multiple of 4, which is 12; two rows make 24.
  EXPECT_EQ(f.stride, 12);
  ASSERT_EQ(f.pixels.size(), 24u);
  for (uint8_t b : f.pixels) EXPECT_EQ(b, 0);   // a new screen is black
  f.Row(0)[0] = 7;                               // the top row is stored last
  // With two rows of 12 bytes stored bottom-up, the top row starts at byte 12.
  EXPECT_EQ(f.pixels[12], 7);
  SetScreenSize(640, 480);
  EXPECT_EQ(Front().stride, 1920);
  SetScreenSize(1, 1);
  EXPECT_EQ(Front().stride, 4);
}

// Reads a PNG back as RGB rows top-down.
static bool ReadPng(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
  png_image img{};
  // libpng's simplified API requires the version to be set in a zeroed structure before reading
  // begins.
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  // The size depends on the format, so the buffer can only be sized after the format is chosen.
  rgb->resize(PNG_IMAGE_SIZE(img));
  *w = int(img.width);
  *h = int(img.height);
  return png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr) != 0;
}

TEST_F(PlatformFrontTest, ScreenshotAndScreenHashShowThePictureTopDownAsRgb) {
  // Five pixels are 15 bytes in a 16-byte row, so a writer or hash that included the padding byte
  // would fail the checks below.
  SetScreenSize(5, 3);
  FrontBuffer& f = Front();
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) {
      // Each channel follows x and y differently, so swapped channels or flipped rows give other
      // values; the highest, 200 + 4 + 2 = 206, still fits a byte.
      uint8_t* p = f.Row(y) + x * 3;
      p[0] = uint8_t(10 * x);         // blue
      p[1] = uint8_t(100 + y);        // green
      p[2] = uint8_t(200 + x + y);    // red
    }
  std::string path = ::testing::TempDir() + "kelv_front_test.png";
  ASSERT_TRUE(WriteFrontBufferPng(path));
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(ReadPng(path, &w, &h, &rgb));
  std::remove(path.c_str());
  ASSERT_EQ(w, 5);
  ASSERT_EQ(h, 3);
  // Collects the 45 picture bytes as RGB, top row first and without padding; the dump's hash
  // covers this form and not the buffer as stored.
  std::string expected;
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) {
      size_t i = size_t(y * 5 + x) * 3;
      EXPECT_EQ(rgb[i], 200 + x + y);
      EXPECT_EQ(rgb[i + 1], 100 + y);
      EXPECT_EQ(rgb[i + 2], 10 * x);
      expected += char(200 + x + y);
      expected += char(100 + y);
      expected += char(10 * x);
    }
  std::string dump = BuildDump(0, "end");
  EXPECT_NE(dump.find("\"screen\":{\"width\":5,\"height\":3,\"sha256\":\"" + Sha256Hex(expected) + "\"}"),
            std::string::npos)
      << dump;
  EXPECT_FALSE(WriteFrontBufferPng(::testing::TempDir() + "no/such/dir/x.png"));
}

// A screenshot that fails midway (a full disk) leaves the previous picture of
// that name whole and no partial file beside it.
TEST_F(PlatformFrontTest, FailedScreenshotKeepsThePreviousFileWhole) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(::testing::TempDir()) / "kelv_shot_atomic";
  // Leftovers of an aborted run would spoil the file count at the end.
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string path = (dir / "shot.png").string();
  SetScreenSize(64, 48);
  ASSERT_TRUE(WriteFrontBufferPng(path));
  const auto old_size = fs::file_size(path);
  // Makes the new picture differ from the saved one, so that an overwritten file would show.
  Front().Row(0)[0] = 255;
  SetAtomicWriteFailAfter(40);
  EXPECT_FALSE(WriteFrontBufferPng(path));
  // The forced failure stays set between calls, so it is switched off before anything else is
  // written.
  SetAtomicWriteFailAfter(-1);
  EXPECT_EQ(fs::file_size(path), old_size);
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(ReadPng(path, &w, &h, &rgb));
  // Byte 0 of a stored pixel is blue, which is index 2 once read back as RGB.
  EXPECT_EQ(rgb[2], 0);   // still the black picture
  // A default-constructed iterator marks the end, so this counts the entries: only shot.png may
  // remain.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}
