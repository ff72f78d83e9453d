// The scrambled script forms: every byte XORed with one 8-bit key, no header.
// kvscene.zat uses key Z; kvscene.dat and the NN.np files use key D. The keys
// are run settings (--key-zat, --key-dat); their defaults live in RunOptions,
// which the engine and the kelv-scramble tool share.
#pragma once

#include <cstddef>
#include <cstdint>

// XOR is its own inverse: the same call makes and undoes a scrambled file.
inline void XorBytes(uint8_t* data, size_t n, uint8_t key) {
  for (size_t i = 0; i < n; i++) data[i] ^= key;
}
