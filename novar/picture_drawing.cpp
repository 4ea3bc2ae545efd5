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
  reader.next = kKZ7HeaderSize;
  reader.column = 0;
  reader.row = 0;
  while (true) {
    const std::uint32_t offset = reader.next;
    const std::uint8_t byte = services.ReadByteAt(reader.file, std::int64_t{offset} + 1);
    const ColorRun run = SplitRunByte(services, byte);
    const float y = kPictureOriginY + static_cast<float>(reader.row);
    const float x = kPictureOriginX + static_cast<float>(reader.column);
    // The line's last point is the first point of the next run, which paints over it.
    services.DrawLine(x, y, x + run.count, y, run.colour);
    if (EndRun(reader, run) && reader.row == reader.height) return;
    // The file's length is taken afresh on every pass.
    if (std::int64_t{offset} >= std::int64_t{services.FileLength(reader.file)} - 1) return;
    reader.next = offset + 1;
  }
}

}  // namespace mirak::novar
