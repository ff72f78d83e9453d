// Files of the game and of the engine: the case-insensitive resolver for the
// names a game uses, the save directory, atomic writes and the private
// temporary directory of a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Sets GAME_DIR (made absolute) and clears the directory-listing cache.
void SetGameDir(const std::string& dir);
const std::string& GameDir();

// Finds an existing file (or directory) of the game named as a script names it:
// GBK bytes, "\" or "/" separators, every component matched case-insensitively
// (ASCII letters only), each tried as UTF-8 on disk and then as raw bytes.
// Relative names are taken from GAME_DIR; an absolute name is looked up as it
// stands (no case folding). Returns the host path, or nothing.
std::optional<std::string> ResolveGamePath(std::string_view name);
bool GameFileExists(std::string_view name);
// The host path at which a file of the game named `name` is created: existing
// directories resolved as above, the last component the existing file when one
// matches, else converted to UTF-8. Nothing when a directory is missing.
// Absolute names and ".." components are refused (nothing) when `confined`.
std::optional<std::string> GamePathForWrite(std::string_view name, bool confined);
// Forgets cached directory listings (after the engine creates or removes files).
// A lookup that misses also re-reads a directory whose modification time moved.
void InvalidateDirCache();

// Whole-file read; false when the file cannot be opened or read.
bool ReadFileBytes(const std::string& host_path, std::string* out);
// Writes data to a temporary file in the same directory, flushes and syncs it
// and renames it over `host_path`: the old file stays whole if anything fails
// midway, and the temporary file is removed.
bool AtomicWriteFile(const std::string& host_path, std::string_view data);

// Where saves, kept files and logs go: --save-dir, else GAME_DIR when writable,
// else $XDG_DATA_HOME/kelv/<dir name>-<short hash>/ (created on first use).
// Chosen again when GAME_DIR or Options().save_dir changes.
const std::string& SaveDir();
// The host path of an engine file in SaveDir(): an existing file whose name
// matches case-insensitively, else SaveDir() + "/" + name (GBK name as UTF-8);
// "" for an empty name or one holding a 0 byte.
std::string SavePath(std::string_view file_name);

// The private temporary directory of this run (mode 0700, removed at exit),
// and unique file names inside it that keep the given extension (".wav").
// MakeTempFile creates the file (empty, mode 0600); "" on failure.
const std::string& TempDir();
std::string MakeTempFile(std::string_view extension);
void RemoveTempDir();

// Test hook: make the Nth file read of the engine fail (0 = off). Each call of
// ShouldFailThisRead counts one read.
void SetFailNthRead(uint64_t n);
bool ShouldFailThisRead();
// Test hook: AtomicWriteFile fails (as on a full disk) once this many bytes of
// the temporary file are written (-1 = off).
void SetAtomicWriteFailAfter(int64_t bytes);
