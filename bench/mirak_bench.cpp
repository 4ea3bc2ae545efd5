// The benchmark driver: every speed figure of the tools beside a reference measured in the same
// run, in interleaved rounds, as medians.
//
// - novar on series of 200 and 2,000 pictures of 64 x 64, 128 x 128 and 255 x 255, with its
//   dialogue from a file and from a pseudo-terminal, beside novar_reference (the same file work in
//   plain POSIX); the first round checks that both leave the same CLIP.ZRQ and col1.
// - type: a page drawn at line 1 and at line 1,000,000 of a 2,000,000-line file (the viewer's own
//   page drawing, in this process), the same page when the file changed since the last page (the
//   reread from the file's start), and a plain getline loop to that line; the whole run to the
//   first page of that 60 MB file beside `wc -l` on it.
// - Start-up and peak memory of each tool headless, and of the host command's subcommands that
//   open no window (--version, setup, picture, command), beside an empty C++ program.
//
// Usage: mirak_bench [--rounds N] [--only novar,type,start] [--sizes 64,128,255]
//                    [--pictures 200,2000] [--before DIR]
// --before DIR measures the tools of another build (DIR holds its novar, type, speka, zeiko, and
// mirak where it has one) in the same rounds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/dos_pos.h"
#include "common/kz7_writer.h"
#include "common/services.h"
#include "common/shell_font.h"
#include "machine/machine.h"
#include "tests/support/test_font.h"
#include "type/mouse_access.h"
#include "type/viewer_program.h"
#include "type/viewer_window.h"

namespace mirak::bench {
namespace {

struct Options {
  int rounds = 5;
  std::set<std::string> only = {"novar", "type", "start"};
  std::vector<int> sizes = {64, 128, 255};
  std::vector<int> pictures = {200, 2000};
  std::optional<fs::path> before;
};

std::vector<int> Numbers(const std::string& list) {
  std::vector<int> numbers;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) numbers.push_back(std::stoi(item));
  return numbers;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--rounds") {
      options.rounds = std::stoi(value);
    } else if (name == "--only") {
      options.only.clear();
      std::stringstream in(value);
      for (std::string item; std::getline(in, item, ',');) options.only.insert(item);
    } else if (name == "--sizes") {
      options.sizes = Numbers(value);
    } else if (name == "--pictures") {
      options.pictures = Numbers(value);
    } else if (name == "--before") {
      options.before = fs::absolute(value);
    } else {
      throw std::runtime_error("unknown option " + name);
    }
  }
  return options;
}

// The folder of this program: the built tools lie beside it.
fs::path OwnFolder() { return fs::canonical("/proc/self/exe").parent_path(); }

void RemoveWorkFiles(const fs::path& folder) {
  for (const char* name : {"COL1", "COL2", "CLIP.ZRQ", "ZELVOTMP.O", "COL1.TMP"}) {
    fs::remove(folder / name);
  }
}

// One line of the table: a figure, its reference, their ratio.
void Row(const std::string& what, double ms, const std::string& reference, double referenceMs) {
  std::printf("| %-46s | %10.1f ms | %-28s | %10.1f ms | %6.2f |\n", what.c_str(), ms,
              reference.c_str(), referenceMs, referenceMs > 0 ? ms / referenceMs : 0.0);
  std::fflush(stdout);
}

void Header(const std::string& title) {
  std::printf("\n%s\n\n| %-46s | %13s | %-28s | %13s | %6s |\n", title.c_str(), "figure", "median",
              "reference", "median", "ratio");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(48, '-').c_str(), std::string(15, '-').c_str(),
              std::string(30, '-').c_str(), std::string(15, '-').c_str(),
              std::string(8, '-').c_str());
}

// ---- novar -----------------------------------------------------------------------------------

std::vector<std::string> HeadlessEnv(const fs::path& driveC) {
  return {"MIRAK_DISPLAY=none", "MIRAK_LINGER=0", "MIRAK_DRIVE_C=" + driveC.string()};
}

