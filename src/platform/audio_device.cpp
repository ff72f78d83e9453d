// The audio device: the backend's real device when it has one, otherwise the
// null sink, which pulls the mixer's frames as the clock advances (the virtual
// clock headless, the real clock in a window run without a device), so that
// sounds still finish on time. --audio-out FILE records every pulled frame to
// a WAV file, finished when the device closes.
#include "platform/audio_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/options.h"
#include "platform/platform.h"

namespace {
struct WavRecording {
  FILE*       file = nullptr;
  std::string path;            // the final name
  std::string temp_path;       // written here, renamed at close
  uint64_t    data_bytes = 0;
  bool        full = false;    // reached the 4 GiB limit of the format
};

struct AudioDevice {
  bool            open = false;
  bool            real = false;
  AudioPullFn     fn = nullptr;
  void*           user = nullptr;
  AudioDeviceInfo info;
  uint64_t        start_ms = 0;       // ElapsedMs() when the null sink opened
  uint64_t        frames_pulled = 0;
  WavRecording    wav;
};
}  // namespace

static AudioDevice g_audio;
// Serialises the null sink's pulls (main thread) with a sound thread.
static std::recursive_mutex g_null_lock;

static void PutLe(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = uint8_t(v >> (8 * i));
}

static void WavHeader(uint8_t h[44], const AudioDeviceInfo& info, uint64_t data_bytes) {
  uint32_t data = uint32_t(data_bytes);
  std::memcpy(h, "RIFF", 4);
  PutLe(h + 4, 36 + data, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);                                  // PCM
  PutLe(h + 22, uint32_t(info.channels), 2);
  PutLe(h + 24, uint32_t(info.rate), 4);
  PutLe(h + 28, uint32_t(info.rate * info.channels * 2), 4);
  PutLe(h + 32, uint32_t(info.channels * 2), 2);
  PutLe(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  PutLe(h + 40, data, 4);
}

static void StartRecording(const std::string& path) {
  WavRecording& w = g_audio.wav;
  w = WavRecording();
  w.path = path;
  w.temp_path = path + ".part-" + std::to_string(getpid());
  w.file = std::fopen(w.temp_path.c_str(), "wb");
  if (!w.file) {
    std::fprintf(stderr, "kelv: cannot write the sound recording %s\n", path.c_str());
    return;
  }
  uint8_t h[44];
  WavHeader(h, g_audio.info, 0);
  std::fwrite(h, 1, sizeof h, w.file);
}

static void Record(const int16_t* frames, int32_t n) {
  WavRecording& w = g_audio.wav;
  if (!w.file || w.full) return;
  uint64_t bytes = uint64_t(n) * g_audio.info.channels * 2;
  if (w.data_bytes + bytes > 0xFFFFFFFFull - 44) {
    w.full = true;
    std::fprintf(stderr, "kelv: the sound recording reached the WAV size limit; the rest is not recorded\n");
    return;
  }
  std::fwrite(frames, 1, size_t(bytes), w.file);   // the host is little-endian, as WAV
  w.data_bytes += bytes;
}

static void FinishRecording() {
  WavRecording& w = g_audio.wav;
  if (!w.file) return;
  uint8_t h[44];
  WavHeader(h, g_audio.info, w.data_bytes);
  bool ok = std::fseek(w.file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, w.file) == sizeof h;
  ok = std::fflush(w.file) == 0 && ok && !std::ferror(w.file);
  ok = std::fclose(w.file) == 0 && ok;
  w.file = nullptr;
  if (!ok || std::rename(w.temp_path.c_str(), w.path.c_str()) != 0) {
    std::remove(w.temp_path.c_str());
    std::fprintf(stderr, "kelv: cannot write the sound recording %s\n", w.path.c_str());
  }
}

// The real device's callback when recording: the mixer fills, we keep a copy.
static void RecordingPull(int16_t* out, int32_t frames, void*) {
  g_audio.fn(out, frames, g_audio.user);
  Record(out, frames);
}

bool OpenAudioDevice(AudioPullFn fn, void* user, AudioDeviceInfo* info) {
  if (g_audio.open) CloseAudioDevice();
  if (!fn) return false;
  AudioDeviceInfo wish = info ? *info : AudioDeviceInfo();
  if (wish.rate < 8000 || wish.rate > 192000) wish.rate = 44100;
  if (wish.channels != 1 && wish.channels != 2) wish.channels = 2;
  g_audio = AudioDevice();
  g_audio.fn = fn;
  g_audio.user = user;
  g_audio.info = wish;
  bool recording = !Options().audio_out.empty();
  const PlatformBackend& b = Backend();
  if (b.open_audio) {
    AudioDeviceInfo got = wish;
    if (b.open_audio(recording ? RecordingPull : fn, user, &got)) {
      g_audio.info = got;
      g_audio.info.real_device = true;
      g_audio.real = true;
    }
  }
  if (!g_audio.real) {
    g_audio.info.real_device = false;
    g_audio.start_ms = ElapsedMs();
    if (!IsHeadless())
      std::fprintf(stderr, "kelv: no audio device could be opened; sound plays silently on the real clock\n");
  }
  if (Options().verbose)
    std::fprintf(stderr, "kelv: audio %s, %d Hz, %d channels%s\n", g_audio.real ? "device" : "null sink",
                 g_audio.info.rate, g_audio.info.channels, recording ? ", recorded" : "");
  if (recording) StartRecording(Options().audio_out);
  g_audio.open = true;
  if (info) *info = g_audio.info;
  return true;
}

void CloseAudioDevice() {
  if (!g_audio.open) return;
  if (g_audio.real) {
    if (Backend().close_audio) Backend().close_audio();
  } else {
    AdvanceNullAudio();   // the recording runs up to the end
  }
  g_audio.open = false;
  FinishRecording();
  g_audio = AudioDevice();
}

void AdvanceNullAudio() {
  if (!g_audio.open || g_audio.real) return;
  std::lock_guard<std::recursive_mutex> lock(g_null_lock);
  uint64_t elapsed = ElapsedMs() - std::min(ElapsedMs(), g_audio.start_ms);
  uint64_t due = elapsed * uint64_t(g_audio.info.rate) / 1000;
  static std::vector<int16_t> buffer;
  while (g_audio.frames_pulled < due) {
    int32_t n = int32_t(std::min<uint64_t>(due - g_audio.frames_pulled, 4096));
    buffer.assign(size_t(n) * g_audio.info.channels, 0);
    g_audio.fn(buffer.data(), n, g_audio.user);
    Record(buffer.data(), n);
    g_audio.frames_pulled += uint64_t(n);
  }
}

void LockAudio() {
  if (g_audio.open && g_audio.real) {
    if (Backend().lock_audio) Backend().lock_audio();
  } else {
    g_null_lock.lock();
  }
}

void UnlockAudio() {
  if (g_audio.open && g_audio.real) {
    if (Backend().unlock_audio) Backend().unlock_audio();
  } else {
    g_null_lock.unlock();
  }
}
