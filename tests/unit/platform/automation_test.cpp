// Scripted input: the input-file parser, the delivery rule at idle points, the
// answers to message boxes, and the text log.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform_test_support.h"

// A script that does not parse fails the test at once, but the function still returns what was
// read, so the checks that follow may fail as well.
static std::vector<ScriptedEvent> Parse(const std::string& text) {
  std::vector<ScriptedEvent> events;
  std::string error;
  EXPECT_TRUE(ParseInputScript(text, "in.txt", &events, &error)) << error;
  return events;
}

TEST(PlatformInputParser, EveryEventKind) {
  std::vector<ScriptedEvent> e = Parse(
      "\xEF\xBB\xBF# a comment line\n"
      "click\n"
      "click 10 20   # trailing comment\n"
      "rclick 1 2\r\n"
      "  mclick\n"
      "press right 3 4\n"
      "release Left 5 6\n"
      "move 7 8\n"
      "wheel up\n"
      "wheel down\n"
      "\n"
      "key f5\n"
      "keydown ctrl\n"
      "keyup CTRL\n"
      "type A\xe4\xbd\xa0# not a comment\n"
      "answer yes\n"
      "answer Cancel\n"
      "wait 100\n"
      "wait 50\n"
      "menu 40001\n"
      "wait 0\n"
      "close\n"
      "screenshot page-1\n");
  // The comment, the blank line and the three wait lines make no events of their own. A wait is
  // stored in the event after it.
  ASSERT_EQ(e.size(), 18u);
  EXPECT_EQ(e[0].kind, ScriptedKind::Click);
  EXPECT_FALSE(e[0].has_pos);
  EXPECT_EQ(e[0].line, 2);
  // -1 means that no wait line came before the event. It is kept apart from 0, which is a timed
  // event due at once, as the close event below shows.
  EXPECT_EQ(e[0].wait_ms, -1);
  EXPECT_TRUE(e[1].has_pos);
  EXPECT_EQ(e[1].x, 10);
  EXPECT_EQ(e[1].y, 20);
  EXPECT_EQ(e[2].kind, ScriptedKind::RClick);
  EXPECT_EQ(e[3].kind, ScriptedKind::MClick);
  EXPECT_EQ(e[4].kind, ScriptedKind::Press);
  EXPECT_EQ(e[4].button, MouseButton::Right);
  EXPECT_EQ(e[5].kind, ScriptedKind::Release);
  EXPECT_EQ(e[5].button, MouseButton::Left);
  EXPECT_EQ(e[5].x, 5);
  EXPECT_EQ(e[6].kind, ScriptedKind::Move);
  EXPECT_EQ(e[7].value, 1);
  EXPECT_EQ(e[8].value, -1);
  EXPECT_EQ(e[9].kind, ScriptedKind::Key);
  EXPECT_EQ(e[9].value, KEY_F5);
  // The comment and the blank line count towards the line number although they make no event.
  EXPECT_EQ(e[9].line, 12);
  EXPECT_EQ(e[10].kind, ScriptedKind::KeyDown);
  EXPECT_EQ(e[11].kind, ScriptedKind::KeyUp);
  EXPECT_EQ(e[11].value, KEY_CTRL);
  EXPECT_EQ(e[12].kind, ScriptedKind::Type);   // 你 is GBK C4 E3; "#" is typed
  // Typed text is held as character codes: one byte for ASCII and both GBK bytes in one number for
  // a Chinese character.
  std::vector<int32_t> typed = {'A', 0xC4E3};
  for (char c : std::string("# not a comment")) typed.push_back(c);
  EXPECT_EQ(e[12].chars, typed);
  EXPECT_EQ(e[13].answer, MsgAnswer::Yes);
  EXPECT_EQ(e[14].answer, MsgAnswer::Cancel);
  EXPECT_EQ(e[14].wait_ms, -1);
  EXPECT_EQ(e[15].kind, ScriptedKind::Menu);
  EXPECT_EQ(e[15].value, 40001);
  EXPECT_EQ(e[15].wait_ms, 150);   // wait lines add up
  EXPECT_EQ(e[16].kind, ScriptedKind::Close);
  EXPECT_EQ(e[16].wait_ms, 0);
  EXPECT_EQ(e[17].kind, ScriptedKind::Screenshot);
  EXPECT_EQ(e[17].name, "page-1");
  EXPECT_EQ(e[17].wait_ms, -1);
}

