// The window's key presses in the terms of their readers: the BIOS key a tool reads for a key that
// typed text does not cover (Enter, Esc, the cursor block, the function keys, Ctrl with a letter),
// the character the host command's presenter reports, and which keys are modifiers alone. Pure
// functions of SDL's description of a key; they need no window and no display.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>

namespace mirak::machine::window {

// The BIOS key for a key press that typed text does not cover (code page 850 bytes; NUL and the
// scan code for an extended key), or nothing where the typed text stands for the key. Without Num
// Lock the keypad is the cursor block.
std::optional<std::string> BiosKey(const SDL_Keysym& keysym);

// Shift, Ctrl, Alt, the logo keys, AltGr and the lock keys: keys that type nothing alone.
bool IsModifierKey(SDL_Keycode key);

// The character a key stands for on the keyboard's layout ('q', ' ', '\x1b' for Esc, '\r' for
// either Enter), or '\0' for a key without one (arrows, F1).
char KeyCharacter(SDL_Keycode key);

}  // namespace mirak::machine::window
