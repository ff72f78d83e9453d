// The null audio sink moved by the virtual clock, and the WAV recording.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/audio_device.h"
#include "platform_test_support.h"

// Counts the frames pulled so far. It is both the start of the next stretch of the ramp and the
// figure the tests compare, so each test sets it to 0 before opening the device.
static int64_t g_frames;

// A counter ramp on both channels: frame i carries i (mod 2^15) and -i.
static void RampPull(int16_t* out, int32_t frames, void*) {
  for (int32_t i = 0; i < frames; i++) {
    out[i * 2] = int16_t((g_frames + i) & 0x7FFF);
    out[i * 2 + 1] = int16_t(-((g_frames + i) & 0x7FFF));
  }
  g_frames += frames;
}

static uint32_t Le32(const std::string& s, size_t at) {
  // The bytes go through uint8_t first because char may be signed, and a byte from 0x80 up would
  // then spread ones over the higher bits.
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

using PlatformAudioTest = PlatformHeadlessTest;

TEST_F(PlatformAudioTest, NullSinkPullsFramesAsTheVirtualClockAdvances) {
  g_frames = 0;
  AudioDeviceInfo info;
  ASSERT_TRUE(OpenAudioDevice(RampPull, nullptr, &info));
  EXPECT_FALSE(info.real_device);
  EXPECT_EQ(info.rate, 44100);
  EXPECT_EQ(g_frames, 0);
  SleepMs(10);
  // 44100 frames a second make 441 in 10 ms.
  EXPECT_EQ(g_frames, 441);
  PlatformIdle(IdleKind::Other, 990);
  EXPECT_EQ(g_frames, 44100);
  LockAudio();     // held by the engine: the sink must not deadlock on its own lock
  SleepMs(1);
  UnlockAudio();
  // One more millisecond is 44.1 frames; the total of 44144.1 is rounded down.
  EXPECT_EQ(g_frames, 44144);
  CloseAudioDevice();
  SleepMs(100);
  EXPECT_EQ(g_frames, 44144);   // closed: nothing more is pulled
}

TEST_F(PlatformAudioTest, AudioOutRecordsEveryPulledFrame) {
  RunOptions o;
  o.audio_out = ::testing::TempDir() + "kelv_audio_out_test.wav";
  Restart(o);
  // Removed before the device opens, so the file read below comes from this run.
  std::remove(o.audio_out.c_str());
  g_frames = 0;
  AudioDeviceInfo info;
  ASSERT_TRUE(OpenAudioDevice(RampPull, nullptr, &info));
  // Two sleeps split the recording, so the join between pulls is tested too.
  SleepMs(500);
  SleepMs(250);
  CloseAudioDevice();
  std::ifstream in(o.audio_out, std::ios::binary);
  ASSERT_TRUE(in.good());
  std::stringstream ss;
  ss << in.rdbuf();
  std::string wav = ss.str();
  const uint32_t frames = 44100 * 3 / 4;
  ASSERT_EQ(wav.size(), 44 + frames * 4);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes of the 44-byte header.
  EXPECT_EQ(Le32(wav, 4), 36 + frames * 4);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le32(wav, 24), 44100u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(Le32(wav, 40), frames * 4);
  // 22049 is the last frame of the first sleep. The final frame, 33074, lies past the wrap and
  // carries 306.
  for (uint32_t i : {0u, 1u, 22049u, frames - 1}) {
    int16_t l, r;
    std::memcpy(&l, wav.data() + 44 + i * 4, 2);
    std::memcpy(&r, wav.data() + 46 + i * 4, 2);
    EXPECT_EQ(l, int16_t(i & 0x7FFF)) << i;
    EXPECT_EQ(r, int16_t(-int32_t(i & 0x7FFF))) << i;
  }
  std::remove(o.audio_out.c_str());
}