TEST(PlatformInputParser, MalformedLinesNameFileAndLine) {
  // The list covers missing, surplus, negative and non-numeric arguments, unknown names and
  // screenshot names that would lead out of the directory or hide the file. The type line with
  // four bytes holds a character that GBK does not have.
  const char* bad[] = {
      "click 10",        "click 1 2 3",     "click -1 5",      "click x y",     "rclick 1",
      "press up 1 2",    "press left 1",    "release 1 2",     "move 5",        "move",
      "wheel",           "wheel left",      "key",             "key NOPE",      "key a b",
      "keydown F13",     "type",            "type \xf0\x9f\x98\x80", "answer",  "answer maybe",
      "menu",            "menu abc",        "menu 0",          "close now",     "wait",
      "wait -5",         "wait 99999999999", "screenshot",     "screenshot ../x", "screenshot a/b",
      "screenshot .hidden", "bogus",        "CLICKS",
  };
  std::vector<std::string> lines(std::begin(bad), std::end(bad));
  // Ten characters, the last of them a NUL. The length has to be given, and the line cannot stand
  // in the array above, because a plain C string would end before the NUL and be a valid click.
  lines.push_back(std::string("click 1 2\0", 10));
  for (const std::string& line : lines) {
    std::vector<ScriptedEvent> events;
    std::string error;
    // The bad line is put third, behind a good line and a comment, so the expected prefix also
    // proves that comments are counted.
    std::string text = std::string("click\n# comment\n") + line + "\nclick\n";
    EXPECT_FALSE(ParseInputScript(text, "input.txt", &events, &error)) << line;
    // rfind with start 0 can match at the very beginning only, so this tests that the message
    // starts with the file name and line.
    EXPECT_EQ(error.rfind("input.txt:3: ", 0), 0u) << line << " -> " << error;
  }
}

using PlatformDeliveryTest = PlatformHeadlessTest;

// The click is due at 100 ms, but sleeping is not an idle point and delivers nothing. At 300 ms
// the idle call finds it overdue and returns without using its own 1000 ms.
TEST_F(PlatformDeliveryTest, TimedEventDueWhileNoWaitRunsComesAtTheNextIdlePoint) {
  SetScriptedInput(Parse("wait 100\nclick 5 6\n"));
  SleepMs(300);                           // the engine is busy; nobody waits
  EXPECT_EQ(PendingEventCount(), 0u);
  PlatformIdle(IdleKind::Other, 1000);    // the next idle point of any kind
  EXPECT_EQ(ElapsedMs(), 300u);           // delivered without sleeping
  std::vector<Event> got = Drain();
  // A click with a position first moves the pointer there, hence three events. A click without one
  // gives just the press and the release.
  ASSERT_EQ(Kinds(got), (std::vector<EventKind>{EventKind::MouseMove, EventKind::ButtonDown, EventKind::ButtonUp}));
  EXPECT_EQ(got[2].x, 5);
  EXPECT_EQ(got[2].y, 6);
  EXPECT_EQ(Input().pointer_x, 5);
}

TEST_F(PlatformDeliveryTest, IdleSleepsStraightToTheNextScheduledEvent) {
  SetScriptedInput(Parse("wait 250\nclick\nwait 100\nrclick\n"));
  PlatformIdle(IdleKind::Other, 1000);    // cut short by the click
  EXPECT_EQ(ElapsedMs(), 250u);
  EXPECT_EQ(Kinds(Drain()), (std::vector<EventKind>{EventKind::ButtonDown, EventKind::ButtonUp}));
  PlatformIdle(IdleKind::Other, 40);      // the deadline comes first
  EXPECT_EQ(ElapsedMs(), 290u);
  EXPECT_EQ(PendingEventCount(), 0u);
  // The second wait counts from the delivery at 250 ms, not from the idle call that ended at 290
  // ms, so the event comes at 350 ms.
  PlatformIdle(IdleKind::Other, 1000);    // 100 ms after the previous delivery
  EXPECT_EQ(ElapsedMs(), 350u);
  std::vector<Event> got = Drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].button, MouseButton::Right);
}

