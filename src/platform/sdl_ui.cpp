// The ImGui layer of the SDL backend: the menu bar (a strip above the game
// area in window mode, an overlay at the top in full screen), message boxes
// as modals inside a nested pump, and the CJK font whose glyph ranges are
// built from the texts actually shown.
//
// Index
//   [SECTION] State
//   [SECTION] Font: fontconfig lookup, glyph set, atlas
//   [SECTION] Menu bar: rows and drawing
//   [SECTION] Message boxes
//   [SECTION] Frame
//   [SECTION] Setup and queries
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include "platform/encoding.h"
#include "platform/menu.h"
#include "platform/sdl_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

static constexpr float kFontPx      = 16.0f;  // menu and message box text
static constexpr float kItemSpacing = 6.0f;   // between bar entries (ImGui's is 8)

// The glyph set only grows while the UI is up. AddGlyphs marks the font dirty when it meets a new
// character, and RebuildFontIfNeeded later turns the whole set into one atlas, so several texts
// added together cost one rebuild.
struct UiFont {
  std::string         path;           // font file chosen through fontconfig ("" = ImGui's own)
  int                 index = 0;      // face in a collection
  std::set<ImWchar>   glyphs;         // every character that has been shown
  std::vector<ImWchar> ranges;        // built from `glyphs`; must outlive the atlas build
  bool                dirty = true;   // glyphs grew since the atlas was built
};

// LayoutBar fills the rows, and DrawBar and the hit tests read them. A width of -1 matches no real
// window, so setting it forces a new layout on the next call.
struct UiBar {
  int32_t                        width = -1;   // the rows below are for this width
  std::vector<std::vector<int>>  rows;         // indices of MainMenu().menus per row
  std::vector<SDL_Rect>          entry_rects;  // last frame, output pixels, per entry
  std::map<int32_t, SDL_Rect>    command_rects; // last frame, items with a command
  bool                           menu_open = false;   // after the last frame
  // Only a flag, because it can be raised between frames. SdlUiDraw acts on it once inside the
  // next ImGui frame and clears it.
  bool                           close_requested = false;
};

// `active` is what keeps the loop in SdlUiMessageBox running. Whoever ends the box stores `answer`
// and clears `active`; the loop then returns that answer.
struct UiMessageBox {
  bool        active = false;
  bool        opened = false;       // OpenPopup was called
  std::string caption, text;
  MsgButtons  buttons = MsgButtons::Ok;
  MsgIcon     icon = MsgIcon::None;
  MsgAnswer   answer = MsgAnswer::Ok;
};

static bool         g_ui_ready = false;
static UiFont       g_font;
static UiBar        g_bar;
static UiMessageBox g_box;
// Frames still owed to the UI. SdlUiDraw takes one off per frame, and requests made while it runs
// use std::max so that a small one cannot cut a larger one short.
static int32_t      g_frames_due = 0;

//-----------------------------------------------------------------------------
// [SECTION] Font: fontconfig lookup, glyph set, atlas
//-----------------------------------------------------------------------------

// A face fontconfig really has (not a substitute) among the wanted families.
static bool MatchFamily(const char* family, std::string* path, int* index) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  // FcFontMatch returns the nearest font it has, even when the family is not installed, so a
  // result alone proves nothing. The family names of the match are compared below.
  FcPattern* m = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  if (!m) return false;
  bool found = false;
  FcChar8* name = nullptr;
  // A font can list several family names, for instance one per language, so all are tried until
  // fontconfig reports no more.
  for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &name) == FcResultMatch; i++) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0) {
      found = true;
      break;
    }
  }
  // The string belongs to the matched pattern. It has to be copied into *path before
  // FcPatternDestroy(m) below.
  FcChar8* file = nullptr;
  int idx = 0;
  if (found && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(m, FC_INDEX, 0, &idx);
    *path = reinterpret_cast<const char*>(file);
    *index = idx;
  } else {
    found = false;
  }
  FcPatternDestroy(m);
  return found;
}

// Any font fontconfig offers for Simplified Chinese that has 屏.
static bool MatchChinese(std::string* path, int* index) {
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=zh-cn"));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* m = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  if (!m) return false;
  bool ok = false;
  FcCharSet* cs = nullptr;
  FcChar8* file = nullptr;
  // The language is only a preference in the match, so the best candidate may still lack Chinese.
  // U+5C4F is 屏, and a font without it is turned down.
  if (FcPatternGetCharSet(m, FC_CHARSET, 0, &cs) == FcResultMatch && FcCharSetHasChar(cs, 0x5C4F) &&
      FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
    int idx = 0;
    FcPatternGetInteger(m, FC_INDEX, 0, &idx);
    *path = reinterpret_cast<const char*>(file);
    *index = idx;
    ok = true;
  }
  FcPatternDestroy(m);
  return ok;
}

