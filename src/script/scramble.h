// The scrambled script forms: every byte XORed with one 8-bit key, no header.
// kvscene.zat uses key Z; kvscene.dat and the NN.np files use key D. The keys
// are run settings (--key-zat, --key-dat) whose defaults the engine and the
// kelv-scramble tool share.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kDefaultKeyZat = 0x5A;
constexpr uint8_t kDefaultKeyDat = 0xA7;

// XOR is its own inverse: the same call makes and undoes a scrambled file.
inline void XorBytes(uint8_t* data, size_t n, uint8_t key) {
  for (size_t i = 0; i < n; i++) data[i] ^= key;
}