TEST_F(PlatformDeliveryTest, UntimedEventWaitsForAnInputWait) {
  SetScriptedInput(Parse("click\n"));
  // An event without a wait line is meant for a moment when the game expects input. Other idle
  // points pass their full time, 3 times 50 ms, and leave it alone.
  for (int i = 0; i < 3; i++) PlatformIdle(IdleKind::Other, 50);
  EXPECT_EQ(ElapsedMs(), 150u);
  EXPECT_EQ(PendingEventCount(), 0u);
  PlatformIdle(IdleKind::InputWait, -1);
  EXPECT_EQ(ElapsedMs(), 150u);
  EXPECT_EQ(Kinds(Drain()), (std::vector<EventKind>{EventKind::ButtonDown, EventKind::ButtonUp}));
  // Used up: the next input wait without deadline ends the run.
  EngineExitSignal s = ExitOf([] { PlatformIdle(IdleKind::InputWait, -1); });
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.reason, ExitReason::InputExhausted);
}

TEST_F(PlatformDeliveryTest, WaitZeroMeansTheVeryNextIdlePoint) {
  SetScriptedInput(Parse("wait 0\nclick\n"));
  SleepMs(7);
  PlatformIdle(IdleKind::Other, 1000);   // e.g. a delay that the click cuts short
  EXPECT_EQ(ElapsedMs(), 7u);
  // The two are the press and the release. The clock still stands at 7 ms, so the idle call did
  // not sleep.
  EXPECT_EQ(PendingEventCount(), 2u);
}

TEST_F(PlatformDeliveryTest, KeydownKeyupAndMoveComeAtTheNextIdlePointOfAnyKind) {
  // The order of the lines is kept. The first idle point takes the keydown and the move and stops
  // at the click, which needs an input wait; the keyup could come at any idle point but has to
  // queue behind the click.
  SetScriptedInput(Parse("keydown CTRL\nmove 30 40\nclick\nkeyup ctrl\n"));
  PlatformIdle(IdleKind::Other, 10);
  EXPECT_TRUE(Input().key_down[KEY_CTRL]);
  EXPECT_EQ(Input().pointer_x, 30);
  EXPECT_EQ(Kinds(Drain()), (std::vector<EventKind>{EventKind::KeyDown, EventKind::MouseMove}));
  PlatformIdle(IdleKind::InputWait, -1);   // the click, with Ctrl still held
  EXPECT_TRUE(Input().key_down[KEY_CTRL]);
  std::vector<Event> got = Drain();
  EXPECT_EQ(Kinds(got), (std::vector<EventKind>{EventKind::ButtonDown, EventKind::ButtonUp}));
  PlatformIdle(IdleKind::Other, 10);
  EXPECT_EQ(Kinds(Drain()), (std::vector<EventKind>{EventKind::KeyUp}));
  EXPECT_FALSE(Input().key_down[KEY_CTRL]);
}

TEST_F(PlatformDeliveryTest, EachInputWaitGetsItsOwnEvent) {
  SetScriptedInput(Parse("click\nkey return\ntype \xe4\xbd\xa0!\nmenu 40006\nwheel up\nclose\n"));
  std::vector<std::vector<EventKind>> rounds;
  // Six waits for six lines, with the queue emptied after each, so every round shows what a single
  // wait brought.
  for (int i = 0; i < 6; i++) {
    PlatformIdle(IdleKind::InputWait, -1);
    rounds.push_back(Kinds(Drain()));
  }
  using K = EventKind;
  EXPECT_EQ(rounds[0], (std::vector<K>{K::ButtonDown, K::ButtonUp}));
  EXPECT_EQ(rounds[1], (std::vector<K>{K::KeyDown, K::Char}));
  EXPECT_EQ(rounds[2], (std::vector<K>{K::KeyUp, K::Char, K::Char}));   // key released at the next idle point
  EXPECT_EQ(rounds[3], (std::vector<K>{K::Command}));
  EXPECT_EQ(rounds[4], (std::vector<K>{K::Wheel}));
  EXPECT_EQ(rounds[5], (std::vector<K>{K::Close}));
  // No line has a wait, so events are delivered without moving the virtual clock.
  EXPECT_EQ(ElapsedMs(), 0u);
}

