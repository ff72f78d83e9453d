// kelv-scramble: makes and undoes the scrambled script forms. kvscene.zat is
// one file XORed with key Z; kvscene.dat and the NN.np files are XORed with
// key D. XOR undoes itself, so "make" and "undo" run the same step; both
// exist so that scripts say what they mean.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/options.h"
#include "script/scramble.h"

static const char kUsage[] =
    "usage: kelv-scramble [--key-zat N] [--key-dat N] make|undo zat|dat IN OUT\n"
    "\n"
    "  make zat IN OUT   scramble a plain script into kvscene.zat form (key Z)\n"
    "  make dat IN OUT   scramble into kvscene.dat / NN.np form (key D)\n"
    "  undo zat|dat IN OUT   turn a scrambled file back into plain bytes\n"
    "\n"
    "Bytes are taken as they are (no line-end conversion). Keys are 0-255,\n"
    "decimal or 0x hex; the defaults are the engine's (--key-zat / --key-dat of kelv).\n";

static bool ParseKey(const char* s, uint8_t* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 0);
  if (!*s || *end || v < 0 || v > 255) return false;
  *out = uint8_t(v);
  return true;
}

int main(int argc, char** argv) {
  uint8_t key_zat = RunOptions().key_zat, key_dat = RunOptions().key_dat;
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--key-zat" || a == "--key-dat") {
      if (i + 1 >= argc || !ParseKey(argv[i + 1], a == "--key-zat" ? &key_zat : &key_dat)) {
        std::fprintf(stderr, "kelv-scramble: %s needs a value 0-255\n", a.c_str());
        return 2;
      }
      i++;
      continue;
    }
    args.push_back(a);
  }
  if (args.size() != 4 || (args[0] != "make" && args[0] != "undo") || (args[1] != "zat" && args[1] != "dat")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream in(args[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kelv-scramble: cannot read %s\n", args[2].c_str());
    return 1;
  }
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  XorBytes(reinterpret_cast<uint8_t*>(data.data()), data.size(), args[1] == "zat" ? key_zat : key_dat);
  std::ofstream out(args[3], std::ios::binary | std::ios::trunc);
  out.write(data.data(), std::streamsize(data.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "kelv-scramble: cannot write %s\n", args[3].c_str());
    return 1;
  }
  return 0;
}
