// The conversion and string commands' byte-level rules, for the text path and
// tests: decimal and full-width numbers, atoi, mid, toplain and split. Every
// function works on GBK bytes and keeps a two-byte character whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// "０" … "９" are 0xA3 0xB0 … 0xA3 0xB9; "—" (0xA1 0xAA) stands for "-".
// The decimal form of n with every byte turned into its full-width form.
std::string FullWidthNumber(int32_t n);
// The number at the start of s: leading white space and a sign allowed,
// saturating at the 32-bit limits, 0 when there are no digits.
int32_t ParseLeadingInt(std::string_view s);
// At most count bytes of s from byte offset start, holding only the
// characters that lie wholly inside that span; empty for count <= 0 or a
// start outside 0 … size.
std::string MidBytes(std::string_view s, int32_t start, int32_t count);
// s without backslashes and with every ruby group "(base/ruby)" replaced by
// its base; false for a group without "/" or ")" before the end.
bool ToPlainText(std::string_view s, std::string* out);
// The pieces of s cut at each byte c (never inside a two-byte character).
std::vector<std::string> SplitAt(std::string_view s, char c);
