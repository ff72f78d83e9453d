// The files kept across runs (global variables, read marks, settings, logs):
// the start-up reads of the reset loop and the write at shutdown and in idle
// waits.
#pragma once

// Reads the save directory kept in "envdata" (when the file exists).
void ReadSaveDirFromEnvironment();
// Variables G … V-1 from the global-variable file, or cleared when it is absent.
void LoadGlobalVariables();
// The file log and the label log from their files (filelog, labellog).
void LoadLogs();
// The player's settings from "envdata": posted as menu commands.
void ApplyEnvironment();
// Writes the kept files.
void SaveKeptFiles();
