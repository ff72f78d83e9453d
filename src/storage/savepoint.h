// Save points: the state record that savegame writes is captured here. Each
// owner registers a capture step; steps copy only what changed since the
// previous save point, so a save point before every command stays cheap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using SavePointCaptureFn = void (*)();
// Adds a capture step (run in registration order by RecordSavePoint).
void RegisterSavePointPart(const char* name, SavePointCaptureFn fn);

// Takes a save point now: the Lua ":savepoint" hook, then every capture step.
void RecordSavePoint();
// Forgets every snapshot so the next save point copies everything (after a
// reset of the store or a load).
void InvalidateSavePoint();
uint64_t SavePointCount();

// The script core's share of the record: position, local variables 0 … G-1,
// call stack and array elements, as they were at the last save point.
struct ScriptSnapshot {
  int32_t                  position = 0;
  std::vector<int32_t>     num;         // G values
  std::vector<std::string> str;         // G values
  std::vector<int32_t>     call_stack;
  std::vector<std::vector<int32_t>> arrays;   // declaration order
};
const ScriptSnapshot& LastScriptSnapshot();
