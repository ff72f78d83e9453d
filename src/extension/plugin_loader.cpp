// The library cache over dlopen/dlsym: 256 slots by exact name; a failed load
// keeps its slot so every later lookup fails fast.
#include "extension/plugin_loader.h"

#include <dlfcn.h>

#include <cctype>

#include <string>
#include <vector>

#include "lifecycle/engine.h"
#include "platform/files.h"

namespace {
struct LibrarySlot {
  std::string name;     // as requested
  void*       handle = nullptr;
};
}  // namespace

constexpr size_t kLibrarySlots = 256;
static std::vector<LibrarySlot> g_libraries;

std::optional<std::string> ResolveLibraryPath(std::string_view name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;   // drive letters
  std::string rel(name);
  for (char& c : rel)
    if (c == '\\') c = '/';
  // Refuse ".." as any component.
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    if (rel.compare(start, end - start, "..") == 0) return std::nullopt;
    start = end + 1;
  }
  // "x.dll" -> "x.so"; a name without the Windows extension is taken as given.
  if (rel.size() > 4) {
    std::string ext = rel.substr(rel.size() - 4);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".dll") rel = rel.substr(0, rel.size() - 4) + ".so";
  }
  return ResolveGamePath(rel);
}

void* GetLibraryFunction(std::string_view name, const char* function) {
  LibrarySlot* slot = nullptr;
  for (LibrarySlot& s : g_libraries)
    if (s.name == name) slot = &s;
  if (!slot) {
    if (g_libraries.size() >= kLibrarySlots) return nullptr;
    LibrarySlot s;
    s.name.assign(name);
    if (auto path = ResolveLibraryPath(name)) s.handle = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    g_libraries.push_back(std::move(s));
    slot = &g_libraries.back();
  }
  return slot->handle ? dlsym(slot->handle, function) : nullptr;
}

void ReleaseLibraries() {
  for (LibrarySlot& s : g_libraries)
    if (s.handle) dlclose(s.handle);
  g_libraries.clear();
}

// Every library is released by the destroy handling at the end of the run.
namespace {
struct LibraryReleaseRegistrar {
  LibraryReleaseRegistrar() { RegisterShutdownHook(ReleaseLibraries); }
};
}  // namespace
static const LibraryReleaseRegistrar kLibraryRelease;
