// Reading a file gunzipped as zlib's gz reader does, over inflate itself: the same bytes, the same
// ends and the same failures, in the same reads, without the gz reader's formatted file name (C's
// formatted printing is then never reached at a tool's start) and with its blocks allocated as
// they are first written.
#include "machine/gzip_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace mirak::machine {
namespace {

// The gz reader's blocks: its input block, and its output block of twice that size; a read that
// wants less than an output block is decompressed through the output block.
constexpr std::size_t kInputBlock = 8192;
constexpr std::size_t kOutputBlock = 2 * kInputBlock;

bool IsGzipStart(const z_stream& stream) {
  return stream.avail_in > 1 && stream.next_in[0] == 31 && stream.next_in[1] == 139;
}

}  // namespace

GzipInput::GzipInput(int fd) : fd_(fd) {}

GzipInput::~GzipInput() {
  if (inflating_) inflateEnd(&stream_);
  ::close(fd_);
}

std::string GzipInput::reason() const {
  if (error_ == Z_MEM_ERROR) return "out of memory";
  return message_;
}

bool GzipInput::Fail(int error, std::string message) {
  error_ = error;
  message_ = "<fd:" + std::to_string(fd_) + ">: " + message;
  return false;
}

// Reads until `size` bytes are in or the file ends.
bool GzipInput::Load(std::uint8_t* to, std::size_t size, std::size_t& got) {
  got = 0;
  ssize_t n = 0;
  do {
    n = ::read(fd_, to + got, size - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  } while (got < size);
  if (n < 0) return Fail(Z_ERRNO, std::strerror(errno));
  if (n == 0) atEnd_ = true;
  return true;
}

// Moves what is left of the input block to its start and fills the rest.
bool GzipInput::FillInput() {
  if (Failed()) return false;
  if (!atEnd_) {
    if (stream_.avail_in > 0) std::memmove(input_.get(), stream_.next_in, stream_.avail_in);
    std::size_t got = 0;
    if (!Load(input_.get() + stream_.avail_in, kInputBlock - stream_.avail_in, got)) return false;
    stream_.avail_in += static_cast<uInt>(got);
    stream_.next_in = input_.get();
  }
  return true;
}

// At the file's start or after a gzip stream: another stream, the bytes as they are (only at the
// start), or the end.
bool GzipInput::Look() {
  if (!inflating_) {
    // Left unfilled: only what is read or inflated into them is ever touched.
    input_.reset(new (std::nothrow) std::uint8_t[kInputBlock]);
    output_.reset(new (std::nothrow) std::uint8_t[kOutputBlock]);
    if (input_ == nullptr || output_ == nullptr) return Fail(Z_MEM_ERROR, "out of memory");
    stream_.avail_in = 0;
    stream_.next_in = nullptr;
    if (inflateInit2(&stream_, 15 + 16) != Z_OK) return Fail(Z_MEM_ERROR, "out of memory");
    inflating_ = true;
  }
  if (stream_.avail_in < 2) {
    if (!FillInput()) return false;
    if (stream_.avail_in == 0) return true;
  }
  if (IsGzipStart(stream_)) {
    inflateReset(&stream_);
    mode_ = Mode::kGzip;
    passThrough_ = false;
    return true;
  }
  if (!passThrough_) {
    // What follows the last gzip stream is not read.
    stream_.avail_in = 0;
    atEnd_ = true;
    outputHave_ = 0;
    return true;
  }
  std::memcpy(output_.get(), stream_.next_in, stream_.avail_in);
  outputAt_ = 0;
  outputHave_ = stream_.avail_in;
  stream_.avail_in = 0;
  mode_ = Mode::kCopy;
  return true;
}

// Inflates into the stream's output until it is full or the gzip stream ends; `produced` is the
// count. A stream cut short ends the output without failing.
bool GzipInput::Inflate(std::size_t& produced) {
  const uInt had = stream_.avail_out;
  int result = Z_OK;
  do {
    if (stream_.avail_in == 0 && !FillInput()) return false;
    if (stream_.avail_in == 0) {
      Fail(Z_BUF_ERROR, "unexpected end of file");
      break;
    }
    result = inflate(&stream_, Z_NO_FLUSH);
    if (result == Z_STREAM_ERROR || result == Z_NEED_DICT)
      return Fail(Z_STREAM_ERROR, "internal error: inflate stream corrupt");
    if (result == Z_MEM_ERROR) return Fail(Z_MEM_ERROR, "out of memory");
    if (result == Z_DATA_ERROR)
      return Fail(Z_DATA_ERROR,
                  stream_.msg == nullptr ? "compressed data error" : std::string(stream_.msg));
  } while (stream_.avail_out > 0 && result != Z_STREAM_END);
  produced = had - stream_.avail_out;
  if (result == Z_STREAM_END) mode_ = Mode::kLook;
  return true;
}

// Refills the output block: from the look at a stream's start, the file as it is, or inflate.
bool GzipInput::Fetch() {
  do {
    switch (mode_) {
      case Mode::kLook:
        if (!Look()) return false;
        if (mode_ == Mode::kLook) return true;
        break;
      case Mode::kCopy: {
        std::size_t got = 0;
        if (!Load(output_.get(), kOutputBlock, got)) return false;
        outputAt_ = 0;
        outputHave_ = got;
        return true;
      }
      case Mode::kGzip: {
        stream_.avail_out = static_cast<uInt>(kOutputBlock);
        stream_.next_out = output_.get();
        std::size_t produced = 0;
        if (!Inflate(produced)) return false;
        outputAt_ = 0;
        outputHave_ = produced;
        break;
      }
    }
  } while (outputHave_ == 0 && (!atEnd_ || stream_.avail_in > 0));
  return true;
}

int GzipInput::Read(std::uint8_t* out, std::size_t size) {
  if (Failed()) return -1;
  std::size_t got = 0;
  while (got < size) {
    std::size_t n = size - got;
    if (outputHave_ > 0) {
      if (outputHave_ < n) n = outputHave_;
      std::memcpy(out + got, output_.get() + outputAt_, n);
      outputAt_ += n;
      outputHave_ -= n;
    } else if (atEnd_ && stream_.avail_in == 0) {
      break;
    } else if (mode_ == Mode::kLook || n < kOutputBlock) {
      if (!Fetch()) return -1;
      continue;
    } else if (mode_ == Mode::kCopy) {
      if (!Load(out + got, n, n)) return -1;
    } else {
      stream_.avail_out = static_cast<uInt>(n);
      stream_.next_out = out + got;
      if (!Inflate(n)) return -1;
    }
    got += n;
  }
  if (got == 0 && Failed()) return -1;
  return static_cast<int>(got);
}

}  // namespace mirak::machine
