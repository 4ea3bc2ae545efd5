// The file-making subcommands of mirak: setting up drive C:, shell fonts, KZ7 pictures a row at a
// time, video frames and GIFs a frame at a time, shown pictures as PNGs.
#include "mirak/outputs.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "common/shell_font_writer.h"
#include "machine/console_font.h"
#include "machine/host_input.h"
#include "machine/output_file.h"
#include "machine/png.h"
#include "mirak/drive.h"
#include "mirak/gif_writer.h"
#include "mirak/images.h"
#include "mirak/messages.h"
#include "mirak/picture_series.h"
#include "mirak/player.h"
#include "mirak/progress.h"
#include "mirak/show.h"
#include "mirak/video.h"

namespace mirak::host {
namespace fs = std::filesystem;

namespace {

// The largest picture whose every position novar can record: a video's dx and dy are bytes.
constexpr int kNovarSide = 255;

// frame followed by at least four digits and ".png", as Play names its frames.
bool IsFrameName(const std::string& name) {
  constexpr std::string_view prefix = "frame";
  constexpr std::string_view suffix = ".png";
  if (name.size() < prefix.size() + 4 + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  return std::all_of(name.begin() + prefix.size(), name.end() - suffix.size(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The frame at scale times its size, each pixel a square of scale x scale, into out.
const machine::IndexedImage& Scaled(const machine::IndexedImage& frame, int scale,
                                    machine::IndexedImage& out) {
  out.width = frame.width * scale;
  out.height = frame.height * scale;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  std::uint8_t* to = out.pixels.data();
  for (int y = 0; y < frame.height; ++y) {
    std::uint8_t* rowStart = to;
    for (int x = 0; x < frame.width; ++x) {
      to = std::fill_n(to, scale, frame.At(x, y));
    }
    for (int copy = 1; copy < scale; ++copy) to = std::copy(rowStart, rowStart + out.width, to);
  }
  return out;
}

}  // namespace

int SetUp(const fs::path& driveC, const std::string& consoleFont) {
  DriveC drive(driveC);
  for (const auto& line : SetUpDriveC(drive, consoleFont)) std::cout << line << "\n";
  std::cout << "drive C: is ready in " << driveC.string() << "\n";
  return 0;
}

int MakeFont(const std::string& psf, const fs::path& out) {
  machine::ConsoleFont font;
  try {
    font = machine::ConsoleFont::Load(psf);
  } catch (const std::runtime_error& error) {
    throw FontFailure(psf, error);
  }
  if (const auto warning = machine::CoverageWarning(font)) Say("font", psf, "warning: " + *warning);
  machine::WriteOutputFile(out, ShellFontFromFont(font));
  SayWrote(out);
  return 0;
}

int MakePictures(const std::vector<fs::path>& images, const std::string& series,
                 const PictureOptions& options, unsigned jobs) {
  std::vector<fs::path> inputs = images;
  std::vector<fs::path> outputs;
  if (series.empty()) {
    inputs.resize(1);
    outputs.push_back(images.at(1));
  } else {
    for (std::size_t i = 0; i < images.size(); ++i)
      outputs.push_back(series + std::to_string(i + 1) + ".KZ7");
  }
  CheckPictureOutputs(inputs, outputs);
  // A picture that may not be written is refused before the first of a series is.
  for (const auto& output : outputs) machine::CheckOutputFile(output);

  std::optional<Progress> progress;
  if (inputs.size() > 1) progress.emplace("pictures", inputs.size());
  // What is said of each picture once it is written, in input order.
  const auto written = [&](std::size_t i, const PictureSize& size) {
    if (progress) progress->Step(i + 1);
    // The sides novar cannot record in a video, each named; a picture within them gets no word.
    std::string tooLarge;
    if (size.width > kNovarSide) tooLarge = std::to_string(size.width) + " wide";
    if (size.height > kNovarSide)
      tooLarge += (tooLarge.empty() ? "" : " and ") + std::to_string(size.height) + " high";
    if (!tooLarge.empty()) {
      if (progress) progress->EndLine();
      Say("picture", outputs[i].string(),
          "warning: " + tooLarge + "; novar records at most " + std::to_string(kNovarSide));
    }
  };
  if (inputs.size() == 1) {
    machine::OutputFile out(outputs[0]);
    // A single picture shows its rows.
    std::optional<Progress> rows;
    const PictureSize size =
        ConvertPictureToKZ7(inputs[0], out, options, [&](int done, int height) {
          if (!rows) rows.emplace("rows", static_cast<std::size_t>(height));
          rows->Step(static_cast<std::size_t>(done));
        });
    out.Commit();
    if (rows) rows->EndLine();
    written(0, size);
  } else {
    ConvertPictures(inputs, outputs, options, jobs == 0 ? DefaultPictureJobs() : jobs, written);
  }
  if (progress) progress->EndLine();
  for (const fs::path& output : outputs) SayWrote(output);
  if (!series.empty())
    std::cout << "the pattern for novar: " << fs::path(series).filename().string() << "*.KZ7\n";
  return 0;
}

std::vector<fs::path> FrameFilesIn(const fs::path& folder) {
  std::vector<fs::path> frames;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return frames;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (IsFrameName(entry.path().filename().string())) frames.push_back(entry.path());
  }
  std::sort(frames.begin(), frames.end());
  return frames;
}

int Play(const PlayRequest& request) {
  const machine::HostInput video(request.video);
  VideoFrames frames(video);
  // A GIF on standard output keeps it for the GIF's bytes; what mirak says goes to standard error.
  const bool gifToStandardOutput = request.gif == "-";
  std::ostream& report = gifToStandardOutput ? std::cerr : std::cout;
  if (!request.gif.empty())
    machine::CheckOutputFile(request.gif, machine::OutputFile::Dash::kStandardOutput);

  // Refused before anything is written: frames of another video in the folder would mix with
  // these.
  if (!request.framesDir.empty()) {
    const auto existing = FrameFilesIn(request.framesDir);
    if (!existing.empty() && !request.force) {
      throw Failure(
          request.framesDir,
          "the folder already holds frames (" + existing.front().filename().string() +
              (existing.size() > 1 ? " and " + std::to_string(existing.size() - 1) + " more" : "") +
              "); give --force to remove them first, or another folder");
    }
    for (const auto& frame : existing) fs::remove(frame);
  }

  int status = 0;
  if (frames.Damage()) {
    Say("play", request.video.string(),
        "the video is damaged: the block at byte offset " +
            std::to_string(frames.Damage()->offset) + " cannot be used (" +
            frames.Damage()->reason + "); " + std::to_string(frames.Count()) +
            " complete frames before it");
    status = 1;
  }
  if (frames.Count() == 0) Say("play", request.video.string(), "the video holds no frames");
  if (request.framesDir.empty() && request.gif.empty()) {
    if (!PlayInWindow(frames, request.rate, request.scale, request.linger, request.video))
      return status == 0 ? 2 : status;
    return status;
  }

  if (!request.framesDir.empty()) fs::create_directories(request.framesDir);
  const int scale = std::max(1, request.scale);
  std::optional<AnimatedGifWriter> gif;
  if (!request.gif.empty() && frames.Count() > 0) {
    if (request.rate > kMaxGifRate) {
      std::cerr << "mirak play: " << request.gif << ": warning: a GIF plays at most " << kMaxGifRate
                << " frames a second; it is written at " << kMaxGifRate << "\n";
    }
    gif.emplace(request.gif, frames.Width() * scale, frames.Height() * scale,
                std::min(request.rate, kMaxGifRate), frames.ColourBlocks());
  }
  machine::IndexedImage scaled;
  Progress progress("frames", frames.Count());
  while (frames.Next()) {
    const machine::IndexedImage& frame =
        scale == 1 ? frames.Frame() : Scaled(frames.Frame(), scale, scaled);
    if (!request.framesDir.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "frame%04zu.png", frames.Done());
      machine::WriteIndexedPng(fs::path(request.framesDir) / name, frame, false,
                               machine::OutputFile::Dash::kFileName, kSoftware);
    }
    if (gif) gif->AddFrame(frame);
    progress.Step(frames.Done());
  }
  if (gif) gif->Finish();
  progress.EndLine();
  if (!request.framesDir.empty()) {
    SayWrote(report, request.framesDir,
             std::to_string(frames.Count()) + " frames of " +
                 std::to_string(frames.Width() * scale) + " x " +
                 std::to_string(frames.Height() * scale));
  }
  // A GIF on standard output is all that goes there.
  if (gif && !gifToStandardOutput) SayWrote(request.gif);
  return status;
}

int ShowAsPng(const fs::path& file, const fs::path& png) {
  const ShownSize shown = WriteShownFileAsPng(file, png);
  // A PNG on standard output is all that goes there.
  if (png == "-") return 0;
  SayWrote(png, (shown.kind == ShownKind::kCursor ? "a cursor of " : "a picture of ") +
                    std::to_string(shown.width) + " x " + std::to_string(shown.height));
  return 0;
}

}  // namespace mirak::host
