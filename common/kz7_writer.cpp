// Writing KZ7 pictures: the 7-byte header and run bytes of up to 15 pixels that never cross a row.
#include "common/kz7_writer.h"

#include <cstddef>
#include <stdexcept>
#include <string>

#include "common/kz7_format.h"

namespace mirak {

namespace {

// A size field as the reader takes it.
void AppendSizeField(Bytes& out, int value) {
  const auto field = KZ7SizeFieldBytes(static_cast<std::int16_t>(value));
  out.insert(out.end(), field.begin(), field.end());
}

}  // namespace

Bytes KZ7FromRunBytes(int width, int height, std::span<const std::uint8_t> runBytes) {
  // Any value a 16-bit size field holds; negative ones are written in two's complement, as the
  // reader reads a high byte of 128 or more.
  for (int size : {width, height}) {
    if (size < -32768 || size > 32767) {
      throw std::invalid_argument("a KZ7 size field holds -32768 to 32767, not " +
                                  std::to_string(size));
    }
  }
  Bytes out(kKZ7Magic.begin(), kKZ7Magic.end());
  AppendSizeField(out, width);
  AppendSizeField(out, height);
  out.insert(out.end(), runBytes.begin(), runBytes.end());
  return out;
}

void AppendKZ7Runs(Bytes& out, std::span<const std::uint8_t> row) {
  const std::size_t width = row.size();
  std::size_t x = 0;
  while (x < width) {
    const std::uint8_t colour = row[x];
    if (colour > 15) {
      throw std::invalid_argument("colour index " + std::to_string(colour) +
                                  " is not one of the 16 colours");
    }
    std::size_t count = 1;
    while (count < 15 && x + count < width && row[x + count] == colour) ++count;
    // The count is at least 1, so no run byte is the cursor converter's escape 10h.
    out.push_back(static_cast<std::uint8_t>(colour << 4 | count));
    x += count;
  }
}

Bytes EncodeKZ7(const machine::IndexedImage& image) {
  if (image.width < 0 || image.width > 32767 || image.height < 0 || image.height > 32767) {
    throw std::invalid_argument("a KZ7 picture is 0 to 32767 pixels wide and high, not " +
                                std::to_string(image.width) + " x " + std::to_string(image.height));
  }
  const std::size_t width = static_cast<std::size_t>(image.width);
  if (image.pixels.size() != width * static_cast<std::size_t>(image.height)) {
    throw std::invalid_argument("the image holds " + std::to_string(image.pixels.size()) +
                                " pixels, not width x height");
  }
  Bytes runs;
  for (std::size_t rowStart = 0; rowStart < image.pixels.size(); rowStart += width)
    AppendKZ7Runs(runs, std::span(image.pixels).subspan(rowStart, width));
  return KZ7FromRunBytes(image.width, image.height, runs);
}

}  // namespace mirak
