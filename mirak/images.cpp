// Picture files told apart by their content, PNG input through libpng's row API, the mapping to
// the 16 colours, KZ7 output a row at a time, and animated GIF output through giflib. libpng
// reports its errors by longjmp, so each libpng call sequence runs in a function that holds no C++
// object whose destructor a jump could skip.
#include "mirak/images.h"

#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/kz7_writer.h"
#include "machine/codepage.h"
#include "machine/host_input.h"
#include "machine/screen.h"
#include "mirak/jpeg_rows.h"

namespace mirak::host {

std::uint8_t NearestColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const auto& palette = machine::VgaPalette8();
  int best = 0;
  long bestDistance = std::numeric_limits<long>::max();
  for (int i = 0; i < 16; ++i) {
    const long dr = long{r} - palette[i].r;
    const long dg = long{g} - palette[i].g;
    const long db = long{b} - palette[i].b;
    const long distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

namespace {

constexpr int kCellBits = 3;  // a cell is 8 values of each channel
constexpr int kCellsPerChannel = 256 >> kCellBits;

long Squared(long value) { return value * value; }

std::vector<std::uint16_t> MakeCandidateTable() {
  std::vector<std::uint16_t> candidates(static_cast<std::size_t>(kCellsPerChannel) *
                                        kCellsPerChannel * kCellsPerChannel);
  const auto& palette = machine::VgaPalette8();
  for (int cr = 0; cr < kCellsPerChannel; ++cr) {
    for (int cg = 0; cg < kCellsPerChannel; ++cg) {
      for (int cb = 0; cb < kCellsPerChannel; ++cb) {
        const int low[3] = {cr << kCellBits, cg << kCellBits, cb << kCellBits};
        long nearest[16];
        long farthestBound = std::numeric_limits<long>::max();
        for (int i = 0; i < 16; ++i) {
          const int colour[3] = {palette[i].r, palette[i].g, palette[i].b};
          long least = 0;
          long most = 0;
          for (int c = 0; c < 3; ++c) {
            const int lo = low[c];
            const int hi = low[c] + (1 << kCellBits) - 1;
            least += colour[c] < lo   ? Squared(lo - colour[c])
                     : colour[c] > hi ? Squared(colour[c] - hi)
                                      : 0;
            most += std::max(Squared(colour[c] - lo), Squared(colour[c] - hi));
          }
          nearest[i] = least;
          // No colour of the cell is farther than this from its nearest palette colour.
          farthestBound = std::min(farthestBound, most);
        }
        std::uint16_t mask = 0;
        for (int i = 0; i < 16; ++i)
          if (nearest[i] <= farthestBound) mask |= static_cast<std::uint16_t>(1u << i);
        candidates[(static_cast<std::size_t>(cr) * kCellsPerChannel + cg) * kCellsPerChannel + cb] =
            mask;
      }
    }
  }
  return candidates;
}

}  // namespace

NearestColourCache::NearestColourCache()
    : candidates_([]() -> const std::vector<std::uint16_t>& {
        static const std::vector<std::uint16_t> table = MakeCandidateTable();
        return table;
      }()) {}

std::uint8_t NearestColourCache::operator()(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
  const std::uint16_t mask =
      candidates_[((static_cast<std::size_t>(r >> kCellBits) * kCellsPerChannel) +
                   (g >> kCellBits)) *
                      kCellsPerChannel +
                  (b >> kCellBits)];
  if ((mask & (mask - 1)) == 0) return static_cast<std::uint8_t>(std::countr_zero(mask));
  // Among the candidates in ascending order, so the lower index wins a tie as in NearestColour.
  const auto& palette = machine::VgaPalette8();
  int best = 0;
  long bestDistance = std::numeric_limits<long>::max();
  for (unsigned rest = mask; rest != 0; rest &= rest - 1) {
    const int i = std::countr_zero(rest);
    const long distance = Squared(long{r} - palette[i].r) + Squared(long{g} - palette[i].g) +
                          Squared(long{b} - palette[i].b);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

ColourMapper::ColourMapper(int width, bool dither)
    : width_(width),
      dither_(dither),
      thisRow_(dither ? (static_cast<std::size_t>(width) + 2) * 3 : 0, 0),
      nextRow_(thisRow_.size(), 0) {}

void ColourMapper::MapRow(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> indices) {
  const std::size_t width = static_cast<std::size_t>(width_);
  if (!dither_) {
    // Neighbouring pixels are mostly of one colour: the last answer first.
    std::uint32_t last = 0xFFFFFFFF;
    std::uint8_t lastIndex = 0;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgba[x * 4];
      const std::uint32_t colour = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
      if (colour != last) {
        last = colour;
        lastIndex = nearest_(p[0], p[1], p[2]);
      }
      indices[x] = lastIndex;
    }
    return;
  }
  const auto& palette = machine::VgaPalette8();
  for (std::size_t x = 0; x < width; ++x) {
    const std::uint8_t* p = &rgba[x * 4];
    int* carried = &thisRow_[(x + 1) * 3];
    int value[3];
    for (int c = 0; c < 3; ++c)
      value[c] = std::clamp(p[c] + ((carried[c] + 8) >> 4), 0, 255);  // rounded sixteenths
    const std::uint8_t index =
        nearest_(static_cast<std::uint8_t>(value[0]), static_cast<std::uint8_t>(value[1]),
                 static_cast<std::uint8_t>(value[2]));
    indices[x] = index;
    const int chosen[3] = {palette[index].r, palette[index].g, palette[index].b};
    for (int c = 0; c < 3; ++c) {
      const int error = value[c] - chosen[c];
      thisRow_[(x + 2) * 3 + c] += 7 * error;
      nextRow_[x * 3 + c] += 3 * error;
      nextRow_[(x + 1) * 3 + c] += 5 * error;
      nextRow_[(x + 2) * 3 + c] += error;
    }
  }
  thisRow_.swap(nextRow_);
  std::fill(nextRow_.begin(), nextRow_.end(), 0);
}

// --- Picture files -----------------------------------------------------------------------------

void CheckKZ7Size(const std::filesystem::path& path, std::uint64_t width, std::uint64_t height) {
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
    const int fd = input.Release();
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
      const int error = errno;
      ::close(fd);
      throw std::runtime_error(path.string() + ": " + std::strerror(error));
    }
    return file;
  } catch (const machine::HostInputError& error) {
    throw std::runtime_error(error.what());
  }
}

std::unique_ptr<PictureRows> OpenPictureRows(const std::filesystem::path& path) {
  // The first bytes say what the file is; its name plays no part.
  std::uint8_t start[8] = {};
  std::size_t got = 0;
  {
    std::FILE* file = OpenPictureFile(path);
    got = std::fread(start, 1, sizeof start, file);
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    std::fclose(file);
    if (failed) throw std::runtime_error(path.string() + ": " + std::strerror(readError));
  }
  if (got == 0) throw std::runtime_error(path.string() + ": the file is empty");
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // A file cut inside the signature is a picture that ends early, and its reader says so.
  static constexpr std::uint8_t kJpegStart[3] = {0xFF, 0xD8, 0xFF};
  if (std::memcmp(start, kPngSignature, got) == 0) return std::make_unique<PngRowReader>(path);
  if (std::memcmp(start, kJpegStart, std::min(got, sizeof kJpegStart)) == 0)
    return std::make_unique<JpegRowReader>(path);
  throw std::runtime_error(path.string() + ": not a PNG or JPEG picture");
}

// --- PNG rows ---------------------------------------------------------------------------------

namespace {

// Where libpng's bytes come from: the file, counted, so that a file that ends early can say
// where.
struct PngSource {
  std::FILE* file = nullptr;
  std::uint64_t offset = 0;
  bool endedEarly = false;
  int readError = 0;
};

}  // namespace

// Owns the libpng structures and the file, so that a refusal in the reader's constructor, which
// runs no destructor of the reader, releases them too.
struct PngRowReader::Png {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngSource source;
  int paletteSize = 0;  // entries of a palette picture's palette; 0 for other pictures
  char error[256] = {};
  // A palette picture is read a second time alongside, as its indices, since the expanded rows
  // cannot tell an index beyond the palette from black.
  std::unique_ptr<Png> indices;
  int indexPasses = 1;
  std::vector<std::uint8_t> indexRow;
  ~Png() {
    if (png != nullptr) png_destroy_read_struct(&png, &info, nullptr);
    if (source.file != nullptr) std::fclose(source.file);
  }
};

namespace {

void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<char*>(png_get_error_ptr(png));
  std::snprintf(error, 256, "%s", message);
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  const std::size_t got = std::fread(data, 1, length, source->file);
  source->offset += got;
  if (got != length) {
    if (std::ferror(source->file) != 0)
      source->readError = errno != 0 ? errno : EIO;
    else
      source->endedEarly = true;
    png_error(png, "the file ends early");
  }
}

struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool interlaced = false;
  png_size_t rowBytes = 0;
  int paletteSize = 0;
};

