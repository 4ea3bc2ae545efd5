// What a viewer shows of an animated GIF, for the tests of the GIFs mirak writes: the file read
// with giflib and each frame drawn over what the one before left (its disposal method applied),
// as indices of the 16-colour palette, with each frame's delay and the loop count.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/screen.h"

namespace mirak::test {

struct ShownGif {
  int width = 0;
  int height = 0;
  std::vector<std::vector<std::uint8_t>> frames;  // palette indices, kNotShown where undrawn
  std::vector<int> delays;                        // hundredths of a second
  std::optional<int> loops;                       // the NETSCAPE 2.0 count (0: for ever)
  std::string fault;                              // empty, or what a viewer could not show
};

inline constexpr std::uint8_t kNotShown = 0xFF;

// Reads the GIF and plays it frame by frame. A colour outside the 16, a frame outside the
// screen, a transparent pixel where nothing was drawn yet, or disposal to the background (which
// viewers take as transparent or as the background colour) is a fault.
inline ShownGif ReadShownGif(const std::filesystem::path& path) {
  ShownGif shown;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) {
    shown.fault = "cannot open the GIF";
    return shown;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    shown.fault = std::string("cannot read the GIF: ") + GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return shown;
  }
  shown.width = gif->SWidth;
  shown.height = gif->SHeight;
  const auto& palette = machine::VgaPalette8();
  const auto paletteIndex = [&](const GifColorType& c) -> int {
    for (int i = 0; i < 16; ++i)
      if (palette[i].r == c.Red && palette[i].g == c.Green && palette[i].b == c.Blue) return i;
    return -1;
  };
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(shown.width) * shown.height, kNotShown);
  for (int i = 0; i < gif->ImageCount && shown.fault.empty(); ++i) {
    const SavedImage& image = gif->SavedImages[i];
    for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      const ExtensionBlock& data = image.ExtensionBlocks[e + 1];
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && data.ByteCount == 3 &&
          data.Bytes[0] == 1)
        shown.loops = data.Bytes[1] | data.Bytes[2] << 8;
    }
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &control);
    shown.delays.push_back(control.DelayTime);
    const GifImageDesc& at = image.ImageDesc;
    const ColorMapObject* map = at.ColorMap != nullptr ? at.ColorMap : gif->SColorMap;
    if (map == nullptr || at.Left + at.Width > shown.width || at.Top + at.Height > shown.height) {
      shown.fault = "frame " + std::to_string(i) + ": no colour table, or outside the screen";
      break;
    }
    const std::vector<std::uint8_t> before = canvas;
    for (int y = 0; y < at.Height && shown.fault.empty(); ++y) {
      for (int x = 0; x < at.Width; ++x) {
        const int p = image.RasterBits[y * at.Width + x];
        std::uint8_t& pixel = canvas[(at.Top + y) * shown.width + at.Left + x];
        if (p == control.TransparentColor) {
          if (pixel == kNotShown) shown.fault = "frame " + std::to_string(i) + ": see-through";
          continue;
        }
        const int colour = p < map->ColorCount ? paletteIndex(map->Colors[p]) : -1;
        if (colour < 0) {
          shown.fault = "frame " + std::to_string(i) + ": a colour outside the palette";
          break;
        }
        pixel = static_cast<std::uint8_t>(colour);
      }
    }
    shown.frames.push_back(canvas);
    if (control.DisposalMode == DISPOSE_PREVIOUS) {
      canvas = before;
    } else if (control.DisposalMode == DISPOSE_BACKGROUND) {
      shown.fault = "frame " + std::to_string(i) + ": disposed to the background";
    }
  }
  DGifCloseFile(gif, &error);
  return shown;
}

}  // namespace mirak::test
