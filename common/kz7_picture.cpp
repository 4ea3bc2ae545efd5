// The KZ7 reader: header, run bytes and the row rule, read through the tool services' byte access
// (1-based positions, zeros past the end of the file).
#include "common/kz7_picture.h"

#include <cstdint>

namespace mirak {

namespace {

// The byte at a 0-based offset of the picture; at or beyond the end of the file it reads as 0.
// An offset the reader's counter cannot hold is the failure "Bad record number".
std::uint8_t ReadPictureByte(ToolServices& services, const KZ7Reader& reader,
                             std::uint32_t offset) {
  if (offset >= reader.offsetLimit) services.Fail(DosError::kBadRecordNumber);
  return services.ReadBytesAt(reader.file, std::int64_t{offset} + 1, 1).at(0);
}

}  // namespace

KZ7Reader OpenKZ7(ToolServices& services, std::string_view path, int fileNumber) {
  KZ7Reader reader;
  reader.file = fileNumber;
  services.OpenByteAccess(path, fileNumber);
  reader.length = static_cast<std::uint32_t>(services.FileLength(fileNumber));
  return reader;
}

std::string ReadKZ7Header(ToolServices& services, KZ7Reader& reader) {
  const Bytes header = services.ReadBytesAt(reader.file, 1, kKZ7HeaderSize);
  reader.width = KZ7SizeField(header.at(kKZ7WidthOffset), header.at(kKZ7WidthOffset + 1));
  reader.height = KZ7SizeField(header.at(kKZ7HeightOffset), header.at(kKZ7HeightOffset + 1));
  reader.next = kKZ7HeaderSize;
  reader.column = 0;
  reader.row = 0;
  return std::string(header.begin(), header.begin() + 3);
}

ColorRun NextColorRun(ToolServices& services, KZ7Reader& reader, bool withEscape) {
  const std::uint8_t byte = ReadPictureByte(services, reader, reader.next);
  ++reader.next;
  if (withEscape && byte == 16) {
    const std::uint8_t count = ReadPictureByte(services, reader, reader.next);
    ++reader.next;
    return ColorRun{NoColor, count};
  }
  return DecodeRunByte(byte);
}

bool MoreRunBytes(const KZ7Reader& reader) { return reader.next < reader.length; }

}  // namespace mirak
