// The menu-bar model. The engine keeps the menu (items, command numbers, check
// marks, inserted menus); the SDL backend draws it with ImGui; choosing an item
// posts its command number into the event queue. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MenuItem {
  std::string           text;          // UTF-8
  int32_t               command = 0;   // 0 for a submenu or a separator
  bool                  checked = false;
  bool                  separator = false;
  std::vector<MenuItem> children;      // a submenu when not empty
};

struct MenuBar {
  std::vector<MenuItem> menus;         // the entries of the bar, left to right
  bool                  attached = true; // shown with the window
};

MenuBar& MainMenu();
// The menu "IDR_MENU" with its initial check marks.
void BuildDefaultMenu();
// Finds an item by command number anywhere in the bar (nullptr when absent).
MenuItem* FindMenuCommand(int32_t command);
// Check mark of one item; a checked pair checks one and unchecks the other.
void CheckMenuCommand(int32_t command, bool checked);
void CheckMenuPair(int32_t on, int32_t off);
// Inserts an item before the item with command `before` (in the same submenu).
bool InsertMenuItemBefore(int32_t before, const MenuItem& item);
// Removes the entry at position n of the bar (0 = leftmost); past the end: nothing.
void RemoveMenuBarEntry(int32_t n);
void SetMenuAttached(bool attached);
// Tells the backend to redraw the bar.
void MenuChanged();

// The command numbers of the checked items, in menu order (for the dump).
std::vector<int32_t> CheckedMenuCommands();
class JsonWriter;
// Writes the menu model as the dump's "menu" value.
void DumpMenu(JsonWriter& w);
