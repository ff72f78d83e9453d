// The life cycle in-process: the order of the start-up, pass, game-start and
// shutdown steps, the menu handling of game and definereset, a script changed
// on disk between passes, closing with its confirmation, the version box and
// the variable editor, the font menu, the face alias table and the
// createdummy picture.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "../platform/platform_test_support.h"
#include "extension/lua_interface.h"
#include "graphics/surface.h"
#include "lifecycle/dummy_picture.h"
#include "lifecycle/engine.h"
#include "lifecycle/font_menu.h"
#include "lifecycle/window_shell.h"
#include "platform/dump.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "script/commands.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/loader.h"
#include "script/textline.h"
#include "script/variables.h"
#include "text/font_match.h"

//-----------------------------------------------------------------------------
// A test command and a recorder of the steps
//-----------------------------------------------------------------------------

// lifecycletest n: calls the test's hook with n, so a script can act on the
// engine at a chosen point.
static std::function<void(int32_t)> g_test_hook;
// The number is read before the hook is looked at, so the script position moves past the argument
// even when a test has set no hook, and the next command is then parsed as usual.
static void CmdLifecycleTest(int32_t) {
  int32_t n = ReadNumber();
  if (g_test_hook) g_test_hook(n);
}
static const CommandDef kLifecycleTestCommands[] = {
    {"lifecycletest", CmdLifecycleTest, "lifecycletest n", 0, "lifecycle tests"},
};
KELV_COMMANDS(kLifecycleTestCommands);

// Every step records itself while recording is on; the test command records
// its number as a marker (-1 - n).
static bool g_recording = false;
// Step numbers (0 and up) and markers (below 0) share this one list in the order in which they
// happened. A test can therefore compare script points and engine steps in a single sequence.
static std::vector<int> g_record;
template <size_t S>
static void RecordStep() {
  if (g_recording) g_record.push_back(int(S));
}
// A step callback takes no argument, so the step number has to be part of the function itself. The
// fold makes a separate RecordStep<S> for S = 0, 1, 2 and so on up to Count - 1 and registers it
// under the step of the same number.
template <size_t... S>
static void RegisterRecorders(std::index_sequence<S...>) {
  (RegisterLifecycleStep(LifecycleStep(S), RecordStep<S>), ...);
}
// Registration happens during static initialisation, before main and so before a test can start
// the engine. The bool exists just to give the lambda something to initialise. Recording stays off
// until a test sets g_recording, so the recorders add nothing in the tests that do not ask for
// them.
[[maybe_unused]] static const bool kRecordersRegistered = [] {
  RegisterRecorders(std::make_index_sequence<size_t(LifecycleStep::Count)>());
  return true;
}();

// Mark(0) is -1 and Mark(2) is -3. The extra -1 is needed because plain negation would turn marker
// 0 into 0, which is already the number of the first step.
static int Mark(int n) { return -1 - n; }

// A parse error fails the test but does not stop it: the events stored up to then are still
// returned. The parser's own message, with file name and line, goes into the failure text.
static std::vector<ScriptedEvent> ParseInputLines(const std::string& text) {
  std::vector<ScriptedEvent> events;
  std::string error;
  EXPECT_TRUE(ParseInputScript(text, "input.txt", &events, &error)) << error;
  return events;
}
static int Step(LifecycleStep s) { return int(s); }

// Declared ahead of the fixture because Run forwards to it. It is a free function so that helpers
// outside the class, such as MenuAtDefineBlocks, can start a run too.
static EngineExitSignal LifecycleTest_Run(const std::string& script);

// The base set-up runs first and the base tear-down last, so what this fixture changes is undone
// while the base fixture is still in force. Hook, record and overrides are process-wide, hence the
// clean-up after a test as well as before it.
class LifecycleTest : public PlatformHeadlessTest {
 protected:
  void SetUp() override {
    PlatformHeadlessTest::SetUp();
    // Some tests end in a script error on purpose. TearDown switches the reports on again.
    SetScriptErrorsQuiet(true);
    g_test_hook = nullptr;
    g_record.clear();
    g_recording = false;
  }
  void TearDown() override {
    // Several hooks refer to locals of the test body, which are gone by now, so the hook must not
    // outlive the test.
    g_test_hook = nullptr;
    g_recording = false;
    MenuSettings() = MenuSettingReaders();
    SetVariableEditorPrompt(nullptr);
    // Without this the next test that wants to read 0.txt from the game directory would run the
    // last script text given here.
    SetScriptSourceOverride(std::nullopt);
    SetScriptErrorsQuiet(false);
    PlatformHeadlessTest::TearDown();
  }
  static EngineExitSignal Run(const std::string& script) { return LifecycleTest_Run(script); }
  static std::string Dump() { return BuildDump(0, "end"); }
};

