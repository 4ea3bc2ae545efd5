// The video maker's whole run: the dialogue answered, a series of pictures (any bytes, or written
// by the KZ7 writer) drawn and recorded, the video and the frame files col1 and col2 written. The
// run ends in order, or with "Illegal function call" or "Input past end of file" where a picture
// exceeds what the video or col1 can hold, and never otherwise. After an orderly end the video
// holds exactly one well-formed block for each picture processed (as far as the count and the
// first picture without the magic "KZ7" allow); its records replayed from the first col1 give the
// last col2, col1 is the copy of col2, and the copy command's message file is gone after the
// report and still there after a stop at a picture.
//
// The input: byte 0 the number of pictures (1 to 3), byte 1 the count entered (that number, one
// less, a half more, in hexadecimal, or 0); then per picture a kind byte (missing, written, the
// magic and any bytes, any bytes), for written ones a width, a height and the pixels, for the
// others a length and the bytes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/kz7_writer.h"
#include "fuzz/fuzz_support.h"
#include "novar/video_maker.h"

namespace mirak::fuzz {
namespace {

// The most positions (and first col1 lines) a picture may declare here: a run stays within the
// fuzzer's time. Larger pictures are skipped, not run.
constexpr std::int64_t kMostPositions = 120000;

// Reads the input front to back; bytes past its end read as 0.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint8_t Byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  Bytes Take(std::size_t count) {
    count = std::min(count, bytes_.size() - at_);
    Bytes taken(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
    at_ += count;
    return taken;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

struct Header {
  bool kz7 = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

Header HeaderOf(const std::optional<Bytes>& picture) {
  Header header;
  if (!picture) return header;
  auto at = [&](std::size_t i) -> std::uint8_t { return i < picture->size() ? (*picture)[i] : 0; };
  header.kz7 = at(0) == 'K' && at(1) == 'Z' && at(2) == '7';
  header.width = static_cast<std::int16_t>(at(3) << 8 | at(4));
  header.height = static_cast<std::int16_t>(at(5) << 8 | at(6));
  return header;
}

// (width + 1) x (height + 1) positions, none where either is negative.
std::int64_t Positions(const Header& header) {
  if (header.width < 0 || header.height < 0) return 0;
  return (header.width + 1) * (header.height + 1);
}

std::int64_t FirstFrameLines(const Header& header) {
  return std::max<std::int64_t>(0, header.width * header.height + 1000);
}

// col2's lines: each colour in the standard numeric form, CR LF.
std::vector<int> FrameColours(const std::string& text) {
  std::vector<int> colours;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    MIRAK_REQUIRE(end != std::string::npos);
    const std::string line = text.substr(at, end - at);
    MIRAK_REQUIRE(line.size() >= 3 && (line[0] == ' ' || line[0] == '-') && line.back() == ' ');
    const std::string digits = line.substr(1, line.size() - 2);
    MIRAK_REQUIRE(digits.size() <= 2 && std::all_of(digits.begin(), digits.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; }));
    MIRAK_REQUIRE(digits.size() == 1 || digits[0] != '0');
    const int value = std::stoi(digits);
    colours.push_back(line[0] == '-' ? -value : value);
    at = end + 2;
  }
  return colours;
}

void Run(std::span<const std::uint8_t> input) {
  Reader reader(input);
  const int pictureCount = 1 + reader.Byte() % 3;
  const int countChoice = reader.Byte() % 5;
  std::vector<std::optional<Bytes>> pictures;
  for (int k = 0; k < pictureCount; ++k) {
    const int kind = reader.Byte() % 4;
    if (kind == 0) {
      pictures.emplace_back();
    } else if (kind == 1) {
      machine::IndexedImage image;
      image.width = 1 + reader.Byte() % 40;
      image.height = 1 + reader.Byte() % 30;
      for (int i = 0; i < image.width * image.height; ++i)
        image.pixels.push_back(reader.Byte() % 16);
      pictures.push_back(mirak::EncodeKZ7(image));
    } else {
      const std::size_t length = reader.Byte() | static_cast<std::size_t>(reader.Byte() % 4) << 8;
      Bytes bytes = kind == 2 ? Bytes{'K', 'Z', '7'} : Bytes{};
      const Bytes rest = reader.Take(length);
      bytes.insert(bytes.end(), rest.begin(), rest.end());
      pictures.push_back(bytes);
    }
  }

  std::vector<Header> headers;
  for (const auto& picture : pictures) {
    headers.push_back(HeaderOf(picture));
    if (Positions(headers.back()) > kMostPositions) return;
  }
  if (headers[0].kz7 && FirstFrameLines(headers[0]) > kMostPositions) return;

  // The count entered, and how many pictures it lets the run process.
  const std::string counts[] = {std::to_string(pictureCount), std::to_string(pictureCount - 1),
                                std::to_string(pictureCount) + ".5",
                                "&H" + std::to_string(pictureCount), "0"};
  const int allowed[] = {pictureCount, pictureCount - 1, pictureCount, pictureCount, 0};
  const std::string count = counts[countChoice];
  int processed = 0;
  while (processed < allowed[countChoice] && headers[processed].kz7) ++processed;
  const bool stoppedAtAPicture = processed < allowed[countChoice];

  const fs::path drive = DriveC();
  for (const auto& entry : fs::directory_iterator(drive)) fs::remove_all(entry.path());
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    if (pictures[k]) WriteHostFile(drive / ("A" + std::to_string(k + 1) + ".KZ7"), *pictures[k]);
  }
  // The machine as a tool finds it at its start: text mode, no keys but the dialogue's answers.
  machine::Machine& machine = SharedMachine();
  machine.screen().SetTextMode();
  machine.keyboard().DiscardAll();
  for (const char key : "V\rA*.KZ7\r" + count + "\r")
    machine.keyboard().PushKey(std::string(1, key));

