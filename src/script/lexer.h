// Parameter readers: every command reads its own parameters straight from
// ScriptBuffer at ScriptPosition, and each reader leaves ScriptPosition after
// what it consumed. Errors go to ReportScriptError.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kMaxCommandWord = 254;   // bytes of a command word
constexpr int32_t kMaxStringParam = 8190;  // bytes of a string parameter

// Spaces and tabs; returns the byte reached.
uint8_t SkipBlanks();
// Blanks, the word (letters, digits after the first, "_", lower-cased), blanks.
std::string ReadCommandWord();
// Blanks, one ",", blanks; the comma error otherwise.
void ExpectComma();
// True when the next non-blank byte is "," (an optional parameter follows);
// ScriptPosition is left on that byte.
bool NextIsComma();
int32_t ReadNumberTerm();
int32_t ReadNumber();                 // a numeric expression
std::string ReadStringTerm();
std::string ReadString();             // terms joined by "+", at most 8190 bytes
std::string ReadLabelName();          // the name without "*", lower-cased for literals
uint32_t ReadColour();                // 0xRRGGBB

// Target parameters of the commands that store results: "%" term, "$" term,
// "?" array reference. Each checks the variable number (0 … V−1) and reports
// the given caption/message otherwise.
enum class TargetKind : uint8_t { None, Number, String, Array };
struct Target {
  TargetKind kind = TargetKind::None;
  int32_t    index = 0;                // variable number (Number, String)
  int32_t    array = 0;                // array number (Array)
  int32_t    indices[20] = {};         // element indices (Array)
  int32_t    index_count = 0;
};
// Reads a target without consuming anything when the byte is none of "%$?"
// (kind None). Range errors use the caption/message given.
Target ReadTarget(const char* range_caption, const char* range_message);
// Stores through the common store step (numeric: then ApplyVariableLimits).
void StoreNumber(const Target& t, int32_t value);
void StoreString(const Target& t, const std::string& value);
