// Drawing a KZ7 picture for the video maker, one pass per run byte.
#include "novar/picture_drawing.h"

#include <cstdint>

namespace mirak::novar {

ColorRun SplitRunByte(ToolServices& services, std::uint8_t byte) {
  const ColorRun run = DecodeRunByte(byte);
  if (!services.PollKey().empty()) services.EndProgram();
  return run;
}

void DrawPicture(ToolServices& services, KZ7Reader& reader) {
  // Column and row are kept wider than the header's 16 bits so that neither wraps around, however
  // long the file or wide the picture.
  std::int32_t column = 0;
  std::int32_t row = 0;
  reader.next = 7;
  while (true) {
    const std::uint32_t offset = reader.next;
    const std::uint8_t byte = services.ReadBytesAt(reader.file, std::int64_t{offset} + 1, 1)[0];
    const ColorRun run = SplitRunByte(services, byte);
    const float y = kPictureOriginY + static_cast<float>(row);
    const float x = kPictureOriginX + static_cast<float>(column);
    // The line's last point is the first point of the next run, which paints over it.
    services.DrawLine(x, y, x + run.count, y, run.colour);
    column += run.count;
    if (column >= reader.width) {
      // A run that reaches past the row's end stays in its row; the next starts the next row.
      column = 0;
      ++row;
      if (row == reader.height) return;
    }
    // The file's length is taken afresh on every pass.
    if (std::int64_t{offset} >= std::int64_t{services.FileLength(reader.file)} - 1) return;
    reader.next = offset + 1;
  }
}

}  // namespace mirak::novar
