// Temporaries removed when a signal ends the run: SIGINT, SIGTERM or SIGHUP ending a run while a
// temporary of its replacements is in use (being written, or holding old data kept for the name's
// next replacement) would leave it in the folder until a later run removes it. A handler, installed
// with the first temporary (a signal the run was started with ignored stays ignored), removes every
// temporary registered at that moment and then lets the signal do what it did before: end the run,
// or what a handler installed before does with it. A run killed otherwise (SIGKILL) leaves them to
// the next run's removal of the temporaries of ended runs.
#pragma once

#include <string>

namespace mirak::machine {

// One temporary's name in a folder, registered for removal while this lives. Where the name does
// not fit or every place is taken, nothing is registered (the temporary is then left as after
// SIGKILL). The folder is held by a descriptor of its own, so the registration never outlives it.
class RemovedOnSignal {
 public:
  RemovedOnSignal() = default;
  RemovedOnSignal(int folder, const std::string& name);
  RemovedOnSignal(RemovedOnSignal&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  RemovedOnSignal& operator=(RemovedOnSignal&& other) noexcept;
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;
  ~RemovedOnSignal() { Release(); }

  bool Registered() const { return slot_ >= 0; }

 private:
  void Release();
  int slot_ = -1;
};

}  // namespace mirak::machine