// Reads the header and asks for 8-bit sRGB RGBA rows, alpha not premultiplied. A file without a
// gamma of its own (gAMA, sRGB) is sRGB, as viewers take it, whatever its bit depth; one with a
// gamma is converted from it. 16-bit samples are scaled to 8 bits with rounding, so a 16-bit
// sample v * 257 reads as v.
bool StartReading(png_structp png, png_infop info, PngSource* source, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, source, ReadPngBytes);
  png_read_info(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  const int colorType = png_get_color_type(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) != 0) header->paletteSize = entries;
  }
  png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  png_set_expand(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if (bitDepth == 16) png_set_scale_16(png);
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) == 0)
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  header->interlaced = png_set_interlace_handling(png) > 1;
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->rowBytes = png_get_rowbytes(png, info);
  return true;
}

// Asks for the rows as they are, one palette index a byte.
bool StartReadingIndices(png_structp png, png_infop info, PngSource* source, int* passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, source, ReadPngBytes);
  png_read_info(png, info);
  png_set_packing(png);
  *passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool ReadRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

bool ReadAllRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

}  // namespace

void PngRowReader::Refuse(const Png& png) const {
  const PngSource& source = png.source;
  std::string reason;
  if (source.readError != 0) {
    reason = std::strerror(source.readError);
  } else if (source.endedEarly) {
    reason = "the PNG file ends early (at byte " + std::to_string(source.offset) + ")";
  } else {
    // libpng names the chunk it was reading before its message: "IDAT: CRC error".
    const std::string message = png.error;
    const bool chunk = message.size() > 6 && message.compare(4, 2, ": ") == 0 &&
                       std::all_of(message.begin(), message.begin() + 4, [](char c) {
                         return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
                       });
    if (chunk && message.find("CRC error") != std::string::npos)
      reason = "the PNG file is damaged (chunk " + message.substr(0, 4) + ")";
    else if (chunk)
      reason = "the PNG file is damaged (chunk " + message + ")";
    else
      reason = "the PNG file is damaged (" + message + ")";
  }
  throw std::runtime_error(path_.string() + ": " + reason);
}

