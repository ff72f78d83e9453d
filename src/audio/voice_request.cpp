// The voice shorthand's requests, recorded until the sound players exist, and
// their dump section "voice_requests".
#include "audio/voice_request.h"

#include "platform/dump.h"
#include "platform/encoding.h"

// Requests are appended to one list in call order, and the dump writes the whole list as an array;
// it grows until ClearVoiceRequests empties it.
static std::vector<VoiceRequest> g_requests;

void RequestVoice(VoicePlayer player, std::string_view file) { g_requests.push_back({player, std::string(file)}); }
const std::vector<VoiceRequest>& VoiceRequests() { return g_requests; }
void ClearVoiceRequests() { g_requests.clear(); }

static void DumpVoiceRequests(JsonWriter& w) {
  // Indexed by the VoicePlayer value, so the order must match the enum: Mp3 is 2 and gives "mp3".
  static const char* const kPlayer[] = {"wave", "dsound", "mp3"};
  w.BeginArray();
  for (const VoiceRequest& r : g_requests) {
    w.BeginObject();
    w.Key("player");
    w.String(kPlayer[int(r.player)]);
    w.Key("file");
    w.String(GbkToUtf8(r.file));
    w.EndObject();
  }
  w.EndArray();
}

void RegisterVoiceRequestDump() { RegisterDumpSection("voice_requests", DumpVoiceRequests); }
