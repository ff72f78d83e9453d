// Save points: the state record that savegame writes is captured here. Each
// owner registers a capture step; steps copy only what changed since the
// previous save point, so a save point before every command stays cheap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Owners of other state register a capture step, run by every save point; it
// should copy only what changed (full = true after the state was rebuilt).
using SavePointCaptureFn = void (*)(bool full);
void RegisterSavePointPart(const char* name, SavePointCaptureFn fn);

// Takes a save point now: the Lua ":savepoint" hook, the position, a new
// epoch, then every capture step.
void RecordSavePoint();
// Starts from scratch after the store was rebuilt (a new pass, a load).
void InvalidateSavePoint();
uint64_t SavePointCount();

// The epoch of the last save point. The script core keeps, for each piece of
// its state changed since then, the value it had at the save point (an undo
// log), so a save point itself costs nothing per variable.
extern uint32_t SavePointEpoch;

// The script core's share of the record: position, local variables 0 … G-1,
// call stack and array elements as they were at the last save point.
struct ScriptSnapshot {
  int32_t                  position = 0;
  std::vector<int32_t>     num;         // G values
  std::vector<std::string> str;         // G values
  std::vector<int32_t>     call_stack;
  std::vector<std::vector<int32_t>> arrays;   // declaration order
};
// Built on demand from the current state and the undo logs.
ScriptSnapshot LastScriptSnapshot();