void PngRowReader::CheckPaletteIndices() {
  Png* indices = png_->indices.get();
  if (indices == nullptr) return;
  const auto check = [&](int row) {
    for (const std::uint8_t index : indices->indexRow) {
      if (index < png_->paletteSize) continue;
      throw std::runtime_error(
          path_.string() + ": " + (row >= 0 ? "row " + std::to_string(row) + " has" : "it has") +
          " a pixel of palette index " + std::to_string(index) + ", beyond its palette of " +
          std::to_string(png_->paletteSize) + " colours");
    }
  };
  if (!interlaced_) {
    if (!ReadRow(indices->png, indices->indexRow.data())) Refuse(*indices);
    check(row_ - 1);
    return;
  }
  // Every pass over every row; the pixels a pass does not reach stay 0, a valid index.
  for (int pass = 0; pass < indices->indexPasses; ++pass) {
    for (int y = 0; y < height_; ++y) {
      std::fill(indices->indexRow.begin(), indices->indexRow.end(), 0);
      if (!ReadRow(indices->png, indices->indexRow.data())) Refuse(*indices);
      check(-1);
    }
  }
}

PngRowReader::PngRowReader(const std::filesystem::path& path)
    : path_(path), png_(std::make_unique<Png>()) {
  png_->source.file = OpenPictureFile(path);
  png_->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, png_->error, OnPngError, OnPngWarning);
  if (png_->png != nullptr) png_->info = png_create_info_struct(png_->png);
  if (png_->info == nullptr) throw std::runtime_error(path_.string() + ": out of memory");
  PngHeader header;
  if (!StartReading(png_->png, png_->info, &png_->source, &header)) Refuse(*png_);
  png_->paletteSize = header.paletteSize;
  CheckKZ7Size(path_, header.width, header.height);
  width_ = static_cast<int>(header.width);
  height_ = static_cast<int>(header.height);
  if (header.rowBytes != static_cast<png_size_t>(width_) * 4)
    throw std::runtime_error(path_.string() + ": unexpected PNG row layout");
  interlaced_ = header.interlaced;
  // An interlaced picture's rows arrive in seven passes over the whole image, so it is held whole;
  // its size is checked before anything is allocated, so a small file declaring a huge interlaced
  // picture cannot take gigabytes.
  if (interlaced_ && header.width * std::uint64_t{header.height} > kMaxInterlacedPixels) {
    throw std::runtime_error(
        path_.string() + ": an interlaced PNG picture of " + std::to_string(header.width) + " x " +
        std::to_string(header.height) + " is too large to read (at most " +
        std::to_string(kMaxInterlacedPixels) + " pixels); save it without interlacing");
  }
  pixels_.resize(header.rowBytes * (interlaced_ ? header.height : 1));
  if (header.paletteSize > 0) {
    png_->indices = std::make_unique<Png>();
    Png& indices = *png_->indices;
    indices.source.file = OpenPictureFile(path);
    if (indices.source.file == nullptr)
      throw std::runtime_error(path_.string() + ": " + std::strerror(errno));
    indices.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, indices.error, OnPngError, OnPngWarning);
    if (indices.png != nullptr) indices.info = png_create_info_struct(indices.png);
    if (indices.info == nullptr) throw std::runtime_error(path_.string() + ": out of memory");
    if (!StartReadingIndices(indices.png, indices.info, &indices.source, &indices.indexPasses))
      Refuse(indices);
    indices.indexRow.resize(static_cast<std::size_t>(width_));
  }
}

