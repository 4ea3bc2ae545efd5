// The window's costs, measured on the X server named by DISPLAY (bench/window.sh runs it under
// Xvfb): what a tool costs while it waits in its window (share of a core, and wake-ups a second,
// from the kernel's counts for the process), the time from a key or a click sent through XTest to
// the changed pixels (polled with XGetImage), each beside the minimal SDL2 program
// window_reference in the same run, and novar drawing pictures in the window beside headless.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "common/kz7_writer.h"
#include "machine/png.h"

namespace mirak::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

fs::path OwnFolder() { return fs::canonical("/proc/self/exe").parent_path(); }

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A program started in the background, killed (SIGTERM, then SIGKILL) when the object goes.
class Started {
 public:
  Started(const std::vector<std::string>& argv, const fs::path& folder,
          const std::vector<std::string>& env, const fs::path& input = "/dev/null") {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      const int in = ::open(input.c_str(), O_RDONLY);
      const int out = ::open("/dev/null", O_WRONLY);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      for (const std::string& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Started() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

 private:
  pid_t pid_ = -1;
};

// ---- The X server ----

::Display* x = nullptr;

std::optional<Window> FindWindow(const std::string& title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) return {};
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) != 0 && name != nullptr) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

std::optional<Window> AwaitWindow(const std::string& title, std::chrono::seconds timeout = 20s) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (const auto window = FindWindow(title)) return window;
    std::this_thread::sleep_for(20ms);
  }
  std::fprintf(stderr, "window_bench: no window \"%s\"\n", title.c_str());
  return {};
}

// The process that made the window (SDL names it in _NET_WM_PID).
pid_t WindowPid(Window window) {
  const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  pid_t pid = -1;
  if (XGetWindowProperty(x, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      count == 1) {
    pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return pid;
}

std::vector<std::uint32_t> Capture(Window window, int left, int top, int width, int height) {
  std::vector<std::uint32_t> pixels;
  XImage* image = XGetImage(x, window, left, top, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    const auto* line =
        reinterpret_cast<const std::uint32_t*>(image->data + row * image->bytes_per_line);
    pixels.insert(pixels.end(), line, line + width);
  }
  XDestroyImage(image);
  return pixels;
}

void Key(KeySym keysym) {
  const KeyCode code = XKeysymToKeycode(x, keysym);
  XTestFakeKeyEvent(x, code, True, 0);
  XTestFakeKeyEvent(x, code, False, 0);
  XFlush(x);
}

void MovePointer(Window window, int wx, int wy) {
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(x, window, DefaultRootWindow(x), wx, wy, &rootX, &rootY, &child);
  XTestFakeMotionEvent(x, -1, rootX, rootY, 0);
  XFlush(x);
}

void Click() {
  XTestFakeButtonEvent(x, 1, True, 0);
  XTestFakeButtonEvent(x, 1, False, 0);
  XFlush(x);
}

void Focus(Window window) {
  XSetInputFocus(x, window, RevertToParent, CurrentTime);
  XSync(x, False);
  std::this_thread::sleep_for(100ms);
}

// ---- The process's own figures ----

// Processor time (nanoseconds, every thread) and context switches (each a wake-up) so far.
struct Counts {
  double cpuNs = 0;
  double switches = 0;
};

Counts CountsOf(pid_t pid) {
  Counts counts;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double ns = 0;
    if (schedstat >> ns) counts.cpuNs += ns;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        counts.switches += std::atof(line.substr(line.find(':') + 1).c_str());
      }
    }
  }
  return counts;
}

struct Idle {
  double corePercent = 0;
  double wakesPerSecond = 0;
};

