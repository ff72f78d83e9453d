// Engine start-up, game start and the end of the process.
#pragma once

#include <cstdint>

// Entered once the platform is up; runs the one-time start-up and then the
// reset loop. Never returns normally: the run ends through EngineExit.
[[noreturn]] void EngineInit();
// Puts the game state back to its start values and jumps to *start.
void StartGame();
// The destroy handling: runs once at the end of every run, whatever ended it
// (end, close, fatal error, input exhausted): shutdown hooks of the subsystems
// (kept files, sound), in order. Called by the program start after unwinding.
void EngineDestroy(int status);

// Subsystems register what they must do at the destroy handling.
using ShutdownHook = void (*)();
void RegisterShutdownHook(ShutdownHook fn);
