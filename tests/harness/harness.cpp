// The end-to-end harness: a fresh drive folder per test, and runs of the built tools in it with
// their standard streams on pipes, killed after their timeout.
#include "tests/harness/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Gives each test a temporary root whose drive_c subfolder stands for the tool's drive, and runs a
// built program in it as a child process. The constructor makes the root and the destructor
// removes it, so files persist between runs of one harness but not beyond it. Run builds the
// environment and arguments, forks, then exchanges all three streams through one poll loop before
// it collects the exit status. A single deadline covers both the streaming and the wait for exit.
// Setup errors throw, while a timeout is recorded as a test failure and still returns the output
// gathered.
extern char** environ;

namespace mirak::test {
namespace fs = std::filesystem;

namespace {

// A pipe whose ends close with it.
struct Pipe {
  // A value of -1 marks a closed end, so closing twice is harmless and Run can test whether a
  // stream is still open.
  int fds[2] = {-1, -1};
  Pipe() {
    // Close-on-exec keeps the original ends out of the tool; only the dup2 copies on 0, 1 and 2
    // survive. Otherwise the tool would hold a write end of its own input and never see end of
    // file.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("harness: pipe failed");
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  void CloseWrite() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
};

// Matches by prefix: "DISPLAY=" drops just that variable, while "MIRAK_" has no equals sign and so
// drops the whole family.
bool Inherited(const std::string& entry) {
  // The host's own settings and display never reach a run unless the run sets them.
  for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "MIRAK_"}) {
    if (entry.rfind(name, 0) == 0) return false;
  }
  return true;
}

void WriteBytes(const fs::path& path, const char* data, std::size_t size) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("harness: cannot write " + path.string());
}

}  // namespace

Harness::Harness() {
  std::string pattern = (fs::temp_directory_path() / "mirak-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("harness: mkdtemp failed");
  root_ = pattern;
  // Screenshots and mouse scripts go in the root beside this folder, so they don't show up in
  // List.
  driveC_ = root_ / "drive_c";
  fs::create_directories(driveC_);
}

Harness::~Harness() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ignored);
}

