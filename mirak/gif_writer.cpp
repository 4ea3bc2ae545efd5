// Animated GIFs: the delays of a rate, the frames as changed rectangles each written the smallest
// of a few ways, and the LZW encoder.
#include "mirak/gif_writer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "machine/screen.h"

namespace mirak::host {

namespace {

// A pixel of a rectangle to encode: its index, and kEither when the pixel is shown already, so
// that the transparent index draws it as well.
constexpr std::uint8_t kEither = 0x80;
constexpr std::uint8_t kIndexBits = 0x7F;
constexpr int kMaxCodes = 4096;  // 12-bit codes
// The largest rectangle for which the writer tries every way of writing it; a larger one is
// written the way likelier to be smaller.
constexpr std::size_t kSmallRectangle = 16384;

// The bits needed for the indices 0 to highest, and never fewer than LZW's least code size, 2.
int CodeSizeFor(int highest) {
  return std::max(2, static_cast<int>(std::bit_width(static_cast<unsigned>(highest))));
}

void PutWord(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// How the encoder draws a pixel shown already: with the transparent index, or with its own index
// where that fits the code size (else transparent).
enum class Either { kTransparent, kShown };

// The LZW image data of pixels (indices below 2^codeSize, or kEither | index): the code size
// byte, the codes in data sub-blocks of at most 255 bytes, and the block terminator, appended to
// out. transparent is the index that leaves a pixel as shown (-1: none, and no pixel kEither).
// The string table is cleared when it holds 4096 codes. Encode stops, returning false, once out
// holds more than limit bytes. table is the encoder's memory, kept between frames.
class LzwEncoder {
 public:
  LzwEncoder(std::vector<std::uint16_t>& table, std::vector<std::uint8_t>& out)
      : table_(table), out_(out) {}

  bool Encode(const std::uint8_t* pixels, std::size_t count, int codeSize, int transparent,
              Either either, std::size_t limit) {
    symbols_ = 1 << codeSize;
    minBits_ = codeSize + 1;
    accumulator_ = 0;
    bits_ = 0;
    table_.resize(static_cast<std::size_t>(kMaxCodes) * symbols_);
    out_.push_back(static_cast<std::uint8_t>(codeSize));
    blockStart_ = out_.size();
    out_.push_back(0);
    Reset();
    Put(symbols_);  // clear
    const bool done = either == Either::kTransparent
                          ? Codes<Either::kTransparent>(pixels, count, transparent, limit)
                          : Codes<Either::kShown>(pixels, count, transparent, limit);
    if (!done) return false;
    // The end of information, the last bits and the terminator.
    Grow();
    Put(symbols_ + 1);
    if (bits_ > 0) Byte(static_cast<std::uint8_t>(accumulator_));
    if (out_.size() == blockStart_ + 1) {
      out_.back() = 0;  // no data bytes: the length byte is the terminator
    } else {
      out_[blockStart_] = static_cast<std::uint8_t>(out_.size() - blockStart_ - 1);
      out_.push_back(0);
    }
    return true;
  }

 private:
  // The codes of the pixels after the first clear code, up to the last string's.
  template <Either either>
  bool Codes(const std::uint8_t* pixels, std::size_t count, int transparent, std::size_t limit) {
    std::uint16_t* const table = table_.data();
    const int shift = std::countr_zero(static_cast<unsigned>(symbols_));
    const int symbols = symbols_;
    const auto drawn = [&](int pixel) {
      if ((pixel & kEither) == 0) return pixel;
      if constexpr (either == Either::kTransparent) return transparent;
      pixel &= kIndexBits;
      return pixel < symbols ? pixel : transparent;
    };
    int current = drawn(pixels[0]);
    for (std::size_t i = 1; i < count; ++i) {
      const int pixel = drawn(pixels[i]);
      std::uint16_t& entry = table[static_cast<std::size_t>(current) << shift | pixel];
      if (entry != 0) {
        current = entry;
        continue;
      }
      Put(current);
      if (out_.size() > limit) return false;
      Grow();
      if (next_ < kMaxCodes) {
        entry = static_cast<std::uint16_t>(next_);
        std::fill_n(&table[static_cast<std::size_t>(next_) << shift], symbols, 0);
        ++next_;
      }
      if (next_ == kMaxCodes) {
        Put(symbols);  // clear
        Reset();
      }
      current = pixel;
    }
    Put(current);
    return true;
  }

  void Reset() {
    std::fill_n(table_.begin(), static_cast<std::size_t>(symbols_) * symbols_, 0);
    next_ = symbols_ + 2;
    width_ = minBits_;
  }

  // A code's width grows once the codes that the decoder will have made need one bit more.
  void Grow() {
    if (next_ >= (1 << width_) && width_ < 12) ++width_;
  }

  void Put(int code) {
    accumulator_ |= static_cast<std::uint32_t>(code) << bits_;
    bits_ += width_;
    while (bits_ >= 8) {
      Byte(static_cast<std::uint8_t>(accumulator_));
      accumulator_ >>= 8;
      bits_ -= 8;
    }
  }

  void Byte(std::uint8_t byte) {
    if (out_.size() - blockStart_ == 256) {
      out_[blockStart_] = 255;
      blockStart_ = out_.size();
      out_.push_back(0);
    }
    out_.push_back(byte);
  }

  std::vector<std::uint16_t>& table_;
  std::vector<std::uint8_t>& out_;
  int symbols_ = 0;
  int minBits_ = 0;
  int next_ = 0;
  int width_ = 0;
  std::uint32_t accumulator_ = 0;
  int bits_ = 0;
  std::size_t blockStart_ = 0;
};

}  // namespace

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
                                     int rate, const ColourUses& colourUses)
    : out_(path, machine::OutputFile::Dash::kStandardOutput),
      width_(width),
      height_(height),
      rate_(rate) {
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF)
    throw std::invalid_argument("a GIF of another size");
  // The colours used, the most used first (so that a frame of the usual colours needs the fewest
  // bits a code), and a spare entry for the transparent index.
  std::fill_n(index_, 256, 0xFF);
  std::uint8_t colourOf[16];
  int used = 0;
  for (int c = 0; c < 16; ++c)
    if (colourUses[c] > 0) colourOf[used++] = static_cast<std::uint8_t>(c);
  std::stable_sort(colourOf, colourOf + used,
                   [&](std::uint8_t a, std::uint8_t b) { return colourUses[a] > colourUses[b]; });
  for (int i = 0; i < used; ++i) index_[colourOf[i]] = static_cast<std::uint8_t>(i);
  const auto& palette = machine::VgaPalette8();
  std::vector<std::uint8_t> header = {'G', 'I', 'F', '8', '9', 'a'};
  PutWord(header, width);
  PutWord(header, height);
  const int tableBits = std::max(1, static_cast<int>(std::bit_width(static_cast<unsigned>(used))));
  tableSize_ = 1 << tableBits;
  // A global colour table of 2^tableBits entries, 8 bits a primary, background entry 0.
  header.push_back(static_cast<std::uint8_t>(0x80 | 0x70 | (tableBits - 1)));
  header.push_back(0);
  header.push_back(0);
  for (int i = 0; i < used; ++i) {
    const auto& colour = palette[colourOf[i]];
    header.insert(header.end(), {colour.r, colour.g, colour.b});
  }
  header.resize(header.size() + 3 * static_cast<std::size_t>(tableSize_ - used), 0);
  // Loop for ever (the NETSCAPE 2.0 application extension).
  const char netscape[] = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
  header.insert(header.end(), netscape, netscape + sizeof netscape - 1);
  Write(header);
}

