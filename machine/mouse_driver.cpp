// The interrupt-33h mouse driver: reset, the hide counter, reading and placing the pointer, and
// the limits that keep it inside a rectangle of the screen.
#include "machine/mouse_driver.h"

#include <algorithm>

namespace mirak::machine {
namespace {
constexpr int kScreenMaxX = 639;
constexpr int kScreenMaxY = 479;
}  // namespace

MouseDriver::MouseDriver(MouseInput* input) : input_(input) {}

void MouseDriver::Place(int x, int y) {
  x_ = std::clamp(x, minX_, maxX_);
  y_ = std::clamp(y, minY_, maxY_);
  input_->Placed(x_, y_);
}

void MouseDriver::Interrupt(MouseRegisters& registers) {
  if (input_ == nullptr) {
    // No driver answers: every call, the reset too, leaves the registers as they were, so the
    // reset's AX stays 0.
    return;
  }
  switch (registers.ax) {
    case 0:
      hideCounter_ = -1;
      left_ = right_ = false;
      minX_ = 0;
      maxX_ = kScreenMaxX;
      minY_ = 0;
      maxY_ = kScreenMaxY;
      Place((kScreenMaxX + 1) / 2, (kScreenMaxY + 1) / 2);
      registers.ax = -1;
      registers.bx = 2;
      break;
    case 1:
      if (hideCounter_ < 0) ++hideCounter_;
      break;
    case 2:
      if (hideCounter_ > -32768) --hideCounter_;
      break;
    case 3: {
      MouseSample sample = input_->Read(MouseSample{x_, y_, left_, right_});
      x_ = std::clamp(sample.x, minX_, maxX_);
      y_ = std::clamp(sample.y, minY_, maxY_);
      left_ = sample.left;
      right_ = sample.right;
      registers.bx = static_cast<std::int16_t>((left_ ? 1 : 0) | (right_ ? 2 : 0));
      registers.cx = static_cast<std::int16_t>(x_);
      registers.dx = static_cast<std::int16_t>(y_);
      break;
    }
    case 4:
      Place(registers.cx, registers.dx);
      break;
    case 7:
    case 8: {
      const int screenMax = registers.ax == 7 ? kScreenMaxX : kScreenMaxY;
      const int low = std::clamp<int>(std::min(registers.cx, registers.dx), 0, screenMax);
      const int high = std::clamp<int>(std::max(registers.cx, registers.dx), 0, screenMax);
      (registers.ax == 7 ? minX_ : minY_) = low;
      (registers.ax == 7 ? maxX_ : maxY_) = high;
      const int oldX = x_, oldY = y_;
      x_ = std::clamp(x_, minX_, maxX_);
      y_ = std::clamp(y_, minY_, maxY_);
      if (x_ != oldX || y_ != oldY) input_->Placed(x_, y_);
      break;
    }
    default:
      break;
  }
}

}  // namespace mirak::machine