// The whole reset loop on `script` as 0.txt (or on the game directory when
// script is empty) until the run ends.
static EngineExitSignal LifecycleTest_Run(const std::string& script) {
  // These states are global and outlast a run, and some tests call Run twice. The label log
  // matters most: scripts here use "if lchk *b goto *c" to tell the first pass from the second,
  // and a log left over from an earlier run would send the first pass straight to *c.
  Interp() = InterpreterState{};
  // Set after the state is replaced, because the fresh InterpreterState would overwrite it with
  // its default.
  Interp().pass_budget = 1000000;
  Hooks() = HookLabels{};
  CurrentClickTrap() = ClickTrap{};
  CurrentTimerTrap() = TimerTrap{};
  Settings() = ScriptSettings{};
  ClearLabelLog();
  // The tests are written in UTF-8 while the interpreter works on GBK bytes, hence the conversion.
  // An empty script leaves the override as it is, and since TearDown clears it, the first Run of a
  // test with no text reads the game directory.
  if (!script.empty()) SetScriptSourceOverride(Utf8ToGbk(script));
  // EngineInit plays the whole game and leaves through the engine's exit. ExitOf turns that exit
  // into a value with status and reason, so the test process goes on.
  return ExitOf([] { EngineInit(); });
}

//-----------------------------------------------------------------------------
// The sequences
//-----------------------------------------------------------------------------

TEST_F(LifecycleTest, StepsRunInTheirOrder) {
  g_test_hook = [](int32_t n) { g_record.push_back(Mark(n)); };
  g_recording = true;
  EngineExitSignal e = Run("*define\nlifecycletest 1\ngame\n*start\nlifecycletest 2\n"
                           "add %300,1\nif %300==1 reset\nend\n");
  EXPECT_EQ(e.status, 0);
  using L = LifecycleStep;
  // Kept apart because game and reset have to run the same 17 steps in the same order.
  // GameSystemLua is not among them, since no Lua bridge is loaded in this run.
  const std::vector<int> game_start = {
      Step(L::GameKvdAndLuaClicks), Step(L::GameMusicDown),    Step(L::GameMusicChannel),
      Step(L::GameCsvClose),        Step(L::GameArchives),     Step(L::GameClearStates),
      Step(L::GameStopSound),       Step(L::GameSoundThread),  Step(L::GameTextWindow),
      Step(L::GameMusicPlayers),    Step(L::GameModes),        Step(L::GameBacklog),
      Step(L::GamePageFace),        Step(L::GameClickCursors), Step(L::GameClearLayers),
      Step(L::GameSprites),         Step(L::GameSoundMemory)};
  // The marker splits the pass in two. Four start-up steps and ten pass steps come before the
  // script's definition block; the DefineEnd steps and the backlog buttons wait for the game
  // command that closes it.
  std::vector<int> want = {
      Step(L::StartSoundOutput),    Step(L::StartLuaBridge),      Step(L::StartCdAudio),
      Step(L::StartCsvName),        Step(L::PassTextRules),       Step(L::PassInitialSettings),
      Step(L::PassSeedRandom),      Step(L::PassStopSound),       Step(L::PassMenuSettings),
      Step(L::PassScreenMaps),      Step(L::PassPlacement),       Step(L::PassScreenPictures),
      Step(L::PassClearPictures),   Step(L::PassPluginCounts),    Mark(1),
      Step(L::DefineEndDefaultFace), Step(L::DefineEndLayerPlugins), Step(L::PassBacklogButtons)};
  want.insert(want.end(), game_start.begin(), game_start.end());
  want.push_back(Mark(2));
  want.insert(want.end(), game_start.begin(), game_start.end());   // reset
  want.push_back(Mark(2));
  want.push_back(Step(L::LayerPluginsFinalize));                    // end
  EXPECT_EQ(g_record, want);

  // The run has ended by now. Clearing the record lets the shutdown steps be compared on their
  // own, without the long list above.
  g_record.clear();
  EngineDestroy(0);
  EXPECT_EQ(g_record, (std::vector<int>{Step(L::DestroyLibraries), Step(L::DestroySoundOutput),
                                        Step(L::DestroyStopSound)}));
}

