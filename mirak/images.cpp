// Picture files told apart by their content and converted to KZ7 pictures a row at a time.
#include "mirak/images.h"

#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/kz7_writer.h"
#include "machine/codepage.h"
#include "machine/host_input.h"
#include "machine/screen.h"
#include "mirak/colour_map.h"
#include "mirak/jpeg_rows.h"
#include "mirak/png_rows.h"

namespace mirak::host {

// --- Picture files -----------------------------------------------------------------------------

void CheckKZ7Size(const std::filesystem::path& path, std::uint64_t width, std::uint64_t height) {
  // Both sides arrive as 64-bit values, so a header's figures are compared before a reader narrows
  // them to int: 32767 passes, 32768 and 0 are refused.
  if (width == 0 || height == 0 || width > 32767 || height > 32767) {
    throw std::runtime_error(path.string() +
                             ": a KZ7 picture holds 1 to 32767 pixels a side, this one is " +
                             std::to_string(width) + " x " + std::to_string(height));
  }
}

std::FILE* OpenPictureFile(const std::filesystem::path& path) {
  try {
    // Opened without blocking and refused unless a regular file; the decoder reads the stream.
    machine::HostInput input(path);
    // From here the descriptor is this function's to close, until fdopen ties it to the stream and
    // fclose closes both.
    const int fd = input.Release();
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
      // Kept before close, which may set errno itself.
      const int error = errno;
      ::close(fd);
      throw std::runtime_error(path.string() + ": " + std::strerror(error));
    }
    return file;
  } catch (const machine::HostInputError& error) {
    // Callers are promised a std::runtime_error, so the input's own error type is turned into one
    // with the same text.
    throw std::runtime_error(error.what());
  }
}

std::unique_ptr<PictureRows> OpenPictureRows(const std::filesystem::path& path) {
  // The first bytes say what the file is; its name plays no part.
  // The file is handed on to its reader, back at its start.
  std::uint8_t start[8] = {};
  // Owned from the start, so that a refusal below closes the file.
  PictureFile file(OpenPictureFile(path));
  const std::size_t got = std::fread(start, 1, sizeof start, file.get());
  // Asked before the length: a read that fails at once also gives 0 bytes and would pass for an
  // empty file.
  if (std::ferror(file.get()) != 0) {
    const int readError = errno;
    throw std::runtime_error(path.string() + ": " + std::strerror(readError));
  }
  if (got == 0) throw std::runtime_error(path.string() + ": the file is empty");
  // The decoders read on from the stream's position; without this they would miss the 8 bytes
  // taken above.
  if (std::fseek(file.get(), 0, SEEK_SET) != 0)
    throw std::runtime_error(path.string() + ": " + std::strerror(errno));
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // A file cut inside the signature is a picture that ends early, and its reader says so.
  static constexpr std::uint8_t kJpegStart[3] = {0xFF, 0xD8, 0xFF};
  // Compares just the bytes that were read, at least one by now: a file of 0x89 'P' 'N' matches
  // over 3 bytes and goes to the PNG reader.
  if (std::memcmp(start, kPngSignature, got) == 0)
    return std::make_unique<PngRowReader>(path, std::move(file));
  if (std::memcmp(start, kJpegStart, std::min(got, sizeof kJpegStart)) == 0)
    return std::make_unique<JpegRowReader>(path, std::move(file));
  throw std::runtime_error(path.string() + ": not a PNG or JPEG picture");
}

void Composite(std::span<std::uint8_t> rgba, std::uint8_t background) {
  const auto& colour = machine::VgaPalette8()[background & 15];
  const int under[3] = {colour.r, colour.g, colour.b};
  // Steps by whole pixels; a tail shorter than 4 bytes is left alone.
  for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) {
    const int alpha = rgba[at + 3];
    if (alpha == 255) continue;
    for (int c = 0; c < 3; ++c) {
      // A channel of 200 with alpha 128 over 170 gives 200 * 128 + 170 * 127 = 47190, and (47190 +
      // 127) / 255 is 185. The sum is at most 255 * 255, so the result fits a byte.
      const int value = rgba[at + c] * alpha + under[c] * (255 - alpha);
      rgba[at + c] = static_cast<std::uint8_t>((value + 127) / 255);
    }
    // The colour now includes the background, so a second call leaves this pixel as it is.
    rgba[at + 3] = 255;
  }
}

