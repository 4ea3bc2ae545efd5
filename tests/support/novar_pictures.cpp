// Two small KZ7 pictures for novar's window runs, written with mirak's KZ7 writer.
#include "tests/support/novar_pictures.h"

#include <string>

#include "common/kz7_writer.h"
#include "machine/png.h"

namespace mirak::test {

void WriteTwoNovarPictures(Harness& harness) {
  for (int k = 1; k <= 2; ++k) {
    machine::IndexedImage image;
    image.width = 12;
    image.height = 9;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        image.pixels.push_back(static_cast<std::uint8_t>((x + y * k) % 16));
      }
    }
    harness.WriteFile("A" + std::to_string(k) + ".KZ7", mirak::EncodeKZ7(image));
  }
}

}  // namespace mirak::test