TEST_F(LifecycleTest, FatalErrorFinalisesTheLayerPlugins) {
  g_test_hook = [](int32_t n) { g_record.push_back(Mark(n)); };
  g_recording = true;
  // The line xyz is no known command, so the run ends with an error right after the marker is
  // recorded.
  EngineExitSignal e = Run("*define\ngame\n*start\nlifecycletest 0\nxyz\n");
  EXPECT_EQ(e.status, 1);
  auto at = std::find(g_record.begin(), g_record.end(), Mark(0));
  // This has to be an ASSERT: with no marker found, at + 1 below would step past the end of the
  // vector.
  ASSERT_NE(at, g_record.end());
  // The whole rest of the record is compared, so a further step run on the error path would fail
  // the test as well as a missing one.
  EXPECT_EQ(std::vector<int>(at + 1, g_record.end()), std::vector<int>{Step(LifecycleStep::LayerPluginsFinalize)});
}

TEST_F(LifecycleTest, DefineresetStopsSoundAndRunsANewPass) {
  g_test_hook = [](int32_t n) { g_record.push_back(Mark(n)); };
  g_recording = true;
  // In the first pass *b is not in the label log yet, so the script walks into it, sets the marker
  // and calls definereset. The log survives definereset, so the second pass jumps to *c and ends;
  // if it were cleared, the script would start new passes over and over.
  Run("*define\ngame\n*start\nif lchk *b goto *c\n*b\nlifecycletest 0\ndefinereset\n*c\nend\n");
  // The copy starts at the marker itself, so index 1 is the first step after it. If the marker is
  // missing the copy is empty, and the size check stops the test before the indexing.
  std::vector<int> after_mark(std::find(g_record.begin(), g_record.end(), Mark(0)), g_record.end());
  ASSERT_GE(after_mark.size(), 3u);
  EXPECT_EQ(after_mark[1], Step(LifecycleStep::PassStopSound));   // definereset itself
  EXPECT_EQ(after_mark[2], Step(LifecycleStep::PassTextRules));   // the new pass begins
  EXPECT_EQ(Lifecycle().passes, 2);
}

TEST_F(LifecycleTest, NewPassStartsWithoutTexec2Request) {
  // 0: the game asks for a page change (as texec2 after a page wait) before
  // definereset; 1: the next pass's definition block and a plain reset look.
  static std::vector<bool> seen;
  // The vector is static and keeps its contents when the test is repeated in one process, so it is
  // emptied first.
  seen.clear();
  g_test_hook = [](int32_t n) {
    if (n == 0) RequestPageChange();
    else seen.push_back(PageChangeRequested());
  };
  // Trace: the first definition block sees no request (false). The game then makes one and calls
  // definereset, and the second definition block sees it gone (false). At *c %300 becomes 1, so a
  // new request is made and reset follows; after it %300 is 2 and the last look finds the request
  // still there (true).
  Run("*define\nlifecycletest 1\ngame\n*start\nif lchk *b goto *c\n*b\nlifecycletest 0\ndefinereset\n"
      "*c\nadd %300,1\nif %300==1 lifecycletest 0:reset\nlifecycletest 1\nend\n");
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true}));   // reset keeps it
  // The run ends with the request still set, and it is global state that a later test could trip
  // over.
  ClearPageChangeRequest();
}

TEST_F(LifecycleTest, ScriptChangedOnDiskIsReadByTheNextPass) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  fs::path dir = fs::temp_directory_path() / ("kelv-lifecycle-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The stream is a temporary, so it is flushed and closed at the end of the statement. The
  // complete file is therefore on disk before the script goes on to definereset.
  auto write = [&](const std::string& text) { std::ofstream(dir / "0.txt", std::ios::binary) << text; };
  write("*define\ngame\n*start\nlifecycletest 0\ndefinereset\n");
  // Called in the middle of the first script, whose text is already loaded and runs on to its
  // definereset. The new text has no lifecycletest line, so the file is rewritten once and the
  // second pass can reach end.
  g_test_hook = [&](int32_t) { write("*define\ngame\n*start\nmov %5,42\nend\n"); };
  std::string old_dir = GameDir();
  SetGameDir(dir.string());
  // No script text is given, so there is no override and both passes read 0.txt from the directory
  // set above.
  EngineExitSignal e = Run("");
  SetGameDir(old_dir);
  fs::remove_all(dir);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.reason, ExitReason::End);
  // Only the second text sets %5, so 42 proves that it was read, not merely that a second pass
  // took place.
  EXPECT_EQ(GetNum(5), 42);
  EXPECT_EQ(Lifecycle().passes, 2);
}

