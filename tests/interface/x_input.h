// Real input on the display for the end-to-end tests: XTest pointer moves, button and key
// presses, as a user's arrive. Kept apart from the tests, away from the macros of the X headers.

#pragma once

#include <string>
#include <vector>

// Each of these returns once the X server has taken its events and the main loop has handled
// what reached this process (settle_input).
bool move_pointer_to(int x, int y);
// The press is handled before the release is sent: a web view takes pointer events one at a
// time, apart from keys, so a key sent after a release still in its queue may overtake it.
bool click_pointer(unsigned button);
// The press and the release sent together, as a hand's click reaches the server, for the
// desktop's own widgets: however slowly the window handles them, they are stamped a click
// apart (a menu bar takes a release stamped over half a second after its press for the end of
// a press-and-drag, and closes its menu).
bool quick_click_pointer(unsigned button);
// Two clicks sent together, so that however slowly they are handled the server stamps them
// within the desktop's double-click time.
bool double_click_pointer(unsigned button);
bool set_button(unsigned button, bool down);
// The button changed at the X server, which has it when this returns, while the window has not
// handled it yet (its loop does not run meanwhile): what a busy window has queued.
bool set_button_unhandled(unsigned button, bool down);
// Presses (`down`) or releases the key of an X keysym alone.
bool set_key(unsigned long keysym, bool down);
// Presses and releases `keys` in order, then releases the held ones in reverse ("Shift_L+F10").
bool press_keys(const std::vector<std::string>& keys);
// Types `text` one key at a time (letters of either case, digits and a few punctuation keys).
bool type_text(const std::string& text);
// Sends every chord at once, as a fast typist's keys queue up behind a busy window, then
// settles: what each key does must not depend on how far the ones before it have got.
bool press_keys_at_once(const std::vector<std::string>& keys);
// Sends every chord at once and returns as soon as the X server has them, without waiting for
// the window: what the caller does next happens while the window works through them.
bool send_keys(const std::vector<std::string>& keys);
// The chords that type `text`, for press_keys_at_once.
std::vector<std::string> keys_for_text(const std::string& text);
// Waits until the X server has taken what was sent and the main loop has nothing ready.
void settle_input();
// What the screen shows in a rectangle (screen coordinates), one 0xRRGGBB value a pixel,
// row by row; empty when it cannot be read.
std::vector<unsigned> screen_pixels(int x, int y, int width, int height);
