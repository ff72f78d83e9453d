// The transition commands: print in both forms, effect, effectblank,
// effectcut, effectskip, seteffectspeed, geteffectspeed and windoweffect.
#include "graphics/transition.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"

// The duration and image that follow a type, as effect and windoweffect
// read them: nothing more for type 1, else the duration, and the image for
// the mask wipes (and, when given, the library of an external effect).
static void ReadEffectValues(EffectDefinition* e) {
  if (e->type == 1) return;
  ExpectComma();
  e->duration = ReadNumber();
  if (e->type == 15 || e->type == 18) {
    ExpectComma();
    e->image = ReadString();
  } else if (e->type == 99 && NextIsComma()) {
    ExpectComma();
    e->image = ReadString();
  }
}

// effect n, type [, duration [, image]]
// Defines entry n (2…255). A stored image stays until another replaces it.
static void CmdEffect(int32_t) {
  const int32_t n = ReadNumber();
  if (n < 2 || n > 255) ReportScriptError("パラメータエラー", "effect命令的参数一应在2～255之间。");
  ExpectComma();
  EffectDefinition& e = EffectEntry(n);
  e.type = ReadNumber();
  ReadEffectValues(&e);
}

// print n  |  print type, duration [, image]
// Composes the dirty area and shows it with effect entry n (0: nothing at
// all) or with the values given.
static void CmdPrint(int32_t) { ReadAndPrint(); }

// effectblank n
// Milliseconds of pause after every transition other than type 1.
static void CmdEffectblank(int32_t) { Transitions().blank_ms = ReadNumber(); }

// effectcut
// While skipping (text skip or Ctrl), skippable transitions become instant
// instead of running at one eighth of their duration.
static void CmdEffectcut(int32_t) { Transitions().cut = true; }

// effectskip n
// n != 0: a click ends a running transition with its final picture.
static void CmdEffectskip(int32_t) { Transitions().skippable = ReadNumber() != 0; }

// seteffectspeed n
// 0 normal, 1 every duration halved, 2 every transition instant.
static void CmdSeteffectspeed(int32_t) { Transitions().speed = ReadNumber(); }

// geteffectspeed %v
// Stores the effect speed.
static void CmdGeteffectspeed(int32_t) {
  const Target t = ReadTarget("错误", "变量编号超出范围。");
  if (t.kind != TargetKind::Number) ReportScriptError("文字错误", "geteffectspeed的参数一是数字变量。");
  StoreNumber(t, Transitions().speed);
}

// windoweffect type [, duration [, image]]
// The transition used when the text window is shown or erased.
static void CmdWindoweffect(int32_t) {
  EffectDefinition& e = Transitions().window_effect;
  e.type = ReadNumber();
  ReadEffectValues(&e);
}

static const CommandDef kTransitionCommands[] = {
    {"effect", CmdEffect, "effect n, type [, duration [, image]]", CMD_DEFINE_ONLY, "transition"},
    {"print", CmdPrint, "print n | print type, duration [, image]", 0, "transition"},
    {"effectblank", CmdEffectblank, "effectblank n", CMD_DEFINE_ONLY, "transition"},
    {"effectcut", CmdEffectcut, "effectcut", CMD_DEFINE_ONLY, "transition"},
    {"effectskip", CmdEffectskip, "effectskip n", 0, "transition"},
    {"seteffectspeed", CmdSeteffectspeed, "seteffectspeed n", 0, "transition"},
    {"geteffectspeed", CmdGeteffectspeed, "geteffectspeed %v", 0, "transition"},
    {"windoweffect", CmdWindoweffect, "windoweffect type [, duration [, image]]", 0, "transition"},
};
KELV_COMMANDS(kTransitionCommands);
