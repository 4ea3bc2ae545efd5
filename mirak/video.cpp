// Decoding a ZRQ video into frames: one pass that checks every block and finds the picture area,
// then the blocks applied one at a time onto a single frame.
#include "mirak/video.h"

#include <algorithm>
#include <stdexcept>

#include "common/zrq_format.h"

namespace mirak::host {

namespace {

// Change records read at a time: a block's records come in pieces of this many.
constexpr std::size_t kRecordsAtATime = 16384;

}  // namespace

// Wraps the bytes in a reader with the same contract as a file's: it copies what is there from the
// offset on and returns the number, which is less than asked near the end and 0 beyond it. The
// lambda holds only the span, not the bytes.
VideoFrames::VideoFrames(std::span<const std::uint8_t> bytes)
    : VideoFrames(
          [bytes](std::uint64_t offset, std::span<std::uint8_t> out) -> std::size_t {
            if (offset >= bytes.size()) return 0;
            const std::size_t n = std::min<std::uint64_t>(out.size(), bytes.size() - offset);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
            return n;
          },
          bytes.size()) {}

// The lambda keeps a reference to the file, and Next reads through it long after construction.
VideoFrames::VideoFrames(const machine::HostInput& file)
    : VideoFrames([&file](std::uint64_t offset,
                          std::span<std::uint8_t> out) { return file.ReadAt(offset, out); },
                  file.Size()) {}

// The span points into buffer_, so the next call overwrites it or moves it; callers take what they
// need from a block's head before they read its records.
std::span<const std::uint8_t> VideoFrames::Bytes(std::uint64_t offset, std::size_t count) {
  // The buffer only grows, so later blocks reuse it.
  buffer_.resize(std::max(buffer_.size(), count));
  if (readAt_(offset, {buffer_.data(), count}) != count)
    throw std::runtime_error("the video changed while it was read (it is shorter now)");
  return {buffer_.data(), count};
}

VideoFrames::VideoFrames(ReadAt readAt, std::uint64_t size) : readAt_(std::move(readAt)) {
  // A video shorter than the header is read as far as it goes, so an empty one reaches the header
  // check with no bytes and is reported as damaged at 0.
  const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(size, kZRQHeaderSize));
  const auto header = Bytes(0, start);
  if (size == 2 && header[0] == 0x0D && header[1] == 0x0A) return;
  if (!StartsWithZRQHeader(header)) {
    damage_ = VideoDamage{0, "the header is not \"QM \""};
    return;
  }

  // First the blocks that can be used, and the size of the picture area they name.
  int maxDx = -1;
  int maxDy = -1;
  std::uint64_t offset = kZRQHeaderSize;
  while (offset < size) {
    if (offset + kZRQCountSize > size) {
      damage_ = VideoDamage{offset, "the block's change count runs past the end"};
      break;
    }
    const auto head = Bytes(offset, kZRQCountSize).first<kZRQCountSize>();
    if (!IsZRQCount(head)) {
      damage_ = VideoDamage{offset, "the block's change count is not a count"};
      break;
    }
    const std::uint32_t count = ZRQCountValue(head);
    const std::uint64_t records = offset + kZRQCountSize;
    // Worked out in 64 bits before anything is read: a count of 256 takes 768 bytes of records.
    const std::uint64_t end = records + std::uint64_t{kZRQRecordSize} * count;
    if (end > size) {
      damage_ =
          VideoDamage{offset, "the block's " + std::to_string(count) + " changes run past the end"};
      break;
    }
    bool colourOk = true;
    // The block's findings are gathered apart and merged only when all its records pass, so a
    // damaged block affects neither the picture area nor the colours.
    int blockMaxDx = maxDx;
    int blockMaxDy = maxDy;
    std::uint16_t blockColours = 0;
    for (std::uint64_t at = records; at < end && colourOk;) {
      // A piece is a whole number of records, so none is split: 20,000 changes are read as 49,152
      // and then 10,848 bytes.
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>(kZRQRecordSize * kRecordsAtATime, end - at));
      const auto part = Bytes(at, n);
      for (std::size_t r = 0; r < n; r += kZRQRecordSize) {
        if (part[r + 2] > 15) {
          colourOk = false;
          break;
        }
        blockMaxDx = std::max<int>(blockMaxDx, part[r]);
        blockMaxDy = std::max<int>(blockMaxDy, part[r + 1]);
        blockColours = static_cast<std::uint16_t>(blockColours | 1u << part[r + 2]);
      }
      at += n;
    }
    if (!colourOk) {
      damage_ = VideoDamage{offset, "the block holds a colour above 15"};
      break;
    }
    maxDx = blockMaxDx;
    maxDy = blockMaxDy;
    colours_ = static_cast<std::uint16_t>(colours_ | blockColours);
    // Adds at most 1 per block for a colour, however many records set it.
    for (int c = 0; c < 16; ++c) colourBlocks_[c] += (blockColours >> c) & 1;
    ++count_;
    offset = end;
  }
  end_ = offset;

  width_ = maxDx + 1;
  height_ = maxDy + 1;
  if (count_ == 0) return;
  // Usable blocks without a single change still are pictures: they become frames of one black
  // pixel.
  if (width_ == 0 || height_ == 0) width_ = height_ = 1;
  frame_.width = width_;
  frame_.height = height_;
  frame_.pixels.assign(static_cast<std::size_t>(width_) * height_, 0);
}

// Relies on the constructor's check for the count and the block's end. If it throws, the frame may
// hold part of the block, while offset_ and done_ still stand before it.
bool VideoFrames::Next() {
  if (done_ >= count_) return false;
  const auto head = Bytes(offset_, kZRQCountSize).first<kZRQCountSize>();
  const std::uint32_t count = ZRQCountValue(head);
  const std::uint64_t records = offset_ + kZRQCountSize;
  const std::uint64_t end = records + std::uint64_t{kZRQRecordSize} * count;
  for (std::uint64_t at = records; at < end;) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(kZRQRecordSize * kRecordsAtATime, end - at));
    const auto part = Bytes(at, n);
    for (std::size_t r = 0; r < n; r += kZRQRecordSize) {
      // A changed file may name a position beyond the area the check found, or a colour it
      // did not find.
      if (part[r] >= frame_.width || part[r + 1] >= frame_.height || part[r + 2] > 15 ||
          ((colours_ >> part[r + 2]) & 1) == 0)
        throw std::runtime_error("the video changed while it was read");
      // Row by row from the top: in a picture 3 wide, dx 2 and dy 1 is pixel 5. Positions the
      // block does not name keep the colour of the frame before.
      frame_.pixels[static_cast<std::size_t>(part[r + 1]) * frame_.width + part[r]] = part[r + 2];
    }
    at += n;
  }
  offset_ = end;
  ++done_;
  return true;
}

// Each frame is copied out, because Next changes the reader's single frame in place. With damage
// the result still holds the frames before it.
DecodedVideo DecodeZRQ(std::span<const std::uint8_t> bytes) {
  VideoFrames frames(bytes);
  DecodedVideo video;
  video.width = frames.Width();
  video.height = frames.Height();
  video.damage = frames.Damage();
  while (frames.Next()) video.frames.push_back(frames.Frame());
  return video;
}

}  // namespace mirak::host
