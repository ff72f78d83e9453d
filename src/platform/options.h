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
};

RunOptions& Options();
