// The file commands (fileexist, filecreate, fileremove, readfile) and the CSV
// reader and writer, with the archive lookups they fall back on.
#pragma once

#include <string>
#include <string_view>

// Set by the archive module: whether a resource is in one of the archives
// (KV2 first, then KVA while the archive switch is on), and its bytes. Until
// it is built no resource is found in an archive.
extern bool (*ArchiveResourceExists)(std::string_view name);
extern bool (*ArchiveResourceBytes)(std::string_view name, std::string* out);

// A file of the game or a resource in the archives, whole; false when
// neither exists or it cannot be read.
bool ReadGameResource(std::string_view name, std::string* out);

// Closes the CSV file (writes what is pending); nothing when none is open.
void CloseCsvFile();