PictureSize ConvertPictureToKZ7(const std::filesystem::path& picture, machine::OutputFile& out,
                                const PictureOptions& options,
                                const std::function<void(int rowsDone, int height)>& onRow) {
  // Opened before the first write, so a file refused here leaves out untouched.
  const std::unique_ptr<PictureRows> reader = OpenPictureRows(picture);
  const int width = reader->Width();
  const int height = reader->Height();
  // Made with no runs, since those follow row by row from the loop below.
  out.Write(KZ7FromRunBytes(width, height, {}));
  ColourMapper mapper(width, options.dither);
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width));
  std::vector<std::uint8_t> composited;
  // Returns the error for the caller to throw; columns and rows count from 0.
  const auto notOpaque = [&](int x, int y) {
    return std::runtime_error(
        picture.string() + ": the pixel at column " + std::to_string(x) + ", row " +
        std::to_string(y) +
        " is not opaque, and a KZ7 picture has no transparency; give --background COLOUR "
        "(0-15) to lay the picture over that colour");
  };
  // Without dither a pixel's colour depends on its palette index alone: each index is laid over
  // the background and mapped once, and the rows are read as indices.
  const PictureRows::IndexColours* colours = options.dither ? nullptr : reader->Colours();
  std::array<std::uint8_t, 256> mapped{};
  std::array<bool, 256> opaque{};
  if (colours != nullptr) {
    const NearestColourCache nearest;
    for (std::size_t i = 0; i < colours->size(); ++i) {
      std::array<std::uint8_t, 4> colour = (*colours)[i];
      if (options.background) Composite(colour, *options.background);
      // Judged after the background is laid under, which makes every entry opaque. Without a
      // background a transparent entry is no error in itself: the picture is refused once a pixel
      // uses it.
      opaque[i] = colour[3] == 255;
      mapped[i] = nearest(colour[0], colour[1], colour[2]);
    }
  }
  Bytes runs;
  for (int y = 0; y < height; ++y) {
    if (colours != nullptr) {
      const std::span<const std::uint8_t> row = reader->NextIndexRow();
      for (int x = 0; x < width; ++x) {
        const std::uint8_t index = row[static_cast<std::size_t>(x)];
        if (!opaque[index]) throw notOpaque(x, y);
        indices[static_cast<std::size_t>(x)] = mapped[index];
      }
    } else {
      std::span<const std::uint8_t> rgba = reader->NextRow();
      if (options.background) {
        // The reader's row is read-only, so it is blended in a copy whose storage is used again
        // for the next row.
        composited.assign(rgba.begin(), rgba.end());
        Composite(composited, *options.background);
        rgba = composited;
      }
      for (int x = 0; x < width; ++x) {
        // The whole row is checked before it is mapped, so the pixel named is the leftmost one, as
        // on the index path.
        if (rgba[static_cast<std::size_t>(x) * 4 + 3] != 255) throw notOpaque(x, y);
      }
      mapper.MapRow(rgba, indices);
    }
    // Emptied for each row, so the memory needed does not grow with the picture's height.
    runs.clear();
    AppendKZ7Runs(runs, indices);
    if (!out.Write(runs)) throw std::runtime_error(out.FailureText());
    // The count includes the row just written: 1 after the first, height after the last.
    if (onRow) onRow(y + 1, height);
  }
  // The output is not committed here; that is left to the caller, once this has returned without
  // throwing.
  return {width, height};
}

void CheckPictureOutputs(const std::vector<std::filesystem::path>& inputs,
                         const std::vector<std::filesystem::path>& outputs) {
  // Each input is looked up once, by its name and by the file it is (device and inode, links
  // followed), so that checking the outputs against them grows with the number of pictures.
  std::map<std::filesystem::path, const std::filesystem::path*> inputNames;
  // The pointers in both maps point into inputs, which stays unchanged during the call. Of two
  // equal inputs emplace keeps the first.
  std::map<std::pair<dev_t, ino_t>, const std::filesystem::path*> inputFiles;
  for (const auto& input : inputs) {
    inputNames.emplace(std::filesystem::absolute(input).lexically_normal(), &input);
    struct stat status {};
    // An input that cannot be looked up is no error here; it is still known by its name.
    if (::stat(input.c_str(), &status) == 0)
      inputFiles.emplace(std::make_pair(status.st_dev, status.st_ino), &input);
  }
  for (const auto& output : outputs) {
    // extension() gives what follows the last dot, so OUT.KZ7.png counts as .png. This test comes
    // first: an input a.png given as output is refused for its extension.
    const std::string extension = machine::AsciiUpper(output.extension().string());
    if (extension != ".KZ7")
      throw std::runtime_error("the picture " + output.string() +
                               " would not be a .KZ7 file; give a name ending in .KZ7");
    const std::filesystem::path* input = nullptr;
    // The name is tried first because it works without a file on disk: sub/../A2.KZ7 equals A2.KZ7
    // even if neither sub nor A2.KZ7 exists.
    if (auto named = inputNames.find(std::filesystem::absolute(output).lexically_normal());
        named != inputNames.end()) {
      input = named->second;
    } else if (struct stat status{}; ::stat(output.c_str(), &status) == 0) {
      // Finds an input behind a different name, through a symbolic or hard link. An output that
      // does not exist yet fails stat and is accepted.
      if (auto same = inputFiles.find(std::make_pair(status.st_dev, status.st_ino));
          same != inputFiles.end())
        input = same->second;
    }
    if (input != nullptr) {
      throw std::runtime_error("the picture " + output.string() + " would overwrite the image " +
                               input->string() + " it is made from");
    }
  }
}

}  // namespace mirak::host
