// ToolServices: the one layer through which a tool reaches the screen, the keyboard, its command
// line, files, the DOS command interpreter and its own end. A thin façade over the parts of the
// tool layer (the console, the raster, the open files, the numbers) that turns every failure into
// the standard failure report: a failing operation ends the tool with the report; EndProgram ends
// it at once with exit code 0. Both unwind to RunTool as a ProgramEnd, which closes every open file
// on the way.
//
// Fallible operations take the place of their call (a Site defaulted at the call) so that the
// report's " at address " names where in the tool the failure happened, the same in every run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/numbers.h"
#include "common/raster.h"
#include "common/tool_files.h"
#include "machine/dos_error.h"

namespace mirak::machine {
class Machine;
}

namespace mirak {

// The place of a call: the source file and line where a defaulted Site::current() argument is
// taken, as std::source_location gives them. Built on the compilers' __builtin_FILE and
// __builtin_LINE, which every supported compiler has (std::source_location needs clang 15).
struct Site {
  static constexpr Site current(const char* file = __builtin_FILE(),
                                unsigned line = __builtin_LINE()) {
    return Site{file, line};
  }
  constexpr const char* file_name() const { return file; }
  constexpr unsigned line() const { return lineNumber; }

  const char* file = "";
  unsigned lineNumber = 0;
};
using machine::DosError;
using Bytes = std::vector<std::uint8_t>;

// Thrown to end the tool: by EndProgram (exit code 0) and after the failure report (the failure
// number). Caught by RunTool only.
struct ProgramEnd {
  int exitCode;
};

// ---- The services ----------------------------------------------------------------------------

class ToolServices {
 public:
  // toolName: NOVAR, TYPE, SPEKA or ZEIKO. commandTail: the raw command line after the program
  // name, in code page 850.
  ToolServices(std::string toolName, machine::Machine& machine, std::string commandTail);
  ~ToolServices();
  ToolServices(const ToolServices&) = delete;
  ToolServices& operator=(const ToolServices&) = delete;

  // Screen and keyboard. All text written (PrintText, PrintNumber, prompts and the entries typed
  // at them, the failure report) is also copied to standard output in UTF-8, with a line end for
  // every ended line: at endLine, at Enter, and where the cursor is moved away from text written
  // on its row. Standard output is flushed whenever the tool waits and at its end.
  void SetGraphicsMode();
  void SetTextMode();
  void ClearScreen();
  void SetLogicalWindow(float x1, float y1, float x2, float y2, Site site = Site::current());
  void SetTextColor(int colour);
  void MoveCursor(int row, int column, Site site = Site::current());
  void PrintText(std::string_view text, bool endLine);
  void PrintNumber(float value, bool endLine);
  void PrintNumber(std::int32_t value, bool endLine);
  // Prompts write the prompt, then take keys until Enter, echoed at the cursor; Backspace erases
  // the last character, other control keys and extended keys are passed over, and an entry holds
  // at most 255 characters. Headless, when standard input has ended, the tool ends (exit status 3).
  // The entry with the blanks before it skipped.
  std::string PromptInputText(std::string_view prompt);
  // One number (as TextToNumber); anything else writes "Redo from start" on a row of its own and
  // asks again. A number is single precision: one too large for it (1e39, 255 nines, "&H" and 33
  // hexadecimal digits) is no number and is asked again the same way. An empty entry (nothing, or
  // blanks only) is 0, as DOS's numeric input takes it.
  double PromptInputNumber(std::string_view prompt);
  std::string PollKey() {
    std::optional<std::string> key = console_.NextKey();
    return key ? std::move(*key) : std::string();
  }
  // Inline: a picture's drawing calls it once a run.
  void DrawLine(float x1, float y1, float x2, float y2, int colour) {
    raster_.DrawLine(x1, y1, x2, y2, colour);
  }
  void DrawBox(float x1, float y1, float x2, float y2, int colour);
  void FillBox(float x1, float y1, float x2, float y2, int colour);
  void SetPixel(float x, float y, float colour);
  // SetPixel at (x + firstStep, y), (x + firstStep + 1, y), ... in that order, one point for each
  // colour: the same pixels as a SetPixel call for each, for drawing a row of points at a time.
  void SetPixelRow(float x, int firstStep, float y, std::span<const float> colours);
  int GetPixel(float x, float y, Site site = Site::current()) {
    const std::optional<int> colour = raster_.GetPixel(x, y);
    if (!colour) [[unlikely]]
      Fail(DosError::kIllegalFunctionCall, site);
    return *colour;
  }
  // GetPixel at (x, y), (x + 1, y), ... into colours, one point for each.
  void GetPixelRow(float x, float y, std::span<int> colours, Site site = Site::current()) {
    if (!raster_.GetPixelRow(x, y, colours)) [[unlikely]]
      Fail(DosError::kIllegalFunctionCall, site);
  }

