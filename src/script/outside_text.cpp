// Marks on string variables that hold text from outside the script (see the
// header for the rules), and the record of outside reads within a command.
#include "script/outside_text.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "script/variables.h"

// Variable number -> the value it was marked for. Usually empty or tiny.
static std::unordered_map<int32_t, std::string> g_marks;
static bool g_read_outside = false;

void StoreOutsideString(int32_t i, std::string_view s) {
  SetStr(i, s);
  MarkOutsideString(i, true);
}

void MarkOutsideString(int32_t i, bool outside) {
  if (!outside || GetStr(i).empty()) {
    if (!g_marks.empty()) g_marks.erase(i);
    return;
  }
  g_marks[i] = GetStr(i);
}

bool IsOutsideString(int32_t i) {
  if (g_marks.empty()) return false;
  auto it = g_marks.find(i);
  if (it == g_marks.end()) return false;
  if (it->second == GetStr(i)) return true;
  g_marks.erase(it);   // lapsed: $i was overwritten by someone else
  return false;
}

void ClearOutsideMarks() { g_marks.clear(); }

std::vector<int32_t> OutsideStringNumbers() {
  std::vector<int32_t> out;
  for (const auto& [i, value] : g_marks)
    if (IsOutsideString(i)) out.push_back(i);
  std::sort(out.begin(), out.end());
  return out;
}

void NoteStringVariableRead(int32_t i) {
  if (!g_marks.empty() && IsOutsideString(i)) g_read_outside = true;
}

OutsideReadScope::OutsideReadScope() : outer_(g_read_outside) { g_read_outside = false; }
OutsideReadScope::~OutsideReadScope() { g_read_outside = outer_ || g_read_outside; }
bool OutsideReadScope::Any() const { return g_read_outside; }
