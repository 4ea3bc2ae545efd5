// A host file read as zlib's gz reader reads it: gunzipped where it begins as a gzip stream
// (member after member, anything after the last one ignored), passed through as it is otherwise.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace mirak::machine {

class GzipInput {
 public:
  // Takes the open descriptor, closed with the input.
  explicit GzipInput(int fd);
  ~GzipInput();
  GzipInput(const GzipInput&) = delete;
  GzipInput& operator=(const GzipInput&) = delete;

  // Fills `out` with up to `size` bytes (size at most 2^31 - 1) and gives their count, fewer
  // only at the end; -1 on a failure, which reason() then describes (the bytes of that read are
  // lost). A gzip stream that stops before its end gives what came before it, then the end, and
  // endedEarly() is true.
  int Read(std::uint8_t* out, std::size_t size);
  bool endedEarly() const { return error_ == Z_BUF_ERROR; }
  // The failure as zlib words it: "<fd:N>: " and the cause, or "out of memory".
  std::string reason() const;

 private:
  enum class Mode { kLook, kCopy, kGzip };
  bool Fail(int error, std::string message);
  bool Load(std::uint8_t* to, std::size_t size, std::size_t& got);
  bool FillInput();
  bool Look();
  bool Inflate(std::size_t& produced);
  bool Fetch();
  bool Failed() const { return error_ != Z_OK && error_ != Z_BUF_ERROR; }

  int fd_;
  Mode mode_ = Mode::kLook;
  bool passThrough_ = true;  // until a gzip stream is seen; then what follows one is ignored
  bool atEnd_ = false;       // the file's end was read
  z_stream stream_{};
  bool inflating_ = false;
  std::unique_ptr<std::uint8_t[]> input_;
  std::unique_ptr<std::uint8_t[]> output_;
  std::size_t outputAt_ = 0;
  std::size_t outputHave_ = 0;
  int error_ = Z_OK;
  std::string message_;
};

}  // namespace mirak::machine
