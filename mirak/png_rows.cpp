// PNG rows through libpng's row API. libpng reports its errors by longjmp, so each libpng call
// sequence runs in a function that holds no C++ object whose destructor a jump could skip.
#include "mirak/png_rows.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "machine/host_input.h"

namespace mirak::host {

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
  // A palette picture's rows are read as indices, since expanded rows cannot tell an index beyond
  // the palette from black. Where the picture is read a row at a time and its colours need no
  // conversion (it gives no gamma, so it is sRGB), they are read once and expanded here through
  // `colours`; otherwise libpng expands them and the file is read a second time alongside, as
  // its indices (in `indices`).
  bool expandsItself = false;
  PictureRows::IndexColours colours = {};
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
  bool indices = false;  // the rows are palette indices, one a byte, to be expanded by the reader
};

// Reads the header and asks for 8-bit sRGB RGBA rows, alpha not premultiplied. A file without a
// gamma of its own (gAMA, sRGB) is sRGB, as viewers take it, whatever its bit depth; one with a
// gamma is converted from it. 16-bit samples are scaled to 8 bits with rounding, so a 16-bit
// sample v * 257 reads as v.
// A palette picture read a row at a time that gives no gamma of its own (no gAMA, sRGB or iCCP
// chunk) needs no conversion of its colours: it is read as its indices, which the reader expands.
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
  if (colorType == PNG_COLOR_TYPE_PALETTE && header->paletteSize > 0 &&
      png_get_interlace_type(png, info) == PNG_INTERLACE_NONE &&
      png_get_valid(png, info, PNG_INFO_gAMA | PNG_INFO_sRGB | PNG_INFO_iCCP) == 0) {
    png_set_packing(png);
    png_read_update_info(png, info);
    header->indices = true;
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->rowBytes = png_get_rowbytes(png, info) * 4;
    return true;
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
  Png* indices = png_->expandsItself ? png_.get() : png_->indices.get();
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
    if (!png_->expandsItself && !ReadRow(indices->png, indices->indexRow.data())) Refuse(*indices);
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

PngRowReader::PngRowReader(const std::filesystem::path& path, PictureFile file)
    : path_(path), png_(std::make_unique<Png>()) {
  png_->source.file = file ? file.release() : OpenPictureFile(path);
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
  if (header.indices) {
    png_->expandsItself = true;
    png_->indexRow.resize(static_cast<std::size_t>(width_));
    // The colours libpng's expansion gives: the palette's, opaque but where tRNS gives an alpha.
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png_->png, png_->info, &palette, &entries);
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (png_get_tRNS(png_->png, png_->info, &alpha, &alphas, nullptr) == 0) alphas = 0;
    for (int i = 0; i < entries && i < 256; ++i) {
      png_->colours[i][0] = palette[i].red;
      png_->colours[i][1] = palette[i].green;
      png_->colours[i][2] = palette[i].blue;
      png_->colours[i][3] = i < alphas ? alpha[i] : 255;
    }
  } else if (header.paletteSize > 0) {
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

const PictureRows::IndexColours* PngRowReader::Colours() const {
  return png_->expandsItself ? &png_->colours : nullptr;
}

std::span<const std::uint8_t> PngRowReader::NextIndexRow() {
  if (!png_->expandsItself) return PictureRows::NextIndexRow();
  if (row_ >= height_) throw std::logic_error("no more rows");
  if (!ReadRow(png_->png, png_->indexRow.data())) Refuse(*png_);
  ++row_;
  CheckPaletteIndices();
  return png_->indexRow;
}

std::span<const std::uint8_t> PngRowReader::NextRow() {
  if (row_ >= height_) throw std::logic_error("no more rows");
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
  if (png_->expandsItself) {
    std::uint8_t* out = pixels_.data();
    for (const std::uint8_t index : NextIndexRow()) {
      std::memcpy(out, png_->colours[index].data(), 4);
      out += 4;
    }
    return {pixels_.data(), rowBytes};
  }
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

}  // namespace mirak::host
