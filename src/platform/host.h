// The host system: single instance, starting programs and opening documents.
// Programs are always started with an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

// Advisory lock per user and game directory under $XDG_RUNTIME_DIR (or the
// system's temporary directory). False when another instance holds it.
// Acquiring again first lets go of the lock this process holds.
bool AcquireInstanceLock(const std::string& game_dir);
void ReleaseInstanceLock();

// Splits a command line (GBK bytes: a trail byte is never a quote, blank or
// backslash) into arguments as the C runtime of the game's original platform
// does for a plain program: blanks separate, double quotes group, "" inside
// quotes is one quote, backslashes escape only a following quote; the program
// name (the first argument) takes quotes but no backslash escapes.
std::vector<std::string> SplitCommandLine(const std::string& line);

// Starts a program (argv[0] searched in PATH when it has no "/"), in GAME_DIR
// as its working directory; returns its process id, or -1.
int SpawnProcess(const std::vector<std::string>& argv);
// True while the child runs; when it has ended (or is not a child of ours),
// *exit_status is set: its exit code, 128 + the signal that ended it, or -1.
bool ChildRunning(int pid, int* exit_status);
// Opens a document, folder or address (UTF-8) with the desktop's opener
// (xdg-open), without waiting. Headless runs record "shell <what>" instead
// (see HostRequests()).
void OpenWithDesktop(const std::string& what);

// Requests recorded by headless runs ("shell …", "winexec …"), UTF-8, for the dump.
std::vector<std::string>& HostRequests();