// The script makes two game starts in each of two passes: game, then one reset while %300 is 1.
// The new pass begins with %300 at 0 again, so the second pass resets once as well, which gives
// the 4 starts expected below.
TEST_F(LifecycleTest, SystemLuaRunsAtTheFirstGameStartOnly) {
  g_recording = true;
  Run("*define\ngame\n*start\nadd %300,1\nif %300==1 reset\nif lchk *b goto *c\n*b\ndefinereset\n*c\nend\n");
  EXPECT_EQ(std::count(g_record.begin(), g_record.end(), Step(LifecycleStep::GameSystemLua)), 0);   // no bridge
  EXPECT_EQ(Lifecycle().game_starts, 4);

  // Setting the flag is enough to make the engine run the step; no real Lua library is needed. It
  // is put back right after the run, before the checks, because it is global.
  LuaBridgeIsLoaded = true;
  g_record.clear();
  Run("*define\ngame\n*start\nadd %300,1\nif %300==1 reset\nif lchk *b goto *c\n*b\ndefinereset\n*c\nend\n");
  LuaBridgeIsLoaded = false;
  EXPECT_EQ(Lifecycle().game_starts, 4);
  EXPECT_EQ(std::count(g_record.begin(), g_record.end(), Step(LifecycleStep::GameSystemLua)), 1);
  // Right after the first game start's other steps, before the game runs.
  auto at = std::find(g_record.begin(), g_record.end(), Step(LifecycleStep::GameSystemLua));
  ASSERT_NE(at, g_record.begin());
  // The iterator points at the first hit, so its neighbour on the left must be the last of the
  // ordinary game-start steps. The check against begin() above makes the step back valid.
  EXPECT_EQ(*(at - 1), Step(LifecycleStep::GameSoundMemory));
}

//-----------------------------------------------------------------------------
// Menus at the end of the definition block and at a new pass
//-----------------------------------------------------------------------------

static std::vector<int32_t> PostedCommands() {
  std::vector<int32_t> out;
  Event e;
  while (TakeEvent(&e))
    if (e.kind == EventKind::Command) out.push_back(e.code);
  return out;
}

TEST_F(LifecycleTest, GameWithResetmenuPostsTheCurrentSettings) {
  // The flag is set from inside the definition block because the game command, which comes later
  // in the script, is what acts on it.
  g_test_hook = [](int32_t) { Lifecycle().resetmenu_given = true; };
  Run("*define\nlifecycletest 0\ngame\n*start\nend\n");
  // The order is part of the check: the commands are handled one after another from the queue, in
  // the order in which they were posted.
  EXPECT_EQ(PostedCommands(), (std::vector<int32_t>{40003, 40017, 40025, 40021, 40008, 40015, 40004}));
  EXPECT_EQ(FontMenu().current_item, -1);

  // The readers of the owners give the current settings; a text speed outside
  // 0 … 2 posts no speed command.
  MenuSettings().sound_output_on = [] { return false; };
  MenuSettings().cd_audio_on = [] { return false; };
  MenuSettings().page_click_mode = [] { return true; };
  MenuSettings().text_speed_index = [] { return int32_t(3); };
  Run("*define\nlifecycletest 0\ngame\n*start\nend\n");
  // Compared with the first list, 40017, 40021 and 40008 give way to 40018, 40022 and 40007, while
  // 40015 drops out without a replacement. The other three codes do not depend on the readers
  // changed here.
  EXPECT_EQ(PostedCommands(), (std::vector<int32_t>{40003, 40018, 40025, 40022, 40007, 40004}));
}

// The menu bar as each pass's definition block finds it. The first pass
// takes it off (through deletemenu at game, or directly in the game phase).
static std::vector<bool> MenuAtDefineBlocks(bool deletemenu) {
  static std::vector<bool> seen;
  seen.clear();
  // The hook stays installed after this function has returned, so it must not refer to a parameter
  // or a local. The flag is copied into a static for that reason.
  static bool with_deletemenu;
  with_deletemenu = deletemenu;
  // The script calls 1 before 0, so the look at the menu comes before the same block asks for its
  // removal. Call 2 sits behind *b and is reached in the first pass alone; what the second pass's
  // call 1 sees is therefore the work of the new pass.
  g_test_hook = [](int32_t n) {
    if (n == 1) seen.push_back(MainMenu().attached);
    if (n == 0 && with_deletemenu) Lifecycle().deletemenu_given = true;
    if (n == 2) SetMenuAttached(false);
  };
  LifecycleTest_Run("*define\nlifecycletest 1\nlifecycletest 0\ngame\n*start\nif lchk *b goto *c\n*b\n"
                    "lifecycletest 2\ndefinereset\n*c\nend\n");
  return seen;
}

TEST_F(LifecycleTest, NewPassAttachesTheMenuAgainUnlessDeletemenu) {
  EXPECT_EQ(MenuAtDefineBlocks(false), (std::vector<bool>{true, true}));
  EXPECT_TRUE(MainMenu().attached);
  // The leading true shows that a fresh run starts with the menu attached. The second value is
  // false because the new pass respects the deletemenu of the first.
  EXPECT_EQ(MenuAtDefineBlocks(true), (std::vector<bool>{true, false}));
  EXPECT_FALSE(MainMenu().attached);   // game took it off
}

