// The variable store: V + 2 numeric and V + 2 string variables, per-variable
// limits, arrays of up to 20 dimensions, numeric and string aliases.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

int32_t VariableCount();           // V
int32_t GlobalBorder();            // G

// Creates the store anew for V variables (the loader's storage creation).
void CreateVariableStore(int32_t v);
int32_t GetNum(int32_t i);          // 0 … V+1
void    SetNum(int32_t i, int32_t value);   // raw store, no limits
const std::string& GetStr(int32_t i);
void    SetStr(int32_t i, std::string_view value);
// The common store step of the commands that return numbers into %v.
void StoreNumVar(int32_t i, int32_t value);
void ApplyVariableLimits();
void SetVariableLimits(int32_t i, int32_t lower, int32_t upper);
void ResetVariableLimits();          // both tables to -1
// Clears variables 0 … G−1 (numbers 0, strings empty).
void ClearLocalVariables();
void ClearAllVariables();

// Arrays.
bool ArrayExists(int32_t number);
int32_t ArrayDimensionCount(int32_t number);        // 0 when not declared
int32_t ArrayDimensionSize(int32_t number, int32_t k);  // largest index of dimension k
// Declares an array (sizes = largest index of each dimension); errors reported.
void DeclareArray(int32_t number, const int32_t* sizes, int32_t n);
size_t ArrayCount();
const std::vector<int32_t>& ArrayElementsAt(size_t declaration_index);
int32_t GetArrayElement(int32_t number, const int32_t* idx, int32_t n);
void    SetArrayElement(int32_t number, const int32_t* idx, int32_t n, int32_t value);
void    ForgetArrays();

// The locals and arrays as they were at the last save point (the current
// values with the undo logs applied).
void FillVariableSnapshot(std::vector<int32_t>* num, std::vector<std::string>* str,
                          std::vector<std::vector<int32_t>>* arrays);

// Aliases (definition order; first equal name wins).
bool FindNumAlias(std::string_view name, int32_t* value);
bool FindStrAlias(std::string_view name, std::string* value);
void ClearAliases();
size_t NumAliasCount();
size_t StrAliasCount();

// Limits of the store: a variable count and a global border that fit together.
bool GlobalBorderFits(int32_t v, int32_t g);

// Whether globalon was given (the global-variable file is written only then).
bool GlobalVariablesOn();

// Condition of if / notif: reads it at ScriptPosition; true = execute the rest
// of the line, false = the caller skips it.
bool EvaluateCondition(int32_t negate, int32_t phase);
// Skips the rest of the line and its line feed (a false condition).
void SkipRestOfLine();
// Adds the dump section "vars".
void RegisterVariableDump();