void BenchNovar(const Options& options, const fs::path& bin) {
  Header("novar (medians of " + std::to_string(options.rounds) + " interleaved rounds)");
  for (const int side : options.sizes) {
    for (const int count : options.pictures) {
      TempFolder folder("mirak-bench-novar");
      for (int i = 1; i <= count; ++i) {
        const Bytes kz7 = mirak::EncodeKZ7(SeriesPicture(side, i));
        WriteFile(folder.Path() / ("A" + std::to_string(i) + ".KZ7"),
                  std::string(kz7.begin(), kz7.end()));
      }
      const std::string dialogue = "clip\nA*.KZ7\n" + std::to_string(count) + "\n";
      // terminal: 0 input from a file, output discarded; 1 input from a file, output to a
      // terminal; 2 input and output on a terminal.
      auto novarRun = [&](const fs::path& program, int terminal) {
        Run run;
        run.argv = {program.string()};
        run.folder = folder.Path();
        run.extraEnv = HeadlessEnv(folder.Path());
        run.input = dialogue;
        run.outputToTerminal = terminal >= 1;
        run.inputFromTerminal = terminal == 2;
        run.terminalWaitFor = "Videoname:";
        return run;
      };
      Run reference;
      reference.argv = {(bin / "novar_reference").string(), std::to_string(count)};
      reference.folder = folder.Path();

      std::vector<double> ref, file, filePty, pty, before, beforeFilePty, beforePty;
      // The runs of a round, each on fresh work files. Their order turns by one each round, so
      // that no program always runs after the same one (the page cache and the disk's writing
      // back of the run before weigh on the next). The first round's files are compared.
      std::string refVideo, refCol1, fileVideo, fileCol1, ptyVideo;
      auto run = [&](const Run& what, const char* name, std::vector<double>& times) {
        RemoveWorkFiles(folder.Path());
        const Outcome outcome = RunProgram(what);
        if (outcome.exitStatus != 0) throw std::runtime_error(std::string(name) + " failed");
        times.push_back(outcome.ms);
      };
      std::vector<std::function<void(int)>> runs = {
          [&](int round) {
            run(reference, "novar_reference", ref);
            if (round > 0) return;
            refVideo = ReadFile(folder.Path() / "CLIP.ZRQ");
            refCol1 = ReadFile(folder.Path() / "COL1");
          },
          [&](int round) {
            run(novarRun(bin / "novar", 0), "novar", file);
            if (round > 0) return;
            fileVideo = ReadFile(folder.Path() / "CLIP.ZRQ");
            fileCol1 = ReadFile(folder.Path() / "COL1");
          },
          [&](int) { run(novarRun(bin / "novar", 1), "novar with output on a terminal", filePty); },
          [&](int round) {
            run(novarRun(bin / "novar", 2), "novar on a terminal", pty);
            if (round == 0) ptyVideo = ReadFile(folder.Path() / "CLIP.ZRQ");
          },
      };
      if (options.before) {
        runs.push_back(
            [&](int) { run(novarRun(*options.before / "novar", 0), "novar of --before", before); });
        runs.push_back([&](int) {
          run(novarRun(*options.before / "novar", 1), "novar of --before", beforeFilePty);
        });
        runs.push_back([&](int) {
          run(novarRun(*options.before / "novar", 2), "novar of --before", beforePty);
        });
      }
      for (int round = 0; round < options.rounds; ++round) {
        for (std::size_t k = 0; k < runs.size(); ++k) {
          runs[(k + static_cast<std::size_t>(round)) % runs.size()](round);
        }
        if (round > 0) continue;
        if (refVideo.size() <= 3 || refCol1.empty()) {
          throw std::runtime_error("novar_reference made no video");
        }
        if (fileVideo != refVideo || fileCol1 != refCol1) {
          throw std::runtime_error("novar and novar_reference made different files at " +
                                   std::to_string(side));
        }
        if (ptyVideo != refVideo)
          throw std::runtime_error("novar on a terminal made another video");
      }
      const std::string what =
          std::to_string(side) + "x" + std::to_string(side) + ", " + std::to_string(count);
      Row("novar " + what + ", input from a file", Median(file), "novar_reference", Median(ref));
      Row("novar " + what + ", input from a terminal", Median(pty), "the same, input from a file",
          Median(filePty));
      if (options.before) {
        Row("novar " + what + ", --before build", Median(before), "novar_reference", Median(ref));
        Row("novar " + what + ", --before, input from a terminal", Median(beforePty),
            "the same, input from a file", Median(beforeFilePty));
      }
    }
  }
}

// ---- type ------------------------------------------------------------------------------------

constexpr int kTypeLines = 2'000'000;
constexpr std::int64_t kDeepLine = 999'990;  // the page that shows line 999,991 onwards

// 2,000,000 lines of 30 bytes, CR LF ended: 60 MB.
std::string BigText() {
  std::string text;
  text.reserve(static_cast<std::size_t>(kTypeLines) * 30);
  char line[40];
  for (int i = 1; i <= kTypeLines; ++i) {
    std::snprintf(line, sizeof line, "line %07d of the long file\r\n", i);
    text += line;
  }
  return text;
}

