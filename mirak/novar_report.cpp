// Reading novar's answers back from its standard output, and comparing the video it made with the
// count it was asked for.
#include "mirak/novar_report.h"

#include <cmath>

#include "common/numbers.h"
#include "machine/codepage.h"
#include "machine/dos_error.h"
#include "machine/dos_files.h"

namespace mirak::host {

namespace {

// novar's prompts and the label of its video name in the graphics phase.
constexpr std::string_view kVideoName = "Videoname:";
constexpr std::string_view kPattern = "Bildername:";
constexpr std::string_view kCount = "Bilderanzahl:";

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

void NovarTranscript::Feed(std::string_view text) {
  for (const char c : text) {
    if (c == '\n') {
      EndLine();
      continue;
    }
    if (line_.size() < kMaxLine)
      line_ += c;
    else
      lineTooLong_ = true;
  }
}

void NovarTranscript::EndLine() {
  std::string_view line = line_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!lineTooLong_) {
    // The dialogue's "Videoname:" comes first, the graphics phase's (with ".ZRQ") after the count.
    if (StartsWith(line, kVideoName) && count_) videoName_ = line.substr(kVideoName.size());
    if (StartsWith(line, kPattern)) pattern_ = line.substr(kPattern.size());
    if (StartsWith(line, kCount)) count_ = std::string(line.substr(kCount.size()));
  }
  line_.clear();
  lineTooLong_ = false;
}

std::uint64_t CountVideoPictures(machine::DosFile& video) {
  std::uint8_t record[3] = {};
  if (video.ReadAt(0, record) != 3 || record[0] != 'Q' || record[1] != 'M' || record[2] != ' ')
    return 0;
  const std::uint64_t length = video.Length();
  std::uint64_t pictures = 0;
  std::uint64_t offset = 3;
  while (video.ReadAt(offset, record) == 3 && record[1] <= 254 && record[2] == 0x20) {
    const std::uint64_t end = offset + 3 + 3 * (255u * record[0] + record[1]);
    if (end > length) break;
    ++pictures;
    offset = end;
  }
  return pictures;
}

std::optional<std::string> ShortVideoNote(const NovarTranscript& transcript,
                                          machine::DosFileSystem& files) {
  if (transcript.VideoName().empty() || !transcript.Count()) return std::nullopt;
  // The count as novar took it; pictures 1, 2, ... are processed while k <= n.
  const std::string count = machine::Utf8ToCp850(*transcript.Count());
  double n = 0;
  if (IsOneNumber(count))
    n = TextToNumber(count);
  else if (count.find_first_not_of(' ') != std::string::npos)
    return std::nullopt;
  if (!(n >= 1)) return std::nullopt;
  const std::uint64_t asked =
      n >= 1e15 ? std::uint64_t{1000000000000000} : static_cast<std::uint64_t>(std::floor(n));

  std::uint64_t held = 0;
  try {
    const auto video =
        files.Open(machine::Utf8ToCp850(transcript.VideoName()), machine::OpenMode::kTextInput);
    held = CountVideoPictures(*video);
  } catch (const machine::DosFailure&) {
    return std::nullopt;
  }
  if (held >= asked) return std::nullopt;

  const std::string& pattern = transcript.Pattern();
  const std::size_t star = pattern.find('*');
  if (star == std::string::npos) return std::nullopt;
  const std::string name =
      pattern.substr(0, star) + std::to_string(held + 1) + pattern.substr(star + 1);
  std::string what = name + " is missing";
  try {
    const auto picture = files.Open(machine::Utf8ToCp850(name), machine::OpenMode::kTextInput);
    std::uint8_t start[3] = {};
    const bool kz7 =
        picture->ReadAt(0, start) == 3 && start[0] == 'K' && start[1] == 'Z' && start[2] == '7';
    what = kz7 ? "a key ended novar at " + name : name + " is not a KZ7 picture";
  } catch (const machine::DosFailure&) {
    // novar reads a missing file as empty; a folder, say, is there but no picture.
    try {
      if (files.Exists(machine::Utf8ToCp850(name))) what = name + " is not a KZ7 picture";
    } catch (const machine::DosFailure&) {
    }
  }
  return "the video holds " + std::to_string(held) + " of " + std::to_string(asked) +
         " pictures: " + what;
}

}  // namespace mirak::host
