// The one lookup every loader uses: a resource named as a script names it is
// taken loose from the game directory first, then from the KV2 archives, then
// from the KVA archives, and read into memory. The archive lookups below
// answer "off" until the archive reader fills them in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// An entry found in an archive.
struct ArchiveEntry {
  std::string archive_path;    // host path of the archive file
  int64_t     offset = 0;      // byte offset of the entry's stored bytes
  int64_t     stored_size = 0;
  int64_t     unpacked_size = 0;
  int32_t     kind = 0;        // KVA: 0 stored, 1 SPB, 2 LZSS-packed
};

enum class ArchiveAnswer : uint8_t { Off, NotFound, Found };

// KV2 archives (on when "00.kv2" exists) and KVA archives (kva, kv2, kv3).
// Names compare case-insensitively with "/" taken as "\".
ArchiveAnswer Kv2Lookup(std::string_view name, ArchiveEntry* out);
ArchiveAnswer KvaLookup(std::string_view name, ArchiveEntry* out);
// The stored bytes of an entry; false when they cannot be read whole.
bool ReadArchiveEntry(const ArchiveEntry& e, std::string* out);
// Unpacks an LZSS-packed entry into at most `unpacked` bytes.
bool LzssDecode(std::string_view packed, int64_t unpacked, std::string* out);
// Makes an archived resource available as a file; its host path in *host_path.
bool ExtractResource(std::string_view name, std::string* host_path);

enum class ResourceWhere : uint8_t { None, Loose, Kv2, Kva };
struct Resource {
  ResourceWhere where = ResourceWhere::None;
  std::string   host_path;     // loose: the file; archives: the archive
  ArchiveEntry  entry;         // archives: the entry
  std::string   bytes;         // the whole resource (stored bytes for archives)
};

// Loose file, then KV2, then KVA; reads the bytes. False when none has it or
// the bytes cannot be read.
bool LookupResource(std::string_view name, Resource* out);
// Only the loose file: its host path, or false.
bool FindLooseResource(std::string_view name, std::string* host_path);
