// The background and the standing pictures as the screen commands keep them
// (the background name, placement on the centres and the baseline), the
// window drawing shared by the shakes, flashes, mosaics and direct drawing
// commands, and the hooks these commands need from other modules.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/compositor.h"

//-----------------------------------------------------------------------------
// [SECTION] Background and standing pictures
//-----------------------------------------------------------------------------

// The background's name: the tag it was loaded from, the colour text it was
// filled with ("#rrggbb", "black", "white"), or "*bgcpy" after bgcpy. "black"
// after every game start.
std::string& BackgroundName();

// The colour a background name stands for: "black", "white" (any case) or
// "#rrggbb". False for a tag. A "#" name with a bad digit is reported as the
// colour reader reports it.
bool BackgroundColourOf(const std::string& name, uint32_t* colour);

// Sets the background from a name (a colour or a tag, as bg takes it): a
// colour fills a screen-sized picture (the bgalia size when set); a picture
// of another size is centred on black. Invalidates the whole screen; the
// standing pictures are left alone.
void SetBackground(const std::string& name);

// The baseline of the standing pictures (underline; H after each pass).
int32_t StandingBaseline();
// Loads a standing picture (STANDING_L …) and places it with its centre on
// the slot's centre line and its bottom on the baseline; the old and the new
// area are invalidated.
void LoadStandingPicture(int32_t slot, const std::string& tag);
// Empties a standing picture (its area invalidated).
void ClearStandingPicture(int32_t slot);

//-----------------------------------------------------------------------------
// [SECTION] Window drawing
//-----------------------------------------------------------------------------

// Draws a screen-sized picture on the window shifted by (dx, dy); the strips
// it leaves uncovered are black. Presents the whole window.
void ShowShiftedOnWindow(const DibSurface& src, int32_t dx, int32_t dy);
// Waits until ms have passed since start (or the clock went back below it),
// handling window messages. False when the window is closing.
bool ScreenRestUntil(uint32_t start, int64_t ms);

//-----------------------------------------------------------------------------
// [SECTION] Hooks
//-----------------------------------------------------------------------------

// Entries left empty are skipped. The owners set them at start-up.
struct ScreenHooks {
  // The button picture (btndef) that blt copies from; null when none.
  ImageObject* (*button_picture)() = nullptr;
};
ScreenHooks& ScreenOutside();