// Tries the named families in order, then any Chinese font. When nothing matches, the path stays
// empty and RebuildFontIfNeeded falls back to ImGui's built-in font.
static void FindUiFont() {
  if (!FcInit()) return;
  static const char* const kFamilies[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC"};
  for (const char* f : kFamilies) {
    if (MatchFamily(f, &g_font.path, &g_font.index)) return;
  }
  if (MatchChinese(&g_font.path, &g_font.index)) return;
  std::fprintf(stderr, "kelv: no CJK font found (fonts-wqy-microhei); menu texts will show as boxes\n");
}

// Adds the characters of a text; true when some were new.
static bool AddGlyphs(std::string_view utf8) {
  bool grew = false;
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp = DecodeUtf8(utf8, &i);
    // Control characters such as the tab before a shortcut need no glyph. Anything above 0xFFFF
    // does not fit an ImWchar and would be cut to a different character.
    if (cp < 0x20 || cp > 0xFFFF) continue;   // ImWchar is 16 bits here
    grew |= g_font.glyphs.insert(ImWchar(cp)).second;
  }
  // Only ever sets the flag: a text without new characters must not cancel a rebuild that an
  // earlier text asked for.
  if (grew) g_font.dirty = true;
  return grew;
}

// Walks submenus too, and takes the raw text, so the characters of shortcuts after the tab are
// included.
static void AddMenuGlyphs(const std::vector<MenuItem>& items) {
  for (const MenuItem& m : items) {
    AddGlyphs(m.text);
    AddMenuGlyphs(m.children);
  }
}

// Rebuilds the atlas with exactly the characters seen so far (ImGui's stock
// Chinese ranges leave out some that menus use).
static void RebuildFontIfNeeded() {
  // Must run outside NewFrame and Render, because ImGui locks the atlas in between. SdlUiDraw
  // therefore calls it before it starts the frame.
  if (!g_font.dirty) return;
  g_font.dirty = false;
  g_font.ranges.clear();
  // Joins neighbouring characters into first/last pairs. With 0x20 to 0x7E and 0x5C4F in the set,
  // the list becomes 0x20, 0x7E, 0x5C4F, 0x5C4F, 0. This relies on std::set keeping the characters
  // sorted.
  auto it = g_font.glyphs.begin();
  while (it != g_font.glyphs.end()) {
    ImWchar first = *it, last = *it;
    for (++it; it != g_font.glyphs.end() && *it == last + 1; ++it) last = *it;
    g_font.ranges.push_back(first);
    g_font.ranges.push_back(last);
  }
  // ImGui reads range pairs until it meets a zero, so the list needs this end mark.
  g_font.ranges.push_back(0);

  ImGuiIO& io = ImGui::GetIO();
  // The old texture goes before the atlas is cleared, and CreateFontsTexture below builds and
  // uploads the new one.
  ImGui_ImplSDLRenderer_DestroyFontsTexture();
  io.Fonts->Clear();
  ImFont* font = nullptr;
  if (!g_font.path.empty()) {
    ImFontConfig cfg;
    cfg.FontNo = g_font.index;
    cfg.OversampleH = 2;
    cfg.OversampleV = 1;
    cfg.PixelSnapH = true;
    font = io.Fonts->AddFontFromFileTTF(g_font.path.c_str(), kFontPx, &cfg, g_font.ranges.data());
  }
  // Reached with no font path, and also when the font file could not be loaded.
  if (!font) {
    ImFontConfig cfg;
    cfg.SizePixels = kFontPx;
    io.Fonts->AddFontDefault(&cfg);
  }
  ImGui_ImplSDLRenderer_CreateFontsTexture();
  g_bar.width = -1;   // entry widths may have changed
}

static ImFont* UiFontFace() {
  ImGuiIO& io = ImGui::GetIO();
  return io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
}

// Measures with the font directly instead of ImGui::CalcTextSize, which depends on the current
// frame's state. SdlUiBarHeight needs widths outside a frame. Without a font the width is 0.
static float TextWidth(const std::string& s) {
  ImFont* f = UiFontFace();
  return f ? f->CalcTextSizeA(kFontPx, FLT_MAX, 0.0f, s.c_str(), s.c_str() + s.size()).x : 0.0f;
}

