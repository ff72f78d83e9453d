// The definition-block commands that set how pictures are loaded: the
// default transparency mode, the jpegmode retry, quiet load errors and the
// picture plugins.
#include <algorithm>
#include <string>

#include "graphics/image_loader.h"
#include "lifecycle/engine.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"

constexpr size_t kMaxPicturePlugins = 50;

static std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// transmode leftup | copy | alpha
// The mode of image tags without an option letter. The mode is a bare word
// or a string expression.
static void CmdTransmode(int32_t) {
  const uint8_t b = SkipBlanks();
  const std::string word = Lower(b == '"' || b == '$' ? ReadString() : ReadCommandWord());
  TransMode& mode = ImageSettings().default_mode;
  if (word == "leftup") mode = TransMode::LEFTUP;
  else if (word == "copy") mode = TransMode::COPY;
  else if (word == "alpha") mode = TransMode::alpha;
  else ReportScriptError("错误", "transmode的参数是leftup、copy或alpha。");
}

// jpegmode
// A picture that cannot be loaded is tried again as a JPEG; most load errors
// are not reported.
static void CmdJpegmode(int32_t) { ImageSettings().jpegmode = true; }

// noloaderror
// Missing pictures are not reported; the picture stays empty.
static void CmdNoloaderror(int32_t) { ImageSettings().noloaderror = true; }

// spi "library|extension"
// Registers a picture plugin for files with that extension (lower case, in
// the order given, at most 50).
static void CmdSpi(int32_t) {
  const std::string spec = ReadString();
  std::vector<PicturePlugin>& list = ImageSettings().plugins;
  if (list.size() >= kMaxPicturePlugins) ReportScriptError("错误", "SPI配置过多。");
  const size_t bar = spec.find('|');
  PicturePlugin p;
  p.library = spec.substr(0, bar);
  p.extension = bar == std::string::npos ? std::string() : Lower(spec.substr(bar + 1));
  if (!p.extension.empty() && p.extension[0] == '.') p.extension.erase(0, 1);
  list.push_back(p);
}

static const CommandDef kImageCommands[] = {
    {"transmode", CmdTransmode, "transmode leftup|copy|alpha", CMD_DEFINE_ONLY, "graphics"},
    {"jpegmode", CmdJpegmode, "jpegmode", CMD_DEFINE_ONLY, "graphics"},
    {"noloaderror", CmdNoloaderror, "noloaderror", CMD_DEFINE_ONLY, "graphics"},
    {"spi", CmdSpi, "spi \"library|extension\"", CMD_DEFINE_ONLY, "graphics"},
};
KELV_COMMANDS(kImageCommands);

// Each pass of the reset loop starts with no picture plugins; the definition
// block registers them again.
static void ClearPicturePlugins() { ImageSettings().plugins.clear(); }

namespace {
struct ImageCommandsRegistrar {
  ImageCommandsRegistrar() { RegisterLifecycleStep(LifecycleStep::PassPluginCounts, ClearPicturePlugins); }
} kImageCommandsRegistrar;
}  // namespace