void AnimatedGifWriter::Write(const std::vector<std::uint8_t>& bytes) {
  if (!out_.Write(bytes)) throw std::runtime_error(out_.FailureText());
}

AnimatedGifWriter::Rectangle AnimatedGifWriter::EncodeOver(const machine::IndexedImage& frame,
                                                           const std::uint8_t* base, int delay) {
  const std::size_t width = static_cast<std::size_t>(width_);
  // The rectangle in which the frame differs from the one shown; the whole frame at first.
  int left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
  if (base != nullptr) {
    left = width_;
    right = -1;
    top = height_;
    bottom = -1;
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* now = &frame.pixels[y * width];
      const std::uint8_t* before = &base[y * width];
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
    // A frame like the one before is one pixel left as shown, which still holds the delay.
    if (bottom < 0) left = right = top = bottom = 0;
  }
  const int patchWidth = right - left + 1;
  const int patchHeight = bottom - top + 1;

  // The rectangle in global table indices, the pixels shown already marked kEither, and which
  // indices the changed pixels (drawn) and all of them (present) use.
  patch_.resize(static_cast<std::size_t>(patchWidth) * patchHeight);
  std::uint8_t* out = patch_.data();
  // Which patch values occur: an index, kEither | an index, or 0xFF for a colour not in the table.
  bool seen[256] = {};
  std::size_t shown = 0;  // pixels shown already
  for (int y = top; y <= bottom; ++y) {
    const std::uint8_t* now = &frame.pixels[y * width + left];
    if (base == nullptr) {
      for (int x = 0; x < patchWidth; ++x) seen[*out++ = index_[now[x]]] = true;
      continue;
    }
    const std::uint8_t* before = &base[y * width + left];
    for (int x = 0; x < patchWidth; ++x) {
      const bool same = now[x] == before[x];
      const std::uint8_t value = static_cast<std::uint8_t>(index_[now[x]] | (same ? kEither : 0));
      seen[*out++ = value] = true;
      shown += same;
    }
  }
  if (seen[0xFF]) throw std::invalid_argument("a GIF frame of another colour");
  std::uint32_t drawn = 0;
  std::uint32_t present = 0;
  for (int i = 0; i < tableSize_; ++i) {
    drawn |= static_cast<std::uint32_t>(seen[i]) << i;
    present |= static_cast<std::uint32_t>(seen[i] || seen[kEither | i]) << i;
  }

  // The transparent index: the first one no changed pixel uses (the table keeps one spare).
  const int transparent = shown > 0 ? std::countr_one(drawn) : -1;
  const int highestDrawn = drawn != 0 ? static_cast<int>(std::bit_width(drawn)) - 1 : 0;
  const int highestPresent = static_cast<int>(std::bit_width(present)) - 1;
  LzwEncoder encoder(codes_, encoded_);
  // One way of writing the frame: the graphic control extension, the image descriptor with the
  // local colour table (of 2^tableBits entries, none for 0), the image data; kept when smaller,
  // given up once it is not.
  Either bestEither = Either::kShown;
  const auto encode = [&](const std::uint8_t* pixels, int codeSize, int transparentIndex,
                          const std::vector<std::uint8_t>* localTable, Either either) {
    encoded_.clear();
    encoded_.insert(encoded_.end(), {0x21, 0xF9, 0x04,
                                     static_cast<std::uint8_t>(1 << 2 | (transparentIndex >= 0))});
    PutWord(encoded_, delay);
    encoded_.push_back(static_cast<std::uint8_t>(std::max(transparentIndex, 0)));
    encoded_.push_back(0);
    encoded_.push_back(0x2C);
    PutWord(encoded_, left);
    PutWord(encoded_, top);
    PutWord(encoded_, patchWidth);
    PutWord(encoded_, patchHeight);
    if (localTable == nullptr) {
      encoded_.push_back(0);
    } else {
      const int entries = static_cast<int>(localTable->size() / 3);
      encoded_.push_back(
          static_cast<std::uint8_t>(0x80 | (std::countr_zero(static_cast<unsigned>(entries)) - 1)));
      encoded_.insert(encoded_.end(), localTable->begin(), localTable->end());
    }
    const std::size_t limit = best_.empty() ? SIZE_MAX : best_.size() - 1;
    if (encoder.Encode(pixels, patch_.size(), codeSize, transparentIndex, either, limit) &&
        (best_.empty() || encoded_.size() < best_.size())) {
      best_.swap(encoded_);
      bestEither = either;
    }
  };
  best_.clear();

  // In the global table at the code size of the changed pixels and the transparent index: the
  // pixels shown already drawn transparent where most pixels are, else in their colour, and for
  // a rectangle small enough to take the time, the other of the two. Where the other pixels need
  // fewer bits, without the transparent index (unless the rectangle is large and mostly shown
  // already); where more (for a small rectangle), at their code size.
  const int drawnSize = CodeSizeFor(std::max(highestDrawn, transparent));
  const int presentSize = CodeSizeFor(highestPresent);
  const bool small = patch_.size() <= kSmallRectangle;
  if (transparent < 0) {
    encode(patch_.data(), drawnSize, -1, nullptr, Either::kShown);
  } else {
    const bool mostlyShown = shown * 2 > patch_.size();
    encode(patch_.data(), drawnSize, transparent, nullptr,
           mostlyShown ? Either::kTransparent : Either::kShown);
    if (small)
      encode(patch_.data(), drawnSize, transparent, nullptr,
             mostlyShown ? Either::kShown : Either::kTransparent);
    if (presentSize < drawnSize && (small || !mostlyShown))
      encode(patch_.data(), presentSize, -1, nullptr, Either::kShown);
    if (small && presentSize > drawnSize)
      encode(patch_.data(), presentSize, transparent, nullptr, Either::kShown);
  }
  const int bestSize = std::min(drawnSize, presentSize);

  // A local table of the changed pixels' colours (and the transparent index, then the colours of
  // other pixels as far as the table has room), where fewer bits a code may save more than the
  // table costs.
  const int localColours = std::popcount(drawn) + (transparent >= 0 ? 1 : 0);
  const int localBits =
      std::max(1, static_cast<int>(std::bit_width(static_cast<unsigned>(localColours - 1))));
  const int localSize = CodeSizeFor((1 << localBits) - 1);
  const std::size_t localTableBytes = 3u << localBits;
  const std::size_t data = best_.size();
  if (localSize < bestSize && data * static_cast<std::size_t>(bestSize - localSize) /
                                      static_cast<std::size_t>(bestSize + 1) >
                                  localTableBytes) {
    // The local table's entries for the global indices, and back.
    std::uint8_t local[32];
    std::fill_n(local, 32, 0xFF);
    std::vector<std::uint8_t> globalOf;
    for (int i = 0; i < tableSize_; ++i)
      if ((drawn >> i) & 1)
        local[i] = static_cast<std::uint8_t>(globalOf.size()),
        globalOf.push_back(static_cast<std::uint8_t>(i));
    int localTransparent = -1;
    if (transparent >= 0) {
      localTransparent = static_cast<int>(globalOf.size());
      globalOf.push_back(0xFF);
    }
    for (int i = 0; i < tableSize_ && globalOf.size() < (1u << localBits); ++i)
      if (((present & ~drawn) >> i) & 1)
        local[i] = static_cast<std::uint8_t>(globalOf.size()),
        globalOf.push_back(static_cast<std::uint8_t>(i));
    // Entries past the colours in use are those of the table's spare entries: black.
    std::vector<std::uint8_t> table(localTableBytes, 0);
    const auto& palette = machine::VgaPalette8();
    for (std::size_t e = 0; e < globalOf.size(); ++e) {
      if (globalOf[e] == 0xFF) continue;
      for (int c = 0; c < 16; ++c) {
        if (index_[c] != globalOf[e]) continue;
        table[3 * e] = palette[c].r;
        table[3 * e + 1] = palette[c].g;
        table[3 * e + 2] = palette[c].b;
      }
    }
    std::vector<std::uint8_t> pixels(patch_.size());
    for (std::size_t i = 0; i < patch_.size(); ++i) {
      const std::uint8_t p = patch_[i];
      if ((p & kEither) == 0) {
        pixels[i] = local[p];
      } else {
        const std::uint8_t l = local[p & kIndexBits];
        pixels[i] = l != 0xFF ? static_cast<std::uint8_t>(kEither | l)
                              : static_cast<std::uint8_t>(localTransparent);
      }
    }
    encode(pixels.data(), localSize, localTransparent, &table, bestEither);
  }
  return {left, top, patchWidth, patchHeight};
}

