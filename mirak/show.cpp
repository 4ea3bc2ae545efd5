// Decoding KZ7 pictures and cursor files for "mirak show", with the tools' own run decoding and
// row rule.
#include "mirak/show.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "common/cursor_file.h"
#include "common/kz7_picture.h"
#include "machine/host_input.h"
#include "mirak/messages.h"

namespace mirak::host {
namespace {

// Turns KZ7 pictures and cursor files into indexed images or PNG files. DecodeShownFile works on
// bytes in memory, while ReadShownFile and WriteShownFileAsPng open a file, read its first bytes
// with ReadShownStart and branch on whether it is a picture. A cursor is decoded from those first
// bytes; a picture goes through ForEachPictureRow into an image or a PNG writer. Pixels that the
// file's data does not reach stay NoColor.
machine::IndexedImage Blank(int width, int height) {
  machine::IndexedImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(width) * height, NoColor);
  return image;
}

machine::IndexedImage DecodePicture(std::span<const std::uint8_t> bytes) {
  KZ7Reader reader;
  const KZ7Sizes sizes = KZ7HeaderSizes(bytes);
  reader.width = sizes.width;
  reader.height = sizes.height;
  // Refused before Blank, where a negative size would turn into a huge unsigned one.
  if (reader.width <= 0 || reader.height <= 0) {
    throw std::runtime_error("the picture is " + std::to_string(reader.width) + " x " +
                             std::to_string(reader.height) + " pixels: nothing to show");
  }
  machine::IndexedImage image = Blank(reader.width, reader.height);
  for (std::size_t next = kKZ7HeaderSize; next < bytes.size() && reader.row < reader.height;
       ++next) {
    const ColorRun run = DecodeRunByte(bytes[next]);
    const std::size_t rowStart = static_cast<std::size_t>(reader.row) * image.width;
    // A run is cut at the right edge: at width 10, a run of 5 from column 8 sets columns 8 and 9
    // only.
    for (int k = 0; k < run.count && reader.column + k < reader.width; ++k)
      image.pixels[rowStart + reader.column + k] = run.colour;
    // Moves the reader on, so the pixels must be written first, from the column where the run
    // starts.
    EndRun(reader, run);
  }
  return image;
}

// The size is not checked here: DecodeShownFile has already held it to kCursorFileBytes. Bytes of
// a file row past kCursorColumns are skipped, and a short file leaves the rest NoColor.
machine::IndexedImage DecodeCursor(std::span<const std::uint8_t> bytes) {
  machine::IndexedImage image = Blank(kCursorColumns, kCursorRows);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t column = i % kCursorRowBytes;
    if (column < kCursorColumns)
      image.pixels[i / kCursorRowBytes * kCursorColumns + column] = bytes[i];
  }
  return image;
}

}  // namespace

ShownPicture DecodeShownFile(std::span<const std::uint8_t> bytes) {
  if (StartsWithKZ7Magic(bytes)) return {ShownKind::kPicture, DecodePicture(bytes)};
  // The size and value tests both hold for zero bytes, which then decode to a blank cursor.
  bool cursor = bytes.size() <= kCursorFileBytes;
  for (std::uint8_t value : bytes) cursor = cursor && value <= NoColor;
  if (!cursor) {
    throw std::runtime_error(
        "neither a KZ7 picture (it does not start with \"KZ7\") nor a cursor file (at most 240 "
        "values of 0 to 16)");
  }
  return {ShownKind::kCursor, DecodeCursor(bytes)};
}

