// The rule of DOS names: which characters separate the names of a path and which a name may not
// hold. Every place that spells or checks a DOS name (the path resolution of the drives, a DOS-safe
// name for a host file) asks here.
#pragma once

namespace mirak::machine {

// "\" and "/" both separate the names of a DOS path.
constexpr bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

// A character that DOS forbids in a name: the control codes (below 32) and " * + , : ; < = > ? [
// ] |. A name holding one is "Bad file name". The separators are not names' characters either,
// but end a name rather than spoil it (IsDosSeparator).
constexpr bool IsForbiddenInDosName(unsigned char c) {
  switch (c) {
    case '"':
    case '*':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return c < 32;
  }
}

}  // namespace mirak::machine
