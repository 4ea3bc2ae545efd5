// A host file written outside the drives (screenshots, video frames, GIFs, pictures and fonts made
// by mirak). What the name holds decides how it is written:
// - a regular file, or no file yet: the new file is written whole beside it and takes the name only
//   when every byte is written, so that the name holds the complete old file or the complete new
//   one at every instant, and a failed or interrupted write leaves the old file as it was. A
//   replaced file keeps its permissions (and its owner and group where the process may give them);
//   a new file gets the permissions the umask gives. A file the process may not write is refused.
//   A new name is linked to the finished file directly. An old file that holds exactly the new
//   bytes already is left in place and only given the modification time of this write (as a write
//   would have done), unless other names link to it or it is set-user-ID, set-group-ID or sticky
//   (kept as a new file would be). Any other old file is swapped with the new one in one step
//   (where the file system can swap two names; else the new one is renamed over it) and its data
//   removed after. This gives up what ext4 does for a rename over a file: it starts writing the new
//   file's data out to the disk before the rename, so that after a power cut soon after, the name
//   holds the old data or the new rather than an empty file, even without an fsync. That write-out
//   made every replacement wait for the disk (several times the cost of the swap), and what is
//   written here is made again by running mirak again; the drives replace their files the same way.
// - a symbolic link: the file it leads to is written as above; the link stays.
// - a FIFO or a character device: the bytes are written into it as they come, and it stays what it
//   was; a FIFO that no process reads is refused at once.
// - "-", where the caller allows it: standard output, written into as it comes.
// A folder, a block device, a socket and a link that leads to no file are refused.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "machine/host_calls.h"

namespace mirak::machine {

class OutputFile {
 public:
  enum class Dash {
    kFileName,        // "-" is a file of that name
    kStandardOutput,  // "-" is standard output
  };

  // Refuses what the name holds (see above) before anything is written, then opens the file: a
  // replacement unnamed where the host's file system can hold an unnamed file (nothing is left
  // behind whatever ends the process), else under a hidden temporary name, which a later write to
  // that folder removes if its process has gone. The replacement of an old file that may hold the
  // same bytes is made only once they differ or the first bytes must go out (its failure then
  // comes from Write or Commit), unless the folder refuses new files. Throws std::runtime_error
  // ("PATH: reason" for a refusal, "cannot write PATH: reason" when the host fails). calls: the
  // host's (tests give their own, to see or change how the new file is put in place).
  explicit OutputFile(std::filesystem::path path, Dash dash = Dash::kFileName,
                      HostCalls& calls = SystemHostCalls());
  // Without Commit the new bytes of a replacement are discarded and the old file stays; what went
  // into a FIFO, a device or standard output has gone.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Buffered; never throws. After a failure it writes nothing more and returns false, and Commit
  // reports the failure.
  bool Write(std::span<const std::uint8_t> bytes) noexcept;
  bool Write(std::string_view text) noexcept {
    return Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  // Writes out what is buffered and puts the new file in place of the name. Throws
  // std::runtime_error ("cannot write PATH: reason"); the old file then stays.
  void Commit();

  bool Failed() const { return error_ != 0; }
  // "cannot write PATH: reason" for the first failure.
  std::string FailureText() const;
  const std::filesystem::path& Path() const { return path_; }
  // True when the bytes go straight into a FIFO, a device or standard output.
  bool IsStream() const { return stream_; }

 private:
  void OpenReplacement();
  int MakeNewFile() noexcept;
  void OpenStream(bool truncate);
  bool Flush() noexcept;
  void CompareWithOld(std::span<const std::uint8_t> bytes) noexcept;
  void StopComparing() noexcept;
  bool KeepOldFile() noexcept;
  void Discard() noexcept;
  int LinkUnnamed(const std::filesystem::path& name) noexcept;
  int PutInPlace() noexcept;

  HostCalls& calls_;
  std::filesystem::path path_;
  std::filesystem::path target_;     // the name replaced: path_, or where its links lead
  std::filesystem::path temporary_;  // empty while the new file has no name
  struct stat old_ {};               // the file replaced, when replacing_
  bool replacing_ = false;
  bool stream_ = false;
  int fd_ = -1;
  int error_ = 0;
  bool committed_ = false;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t buffered_ = 0;
  // While every byte so far is the old file's: the old file read, how far, and a buffer for it.
  bool same_ = false;
  int oldFd_ = -1;
  std::uint64_t compared_ = 0;
  std::unique_ptr<std::uint8_t[]> oldBytes_;
  bool deferred_ = false;  // the new file is not made yet
};

// The refusals OutputFile would make for the name, without opening anything: for a check of
// several outputs before the first is written. A FIFO's reader is not looked for. Throws
// std::runtime_error ("PATH: reason").
void CheckOutputFile(const std::filesystem::path& path,
                     OutputFile::Dash dash = OutputFile::Dash::kFileName);

// The whole file at once through an OutputFile.
void WriteOutputFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace mirak::machine
