// Program runs for the benchmark driver: fork and exec in the run's folder, standard input from a
// file or a pseudo-terminal, the time and the peak memory from wait4.
#include "bench/bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Runs a program as a child process and measures it, with small file, median and test-picture
// helpers beside it. RunProgram takes one of two paths: a file and /dev/null as the child's
// descriptors, or a pseudo-terminal whose output the parent reads until the end. On both, the
// child finishes in Exec and the parent collects the Outcome in Wait. The input file has a fixed
// name in the run's folder, so runs that overlap in time need separate folders.
extern char** environ;

namespace mirak::bench {

TempFolder::TempFolder(const std::string& stem) {
  std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so path_ can be set only after it.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A missing file reads as an empty string, just like an empty one.
  bytes << in.rdbuf();
  return bytes.str();
}

// Sorts its own copy. An even count gives the mean of the middle two: 4, 1, 3, 2 gives (2 + 3) / 2
// = 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {

std::vector<std::string> Environment(const Run& run) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("MIRAK_", 0) != 0) env.push_back(entry);
  }
  // Added after the filter, so the run's own MIRAK_ entries survive it.
  env.insert(env.end(), run.extraEnv.begin(), run.extraEnv.end());
  return env;
}

// In the child: the folder, then the program. Never returns.
[[noreturn]] void Exec(const Run& run, std::vector<std::string>& env) {
  // _exit skips the exit handlers and stdio buffers inherited from the parent. Status 126 means
  // the set-up failed, 127 that execve did.
  if (::chdir(run.folder.c_str()) != 0) ::_exit(126);
  std::vector<char*> argv;
  for (const std::string& a : run.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

Outcome Wait(pid_t pid, std::chrono::steady_clock::time_point start) {
  int status = 0;
  rusage usage{};
  Outcome outcome;
  if (::wait4(pid, &status, 0, &usage) != pid) return outcome;
  // Read once the child is reaped, so the time includes fork and exec.
  outcome.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  outcome.peakKiB = usage.ru_maxrss;
  outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace

Outcome RunProgram(const Run& run) {
  std::vector<std::string> env = Environment(run);
  const fs::path inputPath = run.folder / ".bench-input";
  if (!run.inputFromTerminal && !run.outputToTerminal) {
    // Written before the clock starts, so its cost stays out of the figure.
    WriteFile(inputPath, run.input);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open(inputPath.c_str(), O_RDONLY);
      const int out = ::open("/dev/null", O_WRONLY);
      if (in < 0 || out < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      Exec(run, env);
    }
    Outcome outcome = Wait(pid, start);
    fs::remove(inputPath);
    return outcome;
  }

  // A pseudo-terminal as standard input (unless it is a file), output and error, as when a person
  // runs the program.
  if (!run.inputFromTerminal) WriteFile(inputPath, run.input);
  const auto start = std::chrono::steady_clock::now();
  int leader = -1;
  const pid_t pid = ::forkpty(&leader, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (!run.inputFromTerminal) {
      const int in = ::open(inputPath.c_str(), O_RDONLY);
      if (in < 0) ::_exit(126);
      ::dup2(in, 0);
    }
    Exec(run, env);
  }
  std::string seen;
  bool typed = run.terminalWaitFor.empty() || !run.inputFromTerminal;
  auto type = [&] {
    std::size_t done = 0;
    // A write may take only part of the input, so the rest is offered again until done or an
    // error.
    while (done < run.input.size()) {
      const ssize_t n = ::write(leader, run.input.data() + done, run.input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    typed = true;
  };
  if (typed) type();
  // Reads everything the program writes until it ends (the leader then reports an error).
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(leader, buffer, sizeof buffer);
    if (n <= 0) break;
    if (!typed) {
      // Output is accumulated because the awaited text may be split across two reads.
      seen.append(buffer, static_cast<std::size_t>(n));
      if (seen.find(run.terminalWaitFor) != std::string::npos) type();
    }
  }
  // Waiting comes after the reading: a child blocked on a full terminal buffer would never end.
  Outcome outcome = Wait(pid, start);
  ::close(leader);
  if (!run.inputFromTerminal) fs::remove(inputPath);
  return outcome;
}

machine::IndexedImage SeriesPicture(int side, int index) {
  machine::IndexedImage image;
  image.width = side;
  image.height = side;
  image.pixels.resize(static_cast<std::size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // For x = 5, index = 2, y = 40 this is 7 / 4 + 40 / 16 = 1 + 2 = 3. Raising index by one
      // changes only pixels where x + index crosses a multiple of 4.
      image.pixels[static_cast<std::size_t>(y) * side + x] =
          static_cast<std::uint8_t>(((x + index) / 4 + y / 16) % 16);
    }
  }
  return image;
}

}  // namespace mirak::bench
