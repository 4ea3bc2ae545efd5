// ToolServices: the one layer through which a tool reaches the screen, the keyboard, its command
// line, files, the DOS command interpreter and its own end. A failing operation ends the tool with
// the standard failure report; EndProgram ends it at once with exit code 0. Both unwind to RunTool
// as a ProgramEnd, which closes every open file on the way.
//
// Fallible operations take the place of their call (a Site defaulted at the call) so that the
// report's " at address " names where in the tool the failure happened, the same in every run.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos_error.h"
#include "machine/dos_files.h"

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

// ---- Numbers ---------------------------------------------------------------------------------

// The standard numeric form: a sign place (blank or "-"), the digits, one trailing blank.
// Whole numbers of up to seven digits, and every 32-bit whole number, have all their digits.
// Other single-precision values have seven significant digits: fixed notation without trailing
// zeros and without a leading "0" before the point (".5") while 0.01 <= |x| < 10^7, otherwise
// "d.ddddddE+XX" (trailing zeros of the mantissa dropped, "1E+07").
std::string StandardNumericForm(float value);
// Double precision: as float, with sixteen significant digits (and 0.01 <= |x| < 10^16 plain).
std::string StandardNumericForm(double value);
std::string StandardNumericForm(std::int32_t value);
// The same text without the trailing blank.
std::string NumberToText(float value);
std::string NumberToText(double value);
std::string NumberToText(std::int32_t value);
// Blanks, tabs and line feeds are skipped wherever they stand ("1 2" is 12); a sign, digits, one
// decimal point and an exponent part ("E" or "D", either case, with optional sign) are taken, or
// "&H" and hexadecimal digits (unsigned: "&HFFFF" is 65535); conversion stops at the first
// character that cannot continue the number; nothing convertible gives 0. An exponent beyond the
// range of double precision gives infinity (or 0 for a negative one).
double TextToNumber(std::string_view text);
// True when text holds one number (at least one digit) and nothing else but blanks, tabs and line
// feeds after it: the test of a numeric entry.
bool IsOneNumber(std::string_view text);
// Round to the nearest whole number, halves to even (as every conversion to a whole number).
double RoundHalfEven(double value);

// ---- Logical window --------------------------------------------------------------------------

// The mapping of logical coordinates (y up) to pixels, multiplying exactly: column = nearest
// whole number to (x - x1) * sx, row = nearest to (y2 - y) * sy, halves to even, with
// sx = 639 / (x2 - x1) and sy = 479 / (y2 - y1) held in double precision and the products formed
// in long double. Before a window is set, logical coordinates are pixel coordinates.
class LogicalWindow {
 public:
  LogicalWindow() = default;
  LogicalWindow(double x1, double y1, double x2, double y2);  // corners in any order, x1 != x2
  bool IsSet() const { return set_; }
  std::int64_t Column(float x) const;
  std::int64_t Row(float y) const;
  // The long double products themselves. Column and Row give the same; for the whole logical
  // coordinates from the window's lower corner to its upper one they look the answer up in a
  // table made with these when the window is set.
  std::int64_t ExactColumn(float x) const;
  std::int64_t ExactRow(float y) const;

 private:
  // Pixels of the whole logical coordinates first, first + 1, ...
  struct WholeTable {
    std::int64_t first = 0;
    std::vector<std::int32_t> pixels;
    const std::int32_t* Find(float value) const;
  };

