// The menu-bar model: the menu "IDR_MENU" with its initial check marks, and
// the operations the engine uses on it (check marks, checked pairs, inserted
// items, removed bar entries). The SDL backend draws it; the dump shows it.
#include "platform/menu.h"

#include "platform/dump.h"
#include "platform/platform.h"

// Holds one menu tree for the whole process and lets other code search, mark, extend, trim and
// dump it. The walks start at MainMenu().menus and go depth first, an item before its children, so
// the first match in menu order wins. Edits report through MenuChanged. Pointers from
// FindMenuCommand point into the tree's vectors, so inserting or removing items can leave them
// dangling.
MenuBar& MainMenu() {
  static MenuBar bar;
  return bar;
}

static MenuItem Item(const char* text, int32_t command, bool checked = false) {
  MenuItem m;
  m.text = text;
  m.command = command;
  m.checked = checked;
  return m;
}

static MenuItem Submenu(const char* text, std::vector<MenuItem> children) {
  MenuItem m;
  m.text = text;
  m.children = std::move(children);
  return m;
}

// Replaces the whole bar, so items inserted or removed earlier are lost. PlatformInit calls it
// only when the bar is empty.
void BuildDefaultMenu() {
  MenuBar& bar = MainMenu();
  bar.attached = true;
  bar.menus = {
      Submenu("屏幕", {Item("全屏", 40002), Item("窗口", 40003, true)}),
      Submenu("字体", {Item("默认", 40004)}),
      Submenu("显示模式", {Item("默认", 40008, true), Item("逐页显示", 40007)}),
      Submenu("文字速度", {Item("低速", 40014), Item("普通", 40015, true), Item("高速", 40016)}),
      Submenu("音量", {Item("开启", 40017, true), Item("关闭", 40018), Item("音量调节", 40024)}),
      Item("跳转到选项", 40006),
      Item("自动模式", 40019),
      Submenu("CD-DA", {Item("选择播放驱动器", 40020),
                        Submenu("CD-DA播放", {Item("开启", 40021, true), Item("关闭", 40022)})}),
      Item("版本信息", 40005),
      Item("退出", 40001),
  };
  MenuChanged();
}

static MenuItem* FindIn(std::vector<MenuItem>& items, int32_t command) {
  for (MenuItem& m : items) {
    if (!m.separator && m.command == command) return &m;
    if (MenuItem* found = FindIn(m.children, command)) return found;
  }
  return nullptr;
}

MenuItem* FindMenuCommand(int32_t command) {
  if (command == 0) return nullptr;   // submenus and separators carry 0
  return FindIn(MainMenu().menus, command);
}

void CheckMenuCommand(int32_t command, bool checked) {
  if (MenuItem* m = FindMenuCommand(command)) {
    // A mark that already has the wanted state causes no redraw; an unknown command is ignored.
    if (m->checked != checked) {
      m->checked = checked;
      MenuChanged();
    }
  }
}

// Unchecks first, so the item ends checked even if both numbers are equal. With (40002, 40003),
// 40003 loses its mark and 40002 gains it.
void CheckMenuPair(int32_t on, int32_t off) {
  CheckMenuCommand(off, false);
  CheckMenuCommand(on, true);
}

static bool InsertIn(std::vector<MenuItem>& items, int32_t before, const MenuItem& item) {
  for (size_t i = 0; i < items.size(); i++) {
    if (!items[i].separator && items[i].command == before) {
      // The insert may move the items of this vector, so the walk stops here and every caller
      // level returns at once.
      items.insert(items.begin() + i, item);
      return true;
    }
    if (InsertIn(items[i].children, before, item)) return true;
  }
  return false;
}

bool InsertMenuItemBefore(int32_t before, const MenuItem& item) {
  // 0 is refused because it would match the first submenu instead of a command.
  if (before == 0 || !InsertIn(MainMenu().menus, before, item)) return false;
  MenuChanged();
  return true;
}

void RemoveMenuBarEntry(int32_t n) {
  MenuBar& bar = MainMenu();
  // The sign is tested before the cast, which would turn -1 into a huge position. Later entries
  // move down by one after a removal.
  if (n < 0 || size_t(n) >= bar.menus.size()) return;
  bar.menus.erase(bar.menus.begin() + n);
  MenuChanged();
}

void SetMenuAttached(bool attached) {
  if (MainMenu().attached == attached) return;
  MainMenu().attached = attached;
  MenuChanged();
}

void MenuChanged() {
  if (Backend().menu_changed) Backend().menu_changed();
}

static void CollectChecked(const std::vector<MenuItem>& items, std::vector<int32_t>* out) {
  for (const MenuItem& m : items) {
    if (m.checked && !m.separator) out->push_back(m.command);
    CollectChecked(m.children, out);
  }
}

// Parents come before children; the default menu gives 40003, 40008, 40015, 40017, 40021.
std::vector<int32_t> CheckedMenuCommands() {
  std::vector<int32_t> out;
  CollectChecked(MainMenu().menus, &out);
  return out;
}

static void DumpItems(JsonWriter& w, const std::vector<MenuItem>& items) {
  w.BeginArray();
  for (const MenuItem& m : items) {
    w.BeginObject();
    if (m.separator) {
      w.Key("separator");
      w.Bool(true);
    } else {
      w.Key("text");
      w.String(m.text);
      // An item without children is written as a command, even a submenu that has lost its last
      // child.
      if (m.children.empty()) {
        w.Key("command");
        w.Int(m.command);
        w.Key("checked");
        w.Bool(m.checked);
      } else {
        w.Key("items");
        DumpItems(w, m.children);
      }
    }
    w.EndObject();
  }
  w.EndArray();
}

void DumpMenu(JsonWriter& w) {
  w.BeginObject();
  w.Key("attached");
  w.Bool(MainMenu().attached);
  w.Key("checked");
  w.BeginArray();
  for (int32_t c : CheckedMenuCommands()) w.Int(c);
  w.EndArray();
  w.Key("bar");
  DumpItems(w, MainMenu().menus);
  w.EndObject();
}
