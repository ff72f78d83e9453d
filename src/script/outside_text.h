// Marks on string variables that hold text from outside the script: what the
// player typed into an input field, or what a file, an INI value or the
// registry file supplied. Such text is shown as literal characters: its
// markup bytes ("@", "\", "!", "{", "#", "(", "<", "/", …) never run.
//
// How it works
//   - A command that stores outside text into $n calls StoreOutsideString (or
//     SetStr and then MarkOutsideString). The mark remembers the value it was
//     given for; once $n holds anything else (another command stored into it),
//     the mark has lapsed by itself, so modules that know nothing of marks
//     cannot leave a stale one behind.
//   - The string reader reports every $n it reads (NoteStringVariableRead).
//     A command that copies or combines strings opens an OutsideReadScope
//     around its reads and marks its result when any of them was outside
//     text: mov, add, mid, split … carry the mark on. A string mixing script
//     text with outside text is marked as a whole (its markup is shown
//     literally too: the safe side).
//   - The text path flags the bytes of a marked substitution in the
//     assembled line (AssembledLine::literal, script/textline.h); the text
//     display draws flagged bytes as characters. puttext and other displays
//     of a string parameter use OutsideReadScope the same way.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Stores s into string variable i (0 … V+1) and marks it as outside text.
void StoreOutsideString(int32_t i, std::string_view s);
// Sets or clears the mark for the value $i holds now.
void MarkOutsideString(int32_t i, bool outside);
// True while $i still holds the value it was marked for (an empty value is
// never outside text: it has nothing to show).
bool IsOutsideString(int32_t i);
// Forgets every mark (a new variable store).
void ClearOutsideMarks();
// The marked variables, ascending (a save file keeps them with the strings).
std::vector<int32_t> OutsideStringNumbers();

// Called by the string reader for each string variable it reads.
void NoteStringVariableRead(int32_t i);

// Records whether the string reads inside its lifetime read outside text.
// Scopes nest: an outer scope also sees what an inner one saw.
struct OutsideReadScope {
  OutsideReadScope();
  ~OutsideReadScope();
  bool Any() const;
  OutsideReadScope(const OutsideReadScope&) = delete;
  OutsideReadScope& operator=(const OutsideReadScope&) = delete;

 private:
  bool outer_;
};
