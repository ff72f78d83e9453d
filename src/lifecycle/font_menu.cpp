// The font menu: enumeration of the installed CJK families into the font
// list, the items inserted before the default-font item, the configured face
// and the check mark of the font commands.
#include "lifecycle/font_menu.h"

#include "platform/dump.h"
#include "platform/encoding.h"
#include "text/font_match.h"

static std::vector<std::string> g_font_list;
static FontMenuState g_state;

const std::string& DefaultFaceName() {
  static const std::string face = Utf8ToGbk("微软雅黑");
  return face;
}

const std::vector<std::string>& FontList() { return g_font_list; }
FontMenuState& FontMenu() { return g_state; }

int32_t FindFontListEntry(std::string_view face_gbk) {
  if (face_gbk.empty()) return -1;
  for (size_t i = 0; i < g_font_list.size(); i++)
    if (g_font_list[i] == face_gbk) return int32_t(i);
  return -1;
}

std::vector<MenuItem> EnumerateFontList() {
  g_font_list.clear();
  std::vector<MenuItem> items;
  int32_t count = 0;
  for (const std::string& family : InstalledCjkFamilies()) {
    if (count >= kFontListMax) break;
    // "@" names are the vertical-writing forms: not offered, but numbered.
    if (!family.empty() && family[0] != '@') {
      g_font_list.resize(size_t(count) + 1);
      g_font_list[size_t(count)] = Utf8ToGbk(family);
      MenuItem m;
      m.text = family;
      m.command = count;
      items.push_back(std::move(m));
    }
    if (count < kFontEntryMax) count++;
  }
  return items;
}

// The item list that holds the default-font item (the font submenu).
static std::vector<MenuItem>* FontSubmenu(std::vector<MenuItem>& items) {
  for (MenuItem& m : items) {
    if (m.children.empty() && !m.separator && m.command == kDefaultFontCommand) return &items;
    if (std::vector<MenuItem>* found = FontSubmenu(m.children)) return found;
  }
  return nullptr;
}

static bool IsFontItem(const MenuItem& m) {
  return m.children.empty() && !m.separator && m.command >= 0 && m.command < 40001;
}

void BuildFontMenu() {
  std::vector<MenuItem> items = EnumerateFontList();
  std::vector<MenuItem>* menu = FontSubmenu(MainMenu().menus);
  if (!menu) return;
  // A new pass enumerates again: the items of the last one go first.
  std::erase_if(*menu, IsFontItem);
  size_t at = 0;
  while (at < menu->size() && (*menu)[at].command != kDefaultFontCommand) at++;
  menu->insert(menu->begin() + at, items.begin(), items.end());
  MenuChanged();
}

// Moves the font check mark to `command` (the default item or a font entry);
// -1 takes it off every font item.
static void MoveFontCheck(int32_t command) {
  std::vector<MenuItem>* menu = FontSubmenu(MainMenu().menus);
  if (menu) {
    for (MenuItem& m : *menu)
      if (IsFontItem(m) || (m.children.empty() && m.command == kDefaultFontCommand))
        m.checked = m.command == command;
    MenuChanged();
  }
  g_state.current_item = command;
}

void ResetFontMenuState() {
  g_state = FontMenuState();
  g_state.configured_face = DefaultFaceName();
}

void CheckDefaultFontItem() { MoveFontCheck(kDefaultFontCommand); }

void ChooseDefaultFont() {
  g_state.configured_face = DefaultFaceName();
  MoveFontCheck(kDefaultFontCommand);
}

bool ChooseFontEntry(int32_t i) {
  if (i < 0 || size_t(i) >= g_font_list.size() || g_font_list[size_t(i)].empty()) return false;
  g_state.configured_face = g_font_list[size_t(i)];
  MoveFontCheck(i);
  return true;
}

void DumpFontMenu(JsonWriter& w) {
  w.BeginObject();
  w.Key("configured");
  w.String(GbkToUtf8(g_state.configured_face));
  w.Key("current_item");
  w.Int(g_state.current_item);
  w.Key("list");
  w.BeginArray();
  for (const std::string& face : g_font_list) w.String(GbkToUtf8(face));
  w.EndArray();
  w.EndObject();
}