void AnimatedGifWriter::AddFrame(const machine::IndexedImage& frame) {
  if (frame.width != width_ || frame.height != height_)
    throw std::invalid_argument("a GIF frame of another size");
  const int delay = GifDelay(rate_, frames_++);
  if (first_) {
    EncodeOver(frame, nullptr, delay);
    pending_.swap(best_);
    previous_ = frame.pixels;
    first_ = false;
    return;
  }
  const std::size_t width = static_cast<std::size_t>(width_);
  // Over the frame before, and, where that may pay, over what was shown before it: the frame
  // before is then written to be restored to that once shown.
  Rectangle drawn = EncodeOver(frame, previous_.data(), delay);
  bool restore = false;
  if (pendingRestorable_ && RestoringMayPay(frame)) {
    kept_.swap(best_);
    restored_ = previous_;
    for (int y = 0; y < under_.height; ++y)
      std::copy_n(&beneath_[static_cast<std::size_t>(y) * under_.width], under_.width,
                  &restored_[(under_.top + y) * width + under_.left]);
    const Rectangle over = EncodeOver(frame, restored_.data(), delay);
    restore = best_.size() < kept_.size();
    if (restore) {
      drawn = over;
    } else {
      best_.swap(kept_);
    }
  }
  // The frame before, its disposal now known: left in place, or restored to what it covered.
  pending_[3] = static_cast<std::uint8_t>((pending_[3] & ~0x1C) | (restore ? 3 : 1) << 2);
  Write(pending_);
  pending_.swap(best_);

  // What the new frame covers, to be restored should the next frame ask for it (for a rectangle
  // small enough to take the time); then the frame is what is shown.
  const std::vector<std::uint8_t>& base = restore ? restored_ : previous_;
  const std::size_t area = static_cast<std::size_t>(drawn.width) * drawn.height;
  pendingRestorable_ = area <= kSmallRectangle;
  under_ = drawn;
  if (pendingRestorable_) beneath_.resize(area);
  for (int y = 0; y < drawn.height; ++y) {
    const std::size_t at = (drawn.top + y) * width + drawn.left;
    if (pendingRestorable_)
      std::copy_n(&base[at], drawn.width, &beneath_[static_cast<std::size_t>(y) * drawn.width]);
    std::copy_n(&frame.pixels[at], drawn.width, &previous_[at]);
  }
  if (restore) {
    // Outside the new frame's rectangle the frame equals what was restored.
    previous_.swap(restored_);
    for (int y = 0; y < drawn.height; ++y) {
      const std::size_t at = (drawn.top + y) * width + drawn.left;
      std::copy_n(&frame.pixels[at], drawn.width, &previous_[at]);
    }
  }
}

// Whether the frame may differ less from what was shown before the frame before than from the
// frame before: fewer of the pixels the frame before covered differ.
bool AnimatedGifWriter::RestoringMayPay(const machine::IndexedImage& frame) const {
  const std::size_t width = static_cast<std::size_t>(width_);
  std::size_t overKept = 0;
  std::size_t overRestored = 0;
  for (int y = 0; y < under_.height; ++y) {
    const std::size_t at = (under_.top + y) * width + under_.left;
    const std::uint8_t* beneath = &beneath_[static_cast<std::size_t>(y) * under_.width];
    for (int x = 0; x < under_.width; ++x) {
      overKept += frame.pixels[at + x] != previous_[at + x];
      overRestored += frame.pixels[at + x] != beneath[x];
    }
  }
  return overRestored < overKept;
}

void AnimatedGifWriter::Finish() {
  if (!first_) Write(pending_);
  Write({0x3B});  // the trailer
  out_.Commit();
}

}  // namespace mirak::host
