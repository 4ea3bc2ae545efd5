// A host file written whole beside its name and renamed in only when every byte is written, so
// that the name holds the complete old file or the complete new one at every instant, and a failed
// or interrupted write leaves the old file as it was. The new file gets the permissions the umask
// gives a new file. Used for every file written on the host outside the drives (screenshots, video
// frames, GIFs, pictures and fonts made by mirak).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace mirak::machine {

class OutputFile {
 public:
  // Opens the new file beside path: unnamed where the host's file system can hold an unnamed file
  // (nothing is left behind whatever ends the process), else under a hidden temporary name.
  // Throws std::runtime_error ("cannot write PATH: reason").
  explicit OutputFile(std::filesystem::path path);
  // Without Commit the new bytes are discarded and the old file stays.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Buffered; never throws. After a failure it writes nothing more and returns false, and Commit
  // reports the failure.
  bool Write(std::span<const std::uint8_t> bytes) noexcept;
  bool Write(std::string_view text) noexcept {
    return Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  // Writes out what is buffered and renames the new file over the name. Throws
  // std::runtime_error ("cannot write PATH: reason"); the old file then stays.
  void Commit();

  bool Failed() const { return error_ != 0; }
  // "cannot write PATH: reason" for the first failure.
  std::string FailureText() const;
  const std::filesystem::path& Path() const { return path_; }

 private:
  bool Flush() noexcept;
  void Discard() noexcept;

  std::filesystem::path path_;
  std::filesystem::path temporary_;  // empty while the new file has no name
  int fd_ = -1;
  int error_ = 0;
  bool committed_ = false;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t buffered_ = 0;
};

// The whole file at once through an OutputFile.
void WriteOutputFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace mirak::machine
