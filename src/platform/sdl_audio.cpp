// The SDL audio device of window runs: 44.1 kHz signed 16-bit stereo, filled
// by the engine's pull function on SDL's audio thread. When no device opens
// (no sound card, no sound server) the caller falls back to the null sink.
#include <cstdio>
#include <cstring>

#include "platform/options.h"
#include "platform/sdl_internal.h"

struct SdlAudio {
  SDL_AudioDeviceID device = 0;
  AudioPullFn       pull   = nullptr;
  void*             user   = nullptr;
  bool              subsystem_up = false;
};
static SdlAudio g_audio;

// SDL asks for bytes; the mixer thinks in stereo frames.
static void SDLCALL AudioCallback(void* userdata, Uint8* stream, int len) {
  int32_t frames = len / int32_t(2 * sizeof(int16_t));
  if (g_audio.pull) {
    g_audio.pull(reinterpret_cast<int16_t*>(stream), frames, g_audio.user);
  } else {
    std::memset(stream, 0, size_t(len));
  }
}

bool SdlOpenAudio(AudioPullFn fn, void* user, AudioDeviceInfo* info) {
  if (g_audio.device) SdlCloseAudio();
  if (!g_audio.subsystem_up) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      if (Options().verbose) std::fprintf(stderr, "kelv: audio: %s\n", SDL_GetError());
      return false;
    }
    g_audio.subsystem_up = true;
  }
  g_audio.pull = fn;
  g_audio.user = user;

  SDL_AudioSpec want = {};
  SDL_AudioSpec have = {};
  want.freq     = 44100;
  want.format   = AUDIO_S16SYS;
  want.channels = 2;
  want.samples  = 1024;              // about 23 ms a callback
  want.callback = AudioCallback;
  // No allowed changes: SDL converts to whatever the device really takes, so
  // the mixer always sees the format it asked for.
  g_audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (g_audio.device == 0) {
    if (Options().verbose) std::fprintf(stderr, "kelv: audio: %s\n", SDL_GetError());
    g_audio.pull = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_audio.subsystem_up = false;
    return false;
  }
  if (info) {
    info->rate        = have.freq;
    info->channels    = have.channels;
    info->real_device = true;
  }
  if (Options().verbose) {
    std::fprintf(stderr, "kelv: audio: SDL driver %s, %d Hz, %d channels\n",
                 SDL_GetCurrentAudioDriver(), have.freq, have.channels);
  }
  SDL_PauseAudioDevice(g_audio.device, 0);
  return true;
}

void SdlCloseAudio() {
  if (g_audio.device) {
    SDL_CloseAudioDevice(g_audio.device);   // waits for a running callback
    g_audio.device = 0;
  }
  g_audio.pull = nullptr;
  g_audio.user = nullptr;
  if (g_audio.subsystem_up) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_audio.subsystem_up = false;
  }
}

void SdlLockAudio() {
  if (g_audio.device) SDL_LockAudioDevice(g_audio.device);
}

void SdlUnlockAudio() {
  if (g_audio.device) SDL_UnlockAudioDevice(g_audio.device);
}
