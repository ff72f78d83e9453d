// What the engine asks of the Lua bridge. Until the bridge is built every
// question is answered "not bound" and nothing runs.
#pragma once

#include <string_view>

// Set by the bridge when it is loaded; read before every save point.
extern bool LuaBridgeIsLoaded;
inline bool LuaBridgeLoaded() { return LuaBridgeIsLoaded; }
// A command word bound by luasub.
bool LuaCommandBound(std::string_view word);
// Calls the bound function; false when the bridge reports a failure.
bool CallLuaCommand(std::string_view word);
// Engine events registered with luacall (":savepoint", ":reset", ":tag" …).
bool LuaHookBound(std::string_view event);
bool CallLuaHook(std::string_view event);
bool CallLuaHookWithString(std::string_view event, std::string_view arg);
