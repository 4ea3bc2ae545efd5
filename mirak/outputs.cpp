// The file-making subcommands of mirak: setting up drive C:, shell fonts, KZ7 pictures a row at a
// time, video frames and GIFs a frame at a time, shown pictures as PNGs.
#include "mirak/outputs.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "machine/output_file.h"
#include "machine/png.h"
#include "mirak/drive.h"
#include "mirak/images.h"
#include "mirak/player.h"
#include "mirak/progress.h"
#include "mirak/shell_files.h"
#include "mirak/show.h"
#include "mirak/video.h"

namespace mirak::host {
namespace fs = std::filesystem;

namespace {

// The largest picture whose every position novar can record: a video's dx and dy are bytes.
constexpr int kNovarSide = 255;

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

}  // namespace

int SetUp(const fs::path& driveC, const std::string& consoleFont) {
  DriveC drive(driveC);
  for (const auto& line : SetUpDriveC(drive, consoleFont)) std::cout << line << "\n";
  std::cout << "drive C: is ready in " << driveC.string() << "\n";
  return 0;
}

int MakeFont(const std::string& psf, const fs::path& out) {
  machine::WriteOutputFile(out, ShellFontFromPsf(psf));
  std::cout << "wrote the shell font " << out.string() << "\n";
  return 0;
}

int MakePictures(const std::vector<fs::path>& images, const std::string& series, bool dither) {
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

  std::optional<Progress> progress;
  if (inputs.size() > 1) progress.emplace("pictures", inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    machine::OutputFile out(outputs[i]);
    // A single picture shows its rows.
    std::optional<Progress> rows;
    const PictureSize size = ConvertPngToKZ7(inputs[i], out, dither, [&](int done, int height) {
      if (!progress && !rows) rows.emplace("rows", static_cast<std::size_t>(height));
      if (rows) rows->Step(static_cast<std::size_t>(done));
    });
    out.Commit();
    if (rows) rows->EndLine();
    if (progress) progress->Step(i + 1);
    if (size.width > kNovarSide || size.height > kNovarSide) {
      if (progress) progress->EndLine();
      std::cerr << "mirak picture: warning: " << outputs[i].string() << " is " << size.width
                << " x " << size.height << ", larger than the " << kNovarSide << " x " << kNovarSide
                << " that novar can record in a video; zeiko takes only its "
                << "top-left 14 x 15 pixels\n";
    }
  }
  if (progress) progress->EndLine();
  if (series.empty()) {
    std::cout << "wrote " << outputs[0].string() << "\n";
  } else {
    std::cout << "wrote " << images.size() << " pictures " << series << "1.KZ7 to " << series
              << images.size()
              << ".KZ7 (pattern for novar: " << fs::path(series).filename().string() << "*.KZ7)\n";
  }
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
  const auto bytes = ReadBytes(request.video);
  VideoFrames frames(bytes);

  // Refused before anything is written: frames of another video in the folder would mix with
  // these.
  if (!request.framesDir.empty()) {
    const auto existing = FrameFilesIn(request.framesDir);
    if (!existing.empty() && !request.force) {
      throw std::runtime_error(
          request.framesDir + " already holds frames (" + existing.front().filename().string() +
          (existing.size() > 1 ? " and " + std::to_string(existing.size() - 1) + " more" : "") +
          "); give --force to remove them first, or another folder");
    }
    for (const auto& frame : existing) fs::remove(frame);
  }

  int status = 0;
  if (frames.Damage()) {
    std::cerr << "mirak play: " << request.video.string()
              << " is damaged: the block at byte offset " << frames.Damage()->offset
              << " cannot be used (" << frames.Damage()->reason << "); " << frames.Count()
              << " complete frames before it\n";
    status = 1;
  }
  if (frames.Count() == 0) std::cout << "the video holds no frames\n";
  if (request.framesDir.empty() && request.gif.empty()) {
    if (!PlayInWindow(frames, request.rate, request.scale, request.linger, request.video))
      return status == 0 ? 2 : status;
    return status;
  }

  if (!request.framesDir.empty()) fs::create_directories(request.framesDir);
  std::optional<AnimatedGifWriter> gif;
  if (!request.gif.empty() && frames.Count() > 0)
    gif.emplace(request.gif, frames.Width(), frames.Height(), 1000 / request.rate);
  Progress progress("frames", frames.Count());
  while (frames.Next()) {
    if (!request.framesDir.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "frame%04zu.png", frames.Done());
      machine::WriteIndexedPng(fs::path(request.framesDir) / name, frames.Frame());
    }
    if (gif) gif->AddFrame(frames.Frame());
    progress.Step(frames.Done());
  }
  if (gif) gif->Finish();
  progress.EndLine();
  if (!request.framesDir.empty()) {
    std::cout << "wrote " << frames.Count() << " frames of " << frames.Width() << " x "
              << frames.Height() << " to " << request.framesDir << "\n";
  }
  if (gif) std::cout << "wrote " << request.gif << "\n";
  return status;
}

int ShowAsPng(const fs::path& file, const fs::path& png) {
  const ShownPicture picture = ReadShownFile(file);
  WriteShownPng(picture, png);
  std::cout << "wrote " << png.string() << " ("
            << (picture.kind == ShownKind::kCursor ? "a cursor of " : "a picture of ")
            << picture.image.width << " x " << picture.image.height << ")\n";
  return 0;
}

}  // namespace mirak::host
