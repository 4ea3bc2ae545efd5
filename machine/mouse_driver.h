// The mouse driver of interrupt 33h, functions 0 (reset), 1 (show), 2 (hide), 3 (read buttons and
// position), 4 (place), 7 and 8 (horizontal and vertical limits), with their register contracts.
// Positions are screen pixels, y counted down. Where the position comes from is a MouseInput: the
// headless mouse script or the window's pointer.
#pragma once

#include <cstdint>

namespace mirak::machine {

struct MouseRegisters {
  std::int16_t ax = 0;
  std::int16_t bx = 0;
  std::int16_t cx = 0;
  std::int16_t dx = 0;
};

struct MouseSample {
  int x = 0;
  int y = 0;
  bool left = false;
  bool right = false;
};

// The source of the pointer's movements and buttons.
class MouseInput {
 public:
  virtual ~MouseInput() = default;
  // The state at a read (function 3). current is where the driver has the pointer now (after
  // placing and limits). May throw HostStop (script ended, window closed).
  virtual MouseSample Read(const MouseSample& current) = 0;
  // The driver placed the pointer (function 4, or the reset's centring).
  virtual void Placed(int /*x*/, int /*y*/) {}
};

class MouseDriver {
 public:
  // Without an input there is no mouse: the reset answers 0 in AX.
  explicit MouseDriver(MouseInput* input);

  // Interrupt 33h: the function number in AX, arguments in BX, CX, DX; answers in the same four.
  void Interrupt(MouseRegisters& registers);

  // The driver's state, for the window's pointer drawing.
  bool PointerVisible() const { return hideCounter_ == 0; }
  int X() const { return x_; }
  int Y() const { return y_; }
  int MinX() const { return minX_; }
  int MaxX() const { return maxX_; }
  int MinY() const { return minY_; }
  int MaxY() const { return maxY_; }

 private:
  void Place(int x, int y);

  MouseInput* input_;
  int hideCounter_ = -1;  // 0: shown; below 0: hidden (each hide counts one more)
  int x_ = 320;
  int y_ = 240;
  bool left_ = false;
  bool right_ = false;
  int minX_ = 0, maxX_ = 639, minY_ = 0, maxY_ = 479;
};

}  // namespace mirak::machine
