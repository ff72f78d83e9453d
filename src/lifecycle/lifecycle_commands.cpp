// The life-cycle commands: game ends the definition block, end ends the run,
// reset restarts the game at *start, definereset starts a new pass of the
// reset loop (script reload, label scan, definition block); the
// definition-block switches of the life cycle, versionstr, killmenu and
// createdummy.
#include <cstdio>
#include <optional>
#include <string>

#include "graphics/compositor.h"
#include "lifecycle/dummy_picture.h"
#include "lifecycle/engine.h"
#include "lifecycle/font_menu.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/menu.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"

// Posts a menu command for the main window to carry out at its next pump.
static void PostMenuCommand(int32_t id) {
  Event e{EventKind::Command};
  e.code = id;
  PostEvent(e);
}

// The commands that make the check marks of a menu the script built follow
// the current settings.
static void PostMenuChecks() {
  const MenuSettingReaders& r = MenuSettings();
  PostMenuCommand(IsFullScreen() ? 40002 : 40003);
  PostMenuCommand(!r.sound_output_on || r.sound_output_on() ? 40017 : 40018);
  PostMenuCommand(Interp().kidoku_mode ? 40025 : 40026);
  PostMenuCommand(!r.cd_audio_on || r.cd_audio_on() ? 40021 : 40022);
  PostMenuCommand(r.page_click_mode && r.page_click_mode() ? 40007 : 40008);
  int32_t speed = r.text_speed_index ? r.text_speed_index() : 1;
  if (speed >= 0 && speed <= 2) PostMenuCommand(40014 + speed);
}

// game
// Ends the definition block: the menu bar goes when deletemenu was given, a
// menu the script built gets its check marks, the layer plugins start.
static void CmdGame(int32_t) {
  LifecycleState& lc = Lifecycle();
  if (lc.deletemenu_given) SetMenuAttached(false);   // the window keeps a client area of W x H
  RunLifecycleStep(LifecycleStep::DefineEndDefaultFace);
  Interp().leave_define = true;
  if (lc.resetmenu_given) {
    if (!IsFullScreen()) SetMenuAttached(true);
    PostMenuChecks();
    FontMenu().current_item = -1;
    PostMenuCommand(kDefaultFontCommand);
  }
  RunLifecycleStep(LifecycleStep::DefineEndLayerPlugins);
}

// end
// Finalises the layer plugins and ends the run normally.
static void CmdEnd(int32_t) {
  RunLifecycleStep(LifecycleStep::LayerPluginsFinalize);
  EngineExit(0, ExitReason::End);
}

// reset
// Restarts the game at *start with the same script, labels and settings.
static void CmdReset(int32_t) { StartGame(); }

// definereset
// Stops all sound and ends the running phase; the reset loop reloads
// everything.
static void CmdDefinereset(int32_t) {
  RunLifecycleStep(LifecycleStep::PassStopSound);
  Interp().reset_flag = true;
}

// mode_ext
// The same as automode in the definition block.
static void CmdModeExt(int32_t phase) {
  const CommandDef* automode = FindCommand("automode", phase);
  if (automode && automode->handler != CmdModeExt) automode->handler(phase);
}

// nodv
// Sound files that cannot be found or opened are skipped silently.
static void CmdNodv(int32_t) { Lifecycle().nodv = true; }

// ctrlalt
// The Ctrl skip needs Ctrl and Alt held together.
static void CmdCtrlalt(int32_t) { Lifecycle().ctrlalt = true; }

// errorsave
// Every fatal script error first saves the game in save slot 999.
static void CmdErrorsave(int32_t) { Lifecycle().errorsave = true; }

// notchangedisplaysettings
// Accepted; full screen never changes the display mode anyway.
static void CmdNotchangedisplaysettings(int32_t) {}

// heartmode
// Heart mode on (a pair whose second byte is 0x94 is drawn half wide).
static void CmdHeartmode(int32_t) { Lifecycle().heart_mode = true; }

