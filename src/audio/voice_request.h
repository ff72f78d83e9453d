// Voice requests of the interpreter's voice shorthand (words v…, dv…, mv… that
// are no command). Until the sound players exist they are recorded, and the
// dump shows them under "voice_requests".
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class VoicePlayer { Wave, DirectSound, Mp3 };
struct VoiceRequest {
  VoicePlayer player;
  std::string file;      // "voice\001.wav" (GBK bytes as the script wrote them)
};
void RequestVoice(VoicePlayer player, std::string_view file);
const std::vector<VoiceRequest>& VoiceRequests();
void ClearVoiceRequests();
void RegisterVoiceRequestDump();   // adds "voice_requests" to the dump
