// What every fuzz target shares: a sandbox folder on the host holding the drive folders, a
// headless machine built once per process on drive C:, writing the input into a file, and the
// check that aborts when a property that must hold does not.
#pragma once

#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "common/services.h"
#include "machine/machine.h"
#include "machine/png.h"

namespace mirak::fuzz {

namespace fs = std::filesystem;

// A violated property: said on standard error, then abort, which libFuzzer reports as a crash
// and keeps the input of.
[[noreturn]] inline void Violated(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

#define MIRAK_REQUIRE(condition) \
  ((condition) ? (void)0 : ::mirak::fuzz::Violated(#condition, __FILE__, __LINE__))

// The process's sandbox: a fresh folder under the temporary folder, removed at exit. Drive C: is
// its folder "c"; targets that need more put them beside it.
inline const fs::path& Sandbox() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "mirak-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      Violated("a sandbox folder can be made", __FILE__, __LINE__);
    fs::path made = pattern;
    fs::create_directories(made / "c");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(Sandbox(), ignored);
    });
    return made;
  }();
  return root;
}

inline fs::path DriveC() { return Sandbox() / "c"; }

// The tools' standard input and output are not the fuzzer's: the failure report's key wait finds
// the input ended, and text the tools print goes nowhere. libFuzzer reports on standard error.
inline void QuietStandardStreams() {
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  close(null);
}

// One headless machine for the whole run, with drive C: at DriveC() and the tool running there
// (the machine takes its current directory from the host's when it is built; the fuzzer's own
// stays, since it reads the corpus by relative names).
inline machine::Machine& SharedMachine() {
  static std::unique_ptr<machine::Machine> shared = [] {
    QuietStandardStreams();
    const fs::path fuzzerDirectory = fs::current_path();
    fs::current_path(DriveC());
    machine::HostSettings settings;
    settings.drives['C'] = DriveC();
    settings.display = machine::DisplayKind::kNone;
    settings.linger = false;
    settings.consoleFont = machine::DefaultConsoleFontPath();
    auto made = std::make_unique<machine::Machine>(settings, "FUZZ");
    fs::current_path(fuzzerDirectory);
    return made;
  }();
  return *shared;
}

inline void WriteHostFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) Violated("the input can be written to the sandbox", __FILE__, __LINE__);
}

inline void WriteHostFile(const fs::path& path, std::string_view text) {
  WriteHostFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a tool operation; returns the exit status it ended the tool with, or -1 when it returned.
template <typename Operation>
int EndOf(Operation operation) {
  try {
    operation();
  } catch (const ProgramEnd& end) {
    return end.exitCode;
  }
  return -1;
}

// A picture of 1 to maxWidth by 1 to maxHeight pixels of the 16 colours, as the input describes it.
inline machine::IndexedImage FuzzedImage(FuzzedDataProvider& data, int maxWidth, int maxHeight) {
  machine::IndexedImage image;
  image.width = data.ConsumeIntegralInRange(1, maxWidth);
  image.height = data.ConsumeIntegralInRange(1, maxHeight);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  for (std::uint8_t& pixel : image.pixels) pixel = data.ConsumeIntegralInRange(0, 15);
  return image;
}

// The entry of a target with two readings of its input, chosen by the first byte: odd, the rest
// is the input as it is (raw(bytes)); even, the rest describes an input for the writer
// (written(provider)).
template <typename Raw, typename Written>
int TwoReadings(const std::uint8_t* data, std::size_t size, Raw raw, Written written) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    raw(std::span(data + 1, size - 1));
  } else {
    FuzzedDataProvider provider(data + 1, size - 1);
    written(provider);
  }
  return 0;
}

}  // namespace mirak::fuzz