TEST_F(LifecycleTest, PointerMoveAtWaitStartUnlessKanadeMode) {
  // The posted event takes its position from the current input state, so the test places the
  // pointer there directly instead of sending a move.
  Input().pointer_x = 12;
  Input().pointer_y = 34;
  PostPointerMoveAtWaitStart();
  Event e;
  ASSERT_TRUE(TakeEvent(&e));
  EXPECT_EQ(e.kind, EventKind::MouseMove);
  EXPECT_EQ(std::make_pair(e.x, e.y), std::make_pair(12, 34));
  Lifecycle().kanade_mode = true;
  PostPointerMoveAtWaitStart();
  // Checked on an empty queue: the first event was taken above, so whatever came out here would be
  // from the second call.
  EXPECT_FALSE(TakeEvent(&e));
  Lifecycle() = LifecycleState();
}

//-----------------------------------------------------------------------------
// Closing, the version box, the variable editor
//-----------------------------------------------------------------------------

TEST_F(LifecycleTest, CloseAsksAndEndsOnlyWhenConfirmed) {
  // Two closes use the two answers in turn. The first must come back to the caller and leave the
  // engine untouched, so no step may be recorded before the second.
  SetScriptedInput(ParseInputLines("answer no\nanswer yes\n"));
  g_recording = true;
  EXPECT_FALSE(CloseMainWindow());
  EXPECT_FALSE(Interp().closing);
  EXPECT_TRUE(g_record.empty());
  // A confirmed close does not return; it leaves through the engine's exit, which is why the call
  // is wrapped in ExitOf.
  EngineExitSignal e = ExitOf([] { CloseMainWindow(); });
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.reason, ExitReason::Close);
  EXPECT_TRUE(Interp().closing);
  EXPECT_EQ(g_record, (std::vector<int>{Step(LifecycleStep::LayerPluginsFinalize), Step(LifecycleStep::CloseModes)}));
  // The dump lists the message boxes in the order shown, with caption, text and answer. Looking
  // for both entries as one string also proves that no other box came between them.
  std::string d = Dump();
  EXPECT_NE(d.find("{\"caption\":\"结束确认\",\"text\":\"确定要退出吗？\",\"answer\":\"no\"},"
                   "{\"caption\":\"结束确认\",\"text\":\"确定要退出吗？\",\"answer\":\"yes\"}"),
            std::string::npos)
      << d;
}

TEST_F(LifecycleTest, CloseUsesTheConfirmationTextsInForce) {
  // The text comes first and the caption second, as the dump entry below shows.
  CloseConfirmationTexts() = {"Quit Game?", "QUIT"};
  SetScriptedInput(ParseInputLines("answer no\n"));
  EXPECT_FALSE(CloseMainWindow());
  // The texts are global, so the defaults are put back before the checks.
  CloseConfirmationTexts() = CloseConfirmation();
  EXPECT_NE(Dump().find("{\"caption\":\"QUIT\",\"text\":\"Quit Game?\",\"answer\":\"no\"}"), std::string::npos);
}

TEST_F(LifecycleTest, EndCommandPostsTheCloseMessage) {
  // The command closes nothing by itself: it queues a Close event and reports that it was handled.
  // False means that the command belongs to another handler, and then nothing may be queued, which
  // the last check confirms.
  EXPECT_TRUE(HandleLifecycleMenuCommand(40001));
  Event e;
  ASSERT_TRUE(TakeEvent(&e));
  EXPECT_EQ(e.kind, EventKind::Close);
  EXPECT_FALSE(HandleLifecycleMenuCommand(40002));   // the window procedure's
  EXPECT_FALSE(HandleLifecycleMenuCommand(40028));
  EXPECT_FALSE(TakeEvent(&e));
}

TEST_F(LifecycleTest, VersionBoxShowsBothLines) {
  // The same command opens the variable editor when debug_switch is set, so the test starts from a
  // fresh state to be sure of getting the version box.
  Lifecycle() = LifecycleState();
  // The engine keeps the line as GBK; the dump shows it as UTF-8, so the characters make the round
  // trip.
  Lifecycle().version_line2 = Utf8ToGbk("作者");
  SetScriptedInput(ParseInputLines("answer ok\n"));
  EXPECT_TRUE(HandleLifecycleMenuCommand(40005));
  EXPECT_NE(Dump().find("{\"caption\":\"版本信息\",\"text\":\"Kelvane Version 3.04\\n作者\",\"answer\":\"ok\"}"),
            std::string::npos);
  Lifecycle() = LifecycleState();
}

