// The handler that notes the first ending signal and passes each on to the running tool, and the
// handlers it replaces, given back when the forwarding ends.
#include "mirak/signal_forwarding.h"

#include <unistd.h>

#include <atomic>
#include <iterator>

namespace mirak::host {
namespace {

constexpr int kForwardedSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> receivedSignal{0};
std::atomic<pid_t> runningTool{0};
// Whether mirak handles the signal (it keeps one ignored that it was started with ignored).
bool handled[std::size(kForwardedSignals)] = {};
struct sigaction previousActions[std::size(kForwardedSignals)];

void PassOnSignal(int signalNumber) {
  int none = 0;
  receivedSignal.compare_exchange_strong(none, signalNumber);
  const pid_t tool = runningTool.load();
  if (tool > 0) ::kill(tool, signalNumber);
}

}  // namespace

SignalForwarding::SignalForwarding() {
  receivedSignal = 0;
  for (std::size_t i = 0; i < std::size(kForwardedSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = PassOnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(kForwardedSignals[i], nullptr, &previousActions[i]);
    handled[i] = previousActions[i].sa_handler != SIG_IGN;
    if (handled[i]) ::sigaction(kForwardedSignals[i], &action, nullptr);
  }
}

SignalForwarding::~SignalForwarding() {
  for (std::size_t i = 0; i < std::size(kForwardedSignals); ++i) {
    if (handled[i]) ::sigaction(kForwardedSignals[i], &previousActions[i], nullptr);
    handled[i] = false;
  }
}

int SignalForwarding::Received() { return receivedSignal.load(); }

sigset_t SignalForwarding::Signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kForwardedSignals) sigaddset(&set, signalNumber);
  return set;
}

void SignalForwarding::SetTool(pid_t tool) { runningTool = tool; }

void SignalForwarding::ResetInChild() {
  for (std::size_t i = 0; i < std::size(kForwardedSignals); ++i)
    if (handled[i]) ::signal(kForwardedSignals[i], SIG_DFL);
}

}  // namespace mirak::host