//-----------------------------------------------------------------------------
// [SECTION] Menu bar: rows and drawing
//-----------------------------------------------------------------------------

// Menu texts may carry a "&" before the mnemonic letter ("&&" is a "&") and a
// tab before a shortcut; ImGui reads "##" as the start of an id.
static std::string MenuLabel(const std::string& text, std::string* shortcut) {
  // "&Open\tCtrl+O" gives the label "Open" and the shortcut "Ctrl+O"; "A && B" gives "A & B".
  std::string out;
  size_t tab = text.find('\t');
  std::string_view body(text.data(), tab == std::string::npos ? text.size() : tab);
  if (shortcut) *shortcut = tab == std::string::npos ? "" : text.substr(tab + 1);
  for (size_t i = 0; i < body.size(); i++) {
    if (body[i] == '&') {
      if (i + 1 < body.size() && body[i + 1] == '&') {
        out += '&';
        i++;
      }
      continue;
    }
    // A blank goes between two neighbouring "#", so "##" becomes "# #" and "###" becomes "# # #".
    // ImGui then shows the whole text instead of hiding the part after the mark.
    if (body[i] == '#' && !out.empty() && out.back() == '#') out += ' ';
    out += body[i];
  }
  return out;
}

// The one source for the height of a bar row: the row windows, SdlUiBarHeight and the full screen
// hit test all use it and have to agree. With ImGui's default padding of 3 it is 16 + 2 * 3 = 22.
static float RowHeight() { return kFontPx + ImGui::GetStyle().FramePadding.y * 2.0f; }

// Left inset kept free before the first entry; LayoutBar takes it off the usable width.
static float BarStartX() {
  const ImGuiStyle& st = ImGui::GetStyle();
  return std::max(st.WindowPadding.x, st.ItemSpacing.x);
}

// Splits the bar entries into rows that fit `width`, as a narrow window's
// menu bar wraps.
static void LayoutBar(int32_t width) {
  // Only the width is compared, so code that changes menu texts or the font has to set g_bar.width
  // to -1, or the old rows stay.
  if (g_bar.width == width) return;
  g_bar.width = width;
  g_bar.rows.clear();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float avail = float(width) - BarStartX();
  float x = 0;
  const std::vector<MenuItem>& menus = MainMenu().menus;
  for (int i = 0; i < int(menus.size()); i++) {
    // One spacing's worth of room is added on each side of the text: with a spacing of 6, a text
    // 138 wide takes 150.
    float w = std::ceil(TextWidth(MenuLabel(menus[i].text, nullptr))) + 2.0f * spacing;
    // With 392 usable pixels and entries of 150, two fit (300) and the third (450) opens a new
    // row. An entry wider than the bar still gets a row of its own.
    if (g_bar.rows.empty() || (x + w > avail && !g_bar.rows.back().empty())) {
      g_bar.rows.emplace_back();
      x = 0;
    }
    g_bar.rows.back().push_back(i);
    x += w;
  }
}

static SDL_Rect ToSdlRect(ImVec2 a, ImVec2 b) {
  return SDL_Rect{int(a.x), int(a.y), int(b.x - a.x), int(b.y - a.y)};
}

static void PostCommand(int32_t command) {
  Event e{EventKind::Command};
  e.code = command;
  PostEvent(e);
}

static void DrawItems(const std::vector<MenuItem>& items) {
  for (int i = 0; i < int(items.size()); i++) {
    const MenuItem& m = items[i];
    // The index as id keeps two items with the same text in one menu apart; ImGui would otherwise
    // give them the same id.
    ImGui::PushID(i);
    if (m.separator) {
      ImGui::Separator();
    } else if (!m.children.empty()) {
      if (ImGui::BeginMenu(MenuLabel(m.text, nullptr).c_str())) {
        DrawItems(m.children);
        ImGui::EndMenu();
      }
    } else {
      std::string shortcut;
      std::string label = MenuLabel(m.text, &shortcut);
      if (ImGui::MenuItem(label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), m.checked)) {
        PostCommand(m.command);
      }
      // The item rectangle is that of the last item submitted, so this has to follow MenuItem
      // directly. Items appear in the map only while their menu is open, since DrawItems runs only
      // then. Of two items with one command, the later one stays.
      g_bar.command_rects[m.command] = ToSdlRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    ImGui::PopID();
  }
}

