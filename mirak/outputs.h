// The subcommands of mirak that make files: "setup" (drive C:), "font", "picture", "play" with
// --frames or --gif, "show" with --png. Each writes its outputs whole (beside the name, then
// renamed in), refuses what would overwrite its inputs before it writes anything, and returns its
// exit status; failures are std::runtime_error.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mirak::host {

int SetUp(const std::filesystem::path& driveC, const std::string& consoleFont);

int MakeFont(const std::string& psf, const std::filesystem::path& out);

struct PictureOptions;

// IMAGE OUT.KZ7 (two paths, series empty), or the images of a series NAME1.KZ7, NAME2.KZ7, ...,
// jobs of them converted at once (0: as many as there are processors).
int MakePictures(const std::vector<std::filesystem::path>& images, const std::string& series,
                 const PictureOptions& options, unsigned jobs = 0);

struct PlayRequest {
  std::filesystem::path video;
  std::string framesDir;  // write frameNNNN.png here
  std::string gif;        // write an animated GIF
  int rate = 10;
  // The window, the frames and the GIF at scale times the frame's size; 0: the window the
  // largest that fits, the files the frame's size.
  int scale = 0;
  bool linger = true;
  bool force = false;  // remove the frameNNNN.png files already in framesDir first
};
// Without framesDir and gif, the video plays in a window.
int Play(const PlayRequest& request);

// The frameNNNN.png files in a folder (none when it does not exist), sorted.
std::vector<std::filesystem::path> FrameFilesIn(const std::filesystem::path& folder);

int ShowAsPng(const std::filesystem::path& file, const std::filesystem::path& png);

}  // namespace mirak::host
