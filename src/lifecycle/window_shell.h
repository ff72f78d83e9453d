// The main window's part of the life cycle: closing with its confirmation,
// the menu commands END, VERSION and the font items, the version box and the
// debug variable editor.
#pragma once

#include <cstdint>
#include <string>

// The end confirmation (englishdialog replaces the texts). UTF-8.
struct CloseConfirmation {
  std::string text = "确定要退出吗？";
  std::string caption = "结束确认";
};
CloseConfirmation& CloseConfirmationTexts();

// The close message (the window's close button, END, KelvSystemCall "close"):
// asks the Lua close handler or the player; when the close is confirmed, the
// closing flag is set, the layer plugins finalised, the modes switched off,
// and the run ends (exit status 0, reason "close") through the destroy
// handling. Returns false when the close was refused; the game goes on.
bool CloseMainWindow();

// The menu commands handled here: 40001 END (posts the close message), 40004
// the default font, 40005 VERSION, and the font entries (commands below
// 40001). True when the command was one of them; the window procedure handles
// every other command.
bool HandleLifecycleMenuCommand(int32_t id);

// The version box: the two version lines, caption "版本信息".
void ShowVersionBox();

// The debug variable editor (VERSION with the debug switch on) asks for a
// variable number and then a value through a prompt the dialog module
// provides; false from the prompt means cancelled. Without a prompt VERSION
// shows the version box.
using TextPromptFn = bool (*)(const std::string& caption_utf8, std::string* answer_utf8);
void SetVariableEditorPrompt(TextPromptFn fn);
void RunVariableEditor();
