// The tool's word to mirak that it has ended, through the pipe mirak handed down.
#include "machine/end_notice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>

namespace mirak::machine {

void TellStarterEnded(const Environment& environment) {
  const std::optional<std::string> value = environment(kEndedFdVariable);
  if (!value || value->empty()) return;
  int fd = -1;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), fd);
  if (error != std::errc() || end != value->data() + value->size() || fd < 3) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const char word = 'E';
  while (::write(fd, &word, 1) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace mirak::machine
