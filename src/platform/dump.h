// The JSON state dump written at exit (--dump FILE). Each subsystem adds its
// own key by registering a section writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A small streaming JSON writer. Strings given to it must be UTF-8.
class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view k);
  void String(std::string_view s);
  void Int(int64_t v);
  void Double(double v);
  void Bool(bool v);
  void Null();
  const std::string& Text() const { return out_; }

 private:
  void Separator();
  std::string out_;
  bool        need_comma_ = false;
};

using DumpSectionFn = void (*)(JsonWriter& w);   // writes one value (after the key)

// Registers the writer of a top-level key ("screen", "text" …). Later
// registrations of the same key replace earlier ones.
void RegisterDumpSection(const char* key, DumpSectionFn fn);

// Builds the whole dump: exit, virtual_ms, then the registered sections in
// registration order (the script core adds position, phase and vars).
std::string BuildDump(int status, const char* reason);
// Writes the dump to --dump FILE when one was given.
void WriteDumpIfRequested(int status, const char* reason);

// SHA-256 of a byte string, as 64 lower-case hex digits (the screen hash).
struct Sha256 {
  uint32_t state[8];
  uint64_t length = 0;         // bytes hashed so far
  uint8_t  block[64];
  size_t   used = 0;           // bytes waiting in block
};
void Sha256Init(Sha256* h);
void Sha256Update(Sha256* h, const void* data, size_t n);
std::string Sha256HexFinal(Sha256* h);
std::string Sha256Hex(std::string_view data);