static void DrawEntry(const MenuItem& m, int n, float row_top) {
  ImGui::PushID(n);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  std::string label = MenuLabel(m.text, nullptr);
  ImVec2 at = ImGui::GetCursorScreenPos();
  float w = TextWidth(label);
  // Recorded before drawing, because BeginMenu moves the cursor. ImGui indents a bar entry by half
  // the item spacing: with a spacing of 6 and the cursor at 8, the rectangle starts at 11.
  // Vertically it covers the full row.
  g_bar.entry_rects[n] = SDL_Rect{int(at.x + std::floor(spacing * 0.5f)), int(row_top), int(std::ceil(w)),
                                  int(RowHeight())};
  if (!m.children.empty()) {
    if (ImGui::BeginMenu(label.c_str())) {
      DrawItems(m.children);
      ImGui::EndMenu();
    }
  } else if (!m.separator) {
    // A bar entry without a submenu is a command of its own ("退出").
    if (ImGui::MenuItem(label.c_str())) PostCommand(m.command);
    g_bar.command_rects[m.command] = g_bar.entry_rects[n];
  }
  ImGui::PopID();
}

// An ImGui menu bar does not wrap, so each row is a window of its own holding one menu bar,
// stacked downwards from `top`.
static void DrawBar(float top, int32_t width) {
  const MenuBar& bar = MainMenu();
  LayoutBar(width);
  // Starts every entry at zero width, which SdlUiBarEntryRect reports as "no such entry" until
  // DrawEntry fills it in.
  g_bar.entry_rects.assign(bar.menus.size(), SDL_Rect{0, 0, 0, 0});
  const float row_h = RowHeight();
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus;
  for (size_t r = 0; r < g_bar.rows.size(); r++) {
    float y = top + float(r) * row_h;
    ImGui::SetNextWindowPos(ImVec2(0, y));
    ImGui::SetNextWindowSize(ImVec2(float(width), row_h));
    // ImGui's default minimum window height is 32, which would stretch a row of 22 over the next
    // one or the picture.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    char name[32];
    std::snprintf(name, sizeof name, "##menubar%zu", r);
    bool open = ImGui::Begin(name, nullptr, flags);
    // Begin has already read these values. They are popped here so that menus opened from the row
    // keep the normal popup style.
    ImGui::PopStyleVar(3);
    if (open && ImGui::BeginMenuBar()) {
      for (int n : g_bar.rows[r]) {
        if (n < int(bar.menus.size())) DrawEntry(bar.menus[n], n, y);
      }
      ImGui::EndMenuBar();
    }
    // End is due even when Begin returned false, unlike EndMenuBar, which belongs only to a
    // BeginMenuBar that returned true.
    ImGui::End();
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Message boxes
//-----------------------------------------------------------------------------

static const char* AnswerLabel(MsgAnswer a) {
  switch (a) {
    case MsgAnswer::Ok:     return "确定";
    case MsgAnswer::Cancel: return "取消";
    case MsgAnswer::Yes:    return "是";
    case MsgAnswer::No:     return "否";
  }
  return "确定";
}

// Fills the answers in button order from left to right and returns how many there are; only that
// many entries of `out` are set. The first is also what Enter picks.
static int ButtonAnswers(MsgButtons b, MsgAnswer out[2]) {
  switch (b) {
    case MsgButtons::Ok:       out[0] = MsgAnswer::Ok; return 1;
    case MsgButtons::OkCancel: out[0] = MsgAnswer::Ok; out[1] = MsgAnswer::Cancel; return 2;
    case MsgButtons::YesNo:    out[0] = MsgAnswer::Yes; out[1] = MsgAnswer::No; return 2;
  }
  out[0] = MsgAnswer::Ok;
  return 1;
}

// What Esc, the close button and a box nobody can see answer.
static MsgAnswer EscapeAnswer(MsgButtons b) {
  switch (b) {
    case MsgButtons::OkCancel: return MsgAnswer::Cancel;
    case MsgButtons::YesNo:    return MsgAnswer::No;
    default:                   return MsgAnswer::Ok;
  }
}

// Before the window exists (start-up errors): SDL's own box.
static MsgAnswer SdlOwnMessageBox(const std::string& caption, const std::string& text,
                                  MsgButtons buttons, MsgIcon icon) {
  MsgAnswer answers[2];
  int n = ButtonAnswers(buttons, answers);
  SDL_MessageBoxButtonData data[2] = {};
  for (int i = 0; i < n; i++) {
    data[i].buttonid = i;
    data[i].text = AnswerLabel(answers[i]);
    // With a lone OK button, both flags land on the same button. With Yes/No, Enter is on button 0
    // and Esc on button 1.
    if (i == 0) data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (answers[i] == EscapeAnswer(buttons)) data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  }
  Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  if (icon == MsgIcon::Error) flags |= SDL_MESSAGEBOX_ERROR;
  else if (icon == MsgIcon::Warning) flags |= SDL_MESSAGEBOX_WARNING;
  else flags |= SDL_MESSAGEBOX_INFORMATION;
  SDL_MessageBoxData box = {flags, nullptr, caption.c_str(), text.c_str(), n, data, nullptr};
  // SDL reports -1 when the box was closed without a button; the range check below turns that into
  // the Esc answer.
  int id = -1;
  if (SDL_ShowMessageBox(&box, &id) != 0 || id < 0 || id >= n) {
    // No display to show it on: the text still reaches the player's terminal.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return EscapeAnswer(buttons);
  }
  return answers[id];
}

// Splits text into lines no wider than `width`: at line feeds, after a blank
// when a word would overflow, and between any two CJK characters.
static std::vector<std::string> WrapText(const std::string& text, float width) {
  std::vector<std::string> lines;
  ImFont* f = UiFontFace();
  std::string line;
  float line_w = 0;
  size_t i = 0;
  // Characters beyond 16 bits are measured as U+FFFD, the replacement character. Without a font, 8
  // pixels stand in for every character.
  auto char_w = [&](uint32_t cp) { return f ? f->GetCharAdvance(ImWchar(cp > 0xFFFF ? 0xFFFD : cp)) : 8.0f; };
  while (i < text.size()) {
    size_t start = i;
    uint32_t cp = DecodeUtf8(text, &i);
    // Dropped, so a CR LF pair breaks the line once.
    if (cp == '\r') continue;
    if (cp == '\n') {
      lines.push_back(line);
      line.clear();
      line_w = 0;
      continue;
    }
    // An ASCII word moves to the next line as a whole when it fits there.
    size_t end = i;
    float w = char_w(cp);
    // Takes the rest of an ASCII word in one step, up to a blank, a line end or the first
    // non-ASCII byte. A CJK character never enters the loop and so is a unit of its own.
    if (cp < 0x80 && cp != ' ') {
      while (end < text.size() && uint8_t(text[end]) < 0x80 && text[end] != ' ' && text[end] != '\n' &&
             text[end] != '\r') {
        w += char_w(uint8_t(text[end]));
        end++;
      }
    }
    // With a width of 100 and 80 already used, a word of 30 makes 110: the line is stored and the
    // word starts the next one. The check for an empty line avoids storing a blank line first.
    if (line_w + w > width && !line.empty() && w <= width) {
      lines.push_back(line);
      line.clear();
      line_w = 0;
      // The blank that caused the break is dropped, so the new line does not begin indented.
      if (cp == ' ') continue;
    }
    line.append(text, start, end - start);
    line_w += w;
    i = end;
  }
  // The last line is stored even when empty, so an empty text still gives one line.
  lines.push_back(line);
  return lines;
}

static void DrawIcon(MsgIcon icon) {
  const float size = 32.0f;
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 c(p.x + size * 0.5f, p.y + size * 0.5f);
  const char* mark = nullptr;
  ImU32 col = 0;
  switch (icon) {
    case MsgIcon::Info:     col = IM_COL32(40, 110, 210, 255); mark = "i"; break;
    case MsgIcon::Question: col = IM_COL32(40, 110, 210, 255); mark = "?"; break;
    case MsgIcon::Error:    col = IM_COL32(200, 40, 40, 255);  mark = "x"; break;
    case MsgIcon::Warning:
      // The warning sign draws its own shape and leaves `col` at 0, which skips the circle below.
      dl->AddTriangleFilled(ImVec2(c.x, p.y + 2), ImVec2(p.x + size - 1, p.y + size - 2),
                            ImVec2(p.x + 1, p.y + size - 2), IM_COL32(235, 180, 30, 255));
      mark = "!";
      break;
    case MsgIcon::None: return;
  }
  if (col) dl->AddCircleFilled(c, size * 0.5f, col, 32);
  ImVec2 ts = ImGui::CalcTextSize(mark);
  dl->AddText(ImVec2(c.x - ts.x * 0.5f, c.y - ts.y * 0.5f + (icon == MsgIcon::Warning ? 3 : 0)),
              icon == MsgIcon::Warning ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255), mark);
  // Draw list calls do not move ImGui's layout cursor. The dummy reserves the icon's space, and
  // SameLine puts the text 12 pixels to its right.
  ImGui::Dummy(ImVec2(size, size));
  ImGui::SameLine(0, 12);
}

static void DrawMessageBox() {
  if (!g_box.active) return;
  // ImGui builds the id only from "###" onwards, so OpenPopup with the bare id and BeginPopupModal
  // with caption plus id mean the same popup, whatever the caption says.
  const char* id = "###kelv-message-box";
  std::string title = MenuLabel(g_box.caption, nullptr);
  // A space keeps an empty caption from turning into a bare id.
  title = (title.empty() ? " " : title) + id;
  if (!g_box.opened) {
    ImGui::OpenPopup(id);
    g_box.opened = true;
  }
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                  ImGuiWindowFlags_NoSavedSettings)) {
    return;
  }
  // A display 640 wide gives 512 - 64 = 448; one 1000 wide gives 736, capped at 520. The call to
  // WrapText raises very small values to 120.
  float wrap = std::min(io.DisplaySize.x * 0.8f - 64.0f, 520.0f);
  ImGui::BeginGroup();
  DrawIcon(g_box.icon);
  // The inner group keeps every text line beside the icon; without it the second line would return
  // to the left edge under the icon.
  ImGui::BeginGroup();
  for (const std::string& line : WrapText(g_box.text, std::max(wrap, 120.0f))) {
    ImGui::TextUnformatted(line.c_str(), line.c_str() + line.size());
  }
  ImGui::EndGroup();
  ImGui::EndGroup();
  ImGui::Spacing();

  MsgAnswer answers[2];
  int n = ButtonAnswers(g_box.buttons, answers);
  const float bw = 80.0f;
  // Two buttons with a spacing of 6 take 2 * 80 + 6 = 166 pixels, and half of what is left over
  // goes in front of them.
  float total = n * bw + (n - 1) * ImGui::GetStyle().ItemSpacing.x;
  float avail = ImGui::GetContentRegionAvail().x;
  if (avail > total) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - total) * 0.5f);
  for (int i = 0; i < n; i++) {
    if (i) ImGui::SameLine();
    if (ImGui::Button(AnswerLabel(answers[i]), ImVec2(bw, 0))) {
      g_box.answer = answers[i];
      g_box.active = false;
      ImGui::CloseCurrentPopup();
    }
  }
  if (!g_box.active) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Runs from event handling, outside a frame, so it only records the answer and clears `active`.
