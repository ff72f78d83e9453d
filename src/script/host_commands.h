// The host commands (getreg, getini, shell, winexec) and the INI reader
// behind getini and getreg.
#pragma once

#include <string>
#include <string_view>

// The value of key in section of INI text: sections and keys compare without
// regard to ASCII case, blanks around names and values are dropped, and one
// pair of matching quotes around a value is removed; lines starting with ";"
// are comments. The first matching key of the first matching section wins.
// At most 255 bytes (never half a two-byte character). False when missing.
bool FindIniValue(std::string_view text, std::string_view section, std::string_view key,
                  std::string* value);

// Set by the sound module: stops every sound and movie (winexec does so
// before it starts a program). Nothing until the sound module exists.
extern void (*StopAllPlayback)();

// Waits for a started program, handling events every 10 ms, until it ends or
// the player closes the engine's window (the closing flag is then set).
// Returns the program's exit status, or -1 when the wait ended by closing.
int WaitForProgram(int pid);
