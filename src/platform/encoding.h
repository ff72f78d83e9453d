// Code-page conversion at the edges: script bytes are GBK (CP936) and stay so
// inside the engine; glyphs, window texts, file names, logs and dumps need
// Unicode. Tables are built once from iconv at start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Builds the CP936 and CP932 tables now (idempotent). Not required: each
// converter builds the table it needs on first use, once, thread-safely.
void InitEncodingTables();

// One GBK character (one byte < 0x80, or a lead byte 0x81..0xFE and a trail
// byte) to a Unicode code point; 0xFFFD when unmapped.
uint32_t GbkCharToUnicode(uint8_t lead, uint8_t trail);
// A code point to GBK bytes (1 or 2, returned in *out); 0 when unmapped.
int UnicodeToGbkChar(uint32_t cp, uint8_t out[2]);

std::string GbkToUtf8(std::string_view gbk);    // unmapped -> U+FFFD
std::string Utf8ToGbk(std::string_view utf8);   // unmapped -> '?'
std::string SjisToUtf8(std::string_view sjis);  // CP932
std::string Utf8ToSjis(std::string_view utf8);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, uint32_t cp);
// Decodes one UTF-8 sequence at s[*i], advancing *i; 0xFFFD on a bad sequence.
uint32_t DecodeUtf8(std::string_view s, size_t* i);

// True for a GBK lead byte as the interpreter sees it (>= 0x81).
inline bool IsLeadByte(uint8_t b) { return b >= 0x81; }
