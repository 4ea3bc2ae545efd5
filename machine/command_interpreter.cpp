// The built-in command interpreter: parsing of pipe and redirection, the table of commands and the
// commands themselves, with their German messages in code page 850.
#include "machine/command_interpreter.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "machine/codepage.h"

namespace mirak::machine {
namespace {

// Runs one DOS command line against the emulated file system and memory model and collects what it
// prints as code page 850 text. Run cuts the line into stages at each "|", checks the syntax of
// all stages first, then runs them in order, handing one stage's output to the next as its input.
// RunStage finds a stage's handler by its lowercased name. Handlers append their texts to the
// stage's output and mark trouble in the shared failed_ flag, while the returned bool only tells
// whether the command names were known. A DosFailure thrown below ends up as a German message in
// the output.
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kUe = "\x81";       // ü
// Kept apart from the words around it because a hex escape takes in every hex digit behind it:
// "\x94ffnet" in one literal would read the two f's as part of the number.
constexpr const char* kOe = "\x94";       // ö
constexpr const char* kAe = "\x84";       // ä
constexpr const char* kUeUpper = "\x9A";  // Ü

const std::string& CopiedNone() {
  static const std::string text = std::string("        0 Datei(en) kopiert") + kLineEnd;
  return text;
}

const std::string& CopiedOne() {
  static const std::string text = std::string("        1 Datei(en) kopiert") + kLineEnd;
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Characters that end a command's name: "echo." and "copy/y" are commands too.
bool EndsName(char c) { return IsBlank(c) || std::strchr("./;,=", c) != nullptr; }

std::string Lower(std::string_view text) { return AsciiLower(text); }

// Splits at blanks and tabs only and never yields an empty word, so callers may use front()
// unchecked. Quotation marks are ordinary characters here.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The last name of a DOS path: "COL2" of "C:\WORK\COL2".
std::string LastName(std::string_view path) {
  // The colon cuts as well, so "C:COL2" gives "COL2"; a path without any of the three is its own
  // last name.
  std::size_t cut = path.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// One stage of a command line with its output redirection taken out.
struct Stage {
  std::string command;
  std::optional<std::string> redirect;  // the file that receives the output
  // Has a meaning only when redirect is set: true for ">>", false for ">".
  bool append = false;
};

// Takes ">" or ">>" and the file name behind it out of a stage; nullopt for a ">" without a name.
std::optional<Stage> ParseStage(std::string_view text) {
  Stage stage;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '>') {
      // Text behind the file name goes on into the command: "echo a >f b" leaves the command "echo
      // a  b" and the redirect "f".
      stage.command += text[i++];
      continue;
    }
    ++i;
    stage.append = i < text.size() && text[i] == '>';
    if (stage.append) ++i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i]) && text[i] != '>' && text[i] != '<') ++i;
    if (i == start) return std::nullopt;
    // A later redirection replaces an earlier one together with its append flag, so of "echo a >x
    // >>y" only y remains, to be appended to.
    stage.redirect = std::string(text.substr(start, i - start));
  }
  return stage;
}

bool IsEmptyText(std::string_view text) {
  for (char c : text) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

}  // namespace

// The text comes without a line end, which the callers add. Errors not listed share the general
// message.
std::string GermanDosMessage(DosError error) {
  switch (error) {
    case DosError::kFileNotFound:
      return "Datei nicht gefunden";
    case DosError::kPathNotFound:
      return "Pfad nicht gefunden";
    case DosError::kPermissionDenied:
    case DosError::kPathFileAccessError:
      return "Zugriff verweigert";
    case DosError::kBadFileName:
    case DosError::kBadFileNameOrNumber:
      return std::string("Ung") + kUe + "ltiger Dateiname";
    case DosError::kTooManyFiles:
      return std::string("Zu viele Dateien ge") + kOe + "ffnet";
    case DosError::kDiskFull:
      return std::string("Nicht gen") + kUe + "gend Speicherplatz auf dem Datentr" + kAe + "ger";
    case DosError::kDeviceIoError:
      return "Schreib-/Lesefehler";
    case DosError::kDiskNotReady:
      return "Laufwerk nicht bereit";
    case DosError::kOutOfMemory:
      return std::string("Nicht gen") + kUe + "gend Speicher";
    default:
      return "Allgemeiner Fehler";
  }
}

