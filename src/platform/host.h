// The host system: single instance, starting programs and opening documents.
// Programs are always started with an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

// Advisory lock per user and game directory under $XDG_RUNTIME_DIR (or the
// temporary directory). False when another instance holds it.
bool AcquireInstanceLock(const std::string& game_dir);
void ReleaseInstanceLock();

// Splits a command line into arguments: blanks separate, double quotes group.
std::vector<std::string> SplitCommandLine(const std::string& line);

// Starts a program; returns its process id, or -1.
int SpawnProcess(const std::vector<std::string>& argv);
// True while the child runs; when it has ended, *exit_status is set.
bool ChildRunning(int pid, int* exit_status);
// Opens a document, folder or address with the desktop's opener (xdg-open).
// Headless runs record the request instead (see HostRequests()).
void OpenWithDesktop(const std::string& what);

// Requests recorded by headless runs ("shell …", "winexec …"), for the dump.
std::vector<std::string>& HostRequests();
