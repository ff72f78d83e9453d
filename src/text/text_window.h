// The text window: its engine-wide record, the text layer that keeps what was
// drawn on the page, DisplayText that walks one assembled line byte by byte
// (characters, inline commands, waits, kinsoku, ruby, text buttons), the page
// and window operations, and the hooks through which the waits, the backlog and
// the text buttons of other modules are reached.
//
// Index
//   [SECTION] TextWindow
//   [SECTION] Text layer and page log
//   [SECTION] Hooks to other modules
//   [SECTION] Operations
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/draw_image.h"
#include "graphics/surface.h"

//-----------------------------------------------------------------------------
// [SECTION] TextWindow
//-----------------------------------------------------------------------------

constexpr int32_t kColourTableSize = 256;
constexpr int32_t kMaxWindowChips = 1000;
constexpr int32_t kMaxPageButtons = 100;
constexpr int32_t kPageLogBytes = 2048;

struct TextWindow {
  // Layout (reset values).
  int32_t text_left = 21, text_top = 16;    // pixel position of the top-left cell
  int32_t columns = 23;                     // characters per line (vertical: lines)
  int32_t rows = 16;                        // lines per page (vertical: characters per line)
  int32_t glyph_w = 26, glyph_h = 26;       // cell size as drawn
  int32_t advance_x = 26;                   // glyph width + spacing
  int32_t advance_y = 28;                   // glyph height + line spacing
  int32_t speed = 20;                       // ms per character; -1 = default-speed table
  bool    bold = true, shadow = true;
  int64_t window_colour = 0x999999;         // tint, or -1 with a window picture
  std::string window_picture_name;          // script bytes, <= 255
  ImageObject window_picture;
  int32_t rect_left = 0, rect_top = 0, rect_right = 640, rect_bottom = 480;   // inclusive
  uint8_t colour_r = 255, colour_g = 255, colour_b = 255;   // text colour
  uint32_t colour_table[kColourTableSize] = {};
  uint32_t link_colour = 0xFFFF00, link_highlight = 0x88FFFF;
  std::string page_face;                    // face of the current page (script bytes)
  int32_t textmode = 1;                     // 0 forbids drawing characters
  int32_t erase_mode = 1;                   // erasetextwindow
  bool    keep_for_standing = false;        // erasetextwindow 2
  bool    shown = false;                    // the compositor draws the layer
  bool    on_screen = false;                // the window is drawn on the screen
  bool    text_hidden = false;              // texthide
  std::vector<int32_t> chips;               // windowchip sprites
  bool    vertical = false, vertical_pending = false;
  bool    english = false;                  // english mode (heartmode is a life-cycle switch)
  std::string hyphen;                       // hyphen set
  int32_t ruby_mode = 0;                    // 0 off, 1 rubyon, 2 rubyon2
  int32_t ruby_w = -1, ruby_h = -1;         // -1 = half the glyph size
  std::string ruby_face;                    // "" = the page face
  std::string no_start, no_end;             // kinsoku sets (two-byte characters)
  bool    kinsoku_off = false;
  std::string click_string;                 // clickstr set
  int32_t click_margin = 0;                 // clickstr / linepage2 margin
  bool    linepage = false, linepage2 = false, pagetag = false, zenkakko = false;
  int32_t indent = 0;
  int32_t default_speed[3] = {40, 10, 0};
  int32_t speed_index = 1;
  bool    speed_dialog = false;             // insertmenu's text-speed dialog
  int32_t speed_dialog_min = 0, speed_dialog_max = 0;   // settextspeed
  bool    last_wait_page = false;           // ispage
  bool    skip_to_page_end = false;
  bool    click_skips_page = false;         // clickskippage
  bool    keep_standing_when_hidden = false;   // noteraseman
  int32_t underline = 0;                    // baseline of standing pictures (underline)
  // Cursor of the next cell and of the last drawn one.
  int32_t column = 0, line = 0;
  int32_t last_column = 0, last_line = 0;
  // Click-wait cursor offsets (setcursor / abssetcursor).
  int32_t cursor_x[2] = {0, 0}, cursor_y[2] = {0, 0};
  bool    cursor_relative[2] = {true, true};
  ImageObject cursor_image[2];
  // Characters (bytes / 2) of the last line handed to DisplayText (auto mode).
  int32_t last_line_chars = 0;
};
TextWindow& Window();

// Engine start-up values (kinsoku sets, link colours, speed table …) and the
// values every game start and reset give (layout, colours, faces, cursor).
void InitTextWindow();
void ResetTextWindowForGame();

//-----------------------------------------------------------------------------
// [SECTION] Text layer and page log
//-----------------------------------------------------------------------------

