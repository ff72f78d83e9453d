// The built-in command table: rows registered by every command file, found by
// an open-addressing hash of the word. Rows of the definition-block-only group
// are found only in the define phase.
#include "script/commands.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "script/define_group.h"

namespace {
struct Slot {
  uint32_t          hash = 0;
  uint32_t          length = 0;
  const CommandDef* row = nullptr;       // nullptr: empty
};
struct Table {
  std::vector<const CommandDef*> rows;   // registration order
  std::vector<Slot> slots;
  size_t mask = 0;
};
// Constant-initialised (empty vectors), so command files may register from
// their static initialisers in any order.
Table g_table;
inline Table& T() { return g_table; }
}  // namespace

static inline uint32_t HashWord(const char* s, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ uint8_t(s[i])) * 16777619u;
  return h;
}

static void Place(Table& t, const CommandDef* row) {
  size_t n = std::strlen(row->name);
  uint32_t h = HashWord(row->name, n);
  size_t k = h & t.mask;
  while (t.slots[k].row) k = (k + 1) & t.mask;
  t.slots[k] = {h, uint32_t(n), row};
}

static void Rehash(Table& t, size_t size) {
  t.slots.assign(size, Slot{});
  t.mask = size - 1;
  for (const CommandDef* row : t.rows) Place(t, row);
}

uint32_t CommandWordHash(const char* s, size_t n) { return HashWord(s, n); }

static const CommandDef* LookupHashed(const char* s, size_t n, uint32_t h) {
  Table& t = T();
  if (t.slots.empty()) return nullptr;
  for (size_t k = h & t.mask; const CommandDef* row = t.slots[k].row; k = (k + 1) & t.mask) {
    const Slot& slot = t.slots[k];
    if (slot.hash == h && slot.length == n && std::memcmp(row->name, s, n) == 0) return row;
  }
  return nullptr;
}

static const CommandDef* Lookup(const char* s, size_t n) { return LookupHashed(s, n, HashWord(s, n)); }

const CommandDef* FindCommandHashed(std::string_view word, uint32_t hash, int32_t phase) {
  const CommandDef* row = LookupHashed(word.data(), word.size(), hash);
  if (row && (row->flags & CMD_DEFINE_ONLY) && phase != PHASE_DEFINE) return nullptr;
  return row;
}

void RegisterCommands(const CommandDef* rows, size_t count) {
  Table& t = T();
  for (size_t i = 0; i < count; i++) {
    const CommandDef& r = rows[i];
    if (Lookup(r.name, std::strlen(r.name))) {
      std::fprintf(stderr, "kelv: command \"%s\" registered twice (module %s); the later row is ignored\n",
                   r.name, r.module);
      continue;
    }
    // The definition-block-only group is fixed; a row that disagrees with it
    // forgot (or wrongly set) its flag.
    if (IsDefineOnlyName(r.name) != ((r.flags & CMD_DEFINE_ONLY) != 0)) {
      std::fprintf(stderr, "kelv: command \"%s\" (module %s): CMD_DEFINE_ONLY %s\n", r.name, r.module,
                   IsDefineOnlyName(r.name) ? "missing" : "set on a command of both phases");
    }
    t.rows.push_back(&r);
    if (t.rows.size() * 2 > t.slots.size()) Rehash(t, t.slots.empty() ? 1024 : t.slots.size() * 2);
    else Place(t, &r);
  }
}

const CommandDef* FindCommand(std::string_view word, int32_t phase) {
  const CommandDef* row = Lookup(word.data(), word.size());
  if (row && (row->flags & CMD_DEFINE_ONLY) && phase != PHASE_DEFINE) return nullptr;
  return row;
}

size_t CommandCount() { return T().rows.size(); }
const CommandDef& CommandAt(size_t i) { return *T().rows[i]; }