// The loop in SdlUiMessageBox sees that and ends.
void SdlUiModalKey(SDL_Keycode key) {
  if (!g_box.active) return;
  MsgAnswer answers[2];
  ButtonAnswers(g_box.buttons, answers);
  if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE) {
    g_box.answer = answers[0];
    g_box.active = false;
  } else if (key == SDLK_ESCAPE) {
    g_box.answer = EscapeAnswer(g_box.buttons);
    g_box.active = false;
  }
  g_frames_due = std::max(g_frames_due, 2);
}

void SdlUiModalClose() {
  if (!g_box.active) return;
  g_box.answer = EscapeAnswer(g_box.buttons);
  g_box.active = false;
  g_frames_due = std::max(g_frames_due, 2);
}

bool SdlUiModalActive() { return g_box.active; }

MsgAnswer SdlUiMessageBox(const std::string& caption, const std::string& text, MsgButtons buttons,
                          MsgIcon icon) {
  // g_box holds a single box, so a second one asked for while the first is up goes to SDL's own
  // box. So does a box whose window is hidden and could not show it.
  if (!g_ui_ready || !Sdl().window || g_box.active ||
      (SDL_GetWindowFlags(Sdl().window) & SDL_WINDOW_HIDDEN)) {
    return SdlOwnMessageBox(caption, text, buttons, icon);
  }
  // Only marks the font dirty; the first SdlUiDraw of the loop rebuilds the atlas before it draws
  // the text.
  AddGlyphs(caption);
  AddGlyphs(text);
  g_box = UiMessageBox{};
  g_box.active = true;
  g_box.caption = caption;
  g_box.text = text;
  g_box.buttons = buttons;
  g_box.icon = icon;
  // A menu left open would compete with the modal for input. SdlUiDraw closes it in the first
  // frame, before DrawMessageBox opens the popup.
  g_bar.close_requested = true;
  // More than one frame, since an auto-sized window has to be laid out once before ImGui knows its
  // size and can centre it.
  g_frames_due = 3;
  // The nested pump: only the box and the window itself are served; the
  // engine sees none of this input.
  while (g_box.active) {
    SDL_Event ev;
    // Waits briefly while frames are owed so they come out in quick succession, and up to 250 ms
    // otherwise, so an idle box costs little. An event ends either wait early.
    if (SDL_WaitEventTimeout(&ev, g_frames_due > 0 ? 8 : 250)) {
      SdlHandleEvent(ev, true);
      while (g_box.active && SDL_PollEvent(&ev)) SdlHandleEvent(ev, true);
      g_frames_due = std::max(g_frames_due, 1);
    }
    if (g_frames_due > 0) SdlRenderFrame();
  }
  g_box.opened = false;
  g_frames_due = std::max(g_frames_due, 2);
  SdlRenderFrame();   // the picture without the box
  return g_box.answer;
}

