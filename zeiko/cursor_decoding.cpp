// The cursor converter's reading of a KZ7 picture: runs with the NoColor escape, read through the
// KZ7 reader with the converter's 16-bit read offset.
#include "zeiko/cursor_decoding.h"

namespace mirak::zeiko {

Bytes DecodeCursor(ToolServices& services, std::string_view path) {
  const int file = services.FreeFileNumber();
  // Byte access would create a missing picture and convert nothing into a cursor, reporting
  // success for a wrong path; a text-input open fails with "File not found" instead, and creates
  // nothing.
  services.OpenTextInput(path, file);
  services.CloseFile(file);

  KZ7Reader reader = OpenKZ7(services, path, file);
  reader.offsetLimit = kPictureReadLimit;
  ReadKZ7Header(services, reader);  // the magic is not compared, the height not used
  Bytes cursor;
  while (true) {
    const ColorRun run = NextColorRun(services, reader, true);
    for (int k = 1; k <= run.count; ++k) {
      if (reader.column + k <= kCursorColumns) cursor.push_back(run.colour);
    }
    if (EndRun(reader, run)) {
      cursor.push_back(NoColor);
      cursor.push_back(NoColor);
      if (reader.row == kCursorRows) break;
    }
    if (!MoreRunBytes(reader)) break;
  }
  services.CloseFile(file);
  return cursor;
}

}  // namespace mirak::zeiko
