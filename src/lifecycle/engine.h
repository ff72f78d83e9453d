// Engine start-up, the reset loop, game start and the end of the process; the
// life-cycle state and the definition-block switches; the steps that other
// subsystems plug into the start-up, game-start and shutdown sequences.
//
// Index
//   [SECTION] Life cycle
//   [SECTION] Life-cycle state and switches
//   [SECTION] Steps of other subsystems
//   [SECTION] Shutdown
#pragma once

#include <cstdint>
#include <string>

//-----------------------------------------------------------------------------
// [SECTION] Life cycle
//-----------------------------------------------------------------------------

// Entered once the platform is up; runs the one-time start-up and then the
// reset loop. Never returns normally: the run ends through EngineExit.
[[noreturn]] void EngineInit();
// Puts the game state back to its start values and jumps to *start.
void StartGame();

//-----------------------------------------------------------------------------
// [SECTION] Life-cycle state and switches
//-----------------------------------------------------------------------------

constexpr size_t kVersionLineMax = 255;   // bytes of one version line

struct LifecycleState {
  bool        custom_menu = false;       // resetmenu / deletemenu: no font list after the definition block
  bool        resetmenu_given = false;   // the script builds its own menu bar; cleared every pass
  bool        deletemenu_given = false;  // the window has no menu bar; never cleared
  bool        debug_switch = false;      // "debug.870" was there at start: VERSION opens the variable editor
  bool        system_lua_done = false;   // system.lua ran (once per process)
  int32_t     passes = 0;                // passes of the reset loop begun (for the dump)
  int32_t     game_starts = 0;           // StartGame calls (for the dump)
  std::string version_line1 = "Kelvane Version 3.04";   // GBK, shown by the version box
  std::string version_line2 = "Kelv for Linux";         // GBK, the credit line
  // Definition-block switches: all off at start, never cleared (they keep
  // their values through reset and definereset).
  bool nodv = false;                     // sound files that cannot be opened are skipped silently
  bool ctrlalt = false;                  // the Ctrl skip needs Ctrl and Alt
  bool errorsave = false;                // a fatal error first saves slot 999
  bool heart_mode = false;               // heartmode
  bool kanade_mode = false;              // mode_kanade: no pointer move posted when a button,
                                         // choice or backlog wait begins
  bool saya_mode = false;                // mode_saya (also set in the compositor's settings)
};
LifecycleState& Lifecycle();

// While mode_kanade is off, the button wait, the choice wait and the backlog
// viewer call this when they begin: a pointer move at the pointer's position
// is posted, so whatever lies under it is highlighted at once.
void PostPointerMoveAtWaitStart();

//-----------------------------------------------------------------------------
// [SECTION] Steps of other subsystems
//-----------------------------------------------------------------------------

