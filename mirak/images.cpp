// PNG input through libpng's row API, the mapping to the 16 colours, KZ7 output a row at a time,
// and animated GIF output through giflib. libpng reports its errors by longjmp, so each libpng
// call sequence runs in a function that holds no C++ object whose destructor a jump could skip.
#include "mirak/images.h"

#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "machine/codepage.h"
#include "machine/host_input.h"
#include "machine/screen.h"
#include "mirak/kz7_writer.h"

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

// --- PNG rows ---------------------------------------------------------------------------------

// Owns the libpng structures and the file, so that a refusal in the reader's constructor, which
// runs no destructor of the reader, releases them too.
struct PngRowReader::Png {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::FILE* file = nullptr;
  char error[256] = {};
  ~Png() {
    if (png != nullptr) png_destroy_read_struct(&png, &info, nullptr);
    if (file != nullptr) std::fclose(file);
  }
};

namespace {

void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<char*>(png_get_error_ptr(png));
  std::snprintf(error, 256, "%s", message);
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool interlaced = false;
  png_size_t rowBytes = 0;
};

// Reads the header and asks for 8-bit RGBA rows, as the simplified API converts them: a 16-bit
// file without a gamma of its own is taken as linear, any other as sRGB, and the output is sRGB
// with alpha not premultiplied.
bool StartReading(png_structp png, png_infop info, std::FILE* file, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  const int colorType = png_get_color_type(png, info);
  png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG,
                           bitDepth == 16 ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
  png_set_expand(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if (bitDepth == 16) png_set_scale_16(png);
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) == 0)
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  header->interlaced = png_set_interlace_handling(png) > 1;
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->rowBytes = png_get_rowbytes(png, info);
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

PngRowReader::PngRowReader(const std::filesystem::path& path)
    : path_(path), png_(std::make_unique<Png>()) {
  auto refuse = [&](const std::string& reason) {
    throw std::runtime_error(path_.string() + ": cannot read it as a PNG picture (" + reason + ")");
  };
  try {
    // Opened without blocking and refused unless a regular file; libpng reads the stream.
    machine::HostInput input(path);
    const int fd = input.Release();
    png_->file = ::fdopen(fd, "rb");
    if (png_->file == nullptr) {
      const int error = errno;
      ::close(fd);
      refuse(std::strerror(error));
    }
  } catch (const machine::HostInputError& error) {
    if (error.kind() == machine::HostInputError::Kind::kFolder ||
        error.kind() == machine::HostInputError::Kind::kNotRegular)
      throw std::runtime_error(error.what());
    refuse(error.reason());
  }
  png_->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, png_->error, OnPngError, OnPngWarning);
  if (png_->png != nullptr) png_->info = png_create_info_struct(png_->png);
  if (png_->info == nullptr) refuse("out of memory");
  PngHeader header;
  if (!StartReading(png_->png, png_->info, png_->file, &header)) refuse(png_->error);
  if (header.width == 0 || header.height == 0 || header.width > 32767 || header.height > 32767) {
    throw std::runtime_error(path_.string() +
                             ": a KZ7 picture holds 1 to 32767 pixels a side, this one is " +
                             std::to_string(header.width) + " x " + std::to_string(header.height));
  }
  width_ = static_cast<int>(header.width);
  height_ = static_cast<int>(header.height);
  if (header.rowBytes != static_cast<png_size_t>(width_) * 4) refuse("unexpected row layout");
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
}

PngRowReader::~PngRowReader() = default;

std::span<const std::uint8_t> PngRowReader::NextRow() {
  if (row_ >= height_) throw std::logic_error("no more rows");
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
  if (!interlaced_) {
    if (!ReadRow(png_->png, pixels_.data()))
      throw std::runtime_error(path_.string() + ": cannot read it as a PNG picture (" +
                               png_->error + ")");
    ++row_;
    return {pixels_.data(), rowBytes};
  }
  if (row_ == 0) {
    std::vector<png_bytep> rows(static_cast<std::size_t>(height_));
    for (int y = 0; y < height_; ++y) rows[static_cast<std::size_t>(y)] = &pixels_[y * rowBytes];
    if (!ReadAllRows(png_->png, rows.data()))
      throw std::runtime_error(path_.string() + ": cannot read it as a PNG picture (" +
                               png_->error + ")");
  }
  return {&pixels_[static_cast<std::size_t>(row_++) * rowBytes], rowBytes};
}

PictureSize ConvertPngToKZ7(const std::filesystem::path& png, machine::OutputFile& out, bool dither,
                            const std::function<void(int rowsDone, int height)>& onRow) {
  PngRowReader reader(png);
  const int width = reader.Width();
  const int height = reader.Height();
  out.Write(KZ7FromRunBytes(width, height, {}));
  ColourMapper mapper(width, dither);
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width));
  Bytes runs;
  for (int y = 0; y < height; ++y) {
    const auto rgba = reader.NextRow();
    for (int x = 0; x < width; ++x) {
      if (rgba[static_cast<std::size_t>(x) * 4 + 3] != 255) {
        throw std::runtime_error(png.string() + ": the pixel at column " + std::to_string(x) +
                                 ", row " + std::to_string(y) +
                                 " is not opaque, and a KZ7 picture has no transparency");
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

AnimatedGifWriter::AnimatedGifWriter(const std::filesystem::path& path, int width, int height,
                                     int delayMs)
    : out_(path), width_(width), height_(height), delay_(std::max(1, delayMs / 10)) {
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
  control.DelayTime = delay_;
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
