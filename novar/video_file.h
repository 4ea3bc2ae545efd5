// The ZRQ video file of the video maker and the frame files behind it: col1 holds the colours of
// the picture area after the previous picture, col2 those after the current one, one number per
// line in scan order; after each picture the command interpreter copies col2 over col1.
//
// The video's bytes are those of common/zrq_format.h: the header, then one block per picture.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/services.h"

namespace mirak::novar {

// The video file, open for byte access from OpenVideoFile until FinishVideoFile; every write
// continues where the previous one ended.
struct ZRQVideo {
  int file = 0;
  // The comparison's buffers, kept from picture to picture so that they are made once: the items
  // of a row, the colours of every position, and the positions that differ.
  std::vector<float> items;
  std::vector<std::int32_t> frame;
  std::vector<std::uint64_t> changed;
};

// Creates the video (or empties an existing one) holding one empty line, and closes it.
void CreateVideoFile(ToolServices& services, std::string_view name);
ZRQVideo OpenVideoFile(ToolServices& services, std::string_view name);
// The 3 header bytes at the start, over the empty line: the file is then 3 bytes long.
void WriteVideoHeader(ToolServices& services, const ZRQVideo& video);
// col1 for the first picture: width * height + 1000 lines "0".
void InitPreviousFrame(ToolServices& services, int width, int height);
// Compares the (width + 1) x (height + 1) positions of the picture area with col1, appends the
// picture's block to the video and writes the positions' colours to col2.
void RecordFrameChanges(ToolServices& services, ZRQVideo& video, int width, int height);
// Copies col2 over col1 through the command interpreter.
void PromoteCurrentFrame(ToolServices& services);
// Closes the video, removes the copy command's message file, and gives the video's length.
std::int32_t FinishVideoFile(ToolServices& services, ZRQVideo& video);

}  // namespace mirak::novar
