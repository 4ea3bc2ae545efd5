// The ZRQ video file and the frame files col1 and col2.
#include "novar/video_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/zrq_format.h"
#include "novar/picture_drawing.h"

namespace mirak::novar {

namespace {

constexpr std::string_view kPreviousFrame = "col1";
constexpr std::string_view kCurrentFrame = "col2";

// The colours on the screen at the frame positions (0, dy), (1, dy), ... of the picture area.
void ReadPositionRow(ToolServices& services, int dy, std::span<std::int32_t> colours) {
  services.GetPixelRow(kPictureOriginX, kPictureOriginY + static_cast<float>(dy), colours);
}

}  // namespace

void CreateVideoFile(ToolServices& services, std::string_view name) {
  const int file = services.FreeFileNumber();
  services.OpenTextOutput(name, file);
  services.WriteLine(file, std::string_view{});
  services.CloseFile(file);
}

ZRQVideo OpenVideoFile(ToolServices& services, std::string_view name) {
  ZRQVideo video;
  video.file = services.FreeFileNumber();
  services.OpenByteAccess(name, video.file);
  return video;
}

void WriteVideoHeader(ToolServices& services, const ZRQVideo& video) {
  services.WriteBytesAt(video.file, 1, kZRQHeader);
}

void InitPreviousFrame(ToolServices& services, int width, int height) {
  const int file = services.FreeFileNumber();
  services.OpenTextOutput(kPreviousFrame, file);
  const std::int64_t lines = std::int64_t{width} * height + 1000;
  for (std::int64_t line = 0; line < lines; ++line) services.WriteLine(file, "0");
  services.CloseFile(file);
}

// Flattened: the tool layer's calls inline into the two passes, which read the screen and col1 and
// write col2 a row of positions at a time.
[[gnu::flatten]] void RecordFrameChanges(ToolServices& services, ZRQVideo& video, int width,
                                         int height) {
  // Positions dx = 0 ... width: none for a negative width (a header's width field of 8000h or
  // more), whose rows are then empty and whose picture has no positions.
  const std::size_t rowLength = width >= 0 ? static_cast<std::size_t>(width) + 1 : 0;
  std::vector<float>& items = video.items;
  items.resize(rowLength);
  // The positions that differ, numbered in scan order, as far as a block can count them: a count
  // beyond that fails before the record pass.
  std::vector<std::uint64_t>& changed = video.changed;
  // The colours of every position (-1 to 15) in scan order, as the counting pass reads them row
  // by row; the record pass takes them from here again, as the screen has not changed since.
  std::vector<std::int32_t>& frame = video.frame;

  // Counting pass: how many positions differ from the previous picture.
  const int previous = services.FreeFileNumber();
  services.OpenTextInput(kPreviousFrame, previous);
  std::int64_t changes = 0;
  std::size_t kept = 0;  // the positions of changed held: the first kZRQMostChanges
  std::uint64_t position = 0;
  for (int dy = 0; dy <= height; ++dy) {
    const std::size_t rowStart = static_cast<std::size_t>(dy) * rowLength;
    if (frame.size() < rowStart + rowLength) frame.resize(rowStart + rowLength);
    const std::span<std::int32_t> colours = std::span(frame).subspan(rowStart, rowLength);
    ReadPositionRow(services, dy, colours);
    services.ReadItemsSingle(previous, items);
    // Every position of the row is put down and kept only where it differs: no branch on
    // whether it does, which follows the pictures' colours and is mostly guessed wrong.
    if (changed.size() < kept + rowLength) changed.resize(kept + rowLength);
    std::uint64_t* const row = changed.data() + kept;
    std::size_t differ = 0;
    std::size_t dx = 0;
    // Sixteen positions at a time: compared first into a block of their own (a loop the compiler
    // may do in vector registers), then put down.
    for (; dx + 16 <= rowLength; dx += 16) {
      std::array<std::uint8_t, 16> differs;
      for (std::size_t j = 0; j < differs.size(); ++j) {
        differs[j] = static_cast<float>(colours[dx + j]) != items[dx + j] ? 1 : 0;
      }
      for (std::size_t j = 0; j < differs.size(); ++j) {
        row[differ] = position + j;
        differ += differs[j];
      }
      position += differs.size();
    }
    for (; dx < rowLength; ++dx, ++position) {
      row[differ] = position;
      differ += static_cast<float>(colours[dx]) != items[dx] ? 1 : 0;
    }
    changes += static_cast<std::int64_t>(differ);
    kept = static_cast<std::size_t>(std::min<std::int64_t>(changes, kZRQMostChanges));
  }
  services.CloseFile(previous);
  // The vector keeps its size from picture to picture (growing it zeroes what it adds).
  const auto changedEnd = changed.begin() + static_cast<std::ptrdiff_t>(kept);

  // The count in base 255; a high byte above 255 cannot be stored, and nothing of the picture is
  // written then.
  if (changes > kZRQMostChanges) services.Fail(DosError::kIllegalFunctionCall);
  services.WriteBytes(video.file, ZRQCountBytes(changes));

  // Record pass over the same, unchanged screen and col1: the changed positions (known from the
  // counting pass, so col1 is read once) to the video, every position's colour (as that pass
  // read it) to col2.
  const int current = services.FreeFileNumber();
  services.OpenTextOutput(kCurrentFrame, current);
  auto next = changed.begin();
  // A row's change records, written together: a row holds at most 256 that can be stored.
  std::array<std::uint8_t, kZRQRecordSize * 256> rowRecords;
  for (int dy = 0; dy <= height; ++dy) {
    const std::uint64_t rowStart = static_cast<std::uint64_t>(dy) * rowLength;
    const std::span<const std::int32_t> colours = std::span(frame).subspan(rowStart, rowLength);
    std::size_t recorded = 0;
    const auto records = [&] { return std::span(rowRecords).first(recorded); };
    for (; next != changedEnd && *next < rowStart + rowLength; ++next) {
      const std::size_t dx = *next - rowStart;
      const int colour = colours[dx];
      // Position and colour are stored in one byte each; a point off the screen reads -1. The
      // failure comes where the position is reached: what lies before it is written.
      if (dx > 255 || dy > 255 || colour < 0) {
        if (recorded > 0) services.WriteBytes(video.file, records());
        services.WriteLines(current, std::span(colours).first(dx));
        services.Fail(DosError::kIllegalFunctionCall);
      }
      rowRecords[recorded] = static_cast<std::uint8_t>(dx);
      rowRecords[recorded + 1] = static_cast<std::uint8_t>(dy);
      rowRecords[recorded + 2] = static_cast<std::uint8_t>(colour);
      recorded += kZRQRecordSize;
    }
    if (recorded > 0) services.WriteBytes(video.file, records());
    services.WriteLines(current, colours);
  }
  services.CloseFile(current);
}

void PromoteCurrentFrame(ToolServices& services) {
  services.RunCommand("echo j|copy col2 col1 >zelvotmp.o");
}

std::int32_t FinishVideoFile(ToolServices& services, ZRQVideo& video) {
  const std::int32_t length = services.FileLength(video.file);
  services.CloseFile(video.file);
  video.file = 0;
  services.RunCommand("del zelvotmp.o");
  return length;
}

}  // namespace mirak::novar