Idle MeasureIdle(pid_t pid, std::chrono::milliseconds time = 4000ms) {
  std::this_thread::sleep_for(500ms);  // what the start left to do
  const Counts before = CountsOf(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(time);
  const Counts after = CountsOf(pid);
  const double seconds = MsSince(start) / 1000;
  return Idle{(after.cpuNs - before.cpuNs) / 1e9 / seconds * 100,
              (after.switches - before.switches) / seconds};
}

// The median time from the action to a change of the watched pixels (those `counts` takes), in
// ms; each of `rounds` actions after the pixels have come to rest.
double MeasureLatency(Window window, int left, int top, int width, int height,
                      const std::function<void()>& action, int rounds = 15,
                      const std::function<bool(int row)>& counts = {}) {
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    std::this_thread::sleep_for(150ms);
    const std::vector<std::uint32_t> before = Capture(window, left, top, width, height);
    const auto start = Clock::now();
    action();
    for (;;) {
      const std::vector<std::uint32_t> now = Capture(window, left, top, width, height);
      bool changed = false;
      for (std::size_t i = 0; i < now.size() && i < before.size() && !changed; ++i) {
        const int row = static_cast<int>(i / static_cast<std::size_t>(width)) + top;
        changed = now[i] != before[i] && (!counts || counts(row));
      }
      if (changed) break;
      if (MsSince(start) > 2000) {
        std::fprintf(stderr, "window_bench: nothing changed in 2 s\n");
        break;
      }
    }
    times.push_back(MsSince(start));
  }
  return Median(times);
}

// ---- Inputs ----

std::string Bytes(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A video of `frames` frames of 16 x 12, each all of one colour.
std::string PlainVideo(int frames) {
  std::string bytes = "QM ";
  for (int k = 0; k < frames; ++k) {
    bytes += {static_cast<char>(192 / 255), static_cast<char>(192 % 255), 0x20};
    for (int dy = 0; dy < 12; ++dy) {
      for (int dx = 0; dx < 16; ++dx) {
        bytes += {static_cast<char>(dx), static_cast<char>(dy), static_cast<char>(1 + k % 15)};
      }
    }
  }
  return bytes;
}

// novar's prompt stands on text row 2, window rows 19.2 to 38.4 at scale 1: its scan lines 1 to
// 12 show the echo; the cursor's two (14 and 15 of 16) lie below them.
constexpr int kPromptTop = 20, kPromptRows = 14;

// The shell's window for type, as the window tests give it: left 20, bottom 100, 600 x 270.
constexpr const char* kTypeDosPos = "20\r\n100\r\n600\r\n270\r\n0\r\n0\r\nTYPE\r\n320\r\n200\r\n";

void Print(const char* what, const Idle& idle) {
  std::printf("| %s | %.2f %% | %.0f |\n", what, idle.corePercent, idle.wakesPerSecond);
}

}  // namespace