// The handlers capture this, so the interpreter must stay at its address while they are in use.
// Keys are lowercase because RunStage lowers the typed name before looking it up.
CommandInterpreter::CommandInterpreter(DosFileSystem& files, const MemoryModel& memory)
    : files_(files), memory_(memory) {
  commands_["echo"] = [this](std::string_view arguments, std::string_view, std::string& output) {
    Echo(arguments, output);
  };
  commands_["copy"] = [this](std::string_view arguments, std::string_view input,
                             std::string& output) { Copy(arguments, input, output); };
  commands_["del"] = [this](std::string_view arguments, std::string_view, std::string& output) {
    Del(arguments, output);
  };
  // Copies the handler stored under "del", so it has to come after that assignment.
  commands_["erase"] = commands_["del"];
  commands_["mem"] = [this](std::string_view arguments, std::string_view, std::string& output) {
    Mem(arguments, output);
  };
}

bool CommandInterpreter::Run(std::string_view commandLine, std::string& consoleOutput) {
  // A command line ends at its carriage return, as DOS hands it over.
  commandLine = commandLine.substr(0, commandLine.find_first_of("\r\n"));
  // Reset for each line, so that failed_ speaks only of the latest one; an empty line counts as
  // known and not failed.
  failed_ = false;
  if (IsEmptyText(commandLine)) return true;

  std::vector<Stage> stages;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = commandLine.find('|', start);
    std::string_view text =
        commandLine.substr(start, bar == std::string_view::npos ? bar : bar - start);
    std::optional<Stage> stage = ParseStage(text);
    // An empty stage is an error too, as in "mem|" or "|mem". As all stages are parsed before the
    // first one runs, a syntax error leaves no file touched.
    if (!stage || IsEmptyText(stage->command)) {
      consoleOutput += std::string("Syntaxfehler") + kLineEnd;
      failed_ = true;
      return false;
    }
    stages.push_back(std::move(*stage));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }

  bool known = true;
  std::string input;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const Stage& stage = stages[i];
    const bool last = i + 1 == stages.size();
    std::string output;
    if (!stage.redirect) {
      // RunStage stands left of the && so that the stage still runs when an earlier command was
      // unknown.
      known = RunStage(stage.command, input, output) && known;
      if (last) consoleOutput += output;
      // Whatever the stage wrote, error messages included, becomes the next stage's input; only
      // the last stage's output goes to the console.
      input = std::move(output);
      continue;
    }
    // The file that receives the output is opened before the command runs, as DOS does; a
    // redirected stage hands nothing on to the next one.
    try {
      std::unique_ptr<DosFile> file;
      std::uint64_t at = 0;
      if (stage.append && files_.Exists(*stage.redirect)) {
        file = files_.Open(*stage.redirect, OpenMode::kByteAccess);
        // Appending starts at the present end of the file. A ">>" to a file that does not exist
        // takes the other branch and writes from 0, like ">".
        at = file->Length();
      } else {
        file = files_.Open(*stage.redirect, OpenMode::kTextOutput);
      }
      known = RunStage(stage.command, input, output) && known;
      file->WriteAt(at,
                    std::span(reinterpret_cast<const std::uint8_t*>(output.data()), output.size()));
      file->Close();
    } catch (const DosFailure& failure) {
      // RunStage turns a command's own DosFailure into output, so what arrives here comes from the
      // redirection file. The message goes to the console and the remaining stages are dropped.
      consoleOutput += GermanDosMessage(failure.error()) + kLineEnd;
      failed_ = true;
      return known;
    }
    input.clear();
  }
  return known;
}

bool CommandInterpreter::RunStage(std::string_view stage, std::string_view input,
                                  std::string& output) {
  std::size_t start = 0;
  while (start < stage.size() && IsBlank(stage[start])) ++start;
  std::size_t end = start;
  while (end < stage.size() && !EndsName(stage[end])) ++end;
  // The separator stays with the arguments: "copy/y a b" looks up "copy" and passes "/y a b", and
  // "echo." passes ".".
  auto command = commands_.find(Lower(stage.substr(start, end - start)));
  if (command == commands_.end()) {
    output += std::string("Befehl oder Dateiname nicht gefunden") + kLineEnd;
    failed_ = true;
    return false;
  }
  try {
    command->second(stage.substr(end), input, output);
  } catch (const DosFailure& failure) {
    output += GermanDosMessage(failure.error()) + kLineEnd;
    failed_ = true;
  }
  // True means that the command exists, even if it failed; the failure itself is in failed_.
  return true;
}

void CommandInterpreter::Echo(std::string_view arguments, std::string& output) {
  // "echo text" writes the text behind the one blank, "echo." an empty line, a bare "echo" the
  // state of the echo.
  if (arguments.empty() || (IsBlank(arguments.front()) && IsEmptyText(arguments))) {
    output += std::string("ECHO ist eingeschaltet") + kLineEnd;
    return;
  }
  // Drops exactly one character, whichever separator it is: " hi" gives "hi", "  hi" keeps one
  // blank, "." gives an empty line. The check above has ruled out empty arguments, which substr(1)
  // would throw on.
  output += std::string(arguments.substr(1)) + kLineEnd;
}

