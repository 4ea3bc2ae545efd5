// A small program for the tests of the window protocol and the shell font: it runs one of their
// operations as a tool would, under the tool name SPEKA, chosen by its arguments:
//   FONT x y ink background hex...   draw the bytes in the logical window (1, 1)-(640, 480)
//   PLACEMENT count                  read dos.pos and print the items separated by "|"
//   REQUEST TYPE|SPEKA               write the size request of that tool
#include <sstream>
#include <string>
#include <vector>

#include "common/services.h"
#include "common/shell_font.h"
#include "common/window_protocol.h"

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

float Number(const std::string& word) { return static_cast<float>(mirak::TextToNumber(word)); }

void ProbeMain(mirak::ToolServices& services) {
  const std::vector<std::string> words = Words(services.GetCommandTail());
  if (words.empty()) services.Fail(mirak::DosError::kIllegalFunctionCall);
  if (words[0] == "FONT" && words.size() >= 5) {
    std::string text;
    for (std::size_t i = 5; i < words.size(); ++i) {
      text += static_cast<char>(std::stoi(words[i], nullptr, 16));
    }
    services.SetGraphicsMode();
    services.SetLogicalWindow(1, 1, 640, 480);
    mirak::ShellFont font(services);
    font.DrawFontText(text, Number(words[1]), Number(words[2]), Number(words[3]), Number(words[4]));
  } else if (words[0] == "PLACEMENT" && words.size() == 2) {
    const mirak::WindowPlacement p =
        mirak::ReadWindowPlacement(services, static_cast<int>(Number(words[1])));
    services.PrintText(mirak::NumberToText(p.left) + "|" + mirak::NumberToText(p.bottom) + "|" +
                           mirak::NumberToText(p.width) + "|" + mirak::NumberToText(p.height) +
                           "|" + mirak::NumberToText(p.value5) + "|" +
                           mirak::NumberToText(p.value6) + "|" + p.text7 + "|" +
                           mirak::NumberToText(std::int32_t{p.pointerX}) + "|" +
                           mirak::NumberToText(std::int32_t{p.pointerY}),
                       true);
  } else if (words[0] == "REQUEST" && words.size() == 2 && words[1] == "TYPE") {
    mirak::RequestWindowSize(services, 600, 270, mirak::kTypeRequestHeader);
  } else if (words[0] == "REQUEST" && words.size() == 2 && words[1] == "SPEKA") {
    mirak::RequestWindowSize(services, 260, 60, mirak::kSpekaRequestHeader);
  } else {
    services.Fail(mirak::DosError::kIllegalFunctionCall);
  }
  services.EndProgram();
}

}  // namespace

int main(int argc, char** argv) { return mirak::RunTool("SPEKA", argc, argv, ProbeMain); }
