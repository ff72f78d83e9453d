// The image-tag grammar as a pure parser: a tag string in, a record of what
// it asks for out (modifiers, transparency mode, cells and delays, the source:
// a file, a solid-strip block, a text picture or a plugin mark), or the
// caption and message of the syntax error. Nothing is loaded here.
//
//   tag      -> ["*" …] | [modifiers] [option] source
//   modifiers-> "<" { "B" n | "RGB" r "," g "," b | blank | "," } ">"
//   option   -> ":" letter [key | mask] ["/" cells] … ";"    ("s": own syntax)
//   cells    -> N ";" | N "," d "," m | N "," "<" d1 … dN ">" "," m
//   source   -> ">" W "," H "," "#rrggbb" {"#rrggbb"} | file name
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/surface.h"

enum class TagSource : uint8_t { File, Solid, Text, Plugin };

struct ImageTagSpec {
  // Modifier block.
  bool     brightness_given = false;
  int32_t  brightness = 0;               // B n
  bool     rgb_given = false;
  int32_t  scale_r = 0, scale_g = 0, scale_b = 0;   // RGB r,g,b
  // Option block.
  char      letter = 0;                  // the option letter; 0 = no option block
  TransMode mode = TransMode::LEFTUP;    // from the letter, else the default mode
  uint32_t  key_colour = 0;              // "#rrggbb" (0xRRGGBB)
  int32_t   key_index = 0;               // "!n"
  std::string mask_name;                 // ":m": a tag of its own
  // Cells and their delays.
  bool     cells_given = false;
  int32_t  cells = 1;
  int32_t  delay = 0;                    // -1 = per-cell list; kNoAnimationDelay = still
  std::vector<int32_t> delays;
  int32_t  animation_mode = 0;
  // Text picture (":s").
  bool     glyph_given = false;
  int32_t  glyph_w = 0, glyph_h = 0, pitch = 0;
  int32_t  text_type = -1;               // -1 = the engine's default
  std::vector<uint32_t> text_colours;    // one per cell, 0xRRGGBB, 1…11
  std::string text;                      // the text (script bytes)
  int32_t  text_var = -1;                // "$n": string variable n instead of text
  // Source.
  TagSource source = TagSource::File;
  std::string file;                      // the file name (script bytes)
  int32_t  solid_w = 0, solid_h = 0;
  std::vector<uint32_t> solid_colours;   // 0xRRGGBB, 1…32
};

struct TagError {
  std::string caption;   // UTF-8
  std::string message;
};

constexpr int32_t kMaxTextColours = 11;
constexpr int32_t kMaxSolidColours = 32;

// Parses a tag. default_mode is the mode of tags without a known option
// letter. False with *err filled on a syntax error.
bool ParseImageTag(std::string_view tag, TransMode default_mode, ImageTagSpec* out, TagError* err);
