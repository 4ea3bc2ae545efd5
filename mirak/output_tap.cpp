// The pipe and the copying thread of a tool's standard output.
#include "mirak/output_tap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace mirak::host {

OutputTap::OutputTap(std::function<void(std::string_view)> watcher) : watcher_(std::move(watcher)) {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  // What mirak has written so far comes before the tool's output.
  std::fflush(stdout);
  thread_ = std::thread([this] { Copy(); });
}

OutputTap::~OutputTap() { Finish(); }

void OutputTap::Finish() {
  // The tool has ended: with mirak's write end closed, the thread reads to the end of the pipe.
  if (writeEnd_ >= 0) {
    ::close(writeEnd_);
    writeEnd_ = -1;
  }
  if (thread_.joinable()) thread_.join();
  if (readEnd_ >= 0) {
    ::close(readEnd_);
    readEnd_ = -1;
  }
}

void OutputTap::Copy() {
  char buffer[4096];
  bool copying = true;
  for (;;) {
    const ssize_t got = ::read(readEnd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Standard output that cannot be written (closed) stops the copy, not the reading.
    for (ssize_t done = 0; copying && done < got;) {
      const ssize_t wrote = ::write(STDOUT_FILENO, buffer + done, static_cast<size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        copying = false;
        writeError_ = wrote < 0 ? errno : ENOSPC;
      } else
        done += wrote;
    }
    watcher_(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
}

}  // namespace mirak::host
