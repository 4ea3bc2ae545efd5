// Animated GIFs: the delays of a rate, the frames as changed rectangles, and the LZW encoder that
// chooses, for each pixel left as it is shown, between its colour and the transparent index.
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
// How far ahead the encoder follows each of two ways of going on before it chooses one.
constexpr int kLookAhead = 16;
// The largest rectangle for which the encoder tries the slower ways of writing it.
constexpr std::size_t kSmallRectangle = 16384;

// The bits needed for the indices 0 to highest, and never fewer than LZW's least code size, 2.
int CodeSizeFor(int highest) {
  return std::max(2, static_cast<int>(std::bit_width(static_cast<unsigned>(highest))));
}

void PutWord(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// How the encoder draws a pixel shown already: with the index that lets the current string grow
// the longest, always with the transparent index, or with its own index where it fits the code
// size.
enum class Either { kLongest, kTransparent, kShown };

// The LZW image data of pixels (indices below 2^codeSize, or kEither | index): the code size
// byte, the codes in data sub-blocks of at most 255 bytes, and the block terminator, appended to
// out. transparent is the index that leaves a pixel as shown (-1: none); a pixel marked kEither
// becomes its index or transparent as either says, and transparent where its index does not fit
// the code size. The string table is cleared when it holds 4096 codes. Encode stops, returning
// false, once out holds more than limit bytes. table is the encoder's memory, kept between
// frames.
class LzwEncoder {
 public:
  LzwEncoder(std::vector<std::uint16_t>& table, std::vector<std::uint8_t>& out)
      : table_(table), out_(out) {}

  bool Encode(const std::uint8_t* pixels, std::size_t count, int codeSize, int transparent,
              Either either, std::size_t limit) {
    either_ = either;
    pixels_ = pixels;
    count_ = count;
    transparent_ = transparent;
    symbols_ = 1 << codeSize;
    minBits_ = codeSize + 1;
    accumulator_ = 0;
    bits_ = 0;
    table_.resize(static_cast<std::size_t>(kMaxCodes) * symbols_);
    out_.push_back(static_cast<std::uint8_t>(codeSize));
    blockStart_ = out_.size();
    out_.push_back(0);

    const int clear = symbols_;
    Reset();
    Put(clear);
    int current = StartAt(0);
    for (std::size_t i = 1; i < count_; ++i) {
      const std::uint8_t pixel = Resolved(pixels_[i]);
      int symbol;
      if ((pixel & kEither) == 0) {
        const int next = Row(current)[pixel];
        if (next != 0) {
          current = next;
          continue;
        }
        symbol = pixel;
      } else {
        const int index = Shown(pixel);
        const int byIndex = index >= 0 ? Row(current)[index] : 0;
        const int byTransparent = transparent_ >= 0 ? Row(current)[transparent_] : 0;
        if (byIndex != 0 && byTransparent != 0) {
          current = Reach(byTransparent, i + 1) >= Reach(byIndex, i + 1) ? byTransparent : byIndex;
          continue;
        }
        if (byIndex != 0 || byTransparent != 0) {
          current = byIndex != 0 ? byIndex : byTransparent;
          continue;
        }
        symbol = StartAt(i);
      }
      Put(current);
      if (out_.size() > limit) return false;
      Grow();
      if (next_ < kMaxCodes) {
        Row(current)[symbol] = static_cast<std::uint16_t>(next_);
        std::fill_n(Row(next_), symbols_, 0);
        ++next_;
      }
      if (next_ == kMaxCodes) {
        Put(clear);
        Reset();
      }
      current = symbol;
    }
    Put(current);
    Grow();
    Put(clear + 1);  // end of information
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
  std::uint16_t* Row(int code) { return &table_[static_cast<std::size_t>(code) * symbols_]; }

  // The index a kEither pixel may keep, or -1 where only the transparent index can draw it.
  int Shown(std::uint8_t pixel) const {
    const int index = pixel & kIndexBits;
    return index < symbols_ ? index : -1;
  }

  void Reset() {
    std::fill_n(table_.begin(), static_cast<std::size_t>(symbols_) * symbols_, 0);
    next_ = symbols_ + 2;
    bits_used_ = minBits_;
  }

  // A code's width grows once the codes that the decoder will have made need one bit more.
  void Grow() {
    if (next_ >= (1 << bits_used_) && bits_used_ < 12) ++bits_used_;
  }

  void Put(int code) {
    accumulator_ |= static_cast<std::uint32_t>(code) << bits_;
    bits_ += bits_used_;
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

  // The pixel as it is drawn where the way of drawing pixels shown already decides it.
  std::uint8_t Resolved(std::uint8_t pixel) const {
    if ((pixel & kEither) == 0 || either_ == Either::kLongest) return pixel;
    const int index = either_ == Either::kShown ? Shown(pixel) : -1;
    return static_cast<std::uint8_t>(index >= 0 ? index : transparent_);
  }

  // The first symbol of a string starting at pixel i.
  int StartAt(std::size_t i) {
    const std::uint8_t pixel = Resolved(pixels_[i]);
    if ((pixel & kEither) == 0) return pixel;
    const int index = Shown(pixel);
    if (index < 0 || transparent_ < 0) return index < 0 ? transparent_ : index;
    return Reach(transparent_, i + 1) >= Reach(index, i + 1) ? transparent_ : index;
  }

  // How many of the pixels from i on the string code can take in (at most kLookAhead), the
  // transparent index first where a pixel may be either.
  int Reach(int code, std::size_t i) {
    int reach = 0;
    for (; i < count_ && reach < kLookAhead; ++i, ++reach) {
      const std::uint8_t pixel = pixels_[i];
      const std::uint16_t* row = Row(code);
      int next;
      if ((pixel & kEither) == 0) {
        next = row[pixel];
      } else {
        next = transparent_ >= 0 ? row[transparent_] : 0;
        const int index = Shown(pixel);
        if (next == 0 && index >= 0) next = row[index];
      }
      if (next == 0) break;
      code = next;
    }
    return reach;
  }

  std::vector<std::uint16_t>& table_;
  std::vector<std::uint8_t>& out_;
  Either either_ = Either::kLongest;
  const std::uint8_t* pixels_ = nullptr;
  std::size_t count_ = 0;
  int transparent_ = -1;
  int symbols_ = 0;
  int minBits_ = 0;
  int next_ = 0;
  int bits_used_ = 0;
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
  std::fill_n(index_, 16, 0xFF);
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

void AnimatedGifWriter::AddFrame(const machine::IndexedImage& frame) {
  if (frame.width != width_ || frame.height != height_)
    throw std::invalid_argument("a GIF frame of another size");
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
    // A frame like the one before is one pixel left as shown, which still holds the delay.
    if (bottom < 0) left = right = top = bottom = 0;
  } else {
    previous_.assign(frame.pixels.size(), 0);
  }
  const int patchWidth = right - left + 1;
  const int patchHeight = bottom - top + 1;

  // The rectangle in global table indices, the pixels shown already marked kEither, and which
  // indices the changed pixels (drawn) and all of them (present) use.
  patch_.resize(static_cast<std::size_t>(patchWidth) * patchHeight);
  std::uint8_t* out = patch_.data();
  std::uint32_t drawn = 0;
  std::uint32_t present = 0;
  std::size_t shown = 0;  // pixels shown already
  for (int y = top; y <= bottom; ++y) {
    const std::uint8_t* now = &frame.pixels[y * width + left];
    std::uint8_t* before = &previous_[y * width + left];
    for (int x = 0; x < patchWidth; ++x) {
      const std::uint8_t colour = now[x];
      if (first_ || colour != before[x]) {
        const std::uint8_t index = colour < 16 ? index_[colour] : 0xFF;
        if (index == 0xFF) throw std::invalid_argument("a GIF frame of another colour");
        drawn |= 1u << index;
        *out++ = index;
        before[x] = colour;
      } else {
        ++shown;
        *out++ = static_cast<std::uint8_t>(kEither | index_[colour]);
        present |= 1u << index_[colour];
      }
    }
  }
  present |= drawn;
  const int delay = GifDelay(rate_, frames_++);
  first_ = false;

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
  // pixels shown already drawn transparent, or in their colour (the one likelier to be smaller
  // first), and for a rectangle small enough to take the time, as the strings go on. Where the
  // other pixels need fewer bits, without the transparent index; where more, at their code size.
  const int drawnSize = CodeSizeFor(std::max(highestDrawn, transparent));
  const int presentSize = CodeSizeFor(highestPresent);
  const bool small = patch_.size() <= kSmallRectangle;
  if (transparent < 0) {
    encode(patch_.data(), drawnSize, -1, nullptr, Either::kShown);
  } else {
    const bool mostlyShown = shown * 2 > patch_.size();
    encode(patch_.data(), drawnSize, transparent, nullptr,
           mostlyShown ? Either::kTransparent : Either::kShown);
    encode(patch_.data(), drawnSize, transparent, nullptr,
           mostlyShown ? Either::kShown : Either::kTransparent);
    if (small) encode(patch_.data(), drawnSize, transparent, nullptr, Either::kLongest);
    if (presentSize < drawnSize) encode(patch_.data(), presentSize, -1, nullptr, Either::kShown);
    if (small && presentSize > drawnSize) {
      encode(patch_.data(), presentSize, transparent, nullptr, Either::kShown);
      encode(patch_.data(), presentSize, transparent, nullptr, Either::kLongest);
    }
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
  Write(best_);
}

void AnimatedGifWriter::Finish() {
  Write({0x3B});  // the trailer
  out_.Commit();
}

}  // namespace mirak::host
