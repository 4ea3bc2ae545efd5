// The window system's clocks and connection: the descriptor SDL's driver keeps (Xlib's socket, or
// Wayland's looked up in the client library SDL loaded), the window manager's check on the root
// window, and the wait on both that never uses SDL's own timed wait.
#include "machine/window/window_system.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <array>

namespace mirak::machine::window {
namespace {

// Where the window system gives no descriptor to wait on, waiting looks for events this often.
constexpr int kFallbackStepMs = 5;

}  // namespace

std::uint64_t MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}
std::uint64_t CoarseMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

int ConnectionDescriptor(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  if (info.subsystem == SDL_SYSWM_WAYLAND) {
    // SDL loads the Wayland client library itself; its function is looked up where SDL put it.
    using GetFd = int (*)(void*);
    void* library = ::dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    const auto getFd = library != nullptr
                           ? reinterpret_cast<GetFd>(::dlsym(library, "wl_display_get_fd"))
                           : nullptr;
    const int fd = getFd != nullptr ? getFd(info.info.wl.display) : -1;
    if (library != nullptr) ::dlclose(library);
    return fd;
  }
#endif
  return -1;
}

bool WindowManaged(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return true;
  }
  // SDL has loaded Xlib; its functions are looked up where SDL put them.
  void* library = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return true;
  using InternAtom = Atom (*)(::Display*, const char*, int);
  using GetProperty = int (*)(::Display*, ::Window, Atom, long, long, int, Atom, Atom*, int*,
                              unsigned long*, unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  const auto internAtom = reinterpret_cast<InternAtom>(::dlsym(library, "XInternAtom"));
  const auto getProperty = reinterpret_cast<GetProperty>(::dlsym(library, "XGetWindowProperty"));
  const auto release = reinterpret_cast<Free>(::dlsym(library, "XFree"));
  bool managed = true;
  if (internAtom != nullptr && getProperty != nullptr && release != nullptr) {
    ::Display* display = info.info.x11.display;
    const Atom check = internAtom(display, "_NET_SUPPORTING_WM_CHECK", 1);
    managed = false;
    if (check != 0) {
      constexpr Atom kWindowType = 33;  // XA_WINDOW
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (getProperty(display, DefaultRootWindow(display), check, 0, 1, 0, kWindowType, &type,
                      &format, &count, &after, &data) == 0) {
        managed = count == 1;
      }
      if (data != nullptr) release(data);
    }
  }
  ::dlclose(library);
  return managed;
#else
  (void)window;
  return true;
#endif
}

bool AwaitEvent(SDL_Event& event, int timeoutMs, int connectionFd, int inputFd, bool* inputReady) {
  const std::uint64_t deadline = MonotonicMs() + static_cast<std::uint64_t>(std::max(timeoutMs, 0));
  for (;;) {
    if (SDL_PollEvent(&event) != 0) return true;
    const std::uint64_t now = MonotonicMs();
    if (now >= deadline) return false;
    int left = static_cast<int>(deadline - now);
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (connectionFd >= 0) {
      fds[count++] = pollfd{connectionFd, POLLIN, 0};
    } else {
      left = std::min(left, kFallbackStepMs);
    }
    const nfds_t input = count;
    if (inputFd >= 0) fds[count++] = pollfd{inputFd, POLLIN, 0};
    if (::poll(fds.data(), count, left) > 0 && inputFd >= 0 && fds[input].revents != 0) {
      if (inputReady != nullptr) *inputReady = true;
      return SDL_PollEvent(&event) != 0;
    }
  }
}

}  // namespace mirak::machine::window