//-----------------------------------------------------------------------------
// [SECTION] Frame
//-----------------------------------------------------------------------------

void SdlUiDraw() {
  if (!g_ui_ready) return;
  RebuildFontIfNeeded();
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  if (g_bar.close_requested) {
    g_bar.close_requested = false;
    // Once the box's popup is open, a close request must not reach it, since closing to level 0
    // would take the box away with the menus.
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 0 && !g_box.opened) ImGui::ClosePopupToLevel(0, true);
  }
  g_bar.command_rects.clear();
  const SdlWindow& w = Sdl();
  if (MainMenu().attached && !MainMenu().menus.empty()) {
    if (!w.fullscreen) {
      // In window mode the bar is as wide as the scaled picture: a game 640 wide at scale 2 gives
      // 1280.
      DrawBar(0.0f, w.game_w * w.scale);
    } else if (w.overlay_shown || g_bar.menu_open) {
      // The open menu counts as well, so the bar stays until it closes even if the overlay has
      // been switched off. The value of menu_open is still that of the previous frame here.
      DrawBar(0.0f, int32_t(ImGui::GetIO().DisplaySize.x));
    }
  }
  // Taken before DrawMessageBox and with an active box ruled out, so that the box's own popup does
  // not count as an open menu.
  g_bar.menu_open = !g_box.active && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup);
  DrawMessageBox();
  ImGui::Render();
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  if (g_frames_due > 0) g_frames_due--;
  // An open menu keeps its highlight up to date as the pointer moves; the
  // motion events poke frames, nothing else needs them.
}

