// How the host ends a tool from inside the machine: headless input that ran out (exit status 3),
// the window closed (exit status 4), a host setting that cannot be used (exit status 2).
#pragma once

#include <exception>
#include <string>

namespace mirak::machine {

enum HostExitStatus : int {
  kExitSettingUnusable = 2,
  kExitInputEnded = 3,
  kExitWindowClosed = 4,
};

// Thrown where the host, not the tool, ends the run. The message goes to standard error as one
// line; an empty message writes nothing.
class HostStop : public std::exception {
 public:
  HostStop(int exitStatus, std::string message)
      : exitStatus_(exitStatus), message_(std::move(message)) {}
  int exitStatus() const { return exitStatus_; }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int exitStatus_;
  std::string message_;
};

}  // namespace mirak::machine