  const int status = RunToolOn(machine, "NOVAR", "", novar::RunVideoMaker);
  MIRAK_REQUIRE(status == 0 || status == static_cast<int>(DosError::kIllegalFunctionCall) ||
                status == static_cast<int>(DosError::kInputPastEndOfFile));
  MIRAK_REQUIRE(!machine.keyboard().HasKey());  // every key went into the dialogue

  const std::string video = ReadHostFile(drive / "V.ZRQ");
  if (status != 0) {
    // Only a picture's size fails, and the header comes before it is drawn.
    MIRAK_REQUIRE(processed >= 1 && video.rfind("QM ", 0) == 0);
    return;
  }
  if (processed == 0) {
    MIRAK_REQUIRE(video == "\r\n");
    MIRAK_REQUIRE(!fs::exists(drive / "COL1") && !fs::exists(drive / "COL2"));
    return;
  }

  // The blocks, replayed position by position in scan order from the first col1's zeros.
  MIRAK_REQUIRE(video.rfind("QM ", 0) == 0);
  std::vector<int> frame(static_cast<std::size_t>(FirstFrameLines(headers[0])), 0);
  std::size_t at = 3;
  for (int k = 0; k < processed; ++k) {
    const Header& header = headers[static_cast<std::size_t>(k)];
    const auto positions = static_cast<std::size_t>(Positions(header));
    MIRAK_REQUIRE(positions <= frame.size());  // otherwise col1 ran out
    MIRAK_REQUIRE(at + 3 <= video.size());
    const auto high = static_cast<std::uint8_t>(video[at]);
    const auto low = static_cast<std::uint8_t>(video[at + 1]);
    MIRAK_REQUIRE(low < 255 && video[at + 2] == ' ');
    const std::size_t changes = std::size_t{high} * 255 + low;
    at += 3;
    MIRAK_REQUIRE(at + 3 * changes <= video.size());
    std::vector<int> next(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(positions));
    std::optional<std::size_t> previous;
    for (std::size_t c = 0; c < changes; ++c, at += 3) {
      const auto dx = static_cast<std::uint8_t>(video[at]);
      const auto dy = static_cast<std::uint8_t>(video[at + 1]);
      const auto colour = static_cast<std::uint8_t>(video[at + 2]);
      MIRAK_REQUIRE(dx <= header.width && dy <= header.height && colour <= 15);
      const std::size_t position =
          std::size_t{dy} * static_cast<std::size_t>(header.width + 1) + dx;
      MIRAK_REQUIRE(!previous || position > *previous);  // in scan order, each once
      MIRAK_REQUIRE(next[position] != colour);           // a change
      next[position] = colour;
      previous = position;
    }
    frame = std::move(next);
  }
  MIRAK_REQUIRE(at == video.size());
  const std::string current = ReadHostFile(drive / "COL2");
  MIRAK_REQUIRE(FrameColours(current) == frame);
  MIRAK_REQUIRE(ReadHostFile(drive / "COL1") == current);
  MIRAK_REQUIRE(fs::exists(drive / "ZELVOTMP.O") == stoppedAtAPicture);
}

}  // namespace
}  // namespace mirak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mirak::fuzz::Run(std::span(data, size));
  return 0;
}
