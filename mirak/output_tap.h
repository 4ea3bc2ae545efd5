// A tool's standard output handed on to mirak's as it comes, while mirak reads it too: the tool
// writes into a pipe, and a thread of mirak's copies what arrives to standard output and shows it
// to a watcher.
#pragma once

#include <functional>
#include <string_view>
#include <thread>

namespace mirak::host {

class OutputTap {
 public:
  // watcher sees every piece of output after it is copied, on the tap's thread.
  explicit OutputTap(std::function<void(std::string_view)> watcher);
  ~OutputTap();
  OutputTap(const OutputTap&) = delete;
  OutputTap& operator=(const OutputTap&) = delete;

  // The descriptor the tool's standard output is to be (closed on exec in mirak's own programs).
  int WriteEnd() const { return writeEnd_; }
  // After the tool has ended: copies what is left and waits for the thread.
  void Finish();
  // After Finish: the error of the first write of standard output that failed, or 0.
  int WriteError() const { return writeError_; }

 private:
  void Copy();
  std::function<void(std::string_view)> watcher_;
  int readEnd_ = -1;
  int writeEnd_ = -1;
  int writeError_ = 0;
  std::thread thread_;
};

}  // namespace mirak::host
