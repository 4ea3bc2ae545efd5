// The reference of the window benchmark: the least an SDL2 program does to show a key or a click.
// A 640 x 480 window on SDL's software renderer, blocked in SDL_WaitEvent; every key press or
// mouse button press fills the window with the next colour and presents it at once. It ends when
// the window is closed.
#include <SDL.h>

int main() {
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window =
      SDL_CreateWindow("REFERENCE", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
  SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (renderer == nullptr) return 1;
  int colour = 0;
  const auto draw = [&] {
    SDL_SetRenderDrawColor(renderer, colour % 2 ? 255 : 0, colour % 3 ? 255 : 0, 80, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
  };
  draw();
  SDL_Event event;
  while (SDL_WaitEvent(&event) != 0) {
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_KEYDOWN || event.type == SDL_MOUSEBUTTONDOWN) {
      ++colour;
      draw();
    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
      draw();
    }
  }
  SDL_Quit();
  return 0;
}