PngRowReader::~PngRowReader() = default;

std::span<const std::uint8_t> PngRowReader::NextRow() {
  if (row_ >= height_) throw std::logic_error("no more rows");
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
  if (!interlaced_) {
    if (!ReadRow(png_->png, pixels_.data())) Refuse(*png_);
    ++row_;
    CheckPaletteIndices();
    return {pixels_.data(), rowBytes};
  }
  if (row_ == 0) {
    std::vector<png_bytep> rows(static_cast<std::size_t>(height_));
    for (int y = 0; y < height_; ++y) rows[static_cast<std::size_t>(y)] = &pixels_[y * rowBytes];
    if (!ReadAllRows(png_->png, rows.data())) Refuse(*png_);
    CheckPaletteIndices();
  }
  return {&pixels_[static_cast<std::size_t>(row_++) * rowBytes], rowBytes};
}

void Composite(std::span<std::uint8_t> rgba, std::uint8_t background) {
  const auto& colour = machine::VgaPalette8()[background & 15];
  const int under[3] = {colour.r, colour.g, colour.b};
  for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) {
    const int alpha = rgba[at + 3];
    if (alpha == 255) continue;
    for (int c = 0; c < 3; ++c) {
      const int value = rgba[at + c] * alpha + under[c] * (255 - alpha);
      rgba[at + c] = static_cast<std::uint8_t>((value + 127) / 255);
    }
    rgba[at + 3] = 255;
  }
}

