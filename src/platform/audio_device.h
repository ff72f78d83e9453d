// The audio device: a pull callback into the engine's mixer. The SDL backend
// opens a real device; headless runs (and window runs without a device) use a
// null sink that consumes frames as the clock advances, optionally recording
// them to a WAV file (--audio-out).
#pragma once

#include <cstdint>

// Fills `frames` frames of interleaved signed 16-bit stereo at the device rate.
using AudioPullFn = void (*)(int16_t* out, int32_t frames, void* user);

struct AudioDeviceInfo {
  int32_t rate = 44100;
  int32_t channels = 2;
  bool    real_device = false;   // false: null sink
};

bool OpenAudioDevice(AudioPullFn fn, void* user, AudioDeviceInfo* info);
void CloseAudioDevice();
// Null sink: pulls the frames due up to now (called from the clock / idle).
void AdvanceNullAudio();
// Serialises the engine's access to mixer state with the device callback.
void LockAudio();
void UnlockAudio();
