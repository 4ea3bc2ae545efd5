// The signals that end a run of mirak while it runs a tool (SIGINT, SIGTERM, SIGHUP): noted and
// passed on to the tool instead of ending mirak at once, so that mirak can wait for the tool,
// remove what it made for it and end with 128 + the signal.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <exception>

namespace mirak::host {

// While it lives, SIGINT, SIGTERM and SIGHUP (those mirak was not started with ignored) do not end
// mirak: the first is noted, and each is passed on to the tool running at the time.
class SignalForwarding {
 public:
  SignalForwarding();
  ~SignalForwarding();
  SignalForwarding(const SignalForwarding&) = delete;
  SignalForwarding& operator=(const SignalForwarding&) = delete;

  // The first signal received since it began, or 0.
  static int Received();

  // The signals passed on, for blocking them while a tool starts.
  static sigset_t Signals();
  // The tool that receives them from now on (0: none).
  static void SetTool(pid_t tool);
  // In a new process before exec (async-signal-safe): the signals handled as the host would.
  static void ResetInChild();
};

// Thrown where mirak stops waiting (for the drive, say) because a signal came.
class RunInterrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted by a signal"; }
};

}  // namespace mirak::host
