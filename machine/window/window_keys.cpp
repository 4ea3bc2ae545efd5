// The BIOS keys of the window's key presses: the keys that typed text does not cover, mapped from
// SDL's key codes and modifiers to the scan codes a tool reads.
#include "machine/window/window_keys.h"

#include <cstdint>

namespace mirak::machine::window {
namespace {

// Turns one SDL key press into the bytes a tool reads. BiosKey first rewrites keypad keys as
// cursor keys, then tries the single keys, the function keys and Ctrl with a letter, and gives
// nothing when none of them match. An extended key is two bytes, the first of them NUL, so its
// reader must go by the string's length. Nothing here keeps state between calls.
std::string ExtendedKey(std::uint8_t scanCode) { return std::string(1, '\0') + char(scanCode); }

}  // namespace

std::optional<std::string> BiosKey(const SDL_Keysym& keysym) {
  const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
  const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
  // Only the left Alt counts: the right one is AltGr on many layouts, where it helps to type
  // characters.
  const bool alt = (keysym.mod & KMOD_LALT) != 0;
  const bool numLock = (keysym.mod & KMOD_NUM) != 0;
  SDL_Keycode key = keysym.sym;

  // Without Num Lock the keypad is the cursor block.
  if (!numLock) {
    // Rewriting the key instead of returning here lets the keypad share the Ctrl variants below:
    // Ctrl with keypad 4 becomes Ctrl+Left, 0x73.
    switch (key) {
      case SDLK_KP_8:
        key = SDLK_UP;
        break;
      case SDLK_KP_2:
        key = SDLK_DOWN;
        break;
      case SDLK_KP_4:
        key = SDLK_LEFT;
        break;
      case SDLK_KP_6:
        key = SDLK_RIGHT;
        break;
      case SDLK_KP_7:
        key = SDLK_HOME;
        break;
      case SDLK_KP_1:
        key = SDLK_END;
        break;
      case SDLK_KP_9:
        key = SDLK_PAGEUP;
        break;
      case SDLK_KP_3:
        key = SDLK_PAGEDOWN;
        break;
      case SDLK_KP_0:
        key = SDLK_INSERT;
        break;
      case SDLK_KP_PERIOD:
        key = SDLK_DELETE;
        break;
      default:
        break;
    }
  }

  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return std::string("\r");
    case SDLK_BACKSPACE:
      return std::string("\b");
    case SDLK_ESCAPE:
      return std::string("\x1b");
    case SDLK_TAB:
      return shift ? ExtendedKey(0x0F) : std::string("\t");
    case SDLK_UP:
      return ExtendedKey(0x48);
    case SDLK_DOWN:
      return ExtendedKey(0x50);
    case SDLK_LEFT:
      return ExtendedKey(ctrl ? 0x73 : 0x4B);
    case SDLK_RIGHT:
      return ExtendedKey(ctrl ? 0x74 : 0x4D);
    case SDLK_HOME:
      return ExtendedKey(ctrl ? 0x77 : 0x47);
    case SDLK_END:
      return ExtendedKey(ctrl ? 0x75 : 0x4F);
    case SDLK_PAGEUP:
      return ExtendedKey(ctrl ? 0x84 : 0x49);
    case SDLK_PAGEDOWN:
      return ExtendedKey(ctrl ? 0x76 : 0x51);
    case SDLK_INSERT:
      return ExtendedKey(0x52);
    case SDLK_DELETE:
      return ExtendedKey(0x53);
    default:
      break;
  }

  // SDL numbers these keys in sequence, so the offset from F1 is added to the base; Alt wins over
  // Ctrl, and Ctrl over Shift. Shift+F3 gives 0x54 + 2 = 0x56.
  if (key >= SDLK_F1 && key <= SDLK_F10) {
    const int n = key - SDLK_F1;
    const int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
    return ExtendedKey(static_cast<std::uint8_t>(base + n));
  }
  // These two need bases of their own because their codes do not follow on from F10's: plain F10
  // is 0x44, plain F11 0x85.
  if (key == SDLK_F11 || key == SDLK_F12) {
    const int n = key - SDLK_F11;
    const int base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85;
    return ExtendedKey(static_cast<std::uint8_t>(base + n));
  }
  // Ctrl with a letter types the control code (Ctrl+A is 1); SDL sends no text for it.
  if (ctrl && !alt && key >= SDLK_a && key <= SDLK_z) {
    // Ctrl+M gives 13, the same byte as Enter.
    return std::string(1, static_cast<char>(key - SDLK_a + 1));
  }
  return std::nullopt;
}

bool IsModifierKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

char KeyCharacter(SDL_Keycode key) {
  // Keypad Enter's key code lies far above 127, so the range test below would miss it.
  if (key == SDLK_KP_ENTER) return '\r';
  if (key > 0 && key < 128) return static_cast<char>(key);
  return '\0';
}

}  // namespace mirak::machine::window