  bool set_ = false;
  double x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
  double sx_ = 1, sy_ = 1;
  WholeTable columns_, rows_;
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
  // asks again. An empty entry (nothing, or blanks only) is 0, as DOS's numeric input takes it.
  double PromptInputNumber(std::string_view prompt);
  std::string PollKey();
  void DrawLine(float x1, float y1, float x2, float y2, int colour);
  void DrawBox(float x1, float y1, float x2, float y2, int colour);
  void FillBox(float x1, float y1, float x2, float y2, int colour);
  void SetPixel(float x, float y, float colour);
  // SetPixel at (x + firstStep, y), (x + firstStep + 1, y), ... in that order, one point for each
  // colour: the same pixels as a SetPixel call for each, for drawing a row of points at a time.
  void SetPixelRow(float x, int firstStep, float y, std::span<const float> colours);
  int GetPixel(float x, float y, Site site = Site::current());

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
  double ReadItemNumber(int number, Site site = Site::current());  // as TextToNumber
  float ReadItemSingle(int number, Site site = Site::current());   // held in single precision
  std::int16_t ReadItemInt16(int number, Site site = Site::current());
  std::string ReadItemText(int number, Site site = Site::current());
  std::string ReadLine(int number, Site site = Site::current());
  bool AtEndOfFile(int number, Site site = Site::current());
  // Text input: the 0-based offset of the next byte that reading takes, and reading continued at
  // such an offset (as if the bytes before it had been read), for a reader that keeps where
  // lines start.
  std::int64_t TextPosition(int number, Site site = Site::current());
  void SetTextPosition(int number, std::int64_t position, Site site = Site::current());
  // The open file's stamp on the host (its length and modification time among it): equal stamps
  // mean it was not written in between. None where the host keeps none.
  std::optional<machine::FileStamp> FileStamp(int number, Site site = Site::current());
  void WriteLine(int number, std::string_view text, Site site = Site::current());
  void WriteLine(int number, float value, Site site = Site::current());
  void WriteLine(int number, std::int32_t value, Site site = Site::current());
  std::int32_t FileLength(int number, Site site = Site::current());
  Bytes ReadBytesAt(int number, std::int64_t position, int count, Site site = Site::current());
  // As ReadBytesAt into the caller's buffer, for reading a file in large blocks: gives how many
  // bytes the file holds there; the rest of the buffer is left as it was.
  std::size_t ReadBytesInto(int number, std::int64_t position, std::span<std::uint8_t> buffer,
                            Site site = Site::current());
  void WriteBytesAt(int number, std::int64_t position, std::span<const std::uint8_t> bytes,
                    Site site = Site::current());
  void WriteBytes(int number, std::span<const std::uint8_t> bytes, Site site = Site::current());
  // Replaces a file whole (written beside it, then renamed over it): a failure while writing
  // leaves the old file intact.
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
  struct OpenFile;
  OpenFile& File(int number, Site site);
  OpenFile& File(int number, machine::OpenMode mode, Site site);
  void Open(std::string_view name, int number, machine::OpenMode mode, Site site);
  std::optional<DosError> CloseFilesReporting();
  // Runs a machine operation; its DosFailure becomes the failure report at the site.
  template <typename Operation>
  auto Guarded(Site site, Operation operation) -> decltype(operation());
  std::string ReadItemRaw(int number, bool text, Site site);

  // Text: to the screen at the cursor and copied to standard output.
  void Write(std::string_view text);
  void EndLine();
  void StartRow();  // to column 1 of a new row unless the cursor stands there
  void CopyToStdout(std::string_view cp850);
  void EndStdoutLine();
  void FlushStdout();

  // Keys: the next one waiting (pumping standard input and the display), or a wait for one.
  std::optional<std::string> NextKey();
  std::string WaitKey(bool endWhenInputEnded);
  std::string ReadEntry();

  // Drawing in pixels, clipped.
  bool Drawable();
  void Drawn();
  void DrawSpan(std::int64_t x1, std::int64_t x2, std::int64_t row, std::uint8_t colour);
  void DrawPixels(std::int64_t column, std::int64_t row, std::uint8_t colour);

  std::string toolName_;
  machine::Machine& machine_;
  std::string commandTail_;
  LogicalWindow window_;
  // The open files by number: DOS file numbers are small, so a table indexed by the number
  // (1 ... kMaxFileNumber, slot 0 unused) finds one without a search.
  static constexpr int kMaxFileNumber = 255;
  std::array<std::unique_ptr<OpenFile>, kMaxFileNumber + 1> files_;
  std::string stdoutBuffer_;
  bool stdoutLineOpen_ = false;
};

// The main of every tool: reads the host settings (exit status 2 with one line on standard error
// when one cannot be used), builds the machine, joins the arguments by single blanks into the
// command tail (UTF-8 to code page 850), runs toolMain, and whatever way it ends writes the
// screenshot that MIRAK_SCREENSHOT asks for, closes the display and returns the exit status.
int RunTool(std::string_view toolName, int argc, char** argv, void (*toolMain)(ToolServices&));

}  // namespace mirak
