// The window's key presses as BIOS keys and as the presenter's characters, from SDL's key codes
// alone: no window, no X server.
#include "machine/window/window_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirak::machine::window {
namespace {

struct KeyCase {
  const char* name;
  SDL_Keycode sym;
  Uint16 mod;
  std::optional<std::string> bios;  // nothing: the typed text stands for the key
};

std::string Extended(unsigned char scanCode) { return std::string(1, '\0') + char(scanCode); }

TEST(WindowKeysTest, KeyPressesBecomeTheBiosKeysOfAnAtKeyboard) {
  const KeyCase cases[] = {
      {"Enter", SDLK_RETURN, KMOD_NONE, "\r"},
      {"keypad Enter", SDLK_KP_ENTER, KMOD_NONE, "\r"},
      {"Backspace", SDLK_BACKSPACE, KMOD_NONE, "\b"},
      {"Esc", SDLK_ESCAPE, KMOD_NONE, "\x1b"},
      {"Tab", SDLK_TAB, KMOD_NONE, "\t"},
      {"Shift+Tab", SDLK_TAB, KMOD_LSHIFT, Extended(0x0F)},
      {"Up", SDLK_UP, KMOD_NONE, Extended(0x48)},
      {"Down", SDLK_DOWN, KMOD_NONE, Extended(0x50)},
      {"Left", SDLK_LEFT, KMOD_NONE, Extended(0x4B)},
      {"Ctrl+Left", SDLK_LEFT, KMOD_LCTRL, Extended(0x73)},
      {"Right", SDLK_RIGHT, KMOD_NONE, Extended(0x4D)},
      {"Ctrl+Right", SDLK_RIGHT, KMOD_RCTRL, Extended(0x74)},
      {"Home", SDLK_HOME, KMOD_NONE, Extended(0x47)},
      {"Ctrl+Home", SDLK_HOME, KMOD_LCTRL, Extended(0x77)},
      {"End", SDLK_END, KMOD_NONE, Extended(0x4F)},
      {"Ctrl+End", SDLK_END, KMOD_LCTRL, Extended(0x75)},
      {"Page Up", SDLK_PAGEUP, KMOD_NONE, Extended(0x49)},
      {"Ctrl+Page Up", SDLK_PAGEUP, KMOD_LCTRL, Extended(0x84)},
      {"Page Down", SDLK_PAGEDOWN, KMOD_NONE, Extended(0x51)},
      {"Ctrl+Page Down", SDLK_PAGEDOWN, KMOD_LCTRL, Extended(0x76)},
      {"Insert", SDLK_INSERT, KMOD_NONE, Extended(0x52)},
      {"Delete", SDLK_DELETE, KMOD_NONE, Extended(0x53)},
      // Without Num Lock the keypad is the cursor block; with it, its digits are typed text.
      {"keypad 8", SDLK_KP_8, KMOD_NONE, Extended(0x48)},
      {"keypad 3", SDLK_KP_3, KMOD_NONE, Extended(0x51)},
      {"Ctrl+keypad 4", SDLK_KP_4, KMOD_LCTRL, Extended(0x73)},
      {"keypad .", SDLK_KP_PERIOD, KMOD_NONE, Extended(0x53)},
      {"keypad 8, Num Lock", SDLK_KP_8, KMOD_NUM, std::nullopt},
      {"keypad Enter, Num Lock", SDLK_KP_ENTER, KMOD_NUM, "\r"},
      // The function keys in their four planes; F11 and F12 lie apart from F1 to F10.
      {"F1", SDLK_F1, KMOD_NONE, Extended(0x3B)},
      {"F10", SDLK_F10, KMOD_NONE, Extended(0x44)},
      {"Shift+F1", SDLK_F1, KMOD_RSHIFT, Extended(0x54)},
      {"Ctrl+F10", SDLK_F10, KMOD_LCTRL, Extended(0x67)},
      {"Alt+F1", SDLK_F1, KMOD_LALT, Extended(0x68)},
      {"Alt wins over Ctrl, F2", SDLK_F2, KMOD_LALT | KMOD_LCTRL, Extended(0x69)},
      {"F11", SDLK_F11, KMOD_NONE, Extended(0x85)},
      {"F12", SDLK_F12, KMOD_NONE, Extended(0x86)},
      {"Shift+F11", SDLK_F11, KMOD_LSHIFT, Extended(0x87)},
      {"Ctrl+F12", SDLK_F12, KMOD_LCTRL, Extended(0x8A)},
      {"Alt+F12", SDLK_F12, KMOD_LALT, Extended(0x8C)},
      // Ctrl with a letter is its control code, which SDL types no text for.
      {"Ctrl+A", SDLK_a, KMOD_LCTRL, "\x01"},
      {"Ctrl+Shift+Z", SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, "\x1a"},
      // What typed text covers: letters, AltGr (Ctrl+Alt) combinations, modifiers alone.
      {"a", SDLK_a, KMOD_NONE, std::nullopt},
      {"Ctrl+Alt+Q", SDLK_q, KMOD_LCTRL | KMOD_LALT, std::nullopt},
      {"Ctrl+1", SDLK_1, KMOD_LCTRL, std::nullopt},
      {"Shift", SDLK_LSHIFT, KMOD_LSHIFT, std::nullopt},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_Keysym keysym{};
    keysym.sym = c.sym;
    keysym.mod = c.mod;
    EXPECT_EQ(BiosKey(keysym), c.bios);
  }
}

TEST(WindowKeysTest, ModifiersAloneTypeNothingAndKeysStandForTheirCharacters) {
  for (const SDL_Keycode key : {SDLK_LSHIFT, SDLK_RCTRL, SDLK_LALT, SDLK_RALT, SDLK_LGUI, SDLK_MODE,
                                SDLK_CAPSLOCK, SDLK_NUMLOCKCLEAR, SDLK_SCROLLLOCK}) {
    EXPECT_TRUE(IsModifierKey(key)) << SDL_GetKeyName(key);
  }
  for (const SDL_Keycode key : {SDLK_a, SDLK_SPACE, SDLK_ESCAPE, SDLK_F1, SDLK_KP_8}) {
    EXPECT_FALSE(IsModifierKey(key)) << SDL_GetKeyName(key);
  }

  const struct {
    SDL_Keycode key;
    char character;
  } characters[] = {
      {SDLK_q, 'q'},         {SDLK_SPACE, ' '}, {SDLK_ESCAPE, '\x1b'}, {SDLK_RETURN, '\r'},
      {SDLK_KP_ENTER, '\r'}, {SDLK_UP, '\0'},   {SDLK_F1, '\0'},       {SDLK_KP_5, '\0'},
  };
  for (const auto& c : characters) {
    EXPECT_EQ(KeyCharacter(c.key), c.character) << SDL_GetKeyName(c.key);
  }
}

}  // namespace
}  // namespace mirak::machine::window
