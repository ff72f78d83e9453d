// Labels and control flow: the label table and its scan, jumps, the label log,
// the shared call stack, user commands (defsub), the hook labels and the
// return registers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// [SECTION] Labels
void CreateLabelStorage(int32_t capacity);   // L entries, names empty
void ScanLabels();
// The reference scan, line by line; ScanLabels must find the same labels.
void ScanLabelsLineByLine();
int32_t LabelCount();
std::vector<std::pair<std::string, int32_t>> LabelsInOrder();   // names and offsets
// Offset of a label (name lower-cased first); -1 when there is none.
int32_t FindLabel(std::string_view name);
// Jumps to the label and logs it; a missing label is a script error naming it
// as written.
void JumpToLabel(std::string_view name);

// [SECTION] Label log: names upper-cased, "/" as "\", in insertion order.
void AddToLabelLog(std::string_view name);
bool LabelLogContains(std::string_view name);
const std::vector<std::string>& LabelLogNames();
void ClearLabelLog();

// [SECTION] Call stack: return offsets (>= 0) and for frames of four entries
// (variable, end, step, -body offset; the top entry is <= 0).
constexpr int32_t kCallStackLimit = 1000;
int32_t CallStackDepth();
// Pushes a return offset; a full stack is reported like an overflowing gosub.
void CallStackPush(int32_t offset);
int32_t CallStackTop();
void    CallStackSetTop(int32_t value);
int32_t CallStackPop();
void    CallStackClear();
const std::vector<int32_t>& CallStackEntries();
// Bumped on every change.
uint64_t CallStackVersion();
// The stack as it was at the last save point.
void FillCallStackSnapshot(std::vector<int32_t>* out);
// Depth recorded by the text display when it entered a textgosub routine
// (-1: not in one); return clears the in-routine flag when it falls back to it.
extern int32_t TextGosubDepth;
extern bool    InTextGosubRoutine;

// [SECTION] User commands
void ClearUserCommands();
bool IsUserCommand(std::string_view word);
size_t UserCommandCount();

// [SECTION] Hook labels and return registers
struct HookLabels {
  std::string pretextgosub;
  std::string textgosub;
  bool        textgosub_mode = false;
  std::string rgosub;
  std::string loadgosub;
  bool        right_click_gosub = false;   // the right-click mode is "gosub"
  bool        in_rgosub_routine = false;   // set when a right click started it
  bool        last_wait_was_page = false;  // the text display's last wait kind
};
HookLabels& Hooks();
struct ReturnRegisters {
  int32_t     number = 0;
  std::string text;                        // at most 255 bytes
};
ReturnRegisters& Returns();
void SetReturnString(std::string_view s);  // cut to 255 bytes

// [SECTION] Text-path state used by control flow
// Set when a tag was handled for the current line; cleared when its text starts.
extern bool TagDone;
// The text display hands a character ("@" or "\") back to be shown again after
// a right-click routine returns; nullptr until the text display exists.
extern void (*RedisplayWaitMark)(char mark);
// texec / texec2 forward to the text display once it exists.
extern void (*TextExecHook)(bool page_request_only);

// Moves forward command by command until a `next` word (continues after it) or
// the terminating 0; used by the skipping of for and by break.
void SkipToNext();
