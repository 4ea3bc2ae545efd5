// The open DOS file over a host file: one buffered block of 64 KiB through which reads and writes
// go, and what closing the file does to its name (a text output swapped in, a pending replacement
// kept or made, a byte-access file made by its open and never written removed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "machine/dos_files.h"
#include "machine/file_replacement.h"
#include "machine/host_calls.h"

namespace mirak::machine {

// An open host file with one buffered block. Reads and writes go through the block, so the file's
// own writes are always visible to its later reads; a block is written out when another one is
// needed, on Close and in the destructor. The block is not cleared when it is loaded: only the part
// that holds the file's bytes is ever read, and a write that leaves a gap clears the gap.
class HostDosFile final : public DosFile {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // fd: the host file, or -1 for a pending replacement that has none yet. length: what the host
  // file holds when it is opened. writeRefused: the host error that a write fails with (a file
  // that may only be read), or 0. openFiles: the file system's count of open files, which this
  // file is one of until it is closed.
  HostDosFile(HostCalls& calls, int fd, std::optional<NameOnClose> name, std::uint64_t length,
              bool writable, int writeRefused, std::shared_ptr<int> openFiles);
  ~HostDosFile() override;

  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
  std::span<const std::uint8_t> Peek(std::uint64_t offset) override;
  std::span<std::uint8_t> WritableView(std::uint64_t offset) override;
  void Wrote(std::uint64_t offset, std::size_t count) override;
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  std::uint64_t Length() override;
  std::optional<FileStamp> Stamp() override;
  void Close() override;

 private:
  void CheckOpen() const;
  void MakePendingFile();
  bool KeepOldFile();
  void LoadBlock(std::uint64_t offset);
  void LoadOtherBlock(std::uint64_t start);
  void Flush();
  int ClearOldBytes(std::uint64_t from, std::uint64_t to);

  HostCalls& calls_;
  int fd_;  // -1 while a pending replacement has no host file yet
  bool open_ = true;
  std::optional<NameOnClose> name_;
  bool writable_;
  int writeRefused_;
  bool written_ = false;
  std::shared_ptr<int> openFiles_;
  std::unique_ptr<std::uint8_t[]> block_;
  std::uint64_t blockStart_ = 0;
  bool loaded_ = false;
  std::size_t filled_ = 0;  // the block's bytes from its start that hold the file's bytes
  std::size_t dirtyFrom_ = kBlockSize;
  std::size_t dirtyTo_ = 0;
  int errno_ = 0;
  // What the host file holds (of a reused temporary: the bytes written, all of them the file's).
  std::uint64_t diskLength_;
  std::uint64_t length_;  // what the file holds with the buffered block
};

}  // namespace mirak::machine