TEST_F(LifecycleTest, VariableEditorWithTheDebugSwitch) {
  SetScriptSourceOverride(std::string("*define\ngame\n*start\nend\n"));
  LoadScript();
  Lifecycle().debug_switch = true;
  // Static, so that the prompt below can use them without a capture.
  static std::vector<std::string> answers;
  static bool cancel_second = false;
  // Stands in for the input dialog. Each call hands out the next answer, first the variable number
  // and then the value, and a return of false means cancel. With cancel_second set it gives up
  // when one answer is left: of "18" and "5" it hands out "18" and cancels at the value.
  SetVariableEditorPrompt([](const std::string&, std::string* out) {
    if (answers.empty() || (cancel_second && answers.size() == 1)) return false;
    *out = answers.front();
    answers.erase(answers.begin());
    return true;
  });
  answers = {"17", "-42"};
  EXPECT_TRUE(HandleLifecycleMenuCommand(40005));
  EXPECT_EQ(GetNum(17), -42);
  answers = {"4095", "7"};   // the last variable
  HandleLifecycleMenuCommand(40005);
  EXPECT_EQ(GetNum(4095), 7);
  // The unused "5" stays in the list, which does no harm because the list is assigned anew before
  // the next call.
  cancel_second = true;      // cancelled at the value: nothing stored
  answers = {"18", "5"};
  HandleLifecycleMenuCommand(40005);
  EXPECT_EQ(GetNum(18), 0);
  cancel_second = false;
  // These are the two neighbours of the valid range 0 to 4095. A bad number is a fatal error and
  // not a silent refusal, so the command leaves through the exit with status 1.
  for (const char* bad : {"4096", "-1"}) {
    answers = {bad, "1"};
    EngineExitSignal e = ExitOf([] { HandleLifecycleMenuCommand(40005); });
    EXPECT_EQ(e.status, 1) << bad;
    EXPECT_EQ(ExitMessage(), "变量号超出范围。") << bad;
  }
  Lifecycle() = LifecycleState();
}

//-----------------------------------------------------------------------------
// The font menu
//-----------------------------------------------------------------------------

static std::vector<MenuItem>& FontSubmenuItems() {
  for (MenuItem& m : MainMenu().menus)
    for (MenuItem& c : m.children)
      if (c.command == kDefaultFontCommand) return m.children;
  static std::vector<MenuItem> none;
  return none;
}

TEST_F(LifecycleTest, FontListIsInsertedBeforeTheDefaultItemOncePerPass) {
  if (InstalledCjkFamilies().empty()) GTEST_SKIP() << "no CJK font installed";
  // The second pass is the point of this script: were the list inserted again, the submenu would
  // hold each family twice and the size check below would fail.
  Run("*define\ngame\n*start\nif lchk *b goto *c\n*b\ndefinereset\n*c\nend\n");
  const std::vector<MenuItem>& items = FontSubmenuItems();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().command, kDefaultFontCommand);
  EXPECT_TRUE(items.back().checked);
  // Two passes: each family once, entry i with command i.
  EXPECT_LE(items.size() - 1, size_t(kFontListMax));
  // The 1 taken off is the default item at the end. Together with the line above, this also
  // requires the number of installed families to stay within kFontListMax.
  EXPECT_EQ(items.size() - 1, InstalledCjkFamilies().size());
  // The bound i + 1 leaves out the default item, which has a command of its own and carries the
  // check mark.
  for (size_t i = 0; i + 1 < items.size(); i++) {
    EXPECT_EQ(items[i].command, int32_t(i));
    EXPECT_EQ(FontList()[i], Utf8ToGbk(items[i].text));
    EXPECT_EQ(GbkToUtf8(FontList()[i]), items[i].text);   // the name survives GBK
    EXPECT_FALSE(items[i].checked);
    EXPECT_EQ(FindFontListEntry(FontList()[i]), int32_t(i));
  }
}

TEST_F(LifecycleTest, FontCommandsMoveTheChoiceAndTheCheckMark) {
  // Command 1 stands for the second entry of the list, so one installed family would not be
  // enough.
  if (InstalledCjkFamilies().size() < 2) GTEST_SKIP() << "fewer than two CJK fonts installed";
  Run("*define\ngame\n*start\nend\n");
  // Collects the commands of all checked items, not just the first. A one-element result then
  // proves that the mark has moved and that the old one is gone.
  auto checked = [] {
    std::vector<int32_t> out;
    for (const MenuItem& m : FontSubmenuItems())
      if (m.checked) out.push_back(m.command);
    return out;
  };
  EXPECT_TRUE(HandleLifecycleMenuCommand(1));
  EXPECT_EQ(FontMenu().configured_face, FontList()[1]);
  EXPECT_EQ(checked(), std::vector<int32_t>{1});
  // The return value is still true: the number counts as a font command even when the list has no
  // such entry.
  EXPECT_TRUE(HandleLifecycleMenuCommand(999));   // no such entry: nothing changes
  EXPECT_EQ(FontMenu().configured_face, FontList()[1]);
  EXPECT_EQ(checked(), std::vector<int32_t>{1});
  EXPECT_TRUE(HandleLifecycleMenuCommand(kDefaultFontCommand));
  EXPECT_EQ(FontMenu().configured_face, Utf8ToGbk("微软雅黑"));
  EXPECT_EQ(checked(), std::vector<int32_t>{kDefaultFontCommand});
}