  // Program.
  std::string GetCommandTail() const;
  void RunCommand(std::string_view command, Site site = Site::current());
  // Closes all files (a failure to write one out is reported as any failure) and ends the tool.
  [[noreturn]] void EndProgram(Site site = Site::current());

  // Files, addressed by a file number of the tool's choice.
  int FreeFileNumber() const;  // the lowest number not in use, from 1
  void OpenTextInput(std::string_view name, int number, Site site = Site::current());
  void OpenTextOutput(std::string_view name, int number, Site site = Site::current());
  void OpenByteAccess(std::string_view name, int number, Site site = Site::current());
  void CloseFile(int number, Site site = Site::current());
  // As TextToNumber; a number beyond double precision (or, for ReadItemSingle, single precision)
  // is the failure "Overflow".
  double ReadItemNumber(int number, Site site = Site::current());
  float ReadItemSingle(int number, Site site = Site::current()) {
    TextInputFile& file = FileAs<TextInputFile>(number, site);
    const double value = Guarded(site, [&] { return file.ReadNumber(); });
    if (BeyondSingle(value)) [[unlikely]]
      Fail(DosError::kOverflow, site);
    return static_cast<float>(value);
  }
  // ReadItemSingle for each of values in turn.
  void ReadItemsSingle(int number, std::span<float> values, Site site = Site::current()) {
    TextInputFile& file = FileAs<TextInputFile>(number, site);
    // Runs of the common item are read in one step; any other item the way ReadItemSingle reads.
    for (std::size_t k = 0;;) {
      k += file.ReadPlainNumbers(values.subspan(k));
      if (k == values.size()) return;
      values[k++] = ReadItemSingle(number, site);
    }
  }
  std::int16_t ReadItemInt16(int number, Site site = Site::current());
  std::string ReadItemText(int number, Site site = Site::current());
  std::string ReadLine(int number, Site site = Site::current());
  // The first keep characters of the next line; the rest of it is read past without being held
  // (0 skips a line).
  std::string ReadLine(int number, std::size_t keep, Site site = Site::current());
  bool AtEndOfFile(int number, Site site = Site::current());
  // Text input: the 0-based offset of the next byte that reading takes, and reading continued at
  // such an offset (as if the bytes before it had been read), for a reader that keeps where
  // lines start.
  std::int64_t TextPosition(int number, Site site = Site::current());
  void SetTextPosition(int number, std::int64_t position, Site site = Site::current());
  // The open file's stamp on the host (its length and modification time among it): equal stamps
  // mean it was not written in between. None where the host keeps none.
  std::optional<machine::FileStamp> FileStamp(int number, Site site = Site::current());
  void WriteLine(int number, std::string_view text, Site site = Site::current()) {
    TextOutputFile& file = FileAs<TextOutputFile>(number, site);
    Guarded(site, [&] { file.WriteLine(text); });
  }
  void WriteLine(int number, float value, Site site = Site::current());
  void WriteLine(int number, std::int32_t value, Site site = Site::current()) {
    TextOutputFile& file = FileAs<TextOutputFile>(number, site);
    Guarded(site, [&] { file.WriteWholeNumberLine(value); });
  }
  // WriteLine of each whole number in turn.
  void WriteLines(int number, std::span<const std::int32_t> values, Site site = Site::current()) {
    TextOutputFile& file = FileAs<TextOutputFile>(number, site);
    Guarded(site, [&] { file.WriteWholeNumberLines(values); });
  }
  std::int32_t FileLength(int number, Site site = Site::current()) {
    // A byte-access file's length is kept by the file: asked for once a run byte by a picture
    // reader, it is taken without a call of the file's interface.
    std::uint64_t length = 0;
    if (ByteAccessFile* bytes = files_.Find<ByteAccessFile>(number)) {
      length = Guarded(site, [&] { return bytes->Length(); });
    } else {
      length = AnyFileLength(number, site);
    }
    if (length > 0x7FFFFFFFu) [[unlikely]]
      Fail(DosError::kOverflow, site);
    return static_cast<std::int32_t>(length);
  }
  Bytes ReadBytesAt(int number, std::int64_t position, int count, Site site = Site::current());
  // ReadBytesAt of one byte, given back.
  std::uint8_t ReadByteAt(int number, std::int64_t position, Site site = Site::current()) {
    ByteAccessFile& file = FileAs<ByteAccessFile>(number, site);
    if (position <= 0) [[unlikely]]
      Fail(DosError::kBadRecordNumber, site);
    return Guarded(site, [&] { return file.ReadByteAt(static_cast<std::uint64_t>(position - 1)); });
  }
  // As ReadBytesAt into the caller's buffer, for reading a file in large blocks: gives how many
  // bytes the file holds there; the rest of the buffer is left as it was.
  std::size_t ReadBytesInto(int number, std::int64_t position, std::span<std::uint8_t> buffer,
                            Site site = Site::current());
  void WriteBytesAt(int number, std::int64_t position, std::span<const std::uint8_t> bytes,
                    Site site = Site::current());
  void WriteBytes(int number, std::span<const std::uint8_t> bytes, Site site = Site::current()) {
    ByteAccessFile& file = FileAs<ByteAccessFile>(number, site);
    Guarded(site, [&] { file.Write(bytes); });
  }
  // Replaces a file whole through the machine's DOS files (the new bytes are written beside it,
  // then put in its place): a failure while writing leaves the old file intact.
  void ReplaceFile(std::string_view name, std::span<const std::uint8_t> bytes,
                   Site site = Site::current());

