// The program start: options, the platform, the single-instance check, the
// engine; then, however the run ended, the destroy handling, the dump and the
// shutdown of the platform.
#include <cstdio>
#include <ctime>
#include <string>

#include "lifecycle/engine.h"
#include "platform/audio_device.h"
#include "platform/automation.h"
#include "platform/dump.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/options.h"
#include "platform/platform.h"

static constexpr int kUsageStatus = 2;

static void WriteFailureScreenshot() {
  std::string path = Options().screenshot_dir + "/error.png";
  if (!WriteFrontBufferPng(path)) std::fprintf(stderr, "kelv: cannot write %s\n", path.c_str());
}

int main(int argc, char** argv) {
  std::string message;
  switch (ParseOptions(argc, argv, &message)) {
    case ParseOutcome::Help:
    case ParseOutcome::Version:
      std::fputs(message.c_str(), stdout);
      return 0;
    case ParseOutcome::Error:
      std::fprintf(stderr, "kelv: %s\nTry 'kelv --help'.\n", message.c_str());
      return kUsageStatus;
    case ParseOutcome::Run:
      break;
  }
  RunOptions& o = Options();
  if (!o.seed_given && !o.headless) o.seed = uint32_t(std::time(nullptr));

  SetGameDir(o.game_dir);
  InitEncodingTables();
  if (!o.input_file.empty() && !LoadInputFile(o.input_file, &message)) {
    std::fprintf(stderr, "kelv: %s\n", message.c_str());
    return kUsageStatus;
  }
  // The second instance is turned away before it opens a window or a file of
  // its own (its text log would truncate the first one's).
  // Headless runs take no lock: tests run many games at once.
  if (!o.headless && !AcquireInstanceLock(o.game_dir)) {
    ShowMessageBox("启动错误", "不要同时启动两次游戏。", MsgButtons::Ok, MsgIcon::Error);
    return 0;
  }
  if (!o.text_log.empty() && !TextLogOpen(o.text_log)) {
    std::fprintf(stderr, "kelv: cannot write the text log %s\n", o.text_log.c_str());
    if (!o.headless) ReleaseInstanceLock();
    return kUsageStatus;
  }
  SetFailNthRead(o.fail_nth_read);
  if (o.verbose) {
    std::fprintf(stderr, "kelv: game directory %s\n", o.game_dir.c_str());
    std::fprintf(stderr, "kelv: save directory %s\n", SaveDir().c_str());
    std::fprintf(stderr, "kelv: backend %s\n", o.headless ? "headless" : "sdl");
  }

  if (!PlatformInit(o.headless ? "headless" : "sdl", 640, 480)) {
    std::fprintf(stderr, "kelv: cannot open the game window (try --headless)\n");
    if (!o.headless) ReleaseInstanceLock();
    TextLogClose();
    return 1;
  }

  EngineExitSignal outcome{0, ExitReason::End};
  try {
    EngineInit();
  } catch (const EngineExitSignal& s) {
    outcome = s;
  }
  try {
    EngineDestroy(outcome.status);
  } catch (const EngineExitSignal& s) {
    // A fatal error in the destroy handling itself (a failing end handler)
    // decides the outcome; the handling is not run twice.
    if (s.status != 0) outcome = s;
  }

  if (o.headless && o.screenshot_dir_given && outcome.reason == ExitReason::Error) WriteFailureScreenshot();
  WriteDumpIfRequested(outcome.status, ExitReasonName(outcome.reason));
  CloseAudioDevice();
  TextLogClose();
  if (!o.headless) ReleaseInstanceLock();
  PlatformShutdown();
  RemoveTempDir();
  return outcome.status;
}
