// The viewer's mouse operations, each one request (two for LimitMouse) to the driver's interrupt.
#include "type/mouse_access.h"

namespace mirak::type {

namespace {

// Every operation sets all four values before its request; BX is always 0 on the way in.
struct Request {
  std::int16_t ax = 0;
  std::int16_t bx = 0;
  std::int16_t cx = 0;
  std::int16_t dx = 0;
};

// The request is taken by value: CallMouseDriver overwrites this copy through its references, and
// the copy returned holds the driver's answers while the caller's values stay as they were.
Request Call(ToolServices& services, Request request) {
  CallMouseDriver(services, request.ax, request.bx, request.cx, request.dx);
  return request;
}

}  // namespace

void CallMouseDriver(ToolServices& services, std::int16_t& ax, std::int16_t& bx, std::int16_t& cx,
                     std::int16_t& dx) {
  services.MouseInterrupt(ax, bx, cx, dx);
}

std::int16_t ResetMouse(ToolServices& services) { return Call(services, {.ax = 0}).ax; }

void ShowMouse(ToolServices& services) { Call(services, {.ax = 1}); }

void HideMouse(ToolServices& services) { Call(services, {.ax = 2}); }

MouseReading ReadMouse(ToolServices& services) {
  const Request answer = Call(services, {.ax = 3});
  // Bit 0 of BX is the left button and bit 1 the right, so BX = 2 gives left 0 and right -1, and
  // BX = 3 gives -1 for both.
  return MouseReading{
      .left = static_cast<std::int16_t>((answer.bx & 1) != 0 ? -1 : 0),
      .right = static_cast<std::int16_t>((answer.bx & 2) != 0 ? -1 : 0),
      .x = answer.cx,
      .y = answer.dx,
  };
}

void PlaceMouse(ToolServices& services, std::int16_t x, std::int16_t y) {
  Call(services, {.ax = 4, .cx = x, .dx = y});
}

void LimitMouse(ToolServices& services, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                std::int16_t y2) {
  // Each request confines one axis, with the lower end in CX and the upper in DX, so x2 travels in
  // DX here, not y1.
  Call(services, {.ax = 7, .cx = x1, .dx = x2});
  Call(services, {.ax = 8, .cx = y1, .dx = y2});
}

void SetUpMouse(ToolServices& services) {
  // The reset goes first because its answer tells whether a driver is there to take the later
  // requests.
  if (ResetMouse(services) != -1) {
    services.PrintText("Mouse not found", true);
    services.EndProgram();
  }
  ShowMouse(services);
  LimitMouse(services, 0, 0, 630, 478);
}

}  // namespace mirak::type
