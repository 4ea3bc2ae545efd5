// The window system under SDL: the clocks the window's waits are timed by, the descriptor of the
// connection to the X server or the Wayland compositor, waiting on it with poll(2), and whether a
// window manager runs.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace mirak::machine::window {

// Milliseconds on the monotonic clock, and on its coarse form (a tick of 1 to 10 ms, read without
// entering the kernel) for the frequent looks of the pumps.
std::uint64_t MonotonicMs();
std::uint64_t CoarseMs();

// The descriptor of the window system's connection, to wait on with poll(2): the X server's
// socket, or the Wayland compositor's; -1 where SDL's driver has none to give.
int ConnectionDescriptor(SDL_Window* window);

// True unless the window is on an X display without a window manager (none names itself on the
// root window). There SDL's full screen only tells the window manager, and nobody resizes the
// window: SDL then takes the window for the display's size while it keeps its own.
bool WindowManaged(SDL_Window* window);

// Waits at most timeoutMs for an event of the window system on connectionFd (-1: looks every few
// milliseconds instead), or for input on inputFd (where it is not -1; inputReady then says that
// it came). Only SDL's look without waiting is used: SDL's own wait, given a time, wakes itself
// for every event queued meanwhile with a message sent through a second connection to the X
// server to a window of the program, and a window destroyed at once after that event (closed, or
// a key that ends the linger) can be gone before the server delivers it; Xlib then ends the
// process for the BadWindow error. After a look that found nothing, SDL has read everything the
// connection held and sent everything it had to send, so the connection's descriptor becomes
// readable exactly when something new comes.
bool AwaitEvent(SDL_Event& event, int timeoutMs, int connectionFd, int inputFd = -1,
                bool* inputReady = nullptr);

}  // namespace mirak::machine::window
