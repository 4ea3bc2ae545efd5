// PNG input through libpng's simplified API and animated GIF output through giflib.
#include "mirak/images.h"

#include <gif_lib.h>
#include <png.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "machine/screen.h"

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

machine::IndexedImage ReadPngAs16Colours(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    std::string reason = image.message;
    png_image_free(&image);
    throw std::runtime_error(path.string() + ": cannot read it as a PNG picture (" + reason + ")");
  }
  if (image.width == 0 || image.height == 0 || image.width > 32767 || image.height > 32767) {
    png_image_free(&image);
    throw std::runtime_error(path.string() +
                             ": a KZ7 picture holds 1 to 32767 pixels a side, this one is " +
                             std::to_string(image.width) + " x " + std::to_string(image.height));
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    std::string reason = image.message;
    png_image_free(&image);
    throw std::runtime_error(path.string() + ": cannot read it as a PNG picture (" + reason + ")");
  }
  machine::IndexedImage result;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  result.pixels.resize(static_cast<std::size_t>(result.width) * result.height);
  for (std::size_t i = 0; i < result.pixels.size(); ++i) {
    const png_byte* p = &rgba[i * 4];
    if (p[3] != 255) {
      const int x = static_cast<int>(i % result.width);
      const int y = static_cast<int>(i / result.width);
      throw std::runtime_error(path.string() + ": the pixel at column " + std::to_string(x) +
                               ", row " + std::to_string(y) +
                               " is not opaque, and a KZ7 picture has no transparency");
    }
    result.pixels[i] = NearestColour(p[0], p[1], p[2]);
  }
  return result;
}

namespace {

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    if (gif != nullptr) {
      int error = 0;
      EGifCloseFile(gif, &error);
    }
  }
};

[[noreturn]] void GifFailure(const std::filesystem::path& path, int error) {
  const char* text = GifErrorString(error);
  throw std::runtime_error(path.string() + ": cannot write the GIF (" +
                           (text != nullptr ? text : "unknown error") + ")");
}

}  // namespace

void WriteAnimatedGif(const std::filesystem::path& path,
                      const std::vector<machine::IndexedImage>& frames, int delayMs) {
  if (frames.empty()) throw std::runtime_error("the video holds no frames to write as a GIF");
  int error = 0;
  GifCloser closer{EGifOpenFileName(path.c_str(), false, &error)};
  if (closer.gif == nullptr) GifFailure(path, error);
  GifFileType* gif = closer.gif;
  EGifSetGifVersion(gif, true);

  GifColorType colours[16];
  const auto& palette = machine::VgaPalette8();
  for (int i = 0; i < 16; ++i) colours[i] = GifColorType{palette[i].r, palette[i].g, palette[i].b};
  ColorMapObject* map = GifMakeMapObject(16, colours);
  if (map == nullptr) throw std::runtime_error("out of memory for the GIF palette");
  const int width = frames.front().width;
  const int height = frames.front().height;
  const int status = EGifPutScreenDesc(gif, width, height, 4, 0, map);
  GifFreeMapObject(map);
  if (status == GIF_ERROR) GifFailure(path, gif->Error);

  // Loop for ever (the NETSCAPE 2.0 application extension).
  unsigned char loop[3] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(gif, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR)
    GifFailure(path, gif->Error);

  const int delay = std::max(1, delayMs / 10);
  for (const machine::IndexedImage& frame : frames) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
            GIF_ERROR ||
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR)
      GifFailure(path, gif->Error);
    std::vector<GifPixelType> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) row[x] = frame.At(x, y);
      if (EGifPutLine(gif, row.data(), width) == GIF_ERROR) GifFailure(path, gif->Error);
    }
  }
  GifFileType* finished = closer.gif;
  closer.gif = nullptr;
  if (EGifCloseFile(finished, &error) == GIF_ERROR) GifFailure(path, error);
}

}  // namespace mirak::host
