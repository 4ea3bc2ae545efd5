// toolprobe: a test-only tool whose command tail is a script of service calls, so that the machine
// and the tool services can be driven end to end as a tool drives them. Commands are separated by
// ";" (the tail arrives in upper case):
//   TEXT | GRAPHICS | CLS | WINDOW x1,y1,x2,y2 | COLOR c | AT row,column
//   PRINT text | WRITE text (no line end) | NUM value
//   LINE | BOX | FILL x1,y1,x2,y2,c | PSET x,y,c | PIXEL x,y (prints the colour)
//   ASKNUM prompt | ASKTEXT prompt (print what was entered) | KEY (prints the key waiting)
//   RUN command | LINES name (prints every line of a text file) | FAIL number | END
#include <string>
#include <string_view>
#include <vector>

#include "common/services.h"

namespace {

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(separator, begin);
    parts.emplace_back(text.substr(begin, end - begin));
    if (end == std::string_view::npos) return parts;
    begin = end + 1;
  }
}

std::vector<float> Numbers(const std::string& arguments) {
  std::vector<float> numbers;
  for (const std::string& part : Split(arguments, ',')) {
    numbers.push_back(static_cast<float>(mirak::TextToNumber(part)));
  }
  numbers.resize(5, 0.0f);
  return numbers;
}

void Probe(mirak::ToolServices& services) {
  for (std::string command : Split(services.GetCommandTail(), ';')) {
    command.erase(0, command.find_first_not_of(' '));
    const std::size_t blank = command.find(' ');
    const std::string verb = command.substr(0, blank);
    const std::string arguments = blank == std::string::npos ? "" : command.substr(blank + 1);
    const std::vector<float> n = Numbers(arguments);
    if (verb == "TEXT") {
      services.SetTextMode();
    } else if (verb == "GRAPHICS") {
      services.SetGraphicsMode();
    } else if (verb == "CLS") {
      services.ClearScreen();
    } else if (verb == "WINDOW") {
      services.SetLogicalWindow(n[0], n[1], n[2], n[3]);
    } else if (verb == "COLOR") {
      services.SetTextColor(static_cast<int>(n[0]));
    } else if (verb == "AT") {
      services.MoveCursor(static_cast<int>(n[0]), static_cast<int>(n[1]));
    } else if (verb == "PRINT" || verb == "WRITE") {
      services.PrintText(arguments, verb == "PRINT");
    } else if (verb == "NUM") {
      services.PrintNumber(n[0], true);
    } else if (verb == "LINE") {
      services.DrawLine(n[0], n[1], n[2], n[3], static_cast<int>(n[4]));
    } else if (verb == "BOX") {
      services.DrawBox(n[0], n[1], n[2], n[3], static_cast<int>(n[4]));
    } else if (verb == "FILL") {
      services.FillBox(n[0], n[1], n[2], n[3], static_cast<int>(n[4]));
    } else if (verb == "PSET") {
      services.SetPixel(n[0], n[1], n[2]);
    } else if (verb == "PIXEL") {
      services.PrintNumber(static_cast<std::int32_t>(services.GetPixel(n[0], n[1])), true);
    } else if (verb == "ASKNUM") {
      services.PrintNumber(static_cast<float>(services.PromptInputNumber(arguments)), true);
    } else if (verb == "ASKTEXT") {
      services.PrintText("[" + services.PromptInputText(arguments) + "]", true);
    } else if (verb == "KEY") {
      const std::string key = services.PollKey();
      services.PrintText(key.empty() ? "NO KEY" : "KEY " + key, true);
    } else if (verb == "RUN") {
      services.RunCommand(arguments);
    } else if (verb == "LINES") {
      const int file = services.FreeFileNumber();
      services.OpenTextInput(arguments, file);
      while (!services.AtEndOfFile(file)) services.PrintText(services.ReadLine(file), true);
      services.CloseFile(file);
    } else if (verb == "FAIL") {
      services.Fail(static_cast<mirak::DosError>(static_cast<int>(n[0])));
    } else if (verb == "END") {
      services.EndProgram();
    } else if (!verb.empty()) {
      services.PrintText("UNKNOWN " + verb, true);
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return mirak::RunTool("PROBE", argc, argv, Probe); }