void Harness::WriteFile(const std::string& relative, const Bytes& bytes) {
  WriteBytes(driveC_ / relative, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void Harness::WriteFile(const std::string& relative, const std::string& text) {
  WriteBytes(driveC_ / relative, text.data(), text.size());
}

Bytes Harness::ReadFile(const std::string& relative) const {
  std::ifstream in(driveC_ / relative, std::ios::binary);
  if (!in) throw std::runtime_error("harness: no file " + relative + " on drive C:");
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Harness::ReadText(const std::string& relative) const {
  const Bytes bytes = ReadFile(relative);
  return std::string(bytes.begin(), bytes.end());
}

bool Harness::Exists(const std::string& relative) const { return fs::exists(driveC_ / relative); }

void Harness::MakeFolder(const std::string& relative) {
  fs::create_directories(driveC_ / relative);
}

std::vector<std::string> Harness::List(const std::string& relative) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(driveC_ / relative)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting gives tests a stable list to compare.
  std::sort(names.begin(), names.end());
  return names;
}

fs::path Harness::BinaryFolder() { return MIRAK_BIN_DIR; }

ToolResult Harness::Run(const ToolRun& run) {
  // Shared by all harnesses in the process, it gives each run its own screenshot and mouse script
  // names.
  static int runNumber = 0;
  ++runNumber;
  const fs::path program = BinaryFolder() / run.tool;
  if (!fs::exists(program)) throw std::runtime_error("harness: no program " + program.string());

  // The environment: the host's without its display and MIRAK settings, then the run's.
  std::map<std::string, std::string> settings;
  settings["MIRAK_DRIVE_C"] = driveC_.string();
  settings["MIRAK_DISPLAY"] = "none";
  settings["MIRAK_LINGER"] = "0";
  const fs::path screenshot = root_ / ("screenshot-" + std::to_string(runNumber) + ".png");
  if (run.screenshot) settings["MIRAK_SCREENSHOT"] = screenshot.string();
  if (run.mouseScript) {
    const fs::path script = root_ / ("mouse-" + std::to_string(runNumber) + ".txt");
    WriteBytes(script, run.mouseScript->data(), run.mouseScript->size());
    settings["MIRAK_MOUSE"] = script.string();
  }
  // Applied last, so a run can override the defaults above, such as MIRAK_LINGER.
  for (const auto& [name, value] : run.environment) settings[name] = value;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // A host entry whose name is set again below is left out, so the tool doesn't get two values
    // for it.
    if (Inherited(text) && settings.count(name) == 0) environment.push_back(text);
  }
  for (const auto& [name, value] : settings) environment.push_back(name + "=" + value);

  std::vector<std::string> arguments{program.string()};
  arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv, envp;
  // These pointers refer into the strings, so arguments and environment must not change from here
  // until the fork.
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  const fs::path workingFolder = driveC_ / run.workingFolder;
  fs::create_directories(workingFolder);
  const std::string workingText = workingFolder.string();

  Pipe input, output, error;
  const char* outputFile =
      run.standardOutputFile.empty() ? nullptr : run.standardOutputFile.c_str();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("harness: fork failed");
  if (pid == 0) {
    // The child: only async-signal-safe calls until exec.
    signal(SIGPIPE, SIG_DFL);
    if (chdir(workingText.c_str()) != 0) _exit(127);
    dup2(input.fds[0], 0);
    if (outputFile == nullptr) {
      dup2(output.fds[1], 1);
    } else {
      // Opened after chdir, so a relative name is resolved against the tool's working folder.
      const int fd = open(outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(127);
      dup2(fd, 1);
    }
    dup2(error.fds[1], 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its copies of the child's ends: an output write end left open here would
  // hold off end of file, and the loop below would run until the deadline.
  input.CloseRead();
  output.CloseWrite();
  error.CloseWrite();

  // Feed standard input whole and collect both outputs, without letting a full pipe block.
  signal(SIGPIPE, SIG_IGN);
  // A write then takes what fits and returns. With 100000 bytes to feed and room for 65536, fed
  // becomes 65536 and the rest waits for the next POLLOUT.
  fcntl(input.fds[1], F_SETFL, O_NONBLOCK);
  ToolResult result;
  std::size_t fed = 0;
  if (run.standardInput.empty()) input.CloseWrite();
  const auto deadline = std::chrono::steady_clock::now() + run.timeout;
  bool timedOut = false;
  while (output.fds[0] >= 0 || error.fds[0] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd fds[3];
    int count = 0;
    auto add = [&](int fd, short events) {
      if (fd >= 0) fds[count++] = pollfd{fd, events, 0};
    };
    add(input.fds[1], POLLOUT);
    add(output.fds[0], POLLIN);
    add(error.fds[0], POLLIN);
    // Waits at most a second at a time: with 2500 ms left, idle waits last about 1000, 1000 and
    // 500 ms.
    if (poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < count; ++i) {
      // Hang-ups and errors pass too, and show up below as a read of 0 or a failed write.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == input.fds[1]) {
        const ssize_t n =
            write(input.fds[1], run.standardInput.data() + fed, run.standardInput.size() - fed);
        if (n > 0) fed += static_cast<std::size_t>(n);
        // A tool that stops reading its input makes the write fail with EPIPE; that just ends the
        // feeding.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == run.standardInput.size()) {
          input.CloseWrite();
        }
        continue;
      }
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      std::string& target =
          fds[i].fd == output.fds[0] ? result.standardOutput : result.standardError;
      if (n > 0) {
        target.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        (fds[i].fd == output.fds[0] ? output : error).CloseRead();
      }
    }
  }
  input.CloseWrite();
  int status = 0;
  // A tool can close both outputs and keep running, so its exit is polled against the same
  // deadline.
  while (!timedOut) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= deadline) timedOut = true;
    if (!timedOut) usleep(1000);
  }
  if (timedOut) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (timedOut) {
    ADD_FAILURE() << run.tool << " was killed after " << run.timeout.count()
                  << " s; its output so far:\n"
                  << result.standardOutput << result.standardError;
    // Distinct from real results, which are never negative: a tool ended by SIGSEGV (11) gives
    // 139.
    result.exitStatus = -1;
  } else if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitStatus = 128 + WTERMSIG(status);
  }

  if (run.screenshot && fs::exists(screenshot)) {
    result.screenshot = machine::ReadIndexedPng(screenshot);
    fs::remove(screenshot);
  }
  return result;
}

}  // namespace mirak::test
