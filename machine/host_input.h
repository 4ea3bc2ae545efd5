// Opening a host file that mirak or a tool's machine reads (a text to show, a picture, a video, a
// console font, a mouse script): opened without blocking, so that a FIFO without a writer or a
// device answers at once, then taken only when it is a regular file. A folder, a FIFO, a device or
// a socket is refused with its name before a byte is read, and what is read is read from the file
// that was checked, never from whatever holds the name later.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace mirak::machine {

// Why a host input cannot be read. what() is "NAME: reason", the reason the system's own text
// ("No such file or directory", "Permission denied") or what the name is ("is a FIFO, not a
// regular file").
class HostInputError : public std::runtime_error {
 public:
  enum class Kind {
    kMissing,     // the name, or a folder on its way, does not exist
    kFolder,      // a folder
    kNotRegular,  // a FIFO, a device or a socket
    kUnreadable,  // the file cannot be opened or read (the reason says why)
  };
  HostInputError(Kind kind, const std::filesystem::path& path, const std::string& reason);
  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  Kind kind_;
  std::filesystem::path path_;
  std::string reason_;
};

// An open regular file on the host, read by offset or in order. Not copyable; closes its file.
class HostInput {
 public:
  // Throws HostInputError.
  explicit HostInput(const std::filesystem::path& path);
  ~HostInput();
  HostInput(HostInput&& other) noexcept;
  HostInput& operator=(HostInput&& other) noexcept;
  HostInput(const HostInput&) = delete;
  HostInput& operator=(const HostInput&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The file's length when it was opened.
  std::uint64_t Size() const { return size_; }

  // Reads up to out.size() bytes at the offset; fewer only at the end of the file. Throws
  // HostInputError (kUnreadable) when the read fails.
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // Reads on from where the last Read ended (the start at first).
  std::size_t Read(std::span<std::uint8_t> out);
  // Reading in order starts at the offset again.
  void Seek(std::uint64_t offset) { position_ = offset; }

  // Hands the descriptor over to a reader of its own (fdopen, gzdopen), positioned at the start;
  // this object then holds none.
  int Release();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace mirak::machine