void PrepareViewerDrive(const fs::path& drive) {
  fs::create_directories(drive / "MIRAK/DATEN/SYSTEM");
  const Bytes font = test::TestShellFont();
  WriteFile(drive / "MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", std::string(font.begin(), font.end()));
  WriteFile(drive / "MIRAK/DOS.POS", mirak::DosPosText({.left = 20,
                                                        .bottom = 100,
                                                        .width = 600,
                                                        .height = 270,
                                                        .pointerX = 300,
                                                        .pointerY = 200}));
}

// The viewer's page drawing in this process, on a headless machine over the drive.
class ViewerPages {
 public:
  explicit ViewerPages(const fs::path& drive)
      : machine_(Settings(drive), "TYPE"),
        services_("TYPE", machine_, "C:\\BIG.TXT"),
        font_(services_, FontBrackets{.before = [this] { type::HideMouse(services_); },
                                      .after = [this] { type::ShowMouse(services_); }}) {
    services_.SetGraphicsMode();
    services_.SetLogicalWindow(1, 1, 640, 480);
    state_.fileName = services_.GetCommandTail();
    type::CountLines(services_, state_);
    state_.left = 20;
    state_.bottom = 100;
    state_.width = 600;
    state_.height = 270;
  }

  // The time of one DrawPage of the page that begins at line nextLine.
  double Page(std::int64_t nextLine) {
    state_.nextLine = nextLine;
    const auto start = std::chrono::steady_clock::now();
    type::DrawPage(services_, font_, state_);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  }

 private:
  static machine::HostSettings Settings(const fs::path& drive) {
    return machine::ReadHostSettings([&](const std::string& name) -> std::optional<std::string> {
      if (name == "MIRAK_DRIVE_C") return drive.string();
      if (name == "MIRAK_DISPLAY") return "none";
      return std::nullopt;
    });
  }

  machine::Machine machine_;
  ToolServices services_;
  ShellFont font_;
  type::ViewerState state_;
};

