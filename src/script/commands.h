// The built-in command table. Each command file ends with a table of rows
// {name, handler, syntax, flags} and registers it with KELV_COMMANDS; the
// dispatcher looks words up by hash.
#pragma once

#include <cstdint>
#include <string_view>

// Phase passed to every handler: 1 while the definition block runs, else 0.
enum Phase : int32_t { PHASE_GAME = 0, PHASE_DEFINE = 1 };

using CommandHandler = void (*)(int32_t phase);

enum CommandFlags : uint32_t {
  CMD_DEFINE_ONLY = 1u << 0,   // a built-in only while the definition block runs
};

struct CommandDef {
  const char*    name;       // lower case, as the script writes it
  CommandHandler handler;
  const char*    syntax;     // "lsp n, tag, x, y [, alpha]"
  uint32_t       flags;
  const char*    module;     // owning module ("flow", "sprite" …)
};

// Adds a table of commands; a name registered twice is a programming error
// (reported on stderr and the later row ignored).
void RegisterCommands(const CommandDef* rows, size_t count);
// The built-in command for a word in a phase (define-only rows are found only
// in the define phase); nullptr when there is none.
const CommandDef* FindCommand(std::string_view word, int32_t phase);
// The same with the word's hash already computed (the interpreter hashes the
// word while it reads it).
uint32_t CommandWordHash(const char* s, size_t n);
const CommandDef* FindCommandHashed(std::string_view word, uint32_t hash, int32_t phase);
// Every registered row, in registration order (for --list-commands).
size_t CommandCount();
const CommandDef& CommandAt(size_t i);

struct CommandRegistrar {
  CommandRegistrar(const CommandDef* rows, size_t count) { RegisterCommands(rows, count); }
};
#define KELV_CONCAT2(a, b) a##b
#define KELV_CONCAT(a, b) KELV_CONCAT2(a, b)
// At the end of a command file: KELV_COMMANDS(kFlowCommands);
#define KELV_COMMANDS(table) \
  static const CommandRegistrar KELV_CONCAT(kelv_registrar_, __LINE__)(table, sizeof(table) / sizeof(table[0]))