void CommandInterpreter::Copy(std::string_view arguments, std::string_view input,
                              std::string& output) {
  // The last of several /y and /-y options decides.
  bool ask = true;
  std::vector<std::string> names;
  for (const std::string& word : Words(arguments)) {
    if (word.front() != '/') {
      names.push_back(word);
      continue;
    }
    std::string option = Lower(word);
    if (option == "/y") {
      ask = false;
    } else if (option == "/-y") {
      ask = true;
    } else if (option != "/a" && option != "/b" && option != "/v") {
      output += std::string("Ung") + kUe + "ltige Option - " + word + kLineEnd;
      failed_ = true;
      return;
    }
  }
  if (names.empty()) {
    output += std::string("Erforderlicher Parameter fehlt") + kLineEnd;
    failed_ = true;
    return;
  }
  if (names.size() > 2) {
    output += "Zu viele Parameter - " + names[2] + kLineEnd;
    failed_ = true;
    return;
  }
  try {
    const std::string& source = names[0];
    std::string target = names.size() > 1 ? names[1] : LastName(source);
    // Each name is resolved once: the file read and the file replaced are the ones looked at
    // here, and their openings check again what each name holds then.
    ResolvedDosPath to = files_.Resolve(target);
    const ResolvedDosPath from = files_.Resolve(source);
    if (!from.exists || from.isFolder) {
      output += "Datei nicht gefunden - " + source + kLineEnd + CopiedNone();
      failed_ = true;
      return;
    }
    if (to.isFolder) {
      target += "\\" + LastName(source);
      // The first result described the folder; the checks and the replacement below need the state
      // of the file inside it.
      to = files_.Resolve(target);
    }
    // Compares the canonical names, not the typed ones, and does so before the question and before
    // anything is written.
    if (Describe(to).canonical == Describe(from).canonical) {
      output +=
          std::string("Datei kann nicht auf sich selbst kopiert werden") + kLineEnd + CopiedNone();
      failed_ = true;
      return;
    }
    if (ask && to.exists) {
      output += std::string(kUeUpper) + "berschreiben von " + target + " (Ja/Nein/Alle)?";
      std::size_t at = 0;
      while (at < input.size() && IsBlank(input[at])) ++at;
      // The answer comes from the pipe: "echo j|copy a b" supplies "j\r\n" and so agrees. Without
      // input it is '\0', which counts as a no.
      char answer = at < input.size() ? input[at] : '\0';
      // The cast keeps bytes from 128 up printable where char is signed; control characters are
      // not echoed.
      if (static_cast<unsigned char>(answer) >= 32) output += answer;
      output += kLineEnd;
      if (answer != 'j' && answer != 'J' && answer != 'a' && answer != 'A') {
        output += CopiedNone();
        // A refusal is a regular outcome, so failed_ stays as it is.
        return;
      }
    }
    // The source is read whole before the target is replaced, so a failed read leaves the target
    // as it was.
    const DosFileSystem::WholeFile bytes = files_.ReadWholeFile(from);
    files_.ReplaceFile(to, bytes.Bytes());
    output += CopiedOne();
  } catch (const DosFailure& failure) {
    // Caught here and not left to RunStage, so that the count of copied files follows the message.
    output += GermanDosMessage(failure.error()) + kLineEnd + CopiedNone();
    failed_ = true;
  }
}

void CommandInterpreter::Del(std::string_view arguments, std::string& output) {
  std::vector<std::string> names = Words(arguments);
  if (names.empty()) {
    output += std::string("Erforderlicher Parameter fehlt") + kLineEnd;
    failed_ = true;
    return;
  }
  if (names.size() > 1) {
    output += "Zu viele Parameter - " + names[1] + kLineEnd;
    failed_ = true;
    return;
  }
  // Success prints nothing; a DosFailure passes up to RunStage, which writes the message and sets
  // failed_.
  files_.Delete(names[0]);
}

void CommandInterpreter::Mem(std::string_view arguments, std::string& output) {
  bool classify = false;
  for (const std::string& word : Words(arguments)) {
    std::string option = Lower(word);
    if (option == "/c" || option == "/classify") {
      classify = true;
    } else {
      // One unknown option ends the command without a report, even behind a valid /c.
      output += std::string("Ung") + kUe + "ltiger Parameter - " + word + kLineEnd;
      failed_ = true;
      return;
    }
  }
  output += classify ? memory_.ReportMemC() : memory_.ReportMem();
}

}  // namespace mirak::machine