// A getline loop to the line, as a plain program pages there.
double GetlineTo(const fs::path& path, std::int64_t lines) {
  const auto start = std::chrono::steady_clock::now();
  std::ifstream in(path, std::ios::binary);
  std::string line;
  for (std::int64_t i = 0; i < lines && std::getline(in, line, '\r'); ++i) in.ignore(1);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void BenchType(const Options& options, const fs::path& bin) {
  Header("type (medians of " + std::to_string(options.rounds) + " interleaved rounds)");
  TempFolder drive("mirak-bench-type");
  PrepareViewerDrive(drive.Path());
  const fs::path big = drive.Path() / "BIG.TXT";
  WriteFile(big, BigText());
  const std::string script = "5 5\n";  // the pointer outside: the run ends after the first page
  WriteFile(drive.Path() / "leave.mouse", script);

  auto typeRun = [&](const fs::path& program) {
    Run run;
    run.argv = {program.string(), "BIG.TXT"};
    run.folder = drive.Path();
    run.extraEnv = HeadlessEnv(drive.Path());
    run.extraEnv.push_back("MIRAK_MOUSE=" + (drive.Path() / "leave.mouse").string());
    return run;
  };
  Run wc;
  wc.argv = {"/usr/bin/wc", "-l", big.string()};
  wc.folder = drive.Path();

  std::vector<double> first, deep, reread, getline, run, wcl, before;
  {
    ViewerPages pages(drive.Path());
    pages.Page(kDeepLine);  // the first visit reads its way there
    for (int round = 0; round < options.rounds; ++round) {
      first.push_back(pages.Page(0));
      deep.push_back(pages.Page(kDeepLine));
      // The file changed (its modification time moves on): the page is read from the start.
      fs::last_write_time(big, fs::last_write_time(big) + std::chrono::seconds(1));
      reread.push_back(pages.Page(kDeepLine));
      getline.push_back(GetlineTo(big, kDeepLine));

      const Outcome t = RunProgram(typeRun(bin / "type"));
      if (t.exitStatus != 0) throw std::runtime_error("type failed");
      run.push_back(t.ms);
      const Outcome w = RunProgram(wc);
      wcl.push_back(w.ms);
      if (options.before) before.push_back(RunProgram(typeRun(*options.before / "type")).ms);
    }
  }
  Row("type: page at line 1,000,000", Median(deep), "type: page at line 1", Median(first));
  Row("type: page at line 1,000,000, file changed", Median(reread), "getline loop to the line",
      Median(getline));
  Row("type: 60 MB file to its first page", Median(run), "wc -l", Median(wcl));
  if (options.before) {
    Row("type: 60 MB file, --before build", Median(before), "wc -l", Median(wcl));
  }
}

// ---- Start-up and memory ---------------------------------------------------------------------

void BenchStart(const Options& options, const fs::path& bin) {
  TempFolder drive("mirak-bench-start");
  fs::create_directories(drive.Path() / "MIRAK");
  WriteFile(drive.Path() / "MIRAK/DOS.POS", mirak::DosPosNoWindow());
  // The shortest orderly run of each tool: novar's empty video name, type and zeiko without a
  // command tail, speka refused by dos.pos.
  struct Tool {
    std::string name;
    std::string input;
    std::string newOutput = {};    // removed before each run: the run writes it anew
    std::string otherRounds = {};  // the input of every other round, where it alternates
  };
  const std::vector<Tool> tools = {{"novar", "\n"}, {"type", ""}, {"speka", ""}, {"zeiko", ""}};
  auto toolRun = [&](const fs::path& folder, const Tool& tool) {
    Run run;
    run.argv = {(folder / tool.name).string()};
    run.folder = drive.Path();
    run.extraEnv = HeadlessEnv(drive.Path());
    run.input = tool.input;
    return run;
  };
  Run empty;
  empty.argv = {(bin / "empty_program").string()};
  empty.folder = drive.Path();

  // The host command's subcommands that open no window, each a short orderly run: the version,
  // setup of a drive C: already set up, a 64 x 64 picture made from a PNG (over the same picture
  // made by the run before, which then stays; over another picture, as the input alternates
  // between two; and as a new file), one interpreter line. The --before build writes pictures of
  // its own names, so that neither build replaces, or waits for, the other's file.
  TempFolder mirakDrive("mirak-bench-start-mirak");
  machine::WriteIndexedPng(mirakDrive.Path() / "in.png", SeriesPicture(64, 1));
  machine::WriteIndexedPng(mirakDrive.Path() / "in2.png", SeriesPicture(64, 2));
  const std::vector<Tool> mirakRuns = {
      {"mirak --version", "--version"},
      {"mirak setup", "setup"},
      {"mirak picture", "picture in.png OUT.KZ7"},
      {"mirak picture, over another", "picture in.png OTHER.KZ7", "", "picture in2.png OTHER.KZ7"},
      {"mirak picture, a new file", "picture in.png NEW.KZ7", "NEW.KZ7"},
      {"mirak command", "command mem /c"}};
  auto mirakRun = [&](const fs::path& folder, const Tool& subcommand) {
    Run run;
    run.argv = {(folder / "mirak").string()};
    std::stringstream words(subcommand.input);
    for (std::string word; words >> word;) run.argv.push_back(word);
    run.folder = mirakDrive.Path();
    run.extraEnv = HeadlessEnv(mirakDrive.Path() / "drive");
    return run;
  };
  if (RunProgram(mirakRun(bin, mirakRuns[1])).exitStatus != 0)
    throw std::runtime_error("mirak setup did not end with 0");
  // The file work alone of the picture's output, as many bytes as the picture holds, over another
  // file and as a new file: what no empty program does and any whole replacement pays.
  Tool sized{"", "picture in.png SIZE.KZ7"};
  if (RunProgram(mirakRun(bin, sized)).exitStatus != 0)
    throw std::runtime_error("mirak picture did not end with 0");
  const std::string pictureBytes = std::to_string(fs::file_size(mirakDrive.Path() / "SIZE.KZ7"));
  // (Each one's input is the name it writes.)
  const std::vector<Tool> replacements = {
      {"the replacement alone, over another", "REPLACED.KZ7"},
      {"the replacement alone, a new file", "MADE.KZ7", "MADE.KZ7"}};
  auto replacementRun = [&](const Tool& replacement) {
    Run run;
    run.argv = {(bin / "replacement_reference").string(), replacement.input, pictureBytes};
    run.folder = mirakDrive.Path();
    return run;
  };

  std::map<std::string, std::vector<double>> ms, kib, beforeMs, beforeKib;
  std::vector<double> emptyMs, emptyKib;
  const int rounds = options.rounds * 4;  // runs of a few milliseconds: more of them
  for (int round = 0; round < rounds; ++round) {
    const Outcome e = RunProgram(empty);
    emptyMs.push_back(e.ms);
    emptyKib.push_back(static_cast<double>(e.peakKiB));
    for (const Tool& tool : tools) {
      const Outcome o = RunProgram(toolRun(bin, tool));
      if (o.exitStatus != 0) throw std::runtime_error(tool.name + " did not end with 0");
      ms[tool.name].push_back(o.ms);
      kib[tool.name].push_back(static_cast<double>(o.peakKiB));
      if (options.before) {
        const Outcome b = RunProgram(toolRun(*options.before, tool));
        beforeMs[tool.name].push_back(b.ms);
        beforeKib[tool.name].push_back(static_cast<double>(b.peakKiB));
      }
    }
    // Each build's runs of a subcommand come first in every other round, and the fixture's file
    // system is synced after each run, untimed: a run that replaces a file by renaming over it
    // leaves the disk writing its data, and whatever ran next would wait beside it.
    const auto settle = [&] {
      const int folder = ::open(mirakDrive.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder >= 0) {
        ::syncfs(folder);
        ::close(folder);
      }
    };
    for (const Tool& replacement : replacements) {
      if (!replacement.newOutput.empty()) fs::remove(mirakDrive.Path() / replacement.newOutput);
      const Outcome o = RunProgram(replacementRun(replacement));
      settle();
      if (o.exitStatus != 0) throw std::runtime_error(replacement.name + " did not end with 0");
      ms[replacement.name].push_back(o.ms);
      kib[replacement.name].push_back(static_cast<double>(o.peakKiB));
    }
    for (Tool subcommand : mirakRuns) {
      if (round % 2 == 1 && !subcommand.otherRounds.empty())
        subcommand.input = subcommand.otherRounds;
      const auto runThis = [&] {
        if (!subcommand.newOutput.empty()) fs::remove(mirakDrive.Path() / subcommand.newOutput);
        const Outcome o = RunProgram(mirakRun(bin, subcommand));
        settle();
        if (o.exitStatus != 0) throw std::runtime_error(subcommand.name + " did not end with 0");
        ms[subcommand.name].push_back(o.ms);
        kib[subcommand.name].push_back(static_cast<double>(o.peakKiB));
      };
      const auto runBefore = [&] {
        if (!options.before || !fs::exists(*options.before / "mirak")) return;
        Tool own = subcommand;
        for (std::string* text : {&own.input, &own.newOutput}) {
          if (const std::size_t at = text->find(".KZ7"); at != std::string::npos)
            text->insert(at, "-BEFORE");
        }
        if (!own.newOutput.empty()) fs::remove(mirakDrive.Path() / own.newOutput);
        const Outcome b = RunProgram(mirakRun(*options.before, own));
        settle();
        beforeMs[subcommand.name].push_back(b.ms);
        beforeKib[subcommand.name].push_back(static_cast<double>(b.peakKiB));
      };
      if (round % 2 == 0) {
        runThis();
        runBefore();
      } else {
        runBefore();
        runThis();
      }
    }
  }
  Header("Start-up headless (medians of " + std::to_string(rounds) + " interleaved rounds)");
  std::vector<Tool> measured = tools;
  measured.insert(measured.end(), mirakRuns.begin(), mirakRuns.end());
  measured.insert(measured.end(), replacements.begin(), replacements.end());
  for (const Tool& tool : measured) {
    Row(tool.name + ": start to end", Median(ms[tool.name]), "empty C++ program", Median(emptyMs));
    if (options.before && !beforeMs[tool.name].empty()) {
      Row(tool.name + ": start to end, --before build", Median(beforeMs[tool.name]),
          "empty C++ program", Median(emptyMs));
    }
  }
  // The median and the most of the runs: a run's peak moves by a few hundred KiB with where the
  // libraries land (the kernel maps up to 64 KiB of a file's cached pages around each fault).
  auto medianAndMost = [](const std::vector<double>& values) {
    if (values.empty()) return std::string();
    return std::to_string(static_cast<long>(Median(values))) + " / " +
           std::to_string(static_cast<long>(*std::max_element(values.begin(), values.end())));
  };
  std::printf("\nPeak memory headless (KiB, median / most of %d runs)\n\n| %-30s | %15s | %15s |\n",
              rounds, "program", "this build", "--before");
  std::printf("|%s|%s|%s|\n", std::string(32, '-').c_str(), std::string(17, '-').c_str(),
              std::string(17, '-').c_str());
  std::printf("| %-30s | %15s | %15s |\n", "empty C++ program", medianAndMost(emptyKib).c_str(),
              "");
  for (const Tool& tool : measured) {
    std::printf("| %-30s | %15s | %15s |\n", tool.name.c_str(),
                medianAndMost(kib[tool.name]).c_str(), medianAndMost(beforeKib[tool.name]).c_str());
  }
}

}  // namespace
}  // namespace mirak::bench

int main(int argc, char** argv) {
  using namespace mirak::bench;
  try {
    const Options options = ParseOptions(argc, argv);
    const fs::path bin = OwnFolder();
    if (options.only.count("start")) BenchStart(options, bin);
    if (options.only.count("type")) BenchType(options, bin);
    if (options.only.count("novar")) BenchNovar(options, bin);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mirak_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
