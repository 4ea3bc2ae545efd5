// The video player window on SDL2: frames as a streaming texture, presented at the frame rate.
#include "mirak/player.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "machine/screen.h"

namespace mirak::host {
namespace {

struct SdlSession {
  bool ok;
  SdlSession() : ok(SDL_Init(SDL_INIT_VIDEO) == 0) {}
  ~SdlSession() {
    if (ok) SDL_Quit();
  }
};

template <typename T, void (*Destroy)(T*)>
struct SdlDeleter {
  void operator()(T* p) const {
    if (p != nullptr) Destroy(p);
  }
};
using WindowPtr = std::unique_ptr<SDL_Window, SdlDeleter<SDL_Window, SDL_DestroyWindow>>;
using RendererPtr = std::unique_ptr<SDL_Renderer, SdlDeleter<SDL_Renderer, SDL_DestroyRenderer>>;
using TexturePtr = std::unique_ptr<SDL_Texture, SdlDeleter<SDL_Texture, SDL_DestroyTexture>>;

// Pumps events; false when the user closed the window (or, with stopOnInput, pressed a key or
// clicked).
bool PumpEvents(bool stopOnInput) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) return false;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) return false;
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) return false;
    if (stopOnInput && (event.type == SDL_KEYDOWN || event.type == SDL_MOUSEBUTTONDOWN))
      return false;
  }
  return true;
}

}  // namespace

bool PlayInWindow(VideoFrames& frames, int framesPerSecond, int scale, bool linger) {
  if (frames.Count() == 0) return true;
  // SDL would fall back to an invisible offscreen driver without a display, and the player would
  // then wait for a key nobody can give.
  const bool haveDisplay = std::getenv("DISPLAY") != nullptr ||
                           std::getenv("WAYLAND_DISPLAY") != nullptr ||
                           std::getenv("SDL_VIDEODRIVER") != nullptr;
  if (!haveDisplay) {
    std::cerr << "mirak play: no display to play in; use --frames DIR or --gif FILE\n";
    return false;
  }
  SdlSession sdl;
  if (!sdl.ok) {
    std::cerr << "mirak play: cannot open a window (" << SDL_GetError()
              << "); use --frames DIR or --gif FILE\n";
    return false;
  }
  const int width = frames.Width();
  const int height = frames.Height();
  // Small frames are scaled up further so that the window is of a usable size.
  const int fit = std::max(1, std::min(640 / width, 480 / height));
  const int factor = std::max(1, scale) * fit;
  WindowPtr window(SDL_CreateWindow("mirak play", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    width * factor, height * factor, SDL_WINDOW_RESIZABLE));
  if (!window) {
    std::cerr << "mirak play: cannot open a window (" << SDL_GetError() << ")\n";
    return false;
  }
  RendererPtr renderer(SDL_CreateRenderer(window.get(), -1, 0));
  if (!renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer) {
    std::cerr << "mirak play: cannot draw in the window (" << SDL_GetError() << ")\n";
    return false;
  }
  SDL_RenderSetLogicalSize(renderer.get(), width, height);
  TexturePtr texture(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_RGB24,
                                       SDL_TEXTUREACCESS_STREAMING, width, height));
  if (!texture) {
    std::cerr << "mirak play: cannot draw in the window (" << SDL_GetError() << ")\n";
    return false;
  }
  const auto& palette = machine::VgaPalette8();
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  const Uint32 frameMs = static_cast<Uint32>(1000 / std::max(1, framesPerSecond));
  while (frames.Next()) {
    const machine::IndexedImage& frame = frames.Frame();
    const Uint32 start = SDL_GetTicks();
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
      const auto& colour = palette[frame.pixels[i] & 15];
      rgb[i * 3] = colour.r;
      rgb[i * 3 + 1] = colour.g;
      rgb[i * 3 + 2] = colour.b;
    }
    SDL_UpdateTexture(texture.get(), nullptr, rgb.data(), width * 3);
    SDL_RenderClear(renderer.get());
    SDL_RenderCopy(renderer.get(), texture.get(), nullptr, nullptr);
    SDL_RenderPresent(renderer.get());
    while (SDL_GetTicks() - start < frameMs) {
      if (!PumpEvents(false)) return true;
      SDL_Delay(std::min<Uint32>(5, frameMs));
    }
  }
  while (linger) {
    if (!PumpEvents(true)) break;
    SDL_RenderClear(renderer.get());
    SDL_RenderCopy(renderer.get(), texture.get(), nullptr, nullptr);
    SDL_RenderPresent(renderer.get());
    SDL_WaitEventTimeout(nullptr, 100);
  }
  return true;
}

}  // namespace mirak::host
