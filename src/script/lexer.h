// Parameter readers: every command reads its own parameters straight from
// ScriptBuffer at ScriptPosition, and each reader leaves ScriptPosition after
// what it consumed. Errors go to ReportScriptError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
// str_range_message, when given, is the message for "$" numbers out of range.
Target ReadTarget(const char* range_caption, const char* range_message,
                  const char* str_range_message = nullptr);
// Stores through the common store step (numeric: then ApplyVariableLimits).
void StoreNumber(const Target& t, int32_t value);
void StoreString(const Target& t, const std::string& value);

// Array references: the array number (a numeric term) and "[" expression "]"
// groups. Mode 0 declares (no checks), mode 1 names an element, mode 2 a row
// (one index fewer than the array has dimensions).
enum ArrayRefMode { ARRAY_DECLARE = 0, ARRAY_ELEMENT = 1, ARRAY_ROW = 2 };
Target ReadArrayReference(int mode);

// Raw text from the script for messages: GBK bytes as UTF-8.
std::string ScriptTextForMessage(std::string_view gbk);

// The file log lookup of the "(" string choice and of fchk; the file-log
// module sets it (until then no file is in the log).
extern bool (*FileLogLookup)(std::string_view name);

// Nesting bound of terms and brackets ("%%%…", "[[[…"): deeper is an error.
constexpr int32_t kMaxExpressionDepth = 200;
