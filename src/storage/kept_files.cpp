// The kept files while there is no reader or writer for them: every file
// counts as absent (the start-up reads find nothing to load) and nothing is
// written. The persistence module replaces this file.
#include "storage/kept_files.h"

#include "script/variables.h"

void ReadSaveDirFromEnvironment() {}

// No global-variable file: the globals start cleared.
void LoadGlobalVariables() {
  for (int32_t i = GlobalBorder(); i < VariableCount(); i++) {
    SetNum(i, 0);
    SetStr(i, "");
  }
}

void LoadLogs() {}
void ApplyEnvironment() {}
void SaveKeptFiles() {}