//-----------------------------------------------------------------------------
// [SECTION] Setup and queries
//-----------------------------------------------------------------------------

bool SdlUiInit(SDL_Window* window, SDL_Renderer* renderer) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;                              // no imgui.ini beside the game
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange; // the engine owns the cursor
  ImGui::StyleColorsLight();
  ImGuiStyle& st = ImGui::GetStyle();
  st.WindowRounding = 0;
  st.PopupRounding = 0;
  st.FrameRounding = 2;
  st.ItemSpacing.x = kItemSpacing;
  st.PopupBorderSize = 1;
  st.Colors[ImGuiCol_MenuBarBg] = ImVec4(0.94f, 0.94f, 0.94f, 1.0f);
  st.Colors[ImGuiCol_WindowBg] = ImVec4(0.94f, 0.94f, 0.94f, 1.0f);
  // On failure g_ui_ready stays false, so the drawing and event functions return early and message
  // boxes go to SDL.
  if (!ImGui_ImplSDL2_InitForSDLRenderer(window) || !ImGui_ImplSDLRenderer_Init(renderer)) {
    ImGui::DestroyContext();
    return false;
  }
  FindUiFont();
  // Printable ASCII is always in the atlas; the button labels are added next, since they appear in
  // no menu.
  for (ImWchar c = 0x20; c < 0x7F; c++) g_font.glyphs.insert(c);
  for (MsgAnswer a : {MsgAnswer::Ok, MsgAnswer::Cancel, MsgAnswer::Yes, MsgAnswer::No}) AddGlyphs(AnswerLabel(a));
  AddMenuGlyphs(MainMenu().menus);
  g_font.dirty = true;
  g_ui_ready = true;
  RebuildFontIfNeeded();
  return true;
}

// The backends go before the context they are attached to. Resetting the globals lets a later
// SdlUiInit start with an empty glyph set and no stale rows.
void SdlUiShutdown() {
  if (!g_ui_ready) return;
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  g_ui_ready = false;
  g_font = UiFont{};
  g_bar = UiBar{};
  g_box = UiMessageBox{};
  g_frames_due = 0;
}

