// The script loader: chooses the script source (plain slot files or one of the
// two scrambled forms), builds ScriptBuffer, reads the first-line directive
// and creates the variable and label storage for the counts it sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Program-wide settings of the first-line directive; they keep their values
// across passes of the reset loop unless a directive sets them again.
struct ScriptSettings {
  int32_t variables = 4096;      // V
  int32_t labels = 10000;        // L: label capacity, also the label log's
  int32_t global_border = 200;   // G: variables G … V-1 are global
  int32_t width = 640;           // W
  int32_t height = 480;          // H
};
ScriptSettings& Settings();

// Bounds the loader enforces on directive values (larger ones cannot be
// allocated sensibly; the directive errors report them).
constexpr int32_t kMaxVariables = 1 << 20;
constexpr int32_t kMaxLabels = 1 << 22;
constexpr int32_t kMaxScreenSide = 16384;

// Offsets of the line end appended after each plain slot file (error locations).
extern int32_t FileEndTable[100];
// Start of the region where commands from outside are copied and run, and its size.
extern int32_t ExecAreaOffset;
constexpr int32_t kExecAreaSize = 1536;
constexpr int32_t kExecTextMax = 1500;

extern bool PlainTextScript;    // the script came from plain slot files
extern bool LuaMainMode;        // the generated start script runs

// Where each file of a scrambled source ends, to name it in error locations.
struct SourceFileEnd {
  std::string name;
  int32_t     end = 0;          // offset of the line end appended after it
};
const std::vector<SourceFileEnd>& ScrambledFileEnds();

// Builds ScriptBuffer from the game directory (or from the override below),
// reads the directive and creates the storage. Failures end the run.
void LoadScript();
// Frees ScriptBuffer (the reset loop does it between passes).
void FreeScript();

// Offsets of every "*" in a plain script as loaded (found while reading), in
// order; nullptr when not known (the label scan then reads every line).
const std::vector<int32_t>* LabelCandidates();

// Tests and the fuzzer: when set, LoadScript takes these bytes as the only
// plain slot file 0.txt instead of reading the game directory.
void SetScriptSourceOverride(std::optional<std::string> bytes);

// What the plain-text reader delivers for a file's bytes: each CR LF pair as a
// single LF, and nothing from the first 0x1A byte on. Appends to out.
void AppendTextModeBytes(const uint8_t* data, size_t n, std::vector<uint8_t>& out);
