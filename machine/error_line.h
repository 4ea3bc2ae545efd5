// A message line on standard error: the host's word to the user beside the tool's own output.
#pragma once

#include <initializer_list>
#include <string_view>

namespace mirak::machine {

// Writes the pieces and a line end to standard error in one write (standard error is unbuffered,
// so the line goes out at once and whole).
void WriteErrorLine(std::initializer_list<std::string_view> pieces);

}  // namespace mirak::machine
