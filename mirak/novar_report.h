// What mirak novar says after novar has ended: the answers novar was given, read back from the
// text it writes to standard output (its prompts and their echo), and the pictures the video holds
// against the count asked. novar ends without a word when a numbered picture is missing or is no
// KZ7 picture, so a video shorter than asked is named with the picture at which it stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirak::machine {
class DosFile;
class DosFileSystem;
}  // namespace mirak::machine

namespace mirak::host {

// novar's answers as its standard output shows them, fed in pieces as they come. Only the current
// line is held, and at most kMaxLine characters of it.
class NovarTranscript {
 public:
  static constexpr std::size_t kMaxLine = 1024;

  void Feed(std::string_view text);

  // The video's name as novar shows it in the graphics phase (".ZRQ" appended where the entry
  // has no "."); empty until novar reaches that phase.
  const std::string& VideoName() const { return videoName_; }
  // The last picture-name pattern entered, and the last count entered (as typed), in UTF-8.
  const std::string& Pattern() const { return pattern_; }
  const std::optional<std::string>& Count() const { return count_; }

 private:
  void EndLine();
  std::string line_;
  bool lineTooLong_ = false;
  std::string videoName_;
  std::string pattern_;
  std::optional<std::string> count_;
};

// The complete picture blocks of a ZRQ video (header "QM ", then per picture a change count in
// base 255, a blank and three bytes a change), read count by count without holding the video.
std::uint64_t CountVideoPictures(machine::DosFile& video);

// The note for a video that holds fewer pictures than the count asked: "the video holds 1 of 3
// pictures: Z2.KZ7 is missing" (or "is not a KZ7 picture", or, when the picture is sound, "a key
// ended novar at Z2.KZ7"). Nothing when the video holds them all, or when the transcript does not
// show a finished dialogue. The files are opened as novar opens them, through files.
std::optional<std::string> ShortVideoNote(const NovarTranscript& transcript,
                                          machine::DosFileSystem& files);

}  // namespace mirak::host
