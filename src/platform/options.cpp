// Run options and the command-line parser that fills them.
#include "platform/options.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

// Turns the command line into one process-wide RunOptions. ParseOptions resets it, walks argv
// once, finds each option's row in kOptionRows to learn whether it takes a value and in which
// range, and lets Apply store the result. The game directory is checked and made absolute only
// after the last argument. A new option therefore needs a row, a branch in Apply and a line in
// UsageText. After Error, Help or Version the options hold just what was read up to that point.
RunOptions& Options() {
  static RunOptions options;
  return options;
}

// The ranges and defaults here are written by hand, so they must follow kOptionRows and the
// initial values in RunOptions.
std::string UsageText() {
  return
      "Usage: kelv [OPTIONS] [GAME_DIR]\n"
      "Plays the game in GAME_DIR (default: the current directory).\n"
      "\n"
      "Window:\n"
      "  --scale N             window scale (1-8, default 1)\n"
      "  --fullscreen          start in full screen\n"
      "\n"
      "Headless runs and automation:\n"
      "  --headless            no window, no audio device, a virtual clock\n"
      "  --input FILE          scripted input (one event a line)\n"
      "  --dump FILE           JSON state dump written at exit\n"
      "  --text-log FILE       every text line shown, UTF-8, one a line\n"
      "  --screenshot-dir DIR  where screenshots and failures write PNG files\n"
      "  --max-virtual-ms N    end a headless run after N virtual ms (status 3)\n"
      "  --clock-start N       initial value of the millisecond clock\n"
      "  --seed N              random seed (headless default: fixed)\n"
      "  --fail-nth-read N     make the Nth file read fail (tests)\n"
      "  --audio-out FILE      record the mixed sound as a WAV file\n"
      "\n"
      "Game data:\n"
      "  --save-dir DIR        where saves and kept files go\n"
      "  --key-zat N           XOR key of kvscene.zat (0-255, default 0x5A)\n"
      "  --key-dat N           XOR key of kvscene.dat and NN.np (0-255, default 0xA7)\n"
      "  --soundfont FILE      General MIDI soundfont\n"
      "  --no-lua              run as if the Lua bridge were absent\n"
      "\n"
      "  --verbose             start-up facts on stderr\n"
      "  --help                this text\n"
      "  --version             the version\n"
      "\n"
      "Exit status: 0 normal end, 1 script error, 2 usage error, 3 virtual time\n"
      "limit, 255 first-line directive error.\n";
}

// Unsigned decimal or 0x hex, no sign, no trailing characters.
static bool ParseUnsigned(std::string_view s, uint64_t max, uint64_t* out) {
  if (s.empty()) return false;
  int base = 10;
  // The size test leaves a bare "0x" to the decimal path, where the x is refused. A leading zero
  // alone does not change the base: "010" is 10.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Tests the limit before multiplying, so v cannot overflow even with a max of UINT64_MAX. With
    // max 255, "256" reaches v = 25 and d = 6; (255 - 6) / 10 is 24, so it is refused, while "255"
    // gives 25 and passes. The first test keeps max - d from wrapping when the digit alone exceeds
    // max, as 9 does for a max of 8.
    if (uint64_t(d) > max || v > (max - d) / base) return false;
    v = v * base + d;
  }
  *out = v;
  return true;
}

namespace {
enum class Arg { None, Text, Number };
// Note the order: max stands before min in each row. Both are used only for Number options.
struct OptionRow {
  const char* name;
  Arg         arg;
  uint64_t    max;        // Number: the largest value accepted
  uint64_t    min;
};
}  // namespace

// The rows may stand in any order, but each name must be unique and spelled as in Apply, which
// compares the same strings. --help and --version have no branch there because ParseOptions
// answers them itself.
static const OptionRow kOptionRows[] = {
    {"--headless", Arg::None, 0, 0},        {"--input", Arg::Text, 0, 0},
    {"--dump", Arg::Text, 0, 0},            {"--text-log", Arg::Text, 0, 0},
    {"--screenshot-dir", Arg::Text, 0, 0},  {"--max-virtual-ms", Arg::Number, INT64_MAX, 0},
    {"--clock-start", Arg::Number, UINT32_MAX, 0}, {"--seed", Arg::Number, UINT32_MAX, 0},
    {"--save-dir", Arg::Text, 0, 0},        {"--verbose", Arg::None, 0, 0},
    {"--scale", Arg::Number, 8, 1},         {"--fullscreen", Arg::None, 0, 0},
    {"--key-zat", Arg::Number, 255, 0},     {"--key-dat", Arg::Number, 255, 0},
    {"--audio-out", Arg::Text, 0, 0},       {"--soundfont", Arg::Text, 0, 0},
    {"--no-lua", Arg::None, 0, 0},          {"--fail-nth-read", Arg::Number, UINT64_MAX, 0},
    {"--help", Arg::None, 0, 0},            {"--version", Arg::None, 0, 0},
};

