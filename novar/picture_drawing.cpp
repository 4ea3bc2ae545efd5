// Drawing a KZ7 picture for the video maker, one pass per run byte.
#include "novar/picture_drawing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace mirak::novar {

namespace {

// The run bytes are taken from the file a piece at a time: pieces of 4 KiB at offsets that are
// multiples of it, so that a piece never reaches into a block of the file that the byte-by-byte
// reading would not have reached yet (the file buffers 64 KiB blocks): a read failure comes at the
// same byte. Bytes beyond the file's end read as 0.
class RunBytes {
 public:
  RunBytes(ToolServices& services, int file) : services_(services), file_(file) {}
  std::uint8_t At(std::uint32_t offset) {
    const std::int64_t at = std::int64_t{offset} - start_;
    if (at < 0 || at >= std::int64_t{kPiece}) Load(offset);
    return bytes_[static_cast<std::size_t>(std::int64_t{offset} - start_)];
  }

 private:
  static constexpr std::uint32_t kPiece = 4096;
  void Load(std::uint32_t offset) {
    start_ = offset - offset % kPiece;
    const std::size_t got = services_.ReadBytesInto(file_, start_ + 1, std::span(bytes_));
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(got), bytes_.end(), 0);
  }

  ToolServices& services_;
  int file_;
  std::int64_t start_ = -std::int64_t{kPiece};  // no piece yet
  std::array<std::uint8_t, kPiece> bytes_;
};

}  // namespace

ColorRun SplitRunByte(ToolServices& services, std::uint8_t byte) {
  const ColorRun run = DecodeRunByte(byte);
  if (!services.PollKey().empty()) services.EndProgram();
  return run;
}

// Flattened: the tool layer's calls of a pass inline into the loop.
[[gnu::flatten]] void DrawPicture(ToolServices& services, KZ7Reader& reader) {
  reader.next = kKZ7HeaderSize;
  reader.column = 0;
  reader.row = 0;
  RunBytes bytes(services, reader.file);
  // The file's length is taken at every pass; nothing writes the file while it is drawn, so after
  // the first pass it is the length that pass took.
  std::optional<std::int64_t> length;
  while (true) {
    const std::uint32_t offset = reader.next;
    const ColorRun run = SplitRunByte(services, bytes.At(offset));
    const float y = kPictureOriginY + static_cast<float>(reader.row);
    const float x = kPictureOriginX + static_cast<float>(reader.column);
    // The line's last point is the first point of the next run, which paints over it.
    services.DrawLine(x, y, x + run.count, y, run.colour);
    if (EndRun(reader, run) && reader.row == reader.height) return;
    if (!length) length = services.FileLength(reader.file);
    if (std::int64_t{offset} >= *length - 1) return;
    reader.next = offset + 1;
  }
}

}  // namespace mirak::novar
