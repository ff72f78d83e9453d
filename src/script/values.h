// The value commands' helpers that other modules and tests use: the random
// number generator, the scaled trigonometry and the numeric target reader.
#pragma once

#include <cstdint>

// The generator: 15-bit values 0 … 32767 of the classic linear congruential
// form of C libraries. Seeded at program start and at every definereset from
// the millisecond clock, or from --seed when given; headless runs without
// --seed use a fixed seed.
void SeedRandomNumbers();
void SetRandomSeed(uint32_t seed);
int32_t NextRandom();
// rnd / rnd2 results; a zero range gives 0 (rnd) or a (rnd2) instead of a
// division by zero.
int32_t RandomBelow(int32_t n);
int32_t RandomBetween(int32_t a, int32_t b);

enum class TrigFunction { Sin, Cos, Tan };
// 1000 × f(n degrees), rounded half away from zero and clamped to 32 bits
// (tan near 90 degrees is far out of range).
int32_t ScaledTrig(TrigFunction f, int32_t degrees);

// A numeric target "%" term with its variable number checked (0 … V−1); any
// other first parameter is reported with the command's caption and message.
int32_t ReadNumTarget(const char* caption, const char* wrong);
