// The font menu: the list of installed CJK faces built after the definition
// block (items inserted before the default-font item, entry i with command i),
// the player's font choice (the configured face) and its check mark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/menu.h"

constexpr int32_t kDefaultFontCommand = 40004;   // the font menu's "默认"
constexpr int32_t kFontListMax = 180;            // families enumerated at most
constexpr int32_t kFontEntryMax = 999;           // highest entry number

// The default face (GBK bytes of "微软雅黑").
const std::string& DefaultFaceName();

// Entry i of the font list is the face of the menu item with command i (GBK);
// numbers of families that were not listed hold "".
const std::vector<std::string>& FontList();
// The entry number of a face name (GBK, compared as stored), or -1.
int32_t FindFontListEntry(std::string_view face_gbk);
// Enumerates the installed families into the font list (count 0 first) and
// returns the menu items of the listed ones, in order (text UTF-8, command =
// entry number). insertmenu's "font" submenu uses them too.
std::vector<MenuItem> EnumerateFontList();
// After the definition block: the font list enumerated and its items put
// before the default-font item, replacing those of an earlier pass.
void BuildFontMenu();

// The player's choice. The configured face starts as the default face.
struct FontMenuState {
  std::string configured_face;               // GBK
  int32_t     current_item = kDefaultFontCommand;   // -1: none (a menu the script built)
};
FontMenuState& FontMenu();
// At program start: default face configured, the check on the default item.
void ResetFontMenuState();
// The check mark on the default-font item, off every other font item.
void CheckDefaultFontItem();
// The font menu commands: the default face, or entry i of the font list
// (false when i names no listed entry).
void ChooseDefaultFont();
bool ChooseFontEntry(int32_t i);

class JsonWriter;
void DumpFontMenu(JsonWriter& w);