// mode_kanade
// No pointer move is posted when a button, choice or backlog wait begins.
static void CmdModeKanade(int32_t) { Lifecycle().kanade_mode = true; }

// mode_saya
// Saya mode on (the compositor's rule for sprites 0-9 and the bars).
static void CmdModeSaya(int32_t) {
  Lifecycle().saya_mode = true;
  Composition().saya_mode = true;
}

// Cuts a version line to its 255 bytes without splitting a double-byte
// character.
static std::string VersionLine(std::string s) {
  if (s.size() <= kVersionLineMax) return s;
  size_t n = 0;
  while (n < s.size()) {
    size_t len = IsLeadByte(uint8_t(s[n])) && n + 1 < s.size() ? 2 : 1;
    if (n + len > kVersionLineMax) break;
    n += len;
  }
  s.resize(n);
  return s;
}

// versionstr text1, text2
// The two lines of the version box.
static void CmdVersionstr(int32_t) {
  std::string a = ReadString();
  ExpectComma();
  std::string b = ReadString();
  Lifecycle().version_line1 = VersionLine(std::move(a));
  Lifecycle().version_line2 = VersionLine(std::move(b));
}

// killmenu n
// Removes entry n (0 = leftmost) of the menu bar; past the last one nothing.
static void CmdKillmenu(int32_t) { RemoveMenuBarEntry(ReadNumber()); }

// createdummy file
// Writes a 640 x 480 white 24-bit BMP with the file name in large black letters.
static void CmdCreatedummy(int32_t) {
  std::string name = ReadString();
  std::optional<std::string> path = GamePathForWrite(name, false);
  DibSurface picture;
  DrawDummyPicture(name, &picture);
  // A file that cannot be written is passed over, as the Windows engine did.
  if (!path || !AtomicWriteFile(*path, EncodeBmp(picture))) {
    if (Options().verbose) std::fprintf(stderr, "kelv: createdummy cannot write %s\n", GbkToUtf8(name).c_str());
    return;
  }
  InvalidateDirCache();
}

static const CommandDef kLifecycleCommands[] = {
  {"game",                     CmdGame,                     "game",                     CMD_DEFINE_ONLY, "lifecycle"},
  {"end",                      CmdEnd,                      "end",                      0,               "lifecycle"},
  {"reset",                    CmdReset,                    "reset",                    0,               "lifecycle"},
  {"definereset",              CmdDefinereset,              "definereset",              0,               "lifecycle"},
  {"mode_ext",                 CmdModeExt,                  "mode_ext",                 CMD_DEFINE_ONLY, "lifecycle"},
  {"nodv",                     CmdNodv,                     "nodv",                     CMD_DEFINE_ONLY, "lifecycle"},
  {"ctrlalt",                  CmdCtrlalt,                  "ctrlalt",                  CMD_DEFINE_ONLY, "lifecycle"},
  {"errorsave",                CmdErrorsave,                "errorsave",                CMD_DEFINE_ONLY, "lifecycle"},
  {"notchangedisplaysettings", CmdNotchangedisplaysettings, "notchangedisplaysettings", CMD_DEFINE_ONLY, "lifecycle"},
  {"heartmode",                CmdHeartmode,                "heartmode",                CMD_DEFINE_ONLY, "lifecycle"},
  {"mode_kanade",              CmdModeKanade,               "mode_kanade",              CMD_DEFINE_ONLY, "lifecycle"},
  {"mode_saya",                CmdModeSaya,                 "mode_saya",                CMD_DEFINE_ONLY, "lifecycle"},
  {"versionstr",               CmdVersionstr,               "versionstr text1, text2",  CMD_DEFINE_ONLY, "lifecycle"},
  {"killmenu",                 CmdKillmenu,                 "killmenu n",               CMD_DEFINE_ONLY, "lifecycle"},
  {"createdummy",              CmdCreatedummy,              "createdummy file",         CMD_DEFINE_ONLY, "lifecycle"},
};
KELV_COMMANDS(kLifecycleCommands);
