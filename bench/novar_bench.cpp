// The video maker's speed: bin/novar run headless on a series of 64 x 64 pictures in a fresh
// folder on the disk, and beside it the plainest efficient loop of the file work that the video
// design demands per picture (read col1 twice, write col2, copy col2 over col1), so the two can be
// compared. Both report pictures per second (items_per_second) in wall-clock time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mirak/kz7_writer.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

constexpr int kSide = 64;

// A fresh folder under the host's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "novar-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Picture number `index` of the series: bands of colour that move one pixel to the right per
// picture, so about a quarter of the positions change from one picture to the next.
mirak::machine::IndexedImage SeriesPicture(int index) {
  mirak::machine::IndexedImage image;
  image.width = kSide;
  image.height = kSide;
  image.pixels.resize(kSide * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      image.pixels[static_cast<std::size_t>(y) * kSide + x] =
          static_cast<std::uint8_t>(((x + index) / 4 + y / 16) % 16);
    }
  }
  return image;
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void RemoveWorkFiles(const fs::path& folder) {
  for (const char* name : {"col1", "col2", "CLIP.ZRQ", "ZELVOTMP.O", "dialogue.txt"}) {
    fs::remove(folder / name);
  }
}

// Runs bin/novar in the folder (its drive C:) with the dialogue on standard input and standard
// output discarded; gives its exit status.
int RunNovar(const fs::path& folder, int pictures) {
  const fs::path dialogue = folder / "dialogue.txt";
  {
    std::ofstream out(dialogue, std::ios::binary);
    out << "clip\nA*.KZ7\n" << pictures << "\n";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, dialogue.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // NOVAR_BENCH_PROGRAM names another build of the program, to compare two builds.
  const char* chosen = std::getenv("NOVAR_BENCH_PROGRAM");
  const std::string program =
      chosen != nullptr ? std::string(chosen) : (fs::path(MIRAK_BIN_DIR) / "novar").string();
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("MIRAK_", 0) != 0) env.push_back(entry);
  }
  env.push_back("MIRAK_DISPLAY=none");
  env.push_back("MIRAK_LINGER=0");
  env.push_back("MIRAK_DRIVE_C=" + folder.string());
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};

  // The working directory is the folder: the child starts there through a changed parent
  // directory, which is restored at once.
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  fs::current_path(before);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_Novar(benchmark::State& state) {
  const int pictures = static_cast<int>(state.range(0));
  TempFolder folder;
  for (int i = 1; i <= pictures; ++i) {
    WriteBytes(folder.Path() / ("A" + std::to_string(i) + ".KZ7"),
               mirak::host::EncodeKZ7(SeriesPicture(i)));
  }
  for (auto _ : state) {
    const int status = RunNovar(folder.Path(), pictures);
    state.PauseTiming();
    const bool made = fs::exists(folder.Path() / "CLIP.ZRQ");
    RemoveWorkFiles(folder.Path());
    state.ResumeTiming();
    if (status != 0 || !made) {
      state.SkipWithError("novar did not end with status 0 and a video");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * pictures);
}

// The plainest efficient loop of the per-picture file work, in plain C++ with stdio: the
// previous frame's colours are read from col1 (one number per line) once to count the changes
// and once more to record them while col2 is written; then col2 is copied over col1. The old
// col1 and col2 are removed before they are written anew, as a truncating open would make the
// disk force their data out.
class PlainFrameFiles {
 public:
  explicit PlainFrameFiles(const fs::path& folder)
      : col1_(folder / "col1"), col2_(folder / "col2"), video_(folder / "CLIP.ZRQ") {
    for (int colour = 0; colour < 16; ++colour) {
      lines_[colour] = " " + std::to_string(colour) + " \r\n";
    }
    std::FILE* out = Open(col1_, "wb");
    for (int line = 0; line < kSide * kSide + 1000; ++line) std::fputs("0\r\n", out);
    std::fclose(out);
    videoFile_ = Open(video_, "wb");
    std::fputs("QM ", videoFile_);
  }
  ~PlainFrameFiles() { std::fclose(videoFile_); }
  PlainFrameFiles(const PlainFrameFiles&) = delete;
  PlainFrameFiles& operator=(const PlainFrameFiles&) = delete;

  // One picture whose (w + 1) x (h + 1) position colours are given in scan order.
  void Record(const std::vector<int>& colours) {
    std::FILE* previous = Open(col1_, "rb");
    long changes = 0;
    for (int colour : colours) changes += colour != NextNumber(previous);
    std::fclose(previous);
    const unsigned char count[3] = {static_cast<unsigned char>(changes / 255),
                                    static_cast<unsigned char>(changes % 255), 0x20};
    std::fwrite(count, 1, 3, videoFile_);

    previous = Open(col1_, "rb");
    std::remove(col2_.c_str());
    std::FILE* current = Open(col2_, "wb");
    const int width = kSide + 1;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const int colour = colours[i];
      if (colour != NextNumber(previous)) {
        const unsigned char change[3] = {static_cast<unsigned char>(i % width),
                                         static_cast<unsigned char>(i / width),
                                         static_cast<unsigned char>(colour)};
        std::fwrite(change, 1, 3, videoFile_);
      }
      std::fputs(lines_[colour].c_str(), current);
    }
    std::fclose(current);
    std::fclose(previous);

    // Copy col2 over col1.
    std::FILE* from = Open(col2_, "rb");
    std::remove(col1_.c_str());
    std::FILE* to = Open(col1_, "wb");
    char buffer[64 * 1024];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, from)) > 0;) {
      std::fwrite(buffer, 1, n, to);
    }
    std::fclose(to);
    std::fclose(from);
  }

 private:
  static std::FILE* Open(const fs::path& path, const char* mode) {
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) throw std::runtime_error("cannot open " + path.string());
    return file;
  }
  static int NextNumber(std::FILE* file) {
    char line[32];
    if (std::fgets(line, sizeof line, file) == nullptr) throw std::runtime_error("col1 ended");
    return static_cast<int>(std::strtol(line, nullptr, 10));
  }

  fs::path col1_, col2_, video_;
  std::FILE* videoFile_;
  std::string lines_[16];
};

void BM_PlainFileWork(benchmark::State& state) {
  const int pictures = static_cast<int>(state.range(0));
  // The colours novar reads back: the picture's rows from the bottom up with the extra column
  // holding each row's last pixel and the extra row black, as on the screen.
  std::vector<std::vector<int>> frames;
  for (int i = 1; i <= pictures; ++i) {
    const mirak::machine::IndexedImage image = SeriesPicture(i);
    std::vector<int> colours;
    for (int dy = 0; dy <= kSide; ++dy) {
      for (int dx = 0; dx <= kSide; ++dx) {
        colours.push_back(dy == kSide ? 0 : image.At(dx == kSide ? kSide - 1 : dx, dy));
      }
    }
    frames.push_back(std::move(colours));
  }
  TempFolder folder;
  for (auto _ : state) {
    {
      PlainFrameFiles files(folder.Path());
      for (const std::vector<int>& colours : frames) files.Record(colours);
    }
    state.PauseTiming();
    RemoveWorkFiles(folder.Path());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * pictures);
}

}  // namespace

BENCHMARK(BM_Novar)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_PlainFileWork)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);

BENCHMARK_MAIN();
