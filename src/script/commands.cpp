// The built-in command table: rows registered by every command file, found by
// an open-addressing hash of the word. Rows of the definition-block-only group
// are found only in the define phase.
#include "script/commands.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "script/define_group.h"

namespace {
struct Table {
  std::vector<const CommandDef*> rows;   // registration order
  std::vector<int32_t> slots;            // row index + 1; 0 = empty
  size_t mask = 0;
};
Table& T() {
  static Table t;
  return t;
}
}  // namespace

static inline uint32_t HashWord(const char* s, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ uint8_t(s[i])) * 16777619u;
  return h;
}

static void Rehash(Table& t, size_t size) {
  t.slots.assign(size, 0);
  t.mask = size - 1;
  for (size_t i = 0; i < t.rows.size(); i++) {
    const char* name = t.rows[i]->name;
    size_t h = HashWord(name, std::strlen(name)) & t.mask;
    while (t.slots[h]) h = (h + 1) & t.mask;
    t.slots[h] = int32_t(i + 1);
  }
}

static const CommandDef* Lookup(const char* s, size_t n) {
  Table& t = T();
  if (t.slots.empty()) return nullptr;
  size_t h = HashWord(s, n) & t.mask;
  while (int32_t slot = t.slots[h]) {
    const CommandDef* row = t.rows[size_t(slot - 1)];
    if (std::strncmp(row->name, s, n) == 0 && row->name[n] == 0) return row;
    h = (h + 1) & t.mask;
  }
  return nullptr;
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
    else {
      size_t h = HashWord(r.name, std::strlen(r.name)) & t.mask;
      while (t.slots[h]) h = (h + 1) & t.mask;
      t.slots[h] = int32_t(t.rows.size());
    }
  }
}

const CommandDef* FindCommand(std::string_view word, int32_t phase) {
  const CommandDef* row = Lookup(word.data(), word.size());
  if (row && (row->flags & CMD_DEFINE_ONLY) && phase != PHASE_DEFINE) return nullptr;
  return row;
}

size_t CommandCount() { return T().rows.size(); }
const CommandDef& CommandAt(size_t i) { return *T().rows[i]; }