PictureSize ConvertPictureToKZ7(const std::filesystem::path& picture, machine::OutputFile& out,
                                const PictureOptions& options,
                                const std::function<void(int rowsDone, int height)>& onRow) {
  const std::unique_ptr<PictureRows> reader = OpenPictureRows(picture);
  const int width = reader->Width();
  const int height = reader->Height();
  out.Write(KZ7FromRunBytes(width, height, {}));
  ColourMapper mapper(width, options.dither);
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width));
  std::vector<std::uint8_t> composited;
  Bytes runs;
  for (int y = 0; y < height; ++y) {
    std::span<const std::uint8_t> rgba = reader->NextRow();
    if (options.background) {
      composited.assign(rgba.begin(), rgba.end());
      Composite(composited, *options.background);
      rgba = composited;
    }
    for (int x = 0; x < width; ++x) {
      if (rgba[static_cast<std::size_t>(x) * 4 + 3] != 255) {
        throw std::runtime_error(
            picture.string() + ": the pixel at column " + std::to_string(x) + ", row " +
            std::to_string(y) +
            " is not opaque, and a KZ7 picture has no transparency; give --background COLOUR "
            "(0-15) to lay the picture over that colour");
      }
    }
    mapper.MapRow(rgba, indices);
    runs.clear();
    AppendKZ7Runs(runs, indices);
    if (!out.Write(runs)) throw std::runtime_error(out.FailureText());
    if (onRow) onRow(y + 1, height);
  }
  return {width, height};
}

void CheckPictureOutputs(const std::vector<std::filesystem::path>& inputs,
                         const std::vector<std::filesystem::path>& outputs) {
  for (const auto& output : outputs) {
    const std::string extension = machine::AsciiUpper(output.extension().string());
    if (extension != ".KZ7")
      throw std::runtime_error("the picture " + output.string() +
                               " would not be a .KZ7 file; give a name ending in .KZ7");
    const auto outputPath = std::filesystem::absolute(output).lexically_normal();
    for (const auto& input : inputs) {
      std::error_code error;
      if (std::filesystem::absolute(input).lexically_normal() == outputPath ||
          std::filesystem::equivalent(input, output, error)) {
        throw std::runtime_error("the picture " + output.string() + " would overwrite the image " +
                                 input.string() + " it is made from");
      }
    }
  }
}

// --- Animated GIF -----------------------------------------------------------------------------

namespace {

int WriteGifBytes(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* out = static_cast<machine::OutputFile*>(gif->UserData);
  return out->Write({bytes, static_cast<std::size_t>(length)}) ? length : 0;
}

GifFileType* Gif(void* gif) { return static_cast<GifFileType*>(gif); }

}  // namespace

void AnimatedGifWriter::Failure(int gifError) {
  if (out_.Failed()) throw std::runtime_error(out_.FailureText());
  const char* text = GifErrorString(gifError);
  throw std::runtime_error(out_.Path().string() + ": cannot write the GIF (" +
                           (text != nullptr ? text : "unknown error") + ")");
}

int GifDelay(int rate, std::uint64_t frame) {
  rate = std::clamp(rate, 1, kMaxGifRate);
  const std::uint64_t whole = 100 / static_cast<unsigned>(rate);
  const std::uint64_t rest = 100 % static_cast<unsigned>(rate);
  // Frame k takes one more hundredth when a multiple of rate lies in
  // ((2k + 1) rest / 2, (2k + 3) rest / 2]: the rest hundredths of every rate frames each fall in
  // the middle of their share.
  const std::uint64_t twice = 2 * static_cast<std::uint64_t>(rate);
  const std::uint64_t longer = (2 * frame + 3) * rest / twice - (2 * frame + 1) * rest / twice;
  return static_cast<int>(whole + longer);
}

