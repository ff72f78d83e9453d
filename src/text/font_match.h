// Font lookup through fontconfig: the face names games use (Windows faces such
// as "微软雅黑", "宋体", "ＭＳ ゴシック") mapped to installed font files through
// a small alias table, a fallback font for a character the chosen font lacks,
// and the list of installed CJK families the font menu offers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The font file for a face name as a game writes it (GBK bytes; a leading "@",
// the vertical-writing form, is ignored — the caller rotates). An installed
// family of that name wins; else the alias table; else the default CJK face.
// Returns the host path of the file ("" only when no font is installed at all);
// *face_index: the face inside a collection (.ttc); *synthetic_bold: bold was
// asked for and the family has no bold face, so the caller emboldens outlines.
// Answers are cached; safe to call from any thread.
std::string MatchFontFile(std::string_view face_gbk, bool bold, int32_t* face_index = nullptr,
                          bool* synthetic_bold = nullptr);

// A CJK font file that has the character (a Unicode code point), for glyphs the
// chosen font lacks; "" when no installed font has it.
std::string MatchFallbackFontFile(uint32_t codepoint, bool bold, int32_t* face_index = nullptr,
                                  bool* synthetic_bold = nullptr);

// The installed scalable families that cover Simplified Chinese, each by one
// name (UTF-8; the Simplified-Chinese name when the family has one, else its
// first), sorted by name so that the order is the same in every run. Names
// beginning with "@" are kept: callers filter them as the font menu does.
const std::vector<std::string>& InstalledCjkFamilies();

// The family the alias table and the installed fonts choose for a face name
// (UTF-8), for diagnostics and tests.
std::string ResolvedFamilyName(std::string_view face_gbk);
