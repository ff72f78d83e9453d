// The interpreter's text path: tags at line starts (the pretextgosub routine
// or the Lua tag hook), the 【…】 tag form, save points at text, the ban on
// text in the definition block, TextLineAssembly and the hand-over of each
// assembled line to the display.
//
// For the text window
//   - SetTextDisplayHook(fn): fn is DisplayText. Every assembled line goes to
//     DisplayAssembledLine, which writes it to the text log (--text-log) and
//     then calls the hook. Other displays of a line (puttext) should go
//     through DisplayAssembledLine as well, so the log sees them.
//   - AssembledLine::literal flags the bytes that came from outside text
//     (script/outside_text.h): draw a flagged byte as a character, never as
//     an inline command ("@", "\", "!", "#", "&", "(", "/", ")", "<", ">",
//     "_", "{" …). A flagged two-byte character has both bytes flagged.
//   - AssembledLine::resume maps each byte to the script offset just after
//     the source it came from: the place to resume at after a click-string
//     wait in textgosub mode (bytes of a substituted variable map to the
//     offset after the variable, so its rest is not shown again).
//   - SetTextWindowQueries: the text cursor, characters per line and rows.
//   - SetNewPageHook(fn): fn stores the page in the backlog and clears the
//     window (cursor to the page start); run for a page-change request.
//   - RequestPageChange(): what texec2 sets; the next tag or text line
//     starts a new page.
//   - The mode setters below are for the commands pagetag, linepage,
//     linepage2 and clickstr.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The line buffer holds 508 bytes with the terminating 0.
constexpr int32_t kTextLineMax = 507;

struct AssembledLine {
  std::string          text;     // GBK bytes, at most kTextLineMax, no 0 byte
  std::string          literal;  // one byte per byte of text: 1 = outside text, draw as is
  std::vector<int32_t> resume;   // one offset per byte of text
  void Clear() {
    text.clear();
    literal.clear();
    resume.clear();
  }
};

// [SECTION] Display hand-over
using TextDisplayHook = void (*)(const AssembledLine& line);
void SetTextDisplayHook(TextDisplayHook fn);
void DisplayAssembledLine(const AssembledLine& line);

// [SECTION] What the text window tells the text path
struct TextWindowQueries {
  void    (*cursor)(int32_t* column, int32_t* line) = nullptr;   // nullptr: 0, 0
  int32_t (*columns)() = nullptr;                                // characters per line; nullptr: 23
  int32_t (*rows)() = nullptr;                                   // window rows; nullptr: 16
};
void SetTextWindowQueries(const TextWindowQueries& q);
using NewPageHook = void (*)();
void SetNewPageHook(NewPageHook fn);

// [SECTION] Modes read by the assembly
struct TextLineModes {
  bool    pagetag = false;     // lines are joined into one page and padded; "@" and "\" end the text
  bool    linepage = false;    // a page wait at every line end
  bool    linepage2 = false;   // a click wait at every line end, a page wait in the last rows
  int32_t line_margin = 0;     // rows left over before linepage2 picks a page wait
};
const TextLineModes& TextModes();
void SetPagetagMode(bool on);
void SetLinepageMode(bool on);
void SetLinepage2Mode(bool on);
void SetLineMargin(int32_t rows);   // linepage2's N and clickstr's second parameter
void ResetTextLineModes();          // all off (tests)

// The page-change request of texec2.
void RequestPageChange();
bool PageChangeRequested();
void ClearPageChangeRequest();      // a new pass of the reset loop starts without one

// The tag of the current line (empty for a line without a tag), for the
// backlog's page tags.
const std::string& CurrentTagText();

// Collects one display line from ScriptPosition (see the text path); leaves
// ScriptPosition after what was consumed: on the line feed that ended the
// line, or after the "@" or "\" that ended the text, or on the first byte
// that no longer fitted (the rest follows as a text of its own).
void TextLineAssembly(AssembledLine* out);