// What the page drew: premultiplied text colour and coverage (screen-sized,
// cleared at every new page), so the window is recomposed without glyphs.
struct TextLayerBuffers {
  ImageObject          colour;     // W x H, 24-bit
  std::vector<uint8_t> coverage;   // W * H bytes, rows top-down
  int32_t              width = 0, height = 0;
  ClipRect             ink{0, 0, -1, -1};   // holds every non-zero coverage; right < left: none
};
// Made (black) at the screen size on first use and when the size changes.
TextLayerBuffers& TextLayer();
void ClearTextLayer();

// The backlog's current page: the bytes DisplayText logs (at most 2048; more
// is dropped). Logging can be switched off by the backlog.
std::string& CurrentPageText();
extern bool PageLoggingOn;
void LogPageBytes(std::string_view bytes);

// A text button registered in the page text ("<" … ">").
struct PageTextButton {
  int32_t     number = 0;
  int32_t     x0 = 0, y0 = 0, x1 = 0;
  std::string text;          // script bytes
  std::string str;           // associated string (set by the button module)
};
struct PageButtons {
  std::vector<PageTextButton> list;   // at most 100
  int32_t counter = -2000;            // automatic numbering; -2000 = unset
  int32_t start = 0;                  // textbtnstart value
};
PageButtons& PageTextButtons();

//-----------------------------------------------------------------------------
// [SECTION] Hooks to other modules
//-----------------------------------------------------------------------------

// The waits, the backlog, the transitions and the layer plugins live
// elsewhere; their owners set these at start-up. Entries left empty: plain
// forms of the text window's own (click = a left-button release, space or
// Enter; timed waits on the clock; the page dropped on commit; the window
// shown at once).
struct TextWindowHooks {
  // kind 1 click, 2 page; (x, y) the wait cursor position.
  void (*click_wait)(int32_t kind, int32_t x, int32_t y) = nullptr;
  void (*timed_wait)(int32_t ms, bool interruptible) = nullptr;
  // One round of the per-character delay, idling at most ms_left: true when
  // a click, Ctrl or Enter cuts the delay short.
  bool (*char_delay_round)(int32_t ms_left) = nullptr;
  // True while skip mode (or Ctrl skip) makes text run without delays.
  bool (*skip_mode)() = nullptr;
  // True when no-wait mode ignores click waits.
  bool (*no_wait_mode)() = nullptr;
  // The backlog stores the current page / forgets every page.
  void (*store_page)() = nullptr;
  void (*clear_backlog)() = nullptr;
  // True while the backlog is viewed (the text layer is not drawn).
  bool (*backlog_viewing)() = nullptr;
  // The window effect over an area (null = instant).
  void (*window_effect)(int32_t left, int32_t top, int32_t right, int32_t bottom) = nullptr;
  // Sprite visibility for the window chips.
  void (*set_sprite_visible)(int32_t n, bool visible) = nullptr;
  // The message function of layer plugin n; *found = false when it has none.
  int32_t (*layer_message)(int32_t n, const std::string& text, bool* found) = nullptr;
  // A reset was requested during a wait (puttext runs StartGame then).
  bool (*reset_requested)() = nullptr;
};
TextWindowHooks& TextHooks();

//-----------------------------------------------------------------------------
// [SECTION] Operations
//-----------------------------------------------------------------------------

// Shows one line (GBK, at most 507 bytes are looked at); every byte may be
// markup.
void DisplayText(std::string_view text);
// Shows a line the text path assembled: bytes flagged literal (outside text)
// are drawn as characters, never run as inline commands, and a text routine
// entered after a click-string character returns to line.resume of that
// character (the script byte after its source), whatever substitutions made
// the line. This is the display hook of the text path.
struct AssembledLine;
void DisplayAssembledText(const AssembledLine& line);
// Displays a string of the script (puttext) through the text path's hand-over,
// so that the text log sees it; outside text in it stays literal.
void DisplayStringParameter(const std::string& s, bool outside);

void ClearTextPage();
void NewLine(bool log);
void ApplyIndent();
void EraseTextWindow();
// Stores the page in the backlog (the hook), then forgets the page text.
void StoreTextPage();
// Draws the window background and the text layer into a target over the
// clip (inclusive).
void DrawTextWindowLayer(ImageObject* target, const ClipRect& clip);
// Recomposes the window rect widened by `grow` and shows it with the window
// effect (the effect = false: at once).
void RefreshWindowArea(int32_t grow, bool effect);
// Copies a rectangle of the display buffer to the window.
void PresentDisplayRect(int32_t x, int32_t y, int32_t w, int32_t h);
// The pixel position of a cursor cell (getcursorpos).
void CellPosition(int32_t column, int32_t line, int32_t* x, int32_t* y);
// The keep-together count of a lookahead: characters that must stay with
// the one just drawn (two-byte pairs compared against the kinsoku sets).
int32_t KeepTogetherCount(std::string_view lookahead);