// The narrowing casts keep the value because the row's max has already bounded n. Raising a max
// beyond the field's type would cut it: 256 stored in key_zat would become 0. The two _given flags
// record that the user chose a value, which the value alone cannot show, since --seed 0 equals the
// default.
static void Apply(RunOptions& o, std::string_view name, const std::string& text, uint64_t n) {
  if (name == "--headless") o.headless = true;
  else if (name == "--input") o.input_file = text;
  else if (name == "--dump") o.dump_file = text;
  else if (name == "--text-log") o.text_log = text;
  else if (name == "--screenshot-dir") { o.screenshot_dir = text; o.screenshot_dir_given = true; }
  else if (name == "--max-virtual-ms") o.max_virtual_ms = int64_t(n);
  else if (name == "--clock-start") o.clock_start = uint32_t(n);
  else if (name == "--seed") { o.seed = uint32_t(n); o.seed_given = true; }
  else if (name == "--save-dir") o.save_dir = text;
  else if (name == "--verbose") o.verbose = true;
  else if (name == "--scale") o.scale = int32_t(n);
  else if (name == "--fullscreen") o.fullscreen = true;
  else if (name == "--key-zat") o.key_zat = uint8_t(n);
  else if (name == "--key-dat") o.key_dat = uint8_t(n);
  else if (name == "--audio-out") o.audio_out = text;
  else if (name == "--soundfont") o.soundfont = text;
  else if (name == "--no-lua") o.lua_bridge = false;
  else if (name == "--fail-nth-read") o.fail_nth_read = n;
}

ParseOutcome ParseOptions(int argc, const char* const* argv, std::string* message) {
  RunOptions& o = Options();
  // Starts from the defaults, so a second parse in the same process inherits nothing from the
  // first. Within one parse, a repeated option overwrites its earlier value.
  o = RunOptions();
  bool game_given = false;
  bool options_done = false;
  for (int i = 1; i < argc; i++) {
    std::string_view a = argv[i];
    // A lone "-" and an empty argument count as the game directory, as does everything after "--",
    // which allows a directory name that begins with a dash.
    if (options_done || a.empty() || a[0] != '-' || a == "-") {
      if (game_given) {
        *message = "more than one game directory given: '" + std::string(a) + "'";
        return ParseOutcome::Error;
      }
      o.game_dir = std::string(a);
      game_given = true;
      continue;
    }
    if (a == "--") { options_done = true; continue; }
    std::string_view name = a;
    std::string value;
    bool inline_value = false;
    // Splits at the first "=" only, so "--dump=a=b.json" gives the name --dump and the value
    // a=b.json. An argument with a single dash is not split and fails the lookup whole.
    if (size_t eq = a.find('='); eq != std::string_view::npos && a.starts_with("--")) {
      name = a.substr(0, eq);
      value = std::string(a.substr(eq + 1));
      inline_value = true;
    }
    const OptionRow* row = nullptr;
    for (const OptionRow& r : kOptionRows)
      if (name == r.name) row = &r;
    if (!row) {
      *message = "unknown option '" + std::string(a) + "'";
      return ParseOutcome::Error;
    }
    if (row->arg == Arg::None) {
      if (inline_value) {
        *message = "option " + std::string(name) + " takes no value";
        return ParseOutcome::Error;
      }
      // Returns at once: later arguments are not read and the game directory is not checked, but
      // an error in an earlier argument has already won.
      if (name == "--help") { *message = UsageText(); return ParseOutcome::Help; }
      if (name == "--version") { *message = "kelv " KELV_VERSION "\n"; return ParseOutcome::Version; }
      Apply(o, name, value, 0);
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= argc) {
        *message = "option " + std::string(name) + " needs a value";
        return ParseOutcome::Error;
      }
      // Takes the next argument whatever it looks like, even with a leading dash, and steps i past
      // it so that the loop does not read it again.
      value = argv[++i];
    }
    uint64_t n = 0;
    if (row->arg == Arg::Number) {
      // ParseUnsigned enforces only the upper bound, so the minimum is tested here: --scale 0
      // parses but is refused, while 9 already fails in the parser.
      if (!ParseUnsigned(value, row->max, &n) || n < row->min) {
        *message = "bad value '" + value + "' for " + std::string(name) + " (a number from " +
                   std::to_string(row->min) + " to " + std::to_string(row->max) + ")";
        return ParseOutcome::Error;
      }
    } else if (value.empty()) {
      *message = "option " + std::string(name) + " needs a value";
      return ParseOutcome::Error;
    }
    Apply(o, name, value, n);
  }
  std::error_code ec;
  // A relative path is resolved against the current directory of the process. The error_code
  // overloads report failure through ec instead of throwing, so it ends in a message.
  std::filesystem::path dir = std::filesystem::absolute(o.game_dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    *message = "game directory '" + o.game_dir + "' does not exist or is not a directory";
    return ParseOutcome::Error;
  }
  // Resolves symbolic links and dots. On failure the call yields an empty path, so the next line
  // rebuilds the directory from dir, tidied as text only.
  o.game_dir = std::filesystem::weakly_canonical(dir, ec).string();
  if (ec) o.game_dir = dir.lexically_normal().string();
  // Filled in here without setting screenshot_dir_given, so the default stays distinct from an
  // explicit "--screenshot-dir .".
  if (o.screenshot_dir.empty()) o.screenshot_dir = ".";
  return ParseOutcome::Run;
}
