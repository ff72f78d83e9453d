// Run options: what the command line chose. Read everywhere, written only by
// the argument parser in main.cpp (and by tests).
#pragma once

#include <cstdint>
#include <string>

struct RunOptions {
  std::string game_dir = ".";        // GAME_DIR, absolute after parsing
  bool        headless = false;      // --headless
  std::string input_file;            // --input FILE: scripted input
  std::string dump_file;             // --dump FILE: JSON state dump at exit
  std::string text_log;              // --text-log FILE: every text line, UTF-8
  std::string screenshot_dir;        // --screenshot-dir DIR (default: the current directory)
  int64_t     max_virtual_ms = -1;   // --max-virtual-ms N; -1 = no limit
  uint32_t    clock_start = 0;       // --clock-start N: initial clock value
  bool        seed_given = false;    // --seed N given
  uint32_t    seed = 0;              // random seed (headless default: fixed)
  std::string save_dir;              // --save-dir DIR
  bool        verbose = false;       // --verbose: start-up facts on stderr
  int32_t     scale = 1;             // --scale N: window scale
  bool        fullscreen = false;    // --fullscreen: start in full screen
  uint8_t     key_zat = 0x5A;        // --key-zat N: XOR key of kvscene.zat
  uint8_t     key_dat = 0xA7;        // --key-dat N: XOR key of kvscene.dat and NN.np
  std::string audio_out;             // --audio-out FILE: record the mixed sound as WAV
  std::string soundfont;             // --soundfont FILE: General MIDI soundfont
  bool        lua_bridge = true;     // --no-lua: run as if the Lua bridge were absent
  uint64_t    fail_nth_read = 0;     // --fail-nth-read N: the Nth file read fails (0 = off)
  bool        screenshot_dir_given = false; // --screenshot-dir given (failures then write error.png)
};

RunOptions& Options();

// What the argument parser decided.
enum class ParseOutcome { Run, Help, Version, Error };
// Parses argv into Options() (reset first). On Error, *message says what was
// wrong; on Help and Version, *message holds the text to print. A game
// directory that does not exist is an error; GAME_DIR is made absolute.
ParseOutcome ParseOptions(int argc, const char* const* argv, std::string* message);
// The --help text.
std::string UsageText();
