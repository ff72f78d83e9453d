// Resource lookup: loose files through the game-file resolver, then the
// archive lookups. Until the archive reader exists the archives are off.
#include "archive/resource.h"

#include "platform/files.h"

// LookupResource tries the sources in a fixed order, stops at the first that has the name, and
// fills one Resource with the place, path and bytes. Both archive lookups here answer Off, so only
// loose files can be found.
ArchiveAnswer Kv2Lookup(std::string_view, ArchiveEntry*) { return ArchiveAnswer::Off; }
ArchiveAnswer KvaLookup(std::string_view, ArchiveEntry*) { return ArchiveAnswer::Off; }
bool ReadArchiveEntry(const ArchiveEntry&, std::string*) { return false; }
bool LzssDecode(std::string_view, int64_t, std::string*) { return false; }
bool ExtractResource(std::string_view, std::string*) { return false; }

bool FindLooseResource(std::string_view name, std::string* host_path) {
  auto p = ResolveGamePath(name);
  if (!p) return false;
  *host_path = *p;
  return true;
}

bool LookupResource(std::string_view name, Resource* out) {
  *out = Resource();
  if (FindLooseResource(name, &out->host_path)) {
    out->where = ResourceWhere::Loose;
    // A loose file that was found but cannot be read ends the lookup with false; the archives are
    // not tried instead.
    return ReadFileBytes(out->host_path, &out->bytes);
  }
  if (Kv2Lookup(name, &out->entry) == ArchiveAnswer::Found) {
    out->where = ResourceWhere::Kv2;
    out->host_path = out->entry.archive_path;
    return ReadArchiveEntry(out->entry, &out->bytes);
  }
  if (KvaLookup(name, &out->entry) == ArchiveAnswer::Found) {
    out->where = ResourceWhere::Kva;
    out->host_path = out->entry.archive_path;
    return ReadArchiveEntry(out->entry, &out->bytes);
  }
  return false;
}
