// The library cache: libraries a game names ("name.dll") are native shared
// objects inside GAME_DIR ("name.so" at the same relative place), loaded once
// per name and kept until exit. Absolute paths and ".." are refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The host path a game's library name maps to, or nothing when refused or absent.
std::optional<std::string> ResolveLibraryPath(std::string_view name);
// The function `function` of library `name` (script bytes, as given), or
// nullptr. A library that failed to load keeps failing without new attempts.
void* GetLibraryFunction(std::string_view name, const char* function);
// Unloads every library (at exit).
void ReleaseLibraries();