namespace {

// The pixels the window shows at most: it holds them about ten times over (the picture, the
// window's copy, its colours and its texture), which stays below 64 MiB.
constexpr std::uint64_t kMaxWindowPixels = 2048 * 2048;
constexpr std::size_t kBlockBytes = 64 * 1024;

// Callers run this outside NamingTheFile, so its messages do not get that function's path prefix.
machine::HostInput OpenShownFile(const std::filesystem::path& path) {
  try {
    return machine::HostInput(path);
  } catch (const machine::HostInputError& error) {
    if (error.kind() == machine::HostInputError::Kind::kFolder ||
        error.kind() == machine::HostInputError::Kind::kNotRegular)
      throw std::runtime_error(error.what());
    throw Failure(path.string(), error.reason());
  }
}

// What a shown file starts with: the whole of a cursor, or a picture's header; one byte more than
// a cursor can hold tells the two apart.
struct ShownStart {
  std::vector<std::uint8_t> bytes;
  bool picture = false;
  int width = 0;
  int height = 0;
};

ShownStart ReadShownStart(const machine::HostInput& in) {
  ShownStart start;
  start.bytes.resize(kCursorFileBytes + 1);
  // ReadAt fills the buffer before the resize cuts it to the count read. A file longer than a
  // cursor keeps kCursorFileBytes + 1 bytes, which is what makes DecodeShownFile refuse it.
  start.bytes.resize(in.ReadAt(0, start.bytes));
  const auto& b = start.bytes;
  start.picture = StartsWithKZ7Magic(b);
  if (!start.picture) return start;
  const KZ7Sizes sizes = KZ7HeaderSizes(b);
  start.width = sizes.width;
  start.height = sizes.height;
  if (start.width <= 0 || start.height <= 0) {
    throw std::runtime_error("the picture is " + std::to_string(start.width) + " x " +
                             std::to_string(start.height) + " pixels: nothing to show");
  }
  return start;
}

// The rows of a picture, top first, decoded from the file a block at a time: the memory of one
// row, however large the picture declares itself.
void ForEachPictureRow(const machine::HostInput& in, int width, int height,
                       const std::function<void(std::span<const std::uint8_t>)>& onRow) {
  KZ7Reader reader;
  reader.width = static_cast<std::int16_t>(width);
  reader.height = static_cast<std::int16_t>(height);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width), NoColor);
  std::vector<std::uint8_t> block(kBlockBytes);
  std::uint64_t offset = kKZ7HeaderSize;
  // The reader outlives each block, so a row may span two blocks; a run is a single byte and
  // cannot be split. Bytes after the last row are ignored.
  while (reader.row < height) {
    const std::size_t n = in.ReadAt(offset, block);
    if (n == 0) break;
    offset += n;
    for (std::size_t i = 0; i < n && reader.row < height; ++i) {
      const ColorRun run = DecodeRunByte(block[i]);
      for (int k = 0; k < run.count && reader.column + k < width; ++k)
        row[static_cast<std::size_t>(reader.column + k)] = run.colour;
      if (EndRun(reader, run)) {
        // The row buffer is reused, so onRow must copy or write it before returning. Clearing it
        // afterwards keeps old colours out of a next row that the file leaves short.
        onRow(row);
        std::fill(row.begin(), row.end(), NoColor);
      }
    }
  }
  // The row the file ended in, then rows its runs never reached.
  for (; reader.row < height; ++reader.row) {
    // If the file ends within row 2 of 5, this hands over the partial row 2, then rows 3 and 4
    // blank.
    onRow(row);
    std::fill(row.begin(), row.end(), NoColor);
  }
}

// Runs work and puts the path before the message of a std::runtime_error, which leaves as a plain
// std::runtime_error whatever its type was. HostInputError passes through unchanged, so its
// handler has to stand first.
template <typename Work>
auto NamingTheFile(const std::filesystem::path& path, Work work) {
  try {
    return work();
  } catch (const machine::HostInputError&) {
    throw;
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(path.string() + ": " + error.what());
  }
}

}  // namespace

ShownPicture ReadShownFile(const std::filesystem::path& path) {
  const machine::HostInput in = OpenShownFile(path);
  return NamingTheFile(path, [&] {
    const ShownStart start = ReadShownStart(in);
    if (!start.picture) return DecodeShownFile(start.bytes);
    // Widened to 64 bits before multiplying, and compared before Blank takes the memory. 2048 x
    // 2048 is exactly the limit and passes; 2049 x 2048 is refused.
    const std::uint64_t pixels = std::uint64_t(start.width) * std::uint64_t(start.height);
    if (pixels > kMaxWindowPixels) {
      throw std::runtime_error(
          "a picture of " + std::to_string(start.width) + " x " + std::to_string(start.height) +
          " pixels is too large for the window (at most " + std::to_string(kMaxWindowPixels) +
          " pixels); write it with --png OUT.png");
    }
    ShownPicture picture;
    picture.image = Blank(start.width, start.height);
    std::size_t row = 0;
    ForEachPictureRow(in, start.width, start.height, [&](std::span<const std::uint8_t> pixels) {
      // Each call fills the next row's slice; the image already has its full size, so nothing
      // grows here.
      std::copy(pixels.begin(), pixels.end(), picture.image.pixels.begin() + row++ * pixels.size());
    });
    return picture;
  });
}

// Has no pixel limit, unlike ReadShownFile, because picture rows go straight to the writer. The
// header is checked before the writer is made, so a refused picture never gets that far.
ShownSize WriteShownFileAsPng(const std::filesystem::path& file, const std::filesystem::path& png) {
  const machine::HostInput in = OpenShownFile(file);
  const ShownStart start = NamingTheFile(file, [&] { return ReadShownStart(in); });
  if (!start.picture) {
    const ShownPicture cursor = NamingTheFile(file, [&] { return DecodeShownFile(start.bytes); });
    WriteShownPng(cursor, png);
    return {ShownKind::kCursor, cursor.image.width, cursor.image.height};
  }
  machine::IndexedPngWriter writer(png, start.width, start.height, true,
                                   machine::OutputFile::Dash::kStandardOutput, kSoftware);
  ForEachPictureRow(in, start.width, start.height,
                    [&](std::span<const std::uint8_t> row) { writer.WriteRow(row); });
  // Reached only once the rows are written; an exception while reading or writing them leaves
  // before the commit.
  writer.Commit();
  return {ShownKind::kPicture, start.width, start.height};
}

void WriteShownPng(const ShownPicture& picture, const std::filesystem::path& png) {
  machine::WriteIndexedPng(png, picture.image, true, machine::OutputFile::Dash::kStandardOutput,
                           kSoftware);
}

}  // namespace mirak::host
