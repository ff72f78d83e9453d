// The Lua bridge's answers while no bridge is built: nothing is bound.
#include "extension/lua_interface.h"

bool LuaBridgeIsLoaded = false;
bool LuaCommandBound(std::string_view) { return false; }
bool CallLuaCommand(std::string_view) { return false; }
bool LuaHookBound(std::string_view) { return false; }
bool CallLuaHook(std::string_view) { return false; }
bool CallLuaHookWithString(std::string_view, std::string_view) { return false; }