TEST_F(PlatformDeliveryTest, KeyEventsCarryTheirCharacters) {
  SetScriptedInput(Parse("key return\nkey a\nkeydown shift\nkey a\nkey F5\ntype \xe4\xbd\xa0\n"));
  std::vector<Event> got;
  // Five waits are enough for six lines, because the keydown does not need an input wait of its
  // own.
  for (int i = 0; i < 5; i++) {
    PlatformIdle(IdleKind::InputWait, -1);
    for (const Event& e : Drain()) got.push_back(e);
  }
  std::vector<int32_t> chars;
  for (const Event& e : got)
    if (e.kind == EventKind::Char) chars.push_back(e.code);
  // Return gives 13, and the second a becomes a capital because Shift is held by then. F5 gives no
  // character, so it leaves no gap in the list.
  EXPECT_EQ(chars, (std::vector<int32_t>{13, 'a', 'A', 0xC4E3}));
  EXPECT_EQ(got[0].key, KEY_RETURN);
}

// A key line presses the key and lets it go one idle point later, so code that looks at the key
// state between the two can see it held.
TEST_F(PlatformDeliveryTest, HeldKeyIsDownUntilTheNextIdlePoint) {
  SetScriptedInput(Parse("key RETURN\n"));
  PlatformIdle(IdleKind::InputWait, -1);
  EXPECT_TRUE(Input().key_down[KEY_RETURN]);
  PlatformIdle(IdleKind::Other, 5);
  EXPECT_FALSE(Input().key_down[KEY_RETURN]);
}

TEST_F(PlatformDeliveryTest, PressAndReleaseChangeTheButtonState) {
  SetScriptedInput(Parse("press left 10 10\nrelease left 12 10\n"));
  PlatformIdle(IdleKind::InputWait, -1);
  EXPECT_TRUE(Input().button_down[0]);
  PlatformIdle(IdleKind::InputWait, -1);
  EXPECT_FALSE(Input().button_down[0]);
  // Both waits are drained together. The release comes at another position than the press, so it
  // brings a move of its own before the button event.
  std::vector<Event> got = Drain();
  EXPECT_EQ(Kinds(got), (std::vector<EventKind>{EventKind::MouseMove, EventKind::ButtonDown, EventKind::MouseMove,
                                                EventKind::ButtonUp}));
  EXPECT_EQ(got[3].x, 12);
}

TEST_F(PlatformDeliveryTest, ScreenshotWritesTheFrontBufferWhenDelivered) {
  RunOptions o;
  o.screenshot_dir = ::testing::TempDir();
  // The screenshot directory is a run option, so the platform has to be started again with it.
  Restart(o);
  std::string path = o.screenshot_dir + "/kelv_shot_test.png";
  // A picture left by an earlier run would make the first check below fail and the last one pass
  // for no reason.
  std::remove(path.c_str());
  SetScriptedInput(Parse("click\nscreenshot kelv_shot_test\n"));
  PlatformIdle(IdleKind::InputWait, -1);
  Drain();
  EXPECT_FALSE(std::ifstream(path).good());   // waits for the next input wait
  // One call does both things: it delivers the screenshot, which queues no event for the wait, and
  // then finds the input used up and ends the run.
  EngineExitSignal s = ExitOf([] { PlatformIdle(IdleKind::InputWait, -1); });
  EXPECT_EQ(s.reason, ExitReason::InputExhausted);
  EXPECT_TRUE(std::ifstream(path).good());
  std::remove(path.c_str());
}

