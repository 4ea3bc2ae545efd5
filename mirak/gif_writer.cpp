// Animated GIFs through giflib: the delays of a rate, and the frames as changed rectangles.
#include "mirak/gif_writer.h"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "machine/screen.h"

namespace mirak::host {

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
