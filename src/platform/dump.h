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

// Builds the whole dump: exit, position, phase, virtual_ms, then the sections.
std::string BuildDump(int status, const char* reason);
// Writes the dump to --dump FILE when one was given.
void WriteDumpIfRequested(int status, const char* reason);