//-----------------------------------------------------------------------------
// The face alias table
//-----------------------------------------------------------------------------

static bool FamilyInstalled(const std::string& family) {
  // An unknown name resolves to the default face, so a non-empty result proves nothing. Only when
  // the name comes back unchanged is the family really there.
  return ResolvedFamilyName(Utf8ToGbk(family)) == family;
}

// The family name of the face at a file and index, as FreeType reads it.
static std::string FaceFamily(const std::string& path, int32_t index, std::string* style = nullptr) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) return "";
  std::string family;
  FT_Face face;
  if (FT_New_Face(lib, path.c_str(), index, &face) == 0) {
    // The name belongs to the face and FreeType may leave it null. It is copied here because
    // FT_Done_Face frees it.
    family = face->family_name ? face->family_name : "";
    if (style) *style = face->style_name ? face->style_name : "";
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return family;
}

TEST(LifecycleFontMatch, FaceNamesMapToInstalledFamilies) {
  const std::string kDefault = "WenQuanYi Micro Hei";
  if (!FamilyInstalled(kDefault)) GTEST_SKIP() << "fonts-wqy-microhei is not installed";
  struct Row {
    const char* face;
    const char* family;
  } rows[] = {
      {"微软雅黑", "WenQuanYi Micro Hei"},
      {"Microsoft YaHei", "WenQuanYi Micro Hei"},
      {"@微软雅黑", "WenQuanYi Micro Hei"},           // the vertical form
      {"文泉驿微米黑", "WenQuanYi Micro Hei"},         // an installed family by its Chinese name
      {"wenquanyi micro hei mono", "WenQuanYi Micro Hei Mono"},
      {"黑体", "WenQuanYi Micro Hei"},
      {"宋体", "Noto Serif CJK SC"},
      {"SimSun", "Noto Serif CJK SC"},
      {"ＭＳ ゴシック", "Noto Sans Mono CJK JP"},
      {"ＭＳ　ゴシック", "Noto Sans Mono CJK JP"},      // with an ideographic space
      {"MS Gothic", "Noto Sans Mono CJK JP"},
      {"NoSuchFace", "WenQuanYi Micro Hei"},           // unknown: the default face
      {"", "WenQuanYi Micro Hei"},
  };
  for (const Row& r : rows) {
    if (!FamilyInstalled(r.family)) continue;   // fonts-noto-cjk is optional
    std::string face = Utf8ToGbk(r.face);
    EXPECT_EQ(ResolvedFamilyName(face), r.family) << r.face;
    // Both outputs start with values that the checks would reject, so the call has to write them
    // to pass.
    int32_t index = -1;
    bool synthetic = true;
    std::string path = MatchFontFile(face, false, &index, &synthetic);
    ASSERT_FALSE(path.empty()) << r.face;
    // The file is opened again with FreeType and asked for its family, so a path or collection
    // index that points at the wrong face is noticed even if the name lookup above was right.
    EXPECT_EQ(FaceFamily(path, index), r.family) << r.face << " -> " << path << ":" << index;
    EXPECT_FALSE(synthetic) << r.face;
  }
}

TEST(LifecycleFontMatch, BoldFaceOrSyntheticBold) {
  // The default face has no bold form: it is emboldened.
  if (FamilyInstalled("WenQuanYi Micro Hei")) {
    // Starts as false, the opposite of what is expected, and the flag in the second block starts
    // as true for the same reason.
    bool synthetic = false;
    int32_t index = -1;
    std::string path = MatchFontFile(Utf8ToGbk("微软雅黑"), true, &index, &synthetic);
    EXPECT_EQ(FaceFamily(path, index), "WenQuanYi Micro Hei");
    EXPECT_TRUE(synthetic);
  }
  if (FamilyInstalled("Noto Sans CJK SC")) {
    bool synthetic = true;
    int32_t index = -1;
    std::string style;
    // The name is plain ASCII, which has the same bytes in GBK, so it needs no conversion.
    std::string path = MatchFontFile("Noto Sans CJK SC", true, &index, &synthetic);
    EXPECT_EQ(FaceFamily(path, index, &style), "Noto Sans CJK SC");
    EXPECT_EQ(style, "Bold");
    EXPECT_FALSE(synthetic);
  }
}

