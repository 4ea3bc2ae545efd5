// Writing and reading 8-bit indexed PNG files of the 16 colours with libpng. libpng reports its
// errors by longjmp, so each libpng call sequence runs in a function that holds no C++ object
// whose destructor a jump could skip.
#include "machine/png.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "machine/host_input.h"
#include "machine/machine.h"
#include "machine/output_file.h"
#include "machine/screen.h"

namespace mirak::machine {
namespace {

// Turns colour indices into 8-bit palette PNGs, and palette PNGs back into indices. Writing has a
// fixed order: the IndexedPngWriter constructor sends header and palette, WriteRow sends the rows,
// and Commit finishes the file once the row count matches the height. State holds the output, the
// libpng structs and the error text between these calls. Reading runs ReadPng twice over one
// stream, first for the header that sizes the pixel buffer, then for the pixels. A libpng error
// comes back from the helpers as false and becomes an exception in their callers.
constexpr std::uint32_t kMaxSide = 16384;

struct ErrorText {
  char text[256] = {};
};

// libpng requires that an error handler does not return, hence the jump, which lands at the setjmp
// armed last for this png. The message is copied into the caller's ErrorText first; one longer
// than 255 characters is cut.
void OnError(png_structp png, png_const_charp message) {
  auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s", message);
  png_longjmp(png, 1);
}
// Drops warnings; with a null handler libpng would print them to stderr.
void OnWarning(png_structp, png_const_charp) {}

// libpng's output into the output file; a failed write is a libpng error.
void WriteToOutput(png_structp png, png_bytep data, png_size_t length) {
  auto* output = static_cast<OutputFile*>(png_get_io_ptr(png));
  // png_error does not return: it goes through OnError back to the helper that was running.
  if (!output->Write({data, length})) png_error(png, "the file cannot be written");
}
// Has to be passed although it does nothing: given a null flush function, libpng falls back to its
// own, which treats the io pointer as a FILE*, and here it is an OutputFile.
void FlushNothing(png_structp) {}

// Starts the file: header and palette. Returns false with error->text set when libpng failed.
// With noColour, the palette has a 17th entry, fully transparent, for the value 16.
bool StartWriting(png_structp png, png_infop info, OutputFile* output, int width, int height,
                  bool noColour, const std::string& software) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, output, WriteToOutput, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Entry 16 stays zeroed, so the transparent colour is black underneath.
  png_color palette[17] = {};
  for (int i = 0; i < 16; ++i) {
    palette[i].red = VgaPalette8()[static_cast<std::size_t>(i)].r;
    palette[i].green = VgaPalette8()[static_cast<std::size_t>(i)].g;
    palette[i].blue = VgaPalette8()[static_cast<std::size_t>(i)].b;
  }
  png_set_PLTE(png, info, palette, noColour ? 17 : 16);
  if (noColour) {
    png_byte alpha[17];
    std::memset(alpha, 255, sizeof alpha);
    alpha[16] = 0;
    png_set_tRNS(png, info, alpha, 17, nullptr);
  }
  if (!software.empty()) {
    // libpng copies the text; it writes neither the key nor the text through these pointers.
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<png_charp>("Software");
    text.text = const_cast<png_charp>(software.c_str());
    text.text_length = software.size();
    png_set_text(png, info, &text, 1);
  }
  // The calls above only store header, palette, transparency and text in info; this one writes
  // them out, so they must all come before it.
  png_write_info(png, info);
  return true;
}

// Arms its own setjmp for each row, because the jump target set in StartWriting became invalid
// when that function returned.
bool WriteOneRow(png_structp png, png_const_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  return true;
}

bool EndWriting(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

// Lives in the caller, so the first run's values are still there to check and to size the buffer.
// A paletteSize of 0 means the file has no palette.
struct ReadHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int paletteSize = 0;
};

// Reads the header (rows == nullptr) or, on a second run over a rewound file, the pixels.
bool ReadPng(std::FILE* file, ReadHeader* header, png_bytep* rows, ErrorText* error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, OnError, OnWarning);
  if (png == nullptr) {
    std::snprintf(error->text, sizeof error->text, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // png and info are both set before setjmp and not changed after it, so they still hold their
  // values when an error jumps back here. The destroy call accepts a null info.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  // Bounds what the caller allocates from the header: at most 16384 x 16384 = 268,435,456 pixels
  // of one byte.
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  png_get_IHDR(png, info, &header->width, &header->height, &header->bitDepth, &header->colorType,
               nullptr, nullptr, nullptr);
  png_colorp palette = nullptr;
  if (png_get_PLTE(png, info, &palette, &header->paletteSize) == 0) header->paletteSize = 0;
  if (rows != nullptr) {
    // Without unpacking, a row of 9 pixels at 2 bits would arrive as 3 bytes instead of the 9 the
    // row buffers expect.
    if (header->bitDepth < 8) png_set_packing(png);  // one byte per pixel
    png_read_image(png, rows);
    // Reads on to the end of the file's chunks, so a file broken after its pixels is refused too.
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

// libpng keeps the addresses of output and error, so they stay in one heap object. The destructor
// body runs before the members are destroyed, so the png struct goes first.
struct IndexedPngWriter::State {
  State(const std::filesystem::path& path, OutputFile::Dash dash) : output(path, dash) {}
  ~State() {
    if (png != nullptr) png_destroy_write_struct(&png, &info);
  }
  OutputFile output;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ErrorText error;
  int width = 0;
  int height = 0;
  int rows = 0;
  std::uint8_t highest = 15;
};

IndexedPngWriter::IndexedPngWriter(const std::filesystem::path& path, int width, int height,
                                   bool noColour, OutputFile::Dash dash,
                                   const std::string& software) {
  // Checked before State is made, so a bad size opens no output.
  if (width <= 0 || height <= 0 || width > static_cast<int>(PNG_USER_WIDTH_MAX) ||
      height > static_cast<int>(PNG_USER_HEIGHT_MAX)) {
    throw std::runtime_error("cannot write " + path.string() + ": the image has no valid size");
  }
  state_ = std::make_unique<State>(path, dash);
  state_->width = width;
  state_->height = height;
  state_->highest = noColour ? 16 : 15;
  state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state_->error, OnError, OnWarning);
  // One null check on info covers both allocations: without png, info stays null.
  if (state_->png != nullptr) state_->info = png_create_info_struct(state_->png);
  if (state_->info == nullptr)
    throw std::runtime_error("cannot write " + path.string() + ": out of memory");
  // When Fail throws from the constructor, the writer's destructor does not run, but the finished
  // member state_ is still destroyed and frees the libpng structs.
  if (!StartWriting(state_->png, state_->info, &state_->output, width, height, noColour, software))
    Fail();
}

IndexedPngWriter::~IndexedPngWriter() = default;

// An output failure is reported in the output's own words, since libpng's text then says only that
// the file cannot be written.
void IndexedPngWriter::Fail() {
  if (state_->output.Failed()) throw std::runtime_error(state_->output.FailureText());
  throw std::runtime_error("cannot write " + state_->output.Path().string() + ": " +
                           state_->error.text);
}

void IndexedPngWriter::WriteRow(std::span<const std::uint8_t> indices) {
  const std::filesystem::path& path = state_->output.Path();
  // libpng reads width bytes from the bare pointer, so a shorter span would be read past its end.
  if (indices.size() != static_cast<std::size_t>(state_->width) || state_->rows >= state_->height)
    throw std::logic_error("a row of another width, or one row too many, for " + path.string());
  for (std::uint8_t p : indices) {
    if (p > state_->highest) {
      throw std::runtime_error("cannot write " + path.string() + ": colour index " +
                               std::to_string(p) + " is outside the 16 colours");
    }
  }
  if (!WriteOneRow(state_->png, indices.data())) Fail();
  // Counts only rows that libpng accepted; Commit compares this number with the height.
  ++state_->rows;
}

void IndexedPngWriter::Commit() {
  if (state_->rows != state_->height)
    throw std::logic_error("the picture's rows are not all written");
  // Writes the closing chunk, so it must come before the output is committed.
  if (!EndWriting(state_->png, state_->info)) Fail();
  // Written beside the file and renamed over it, so that no half-written picture is left.
  state_->output.Commit();
}

void WriteIndexedPng(const std::filesystem::path& path, const IndexedImage& image, bool noColour,
                     OutputFile::Dash dash, const std::string& software) {
  // The product is taken in size_t: 50000 x 50000 would not fit an int.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
    throw std::runtime_error("cannot write " + path.string() + ": the image has no valid size");
  }
  const std::uint8_t highest = noColour ? 16 : 15;
  // The whole image is checked before the writer exists, so a bad index in the last row still
  // leaves no output begun. WriteRow repeats the check for callers that use the writer directly.
  for (std::uint8_t p : image.pixels) {
    if (p > highest) {
      throw std::runtime_error("cannot write " + path.string() + ": colour index " +
                               std::to_string(p) + " is outside the 16 colours");
    }
  }
  IndexedPngWriter writer(path, image.width, image.height, noColour, dash, software);
  const std::size_t width = static_cast<std::size_t>(image.width);
  for (int y = 0; y < image.height; ++y)
    writer.WriteRow({image.pixels.data() + static_cast<std::size_t>(y) * width, width});
  writer.Commit();
}

IndexedImage ReadIndexedPng(const std::filesystem::path& path) {
  int fd = -1;
  try {
    // After Release the descriptor belongs to this function: close ends it if fdopen fails,
    // otherwise fclose does.
    fd = HostInput(path).Release();
  } catch (const HostInputError& refused) {
    throw std::runtime_error("cannot read " + path.string() + ": " + refused.reason());
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    // Saved first, because close may overwrite errno.
    const int failure = errno;
    ::close(fd);
    throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(failure));
  }
  ErrorText error;
  ReadHeader header;
  if (!ReadPng(file, &header, nullptr, &error)) {
    std::fclose(file);
    throw std::runtime_error("cannot read " + path.string() + ": " + error.text);
  }
  if (header.colorType != PNG_COLOR_TYPE_PALETTE) {
    std::fclose(file);
    throw std::runtime_error(path.string() +
                             " is not an indexed (palette) PNG; save it with a palette of the "
                             "16 colours");
  }
  IndexedImage image;
  image.width = static_cast<int>(header.width);
  image.height = static_cast<int>(header.height);
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  // These pointers lead into image.pixels, which must not be resized until the second run is over.
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    rows[static_cast<std::size_t>(y)] =
        image.pixels.data() + static_cast<std::size_t>(y) * image.width;
  }
  // The second run uses a new libpng struct, which expects the file from its signature on.
  std::rewind(file);
  bool read = ReadPng(file, &header, rows.data(), &error);
  std::fclose(file);
  if (!read) throw std::runtime_error("cannot read " + path.string() + ": " + error.text);
  // The value 16 (no colour) only where the palette has its 17th entry.
  const int highest = header.paletteSize >= 17 ? 16 : 15;
  // Only the indices are judged, not the palette's colours: a file with 32 entries passes as long
  // as its pixels stay at 16 or below.
  for (std::uint8_t p : image.pixels) {
    if (p > highest) {
      throw std::runtime_error(path.string() + " uses colour index " + std::to_string(p) +
                               ", outside the 16 colours");
    }
  }
  return image;
}

// Leaves the remaining arguments at their defaults: 16 palette entries and no Software chunk.
// Render yields indices up to 15, which suits that palette.
void WriteScreenshot(const Screen& screen, const std::filesystem::path& path) {
  IndexedImage image;
  screen.Render(image.pixels, image.width, image.height);
  WriteIndexedPng(path, image);
}

}  // namespace mirak::machine
