// The commands that exist only while the definition block runs; in the game
// phase these words are no built-in commands.
#pragma once

#include <cstring>
#include <string_view>

// Lists the words reserved for the definition block and tests a name against them.
// RegisterCommands compares that answer with the CMD_DEFINE_ONLY flag of each new row and reports
// a mismatch on stderr, but still adds the row. Lookup by phase goes by the row's flag alone, so a
// word added here also needs the flag in its command table.
inline constexpr const char* kDefineOnlyNames[] = {
  "noloaderror", "rgosub", "textgosub", "autosaveoff", "pretextgosub", "loadgosub", "savenumber",
  "resetmenu", "insertmenu", "mode_ext", "automode", "mode_wave_demo", "dim", "usewheel", "useescspc",
  "jpegmode", "nodv", "ctrlalt", "errorsave", "delbgmvol", "maxkaisoupage", "deletemenu",
  "clickskippage", "kva", "notchangedisplaysettings", "englishdialog", "english", "hyphen",
  "heartmode", "dllfont", "zenkakko", "addkinsoku", "setkinsoku", "windowchip", "createdebugwindow",
  "kv2", "kv3", "lookbacksp", "chkdbg", "linepage", "linepage2", "pagetag", "setlayer", "defsub",
  "luasub", "luacall", "defvoicevol", "defsevol", "defmp3vol", "defbgmvol", "savedir", "kvadir",
  "windowback", "kidokuskip", "dsound", "noteraseman", "mode_kanade", "mode_saya",
  "btnnowindowerase", "defaultspeed", "settextspeed", "intlimit", "lookbackbutton", "lookbackcolor",
  "savename", "clickstr", "filelog", "labellog", "soundpressplgin", "versionstr", "effectblank",
  "bgalia", "spi", "arc", "effect", "transmode", "stralias", "killmenu", "numalias", "defaultfont",
  "createdummy", "selectcolor", "menuselectcolor", "lookbackvoice", "clickvoice", "selectvoice",
  "menuselectvoice", "globalon", "effectcut", "humanz", "game", "rlookback", "roff", "rmenu",
  "menusetwindow",
};
inline constexpr size_t kDefineOnlyCount = sizeof(kDefineOnlyNames) / sizeof(kDefineOnlyNames[0]);

// The match is exact and case-sensitive over the whole name: "linepage2" is found through its own
// entry, not through "linepage", and "Dim" would not match "dim".
inline bool IsDefineOnlyName(std::string_view name) {
  for (const char* n : kDefineOnlyNames)
    if (name == n) return true;
  return false;
}
