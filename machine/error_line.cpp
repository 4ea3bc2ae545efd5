// A message line on standard error, through C's stream: no C++ stream (and so no locale) is set
// up in a tool for the few lines it may write there.
#include "machine/error_line.h"

#include <cstdio>
#include <string>

namespace mirak::machine {

void WriteErrorLine(std::initializer_list<std::string_view> pieces) {
  std::string line;
  for (const std::string_view piece : pieces) line += piece;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace mirak::machine