TEST_F(PlatformDeliveryTest, MessageBoxesTakeAnswerLines) {
  SetScriptedInput(Parse("answer yes\nwait 500\nanswer cancel\nanswer ok\n"));
  // Each box takes the next answer line in the file. The fourth box finds none left and ends the
  // run like an input wait would.
  EXPECT_EQ(ShowMessageBox("结束确认", "确定要退出吗？", MsgButtons::YesNo), MsgAnswer::Yes);
  EXPECT_EQ(ShowMessageBox("c", "t", MsgButtons::OkCancel), MsgAnswer::Cancel);
  EXPECT_EQ(ElapsedMs(), 500u);   // the box stayed open until the timed answer
  EXPECT_EQ(ShowMessageBox("c", "t", MsgButtons::Ok), MsgAnswer::Ok);
  EngineExitSignal s = ExitOf([] { ShowMessageBox("c", "t"); });
  EXPECT_EQ(s.reason, ExitReason::InputExhausted);
}

TEST_F(PlatformDeliveryTest, AnswerThatDoesNotFitIsAUsageError) {
  struct Case { const char* input; MsgButtons buttons; };
  const Case cases[] = {
      {"answer ok\n", MsgButtons::YesNo},      // not one of the box's buttons
      {"answer yes\n", MsgButtons::Ok},
      {"click\n", MsgButtons::Ok},             // the box waits for an answer
  };
  for (const Case& c : cases) {
    // The platform is started afresh for each case, since the one before it has ended in an exit.
    Restart();
    SetScriptedInput(Parse(c.input));
    EngineExitSignal s = ExitOf([&] { ShowMessageBox("c", "t", c.buttons); });
    EXPECT_EQ(s.status, 2) << c.input;
    EXPECT_EQ(s.reason, ExitReason::Usage) << c.input;
    // The message names the line of the script that does not fit, so a test author can find it.
    EXPECT_NE(ExitMessage().find("input:1:"), std::string::npos) << ExitMessage();
  }
  // An answer at an input wait without a message box cannot be used.
  Restart();
  SetScriptedInput(Parse("click\nanswer yes\n"));
  PlatformIdle(IdleKind::InputWait, -1);
  Drain();
  PlatformIdle(IdleKind::Other, 10);   // other waits leave it pending
  EngineExitSignal s = ExitOf([] { PlatformIdle(IdleKind::InputWait, -1); });
  EXPECT_EQ(s.status, 2);
  EXPECT_NE(ExitMessage().find("input:2:"), std::string::npos) << ExitMessage();
}

// An empty script alone must not end the run while a wait may still have events to read. Each such
// round costs 1 ms, and the run ends when a round finds the queue no shorter than the round
// before.
TEST_F(PlatformDeliveryTest, InputWaitWithUnreadEventsEndsOnlyWhenTheWaitIgnoresThem) {
  SetScriptedInput({});
  PostEvent(Event{EventKind::ButtonUp});   // the wait has not looked at them yet
  PostEvent(Event{EventKind::ButtonUp});
  PlatformIdle(IdleKind::InputWait, -1);
  EXPECT_EQ(ElapsedMs(), 1u);
  Event e;
  ASSERT_TRUE(TakeEvent(&e));              // a wait reading one event a round
  PlatformIdle(IdleKind::InputWait, -1);
  EXPECT_EQ(ElapsedMs(), 2u);
  // Another round without reading the last one: this wait ignores it.
  EngineExitSignal s = ExitOf([] { PlatformIdle(IdleKind::InputWait, -1); });
  EXPECT_EQ(s.reason, ExitReason::InputExhausted);
  // The unread event is still in the queue: ending the run does not consume it.
  EXPECT_EQ(PendingEventCount(), 1u);
}

// The log takes GBK and writes UTF-8. An empty call still makes a line, so the number of lines in
// the file equals the number of calls made while it was open.
TEST(PlatformTextLog, OneUtf8LinePerCall) {
  std::string path = ::testing::TempDir() + "kelv_text_log_test.txt";
  ASSERT_TRUE(TextLogOpen(path));
  TextLogWrite("\xc4\xe3\xba\xc3 world");   // 你好 in GBK
  TextLogWrite("");
  TextLogWrite("@end");
  TextLogClose();
  TextLogWrite("after close");   // ignored
  // Binary mode keeps the line ends as they are on disk, so the comparison is byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "\xe4\xbd\xa0\xe5\xa5\xbd world\n\n@end\n");
  std::remove(path.c_str());
}
