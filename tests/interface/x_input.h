// Real input on the display for the end-to-end tests: XTest pointer moves, button and key
// presses, as a user's arrive. Kept apart from the tests, away from the macros of the X headers.

#pragma once

#include <string>
#include <vector>

bool move_pointer_to(int x, int y);
bool click_pointer(unsigned button);
bool set_button(unsigned button, bool down);
// Presses and releases `keys` in order, then releases the held ones in reverse ("Shift_L+F10").
bool press_keys(const std::vector<std::string>& keys);
// Types `text` one key at a time (letters of either case, digits and a few punctuation keys).
bool type_text(const std::string& text);
// What the screen shows in a rectangle (screen coordinates), one 0xRRGGBB value a pixel,
// row by row; empty when it cannot be read.
std::vector<unsigned> screen_pixels(int x, int y, int width, int height);