  // Takes the current directory's work files for this run: a run of any tool that holds them
  // there already makes this the failure "Permission denied" (as a file another program has
  // locked), with a line on standard error that says so, before anything is touched.
  void HoldWorkFolder(Site site = Site::current());

  // Whole numbers: rounds half to even; outside -32768 ... 32767 is the failure "Overflow".
  std::int16_t ToInt16(double value, Site site = Site::current());

  // The mouse driver's interrupt 33h: function number and three arguments in, four answers out.
  void MouseInterrupt(std::int16_t& ax, std::int16_t& bx, std::int16_t& cx, std::int16_t& dx);
  // The machine's clock in milliseconds (virtual when headless).
  std::uint64_t ClockMs();
  // Lets the display present and breathe in a polling loop that found nothing new: it yields
  // the processor briefly in the window and costs nothing headless.
  void Idle();

  // The standard failure report, then the end with exit status = the failure number.
  [[noreturn]] void Fail(DosError error, Site site = Site::current());
  // The report's first line for a failure at a site: "File not found in module ZEIKO    at
  // address 0A1F:0042".
  std::string FailureLine(DosError error, const Site& site) const;

  // Closes every open file (EndProgram and the failure report do this).
  void CloseAllFiles();

 private:
  // The file open as number in the way of File, else the failure. Defined here with the other
  // per-position calls (pixels, items, lines) so that they inline into a tool's loops.
  template <typename File>
  File& FileAs(int number, Site site) {
    // A number not open, or an operation the file's way of opening does not allow.
    File* file = files_.Find<File>(number);
    if (file == nullptr) [[unlikely]]
      Fail(DosError::kBadFileNameOrNumber, site);
    return *file;
  }
  void Open(std::string_view name, int number, machine::OpenMode mode, Site site);
  // The length of a file open in any way (FileLength's general case).
  std::uint64_t AnyFileLength(int number, Site site);
  // Runs an operation of a part; its DosFailure becomes the failure report at the site.
  template <typename Operation>
  auto Guarded(Site site, Operation operation) -> decltype(operation()) {
    try {
      return operation();
    } catch (const machine::DosFailure& failure) {
      Fail(failure.error(), site);
    }
  }

  std::string toolName_;
  machine::Machine& machine_;
  std::string commandTail_;
  Console console_;
  Raster raster_;
  OpenFileTable files_;
};

// The main of every tool: reads the host settings (exit status 2 with one line on standard error
// when one cannot be used), builds the machine, joins the arguments by single blanks into the
// command tail (UTF-8 to code page 850), runs toolMain (RunToolOn), and whatever way it ends writes
// the screenshot that MIRAK_SCREENSHOT asks for, closes the display and returns the exit status.
int RunTool(std::string_view toolName, int argc, char** argv, void (*toolMain)(ToolServices&));

// Runs toolMain on a machine with the given command tail (code page 850) to its end, as RunTool
// does, and gives its exit status: 0 for an orderly end (a toolMain that returns ends as
// EndProgram ends it), the failure number after the failure report, the host's status for a stop
// of the host (input ended, window closed), 1 for an internal error.
using ToolMain = std::function<void(ToolServices&)>;
int RunToolOn(machine::Machine& machine, std::string_view toolName, std::string commandTail,
              const ToolMain& toolMain);

}  // namespace mirak