int Main() {
  x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fprintf(stderr, "window_bench: no X display (run it through bench/window.sh)\n");
    return 2;
  }
  const fs::path bin = OwnFolder();
  TempFolder work("mirak-window-bench");
  const fs::path drive = work.Path() / "drive_c";
  fs::create_directories(drive);
  const std::string driveVariable = "MIRAK_DRIVE_C=" + drive.string();
  const std::vector<std::string> window = {driveVariable, "MIRAK_DISPLAY=window", "MIRAK_SCALE=1",
                                           "MIRAK_LINGER=0"};
  const std::vector<std::string> lingering = {driveVariable, "MIRAK_DISPLAY=window",
                                              "MIRAK_SCALE=1", "MIRAK_LINGER=1"};
  Run setup;
  setup.argv = {(bin / "mirak").string(), "setup"};
  setup.folder = drive;
  setup.extraEnv = {driveVariable};
  RunProgram(setup);
  std::string text;
  for (int line = 1; line <= 3000; ++line) text += "Zeile " + std::to_string(line) + "\r\n";
  WriteFile(drive / "TEXT.TXT", text);
  WriteFile(drive / "P.KZ7", Bytes(mirak::EncodeKZ7(SeriesPicture(64, 0))));
  WriteFile(drive / "V.ZRQ", PlainVideo(30));
  for (int i = 1; i <= 200; ++i) {
    WriteFile(drive / ("A" + std::to_string(i) + ".KZ7"),
              Bytes(mirak::EncodeKZ7(SeriesPicture(255, i))));
  }
  WriteFile(work.Path() / "answers", "clip\nA*.KZ7\n50\n");

  std::printf("| waiting | share of a core | wake-ups a second |\n|---|---|---|\n");
  double referenceKey = 0, referenceClick = 0;
  {
    Started reference({(bin / "window_reference").string()}, drive, {});
    const auto shown = AwaitWindow("REFERENCE");
    if (!shown) return 1;
    Print("the reference, in SDL_WaitEvent", MeasureIdle(WindowPid(*shown)));
    Focus(*shown);
    // The same rectangles as the tools' below: a capture's own time is part of each figure.
    referenceKey = MeasureLatency(*shown, 0, kPromptTop, 640, kPromptRows, [] { Key(XK_a); });
    MovePointer(*shown, 100, 100);
    referenceClick = MeasureLatency(*shown, 29, 140, 560, 240, Click);
  }
  double echo = 0, pageTurn = 0;
  {
    Started novar({(bin / "novar").string()}, drive, window);
    const auto shown = AwaitWindow("NOVAR");
    if (!shown) return 1;
    Print("novar at its prompt", MeasureIdle(WindowPid(*shown)));
    Focus(*shown);
    echo = MeasureLatency(*shown, 0, kPromptTop, 640, kPromptRows, [] { Key(XK_a); });
  }
  {
    WriteFile(drive / "MIRAK/DOS.POS", kTypeDosPos);
    Started type({(bin / "type").string(), "TEXT.TXT"}, drive, window);
    const auto shown = AwaitWindow("TYPE");
    if (!shown) return 1;
    std::this_thread::sleep_for(500ms);
    MovePointer(*shown, 144, 125);  // on "Weiter"
    Print("type showing a page", MeasureIdle(WindowPid(*shown)));
    // The text area: lines from screen row 140 down, columns 29 to 590.
    pageTurn = MeasureLatency(*shown, 29, 140, 560, 240, Click);
  }
  {
    WriteFile(drive / "MIRAK/DOS.POS", "");
    Started speka({(bin / "mirak").string(), "speka"}, drive, lingering);
    const auto shown = AwaitWindow("SPEKA (a key or a click closes the window)");
    if (!shown) return 1;
    Print("speka's window lingering", MeasureIdle(WindowPid(*shown)));
  }
  {
    Started show({(bin / "mirak").string(), "show", "P.KZ7"}, drive, lingering);
    const auto shown = AwaitWindow("mirak show P.KZ7 (a key or a click closes the window)");
    if (!shown) return 1;
    Print("mirak show", MeasureIdle(WindowPid(*shown)));
  }
  {
    Started play({(bin / "mirak").string(), "play", "V.ZRQ", "--rate", "1"}, drive, lingering);
    const auto shown = AwaitWindow("mirak play V.ZRQ");
    if (!shown) return 1;
    Focus(*shown);
    Key(XK_space);
    if (!AwaitWindow("mirak play V.ZRQ (paused: Space goes on)")) return 1;
    Print("mirak play, paused", MeasureIdle(WindowPid(*shown)));
  }

  std::printf("\n| from the key or click to the pixels | the reference | now |\n|---|---|---|\n");
  std::printf("| novar's echo of a key | %.2f ms | %.2f ms |\n", referenceKey, echo);
  std::printf("| type's page turn on a click on Weiter | %.2f ms | %.2f ms |\n", referenceClick,
              pageTurn);

  // novar drawing 1, 50 and 200 pictures, headless and in the window, in interleaved rounds: the
  // run of one picture is mostly the start (the window's included).
  std::printf("\n| novar, pictures of 255 x 255 | headless | in the window | ratio |\n");
  std::printf("|---|---|---|---|\n");
  const std::vector<std::string> none = {driveVariable, "MIRAK_DISPLAY=none"};
  for (const int count : {1, 50, 200}) {
    std::vector<double> headless, inWindow;
    for (int round = 0; round < 7; ++round) {
      for (const bool shown : {round % 2 == 0, round % 2 != 0}) {
        Run run;
        run.argv = {(bin / "novar").string()};
        run.folder = drive;
        run.extraEnv = shown ? window : none;
        run.input = "clip\nA*.KZ7\n" + std::to_string(count) + "\n";
        const Outcome outcome = RunProgram(run);
        if (outcome.exitStatus != 0) {
          std::fprintf(stderr, "window_bench: novar ended with %d\n", outcome.exitStatus);
          return 1;
        }
        (shown ? inWindow : headless).push_back(outcome.ms);
      }
    }
    std::printf("| %d, median of 7 rounds | %.0f ms | %.0f ms | %.2f |\n", count, Median(headless),
                Median(inWindow), Median(inWindow) / Median(headless));
  }
  XCloseDisplay(x);
  return 0;
}

}  // namespace mirak::bench

int main() { return mirak::bench::Main(); }