AnimatedGifWriter::AnimatedGifWriter(const std::filesystem::path& path, int width, int height,
                                     int rate)
    : out_(path, machine::OutputFile::Dash::kStandardOutput),
      width_(width),
      height_(height),
      rate_(rate) {
  int error = 0;
  gif_ = EGifOpen(&out_, WriteGifBytes, &error);
  if (gif_ == nullptr) Failure(error);
  EGifSetGifVersion(Gif(gif_), true);

  // The 16 colours and, as entry 16, the transparent colour of unchanged pixels; a colour map
  // holds a power of two entries.
  GifColorType colours[32] = {};
  const auto& palette = machine::VgaPalette8();
  for (int i = 0; i < 16; ++i) colours[i] = GifColorType{palette[i].r, palette[i].g, palette[i].b};
  ColorMapObject* map = GifMakeMapObject(32, colours);
  if (map == nullptr) throw std::runtime_error("out of memory for the GIF palette");
  const int status = EGifPutScreenDesc(Gif(gif_), width, height, 5, 0, map);
  GifFreeMapObject(map);
  if (status == GIF_ERROR) Failure(Gif(gif_)->Error);

  // Loop for ever (the NETSCAPE 2.0 application extension).
  unsigned char loop[3] = {1, 0, 0};
  if (EGifPutExtensionLeader(Gif(gif_), APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(Gif(gif_), 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(Gif(gif_), 3, loop) == GIF_ERROR ||
      EGifPutExtensionTrailer(Gif(gif_)) == GIF_ERROR)
    Failure(Gif(gif_)->Error);
}

AnimatedGifWriter::~AnimatedGifWriter() {
  if (gif_ != nullptr) {
    int error = 0;
    EGifCloseFile(Gif(gif_), &error);  // into the uncommitted file, which is then discarded
  }
}

void AnimatedGifWriter::AddFrame(const machine::IndexedImage& frame) {
  if (frame.width != width_ || frame.height != height_)
    throw std::invalid_argument("a GIF frame of another size");
  constexpr GifPixelType kUnchanged = 16;
  const std::size_t width = static_cast<std::size_t>(width_);
  // The rectangle in which the frame differs from the one shown; the whole frame at first.
  int left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
  if (!first_) {
    left = width_;
    right = -1;
    top = height_;
    bottom = -1;
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* now = &frame.pixels[y * width];
      const std::uint8_t* before = &previous_[y * width];
      if (std::memcmp(now, before, width) == 0) continue;
      top = std::min(top, y);
      bottom = y;
      int x = 0;
      while (now[x] == before[x]) ++x;
      left = std::min(left, x);
      x = width_ - 1;
      while (now[x] == before[x]) --x;
      right = std::max(right, x);
    }
    // A frame like the one before is one transparent pixel, which still holds the delay.
    if (bottom < 0) left = right = top = bottom = 0;
  }
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = GifDelay(rate_, frames_++);
  control.TransparentColor = first_ ? NO_TRANSPARENT_COLOR : kUnchanged;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  const int patchWidth = right - left + 1;
  const int patchHeight = bottom - top + 1;
  if (EGifPutExtension(Gif(gif_), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
          GIF_ERROR ||
      EGifPutImageDesc(Gif(gif_), left, top, patchWidth, patchHeight, false, nullptr) == GIF_ERROR)
    Failure(Gif(gif_)->Error);
  if (first_) {
    // The frame's indices go to the encoder as they are, the whole frame in one call. giflib
    // masks each pixel to the colour map's bits in place, which leaves indices 0-15 as they are.
    auto* pixels = const_cast<GifPixelType*>(frame.pixels.data());
    if (EGifPutLine(Gif(gif_), pixels, width_ * height_) == GIF_ERROR) Failure(Gif(gif_)->Error);
    previous_ = frame.pixels;
    first_ = false;
    return;
  }
  patch_.resize(static_cast<std::size_t>(patchWidth) * patchHeight);
  std::uint8_t* out = patch_.data();
  for (int y = top; y <= bottom; ++y) {
    const std::uint8_t* now = &frame.pixels[y * width + left];
    std::uint8_t* before = &previous_[y * width + left];
    for (int x = 0; x < patchWidth; ++x) {
      *out++ = now[x] == before[x] ? kUnchanged : now[x];
      before[x] = now[x];
    }
  }
  if (EGifPutLine(Gif(gif_), patch_.data(), static_cast<int>(patch_.size())) == GIF_ERROR)
    Failure(Gif(gif_)->Error);
}

void AnimatedGifWriter::Finish() {
  int error = 0;
  GifFileType* gif = Gif(gif_);
  gif_ = nullptr;
  if (EGifCloseFile(gif, &error) == GIF_ERROR) Failure(error);
  out_.Commit();
}

}  // namespace mirak::host
