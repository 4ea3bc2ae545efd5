// The advisory lock (flock) that a run holds on the folder of its work files, so that two runs
// never share them: taken at once or not at all, and held by the run, or handed down to it by the
// program that started it.
#pragma once

#include <memory>

#include "machine/host_calls.h"

namespace mirak::machine {

class FolderLock {
 public:
  bool Held() const { return held_ != nullptr; }
  // Takes the lock on the folder (a descriptor of it opened for reading) and keeps it for the
  // lock's life (shared with its copies). False when another run holds it; true when it is taken,
  // when the host cannot lock the folder, and when the lock is the run's already: a lock handed
  // down by the program that started the run, as an inherited descriptor of the folder that holds
  // it.
  bool Hold(UniqueFd folder);
  // Lets the lock go (this copy's share of it).
  void Release() { held_.reset(); }

 private:
  std::shared_ptr<UniqueFd> held_;
};

}  // namespace mirak::machine