TEST(LifecycleFontMatch, FallbackFontHasTheCharacter) {
  if (InstalledCjkFamilies().empty()) GTEST_SKIP() << "no CJK font installed";
  // One character each from the Han, kana and Latin ranges, so that the fallback is not tested
  // with Chinese text alone.
  for (uint32_t cp : {0x4E2Du, 0x3042u, 0x41u}) {   // 中, あ, A
    int32_t index = -1;
    std::string path = MatchFallbackFontFile(cp, false, &index);
    ASSERT_FALSE(path.empty()) << cp;
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, path.c_str(), index, &face), 0);
    // FreeType returns glyph index 0 when a face has no glyph for the character, so anything else
    // means it can be drawn.
    EXPECT_NE(FT_Get_Char_Index(face, cp), 0u) << cp << " in " << path;
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  EXPECT_EQ(MatchFallbackFontFile(0x10FFFD, false), "");   // private use: no font has it
}

//-----------------------------------------------------------------------------
// The createdummy picture
//-----------------------------------------------------------------------------

namespace {
// The box starts inside out, with left and top at the maximum and right and bottom at -1. The
// first black pixel then sets all four through min and max, and a picture without black keeps the
// start values.
struct Ink {
  int64_t black = 0, other = 0;   // pixels black, pixels neither black nor white
  int32_t left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
};
}  // namespace

static Ink InkOf(const DibSurface& s) {
  Ink ink;
  for (int32_t y = 0; y < s.height; y++) {
    const uint8_t* row = RowPointer(s, y);
    for (int32_t x = 0; x < s.width; x++) {
      // Three bytes a pixel, so the surface must be 24 bits deep. The order of the colour bytes
      // does not matter, because black and white have the same value in all three.
      const uint8_t* p = row + x * 3;
      bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
      bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
      if (!white && !black) ink.other++;
      if (!black) continue;
      ink.black++;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

TEST(LifecycleDummyPicture, WhiteWithTheNameInBlackInItsCells) {
  if (InstalledCjkFamilies().empty()) GTEST_SKIP() << "no CJK font installed";
  DibSurface s;
  DrawDummyPicture("a.bmp", &s);
  EXPECT_EQ(s.width, 640);
  EXPECT_EQ(s.height, 480);
  EXPECT_EQ(s.bit_count, 24);
  Ink ink = InkOf(s);
  EXPECT_EQ(ink.other, 0);                     // no smoothing: white or black only
  EXPECT_GT(ink.black, 1000);                  // large letters
  EXPECT_GE(ink.top, kDummyTextTop);           // inside the cells' rows
  EXPECT_LT(ink.bottom, kDummyTextTop + kDummyCellHeight);
  EXPECT_LT(ink.left, 20);                     // from x 0
  // "a.bmp" has five characters, and twice the half width for each is a generous upper limit.
  EXPECT_LT(ink.right, 5 * 2 * kDummyHalfWidth);

  // The characters are the name's: two-byte ones too (GBK), drawn wider.
  DibSurface cjk;
  DrawDummyPicture(Utf8ToGbk("中文"), &cjk);
  Ink k = InkOf(cjk);
  EXPECT_EQ(k.other, 0);
  EXPECT_GT(k.black, 1000);
  // Two one-byte letters would fill two half widths at most. Ink that spans more than that shows
  // that two-byte characters get wider cells.
  EXPECT_GT(k.right - k.left, 2 * kDummyHalfWidth);
  // Whole pictures are compared, which catches a drawing that ignores the name and would still
  // meet the limits above.
  EXPECT_NE(EncodeBmp(cjk), EncodeBmp(s));

  DibSurface empty;
  DrawDummyPicture("", &empty);
  // An empty name is valid input and leaves the picture without letters.
  EXPECT_EQ(InkOf(empty).black, 0);
}

TEST(LifecycleDummyPicture, NameLongerThanThePictureIsCut) {
  if (InstalledCjkFamilies().empty()) GTEST_SKIP() << "no CJK font installed";
  DibSurface s;
  // Two hundred letters are far more than 640 pixels can hold, so drawing has to stop at the right
  // edge in the middle of the name.
  DrawDummyPicture(std::string(200, 'W'), &s);
  Ink ink = InkOf(s);
  EXPECT_EQ(ink.other, 0);
  EXPECT_GT(ink.right, 600);   // the last column is reached, nothing is drawn past it
}