// The places in the start-up, game-start, end-of-definition and shutdown
// sequences where other subsystems put their own state back or shut down.
// Each owner registers its function once at start-up (a static registrar in
// its own file); the sequences run them at their place, in registration order
// within one step. The comment says what the step does.
enum class LifecycleStep : uint8_t {
  // The one-time start-up.
  StartSoundOutput,     // the 200-channel sound output
  StartLuaBridge,       // the Lua bridge with the engine's functions registered
  StartCdAudio,         // the CD-audio mixer line and "config.txt"
  StartCsvName,         // the CSV file name cleared
  // A pass of the reset loop (at program start and after every definereset).
  PassTextRules,        // line-break character sets, texec2 pending flag, debug-log switch
  PassInitialSettings,  // settings a pass starts from: CD track, MIDI file and music name, archive
                        // directory, window chips, link colours, text speeds, slot count, sound
                        // output and CD audio on
  PassSeedRandom,       // the pseudo-random generator seeded with the clock
  PassStopSound,        // stop all sound and video
  PassMenuSettings,     // slot-menu texts, menu window settings, menu and choice colours
  PassScreenMaps,       // the text coverage map and the byte map, W x H each (again when W x H changed)
  PassPlacement,        // standing-character centres, right-click behaviour 0, CD fade-out 1000 ms,
                        // music fade-in 0
  PassScreenPictures,   // the text colour layer and the work picture (W x H), the glyph picture
  PassClearPictures,    // work picture black, coverage map 0, picture/archive/sound plugin lists,
                        // effect table start values
  PassPluginCounts,     // picture, archive and sound plugin counts 0
  PassBacklogButtons,   // the backlog button pictures unless lookbackbutton set them
  // StartGame.
  GameKvdAndLuaClicks,  // KVD off mode off, the button-press flags KVGetClick reports cleared
  GameMusicDown,        // music lowered for a voice: volume back to its saved value
  GameMusicChannel,     // music player channel 199, loop-start flag cleared, kinsoku off switch cleared
  GameCsvClose,         // an open CSV file closed as csvclose does
  GameArchives,         // archive index (kva); "00.kv2" switches KV2 archives on
  GameClearStates,      // CSV file name, lr_trap value, indent, text-hide state, loop-music save
                        // mark; backlog recording on
  GameStopSound,        // stop all sound and video at once (fade-out times 0 for this call)
  GameSoundThread,      // loop-music state cleared, sound thread restarted, CD device closed
  GameTextWindow,       // text window fields to their Reset values, cursor top left, not shown,
                        // window picture name and click-cursor offsets reset
  GameMusicPlayers,     // CD track -1, MIDI file, wave-player file and music name empty
  GameModes,            // rmode 1, loaded-game flag cleared, auto mode and automatic click off,
                        // effect speed 0
  GameBacklog,          // backlog, tag log and current page text emptied
  GamePageFace,         // the page face becomes the next-page face
  GameClickCursors,     // click-wait cursor pictures cursor0.bmp / cursor1.bmp
  GameClearLayers,      // text colour layer and work picture black, coverage map 0
  GameSprites,          // background name "black", sprites, sprite2, bars and number displays
  GameSoundMemory,      // the sound remembered by dwave_dd forgotten
  GameSystemLua,        // system.lua, once per process, when the Lua bridge is loaded
  // game (the end of the definition block).
  DefineEndDefaultFace, // the default face becomes the next-page face and the page face
  DefineEndLayerPlugins,// initialise function of every layer-plugin slot
  // end, closing and destruction.
  LayerPluginsFinalize, // Finalize of every loaded layer plugin (end and closing)
  CloseModes,           // closing: auto mode and automatic click off, a playing video released
  DestroyLibraries,     // channel library, Lua bridge, drawing library, synchronous video, CSV file
  DestroySoundOutput,   // release the sound output
  DestroyStopSound,     // stop everything: all channels, the wave player, the CD device
  Count
};
using LifecycleStepFn = void (*)();
void RegisterLifecycleStep(LifecycleStep step, LifecycleStepFn fn);
// Runs the functions registered for a step (the sequences of this module and
// the closing sequence).
void RunLifecycleStep(LifecycleStep step);

// Settings of other subsystems that `game` reads to put the check marks of a
// menu the script built (resetmenu) on the current settings. Owners set their
// entries once at start-up; an empty entry reads the setting's initial value.
struct MenuSettingReaders {
  bool    (*sound_output_on)() = nullptr;   // initial: on
  bool    (*cd_audio_on)() = nullptr;       // initial: on
  bool    (*page_click_mode)() = nullptr;   // initial: off
  int32_t (*text_speed_index)() = nullptr;  // 0 slow, 1 middle, 2 fast; initial: 1
};
MenuSettingReaders& MenuSettings();

//-----------------------------------------------------------------------------
// [SECTION] Shutdown
//-----------------------------------------------------------------------------

// The destroy handling: runs once at the end of every run, whatever ended it
// (end, close, fatal error, input exhausted): the Lua end event, the libraries,
// the sound output, the kept files, then everything stopped. Called by the
// program start after unwinding.
void EngineDestroy(int status);

// Subsystems register what they must release at the destroy handling (run
// with the DestroyLibraries step).
using ShutdownHook = void (*)();
void RegisterShutdownHook(ShutdownHook fn);