int32_t SdlUiBarHeight(int32_t width) {
  if (!g_ui_ready || !MainMenu().attached || MainMenu().menus.empty()) return 0;
  // New texts may have been inserted: their widths need their glyphs.
  AddMenuGlyphs(MainMenu().menus);
  RebuildFontIfNeeded();
  LayoutBar(width);
  // Two rows of 22 give 44. The rows laid out here are reused by DrawBar when it is asked for the
  // same width.
  return int32_t(std::ceil(RowHeight() * float(g_bar.rows.size())));
}

bool SdlUiTakesEvent(const SDL_Event& ev) {
  if (!g_ui_ready) return false;
  // A box or an open menu takes every kind of event, keys and motion included. Otherwise only
  // clicks and the wheel over the bar are taken.
  if (g_box.active) return true;
  if (g_bar.menu_open) return true;
  int32_t wx = 0, wy = 0;
  switch (ev.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: wx = ev.button.x; wy = ev.button.y; break;
    // The wheel's x and y are scroll amounts, not a position, so the pointer is asked for
    // separately.
    case SDL_MOUSEWHEEL: {
      int x, y;
      SDL_GetMouseState(&x, &y);
      wx = x;
      wy = y;
      break;
    }
    default: return false;
  }
  if (!MainMenu().attached) return false;
  int32_t ox, oy;
  // bar_h and the row heights are in output pixels, which can differ from window coordinates, so
  // the position is converted before comparing.
  SdlWindowToOutput(wx, wy, &ox, &oy);
  const SdlWindow& w = Sdl();
  // The strip starts at 0, so with a bar height of 44, y = 43 belongs to the bar and y = 44 to the
  // game.
  if (!w.fullscreen) return oy < w.bar_h;
  if (!w.overlay_shown) return false;
  return oy < int32_t(std::ceil(RowHeight() * float(g_bar.rows.size())));
}

bool SdlUiNeedsFrames() { return g_ui_ready && g_frames_due > 0; }

void SdlUiPoke(int32_t frames) { g_frames_due = std::max(g_frames_due, frames); }

bool SdlUiMenuOpen() { return g_bar.menu_open; }

// Frames are requested along with the flag, because only SdlUiDraw carries out the closing.
void SdlUiCloseMenus() {
  g_bar.close_requested = true;
  g_frames_due = std::max(g_frames_due, 2);
}

void SdlUiMenuChanged() {
  if (!g_ui_ready) return;
  AddMenuGlyphs(MainMenu().menus);
  // Needed even when no character is new: a changed text can have another width, and a rebuild
  // alone would not be triggered.
  g_bar.width = -1;
  g_frames_due = std::max(g_frames_due, 2);
}

bool SdlUiBarEntryRect(int32_t n, SDL_Rect* out) {
  if (n < 0 || n >= int32_t(g_bar.entry_rects.size())) return false;
  *out = g_bar.entry_rects[n];
  return out->w > 0;
}

// False also for items of a closed menu, because the map holds only what the last frame drew.
bool SdlUiCommandRect(int32_t command, SDL_Rect* out) {
  auto it = g_bar.command_rects.find(command);
  if (it == g_bar.command_rects.end()) return false;
  *out = it->second;
  return true;
}

static void CollectMissing(const std::vector<MenuItem>& items, ImFont* f, std::string* out) {
  for (const MenuItem& m : items) {
    std::string label = MenuLabel(m.text, nullptr);
    size_t i = 0;
    while (i < label.size()) {
      uint32_t cp = DecodeUtf8(label, &i);
      // The NoFallback lookup returns null for an absent glyph, where the ordinary one would
      // return the substitute and hide the gap. Characters above 0xFFFF always count as missing,
      // since AddGlyphs skips them.
      if (cp >= 0x20 && (cp > 0xFFFF || !f->FindGlyphNoFallback(ImWchar(cp)))) {
        std::string ch;
        AppendUtf8(ch, cp);
        // Each character is listed once, however many menus use it.
        if (out->find(ch) == std::string::npos) *out += ch;
      }
    }
    CollectMissing(m.children, f, out);
  }
}

std::string SdlUiMissingGlyphs() {
  // Non-empty on purpose of the contract: an empty result means every character draws, which
  // cannot be claimed without a UI or font.
  if (!g_ui_ready) return "(no UI)";
  RebuildFontIfNeeded();
  ImFont* f = UiFontFace();
  if (!f) return "(no font)";
  std::string missing;
  CollectMissing(MainMenu().menus, f, &missing);
  return missing;
}
