// The video maker: asks in text mode for a video name, a picture-name pattern with a "*" for the
// number and a picture count; draws each numbered KZ7 picture in graphics mode and records its
// changes against the picture before in the video; ends with a report of the video's length and
// the number of pictures, in text mode.
#include "novar/video_maker.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "common/kz7_picture.h"
#include "common/services.h"
#include "novar/picture_drawing.h"
#include "novar/video_file.h"

namespace mirak::novar {

namespace {

// Texts are in code page 850 (81h is "ü", 84h is "ä", 94h is "ö").
constexpr std::string_view kHelpLines[] = {
    "Um ein Video erstellen zu k\x94"
    "nnen, m\x81"
    "ssen die KZ7 Bilder mit gleichem Namen",
    "und fortlaufender Nummer benannt sein. z.B: A1.KZ7, A2.KZ7, A3.KZ7, A4.KZ7",
    "Setzen Sie f\x81"
    "r die Nummer ein * ein. In diesem Fall A*.KZ7",
};
constexpr std::string_view kVideoLength =
    "L\x84"
    "nge des Videos:";

// The picture name pattern split at its first "*".
struct PictureNamePattern {
  std::string prefix;
  std::string suffix;
};

PictureNamePattern AskPictureNamePattern(ToolServices& services) {
  while (true) {
    services.SetTextColor(15);
    for (const std::string_view line : kHelpLines) services.PrintText(line, true);
    services.SetTextColor(7);
    const std::string entry = services.PromptInputText("Bildername:");
    const std::size_t star = entry.find('*');
    if (star != std::string::npos) return {entry.substr(0, star), entry.substr(star + 1)};
  }
}

// Opens the picture by byte access and reads its header; a magic other than "KZ7" (a missing file
// reads as empty, so its magic is three zero bytes) ends the program at once.
KZ7Reader OpenPicture(ToolServices& services, const std::string& name) {
  KZ7Reader reader = OpenKZ7(services, name, services.FreeFileNumber());
  if (ReadKZ7Header(services, reader) != kKZ7Magic) services.EndProgram();
  return reader;
}

}  // namespace

void RunVideoMaker(ToolServices& services) {
  // COL1, COL2 and ZELVOTMP.O of the current directory are this run's alone.
  services.HoldWorkFolder();
  services.ClearScreen();
  services.SetTextColor(10);
  services.PrintText("KLU Zelvo", true);
  std::string videoName = services.PromptInputText("Videoname:");
  if (videoName.empty()) services.EndProgram();
  if (videoName.find('.') == std::string::npos) videoName += ".ZRQ";
  CreateVideoFile(services, videoName);
  const PictureNamePattern pattern = AskPictureNamePattern(services);
  const float count = static_cast<float>(services.PromptInputNumber("Bilderanzahl:"));

  services.ClearScreen();
  services.SetGraphicsMode();
  services.SetLogicalWindow(0, 0, 640, 480);
  services.MoveCursor(1, 50);
  services.SetTextColor(11);
  services.PrintText("Videoname:", false);
  services.PrintText(videoName, true);
  ZRQVideo video = OpenVideoFile(services, videoName);

  std::int32_t pictures = 0;
  for (std::int32_t k = 1; static_cast<float>(k) <= count; ++k) {
    const std::string pictureName = pattern.prefix + std::to_string(k) + pattern.suffix;
    services.MoveCursor(1, 1);
    services.SetTextColor(10);
    services.PrintText("Aktuelles Bild:", false);
    services.PrintNumber(k, true);
    services.SetTextColor(7);
    KZ7Reader picture = OpenPicture(services, pictureName);
    if (k == 1) {
      WriteVideoHeader(services, video);
      InitPreviousFrame(services, picture.width, picture.height);
    }
    DrawPicture(services, picture);
    services.CloseFile(picture.file);
    RecordFrameChanges(services, video, picture.width, picture.height);
    services.MoveCursor(1, 1);
    PromoteCurrentFrame(services);
    pictures = k;
  }
  const std::int32_t length = FinishVideoFile(services, video);

  services.SetTextMode();
  services.PrintText(kVideoLength, false);
  services.PrintNumber(length, true);
  services.PrintText("Anzahl der Bilder:", false);
  services.PrintNumber(pictures, true);
  services.EndProgram();
}

}  // namespace mirak::novar
