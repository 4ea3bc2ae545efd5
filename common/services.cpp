// ToolServices: the façade of the tool layer. Each operation checks what the tool handed it, asks
// the part that does the work (the console, the raster, the open files, the machine) and turns a
// DosFailure of that part into the standard failure report at the site of the tool's call.
#include "common/services.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "machine/codepage.h"
#include "machine/error_line.h"
#include "machine/machine.h"

namespace mirak {

using machine::DosFailure;
using machine::OpenMode;

namespace {

// The place of a call in the tool, as the failure report names it: a segment made from the
// source file's base name and the line as offset, so it is the same in every run and build.
std::string Address(const Site& site) {
  std::string_view file = site.file_name();
  // Both separators count, so the same source file gives the same segment whichever folder it was
  // built from; a name without a separator is kept whole.
  if (const auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : file) hash = (hash ^ c) * 16777619u;
  // The upper half of the hash is folded onto the lower, so that all 32 bits have a say in the 16
  // that are kept.
  const unsigned segment = (hash ^ (hash >> 16)) & 0xFFFF;
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", segment, site.line() & 0xFFFF);
  return text;
}

}  // namespace

// The console is handed the member toolName_, not the parameter, which has been moved from nothing
// but only copied in upper case; the class must therefore declare toolName_ before console_, since
// members are built in the order of their declaration.
ToolServices::ToolServices(std::string toolName, machine::Machine& machine, std::string commandTail)
    : toolName_(machine::AsciiUpper(toolName)),
      machine_(machine),
      commandTail_(std::move(commandTail)),
      console_(machine, toolName_),
      raster_(machine.screen(), machine.display()) {}

// Catches files still open when the services go away by another path than EndProgram or Fail; an
// error in closing them is dropped here.
ToolServices::~ToolServices() { CloseAllFiles(); }

// ---- Screen and keyboard ---------------------------------------------------------------------

void ToolServices::SetGraphicsMode() {
  machine_.screen().SetGraphicsMode();
  // A mode change ends the logical window: coordinates are pixels again, and the raster forgets
  // the row it mapped last, which held for the old window only.
  raster_.ResetWindow();
  machine_.display().ScreenChanged();
}

void ToolServices::SetTextMode() {
  machine_.screen().SetTextMode();
  raster_.ResetWindow();
  machine_.display().ScreenChanged();
}

// Unlike a change of mode, this leaves the logical window in force.
void ToolServices::ClearScreen() {
  machine_.screen().Clear();
  machine_.display().ScreenChanged();
}

void ToolServices::SetLogicalWindow(float x1, float y1, float x2, float y2, Site site) {
  // A window needs an extent along both axes, so equal edges are refused: (0, 0, 0, 480) ends the
  // tool with status 5. NaN equals nothing and would pass the first two tests, hence the tests for
  // finite values.
  if (x1 == x2 || y1 == y2 || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) ||
      !std::isfinite(y2)) {
    Fail(DosError::kIllegalFunctionCall, site);
  }
  raster_.SetWindow(LogicalWindow(x1, y1, x2, y2));
}

void ToolServices::SetTextColor(int colour) {
  // Only the low four bits count: 17 selects colour 1, and -1 selects 15.
  machine_.screen().SetTextColor(static_cast<std::uint8_t>(colour & 15));
}

void ToolServices::MoveCursor(int row, int column, Site site) {
  // Rows and columns count from 1, and both upper limits are themselves allowed.
  if (row < 1 || row > machine_.screen().Rows() || column < 1 ||
      column > machine::Screen::kColumns) {
    Fail(DosError::kIllegalFunctionCall, site);
  }
  console_.MoveCursor(row, column);
}

void ToolServices::PrintText(std::string_view text, bool endLine) {
  console_.Write(text);
  if (endLine) console_.EndLine();
}

void ToolServices::PrintNumber(float value, bool endLine) {
  PrintText(StandardNumericForm(value), endLine);
}

void ToolServices::PrintNumber(std::int32_t value, bool endLine) {
  PrintText(StandardNumericForm(value), endLine);
}

std::string ToolServices::PromptInputText(std::string_view prompt) {
  std::string entry = console_.Prompt(prompt);
  const std::size_t start = entry.find_first_not_of(' ');
  // Only leading spaces go; tabs, inner spaces and trailing spaces stay. An entry of nothing but
  // spaces becomes empty.
  entry.erase(0, start == std::string::npos ? entry.size() : start);
  return entry;
}

// Asks until the entry can be used. A blank entry counts as 0, and anything that is not exactly
// one number, or is one that BeyondSingle rejects, brings the message and the same prompt again;
// unlike ReadItemNumber, a bad number here does not end the tool.
double ToolServices::PromptInputNumber(std::string_view prompt) {
  for (;;) {
    const std::string entry = console_.Prompt(prompt);
    if (entry.find_first_not_of(" \t") == std::string::npos) return 0;
    if (IsOneNumber(entry)) {
      const double value = TextToNumber(entry);
      if (!BeyondSingle(value)) return value;
    }
    console_.StartRow();
    PrintText("Redo from start", true);
  }
}

void ToolServices::DrawBox(float x1, float y1, float x2, float y2, int colour) {
  raster_.DrawBox(x1, y1, x2, y2, colour);
}

void ToolServices::FillBox(float x1, float y1, float x2, float y2, int colour) {
  raster_.FillBox(x1, y1, x2, y2, colour);
}

void ToolServices::SetPixel(float x, float y, float colour) { raster_.SetPixel(x, y, colour); }

void ToolServices::SetPixelRow(float x, int firstStep, float y, std::span<const float> colours) {
  raster_.SetPixelRow(x, firstStep, y, colours);
}

// ---- Program ---------------------------------------------------------------------------------

std::string ToolServices::GetCommandTail() const {
  std::string_view line = commandTail_;
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  // The length 2 is given because the set holds a NUL, at which a plain literal would end, leaving
  // only the carriage return to be searched for. With neither in the line, the whole of it is
  // kept.
  line = line.substr(0, line.find_first_of(std::string_view("\r\0", 2)));
  return machine::AsciiUpper(line);
}

// The output is gathered in full and shown only once the command has ended. When Run throws, Fail
// leaves this method, so what was gathered until then is not shown.
void ToolServices::RunCommand(std::string_view command, Site site) {
  std::string output;
  try {
    machine_.interpreter().Run(command, output);
  } catch (const DosFailure& failure) {
    Fail(failure.error(), site);
  } catch (const std::bad_alloc&) {
    Fail(DosError::kOutOfMemory, site);
  }
  // The interpreter's console output appears on the screen as text, line by line.
  std::size_t begin = 0;
  while (begin < output.size()) {
    std::size_t end = output.find_first_of("\r\n", begin);
    // A last piece without a line end is written without EndLine, so later text carries on behind
    // it.
    if (end == std::string::npos) {
      console_.Write(std::string_view(output).substr(begin));
      break;
    }
    console_.Write(std::string_view(output).substr(begin, end - begin));
    console_.EndLine();
    // A CR LF pair is one line end, a lone CR or LF is one too. For "AB\r\nC" the first round
    // finds end = 2 and goes on at 4, and the second writes C as the unended rest.
    begin = end + (output.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
}

void ToolServices::EndProgram(Site site) {
  // The files are closed before the end is announced, so that an error in closing them can still
  // turn an orderly end into a failure.
  if (const std::optional<DosError> error = files_.CloseAll()) Fail(*error, site);
  console_.FlushStdout();
  // Unwinds the tool up to RunToEnd, which gives the code back as the exit status; EndProgram does
  // not return to its caller.
  throw ProgramEnd{0};
}

// ---- Files -----------------------------------------------------------------------------------

int ToolServices::FreeFileNumber() const { return files_.FreeNumber(); }

void ToolServices::Open(std::string_view name, int number, OpenMode mode, Site site) {
  // The number is checked before the file system is asked, so a bad or busy number leaves the
  // named file untouched.
  if (!files_.Valid(number) || files_.InUse(number)) Fail(DosError::kBadFileNameOrNumber, site);
  std::unique_ptr<machine::DosFile> file =
      Guarded(site, [&] { return machine_.files().Open(name, mode); });
  // The mode fixes the class the file is kept as, and with it the operations that accept the
  // number later: those that read text ask for a TextInputFile, those that work at byte positions
  // for a ByteAccessFile.
  switch (mode) {
    case OpenMode::kTextInput:
      files_.Put(number, std::make_unique<TextInputFile>(std::move(file)));
      break;
    case OpenMode::kTextOutput:
      files_.Put(number, std::make_unique<TextOutputFile>(std::move(file)));
      break;
    case OpenMode::kByteAccess:
      files_.Put(number, std::make_unique<ByteAccessFile>(std::move(file)));
      break;
  }
}

void ToolServices::OpenTextInput(std::string_view name, int number, Site site) {
  Open(name, number, OpenMode::kTextInput, site);
}

void ToolServices::OpenTextOutput(std::string_view name, int number, Site site) {
  Open(name, number, OpenMode::kTextOutput, site);
}

void ToolServices::OpenByteAccess(std::string_view name, int number, Site site) {
  Open(name, number, OpenMode::kByteAccess, site);
}

void ToolServices::CloseFile(int number, Site site) {
  // Closing a number that is not in use is no error.
  if (!files_.InUse(number)) return;
  Guarded(site, [&] { files_.Close(number); });
}

// Drops the error that CloseAll may give, for callers whose end is already decided, such as Fail
// and the destructor; EndProgram calls CloseAll itself to report it.
void ToolServices::CloseAllFiles() { files_.CloseAll(); }

double ToolServices::ReadItemNumber(int number, Site site) {
  TextInputFile& file = FileAs<TextInputFile>(number, site);
  const double value = Guarded(site, [&] { return file.ReadNumber(); });
  // The item has already been read when its value turns out infinite.
  if (std::isinf(value)) Fail(DosError::kOverflow, site);
  return value;
}

std::int16_t ToolServices::ReadItemInt16(int number, Site site) {
  // Two checks in turn: an infinite item fails in ReadItemNumber, while a finite one outside the
  // range, such as 40000, fails in ToInt16.
  return ToInt16(ReadItemNumber(number, site), site);
}

std::string ToolServices::ReadItemText(int number, Site site) {
  TextInputFile& file = FileAs<TextInputFile>(number, site);
  return Guarded(site, [&] { return file.ReadText(); });
}

std::string ToolServices::ReadLine(int number, Site site) {
  TextInputFile& file = FileAs<TextInputFile>(number, site);
  return Guarded(site, [&] { return file.ReadLine(); });
}

std::string ToolServices::ReadLine(int number, std::size_t keep, Site site) {
  TextInputFile& file = FileAs<TextInputFile>(number, site);
  return Guarded(site, [&] { return file.ReadLine(keep); });
}

bool ToolServices::AtEndOfFile(int number, Site site) {
  TextInputFile& file = FileAs<TextInputFile>(number, site);
  return Guarded(site, [&] { return file.AtEnd(); });
}

std::int64_t ToolServices::TextPosition(int number, Site site) {
  return static_cast<std::int64_t>(FileAs<TextInputFile>(number, site).Position());
}

void ToolServices::SetTextPosition(int number, std::int64_t position, Site site) {
  TextInputFile& file = FileAs<TextInputFile>(number, site);
  // Zero is allowed, unlike in the byte operations, whose positions start at 1.
  if (position < 0) Fail(DosError::kBadRecordNumber, site);
  file.SetPosition(static_cast<std::uint64_t>(position));
}

std::optional<machine::FileStamp> ToolServices::FileStamp(int number, Site site) {
  // Looked up without asking for a kind of file, so any open number will do; only one with no file
  // fails.
  ToolFile* file = files_.Find(number);
  if (file == nullptr) Fail(DosError::kBadFileNameOrNumber, site);
  return Guarded(site, [&] { return file->Stamp(); });
}

void ToolServices::WriteLine(int number, float value, Site site) {
  WriteLine(number, StandardNumericForm(value), site);
}

std::uint64_t ToolServices::AnyFileLength(int number, Site site) {
  ToolFile* file = files_.Find(number);
  if (file == nullptr) Fail(DosError::kBadFileNameOrNumber, site);
  return Guarded(site, [&] { return file->Length(); });
}

Bytes ToolServices::ReadBytesAt(int number, std::int64_t position, int count, Site site) {
  ByteAccessFile& file = FileAs<ByteAccessFile>(number, site);
  // Byte positions count from 1: position 1 is offset 0 in the file, hence the subtraction below.
  if (position <= 0) Fail(DosError::kBadRecordNumber, site);
  if (count < 0) Fail(DosError::kIllegalFunctionCall, site);
  Bytes bytes(static_cast<std::size_t>(count));
  Guarded(site, [&] { file.ReadAt(static_cast<std::uint64_t>(position - 1), bytes); });
  return bytes;
}

// As ReadBytesAt, but into the caller's buffer, whose size sets how much is asked for, and with
// the count that ReadInto gives handed back.
std::size_t ToolServices::ReadBytesInto(int number, std::int64_t position,
                                        std::span<std::uint8_t> buffer, Site site) {
  ByteAccessFile& file = FileAs<ByteAccessFile>(number, site);
  if (position <= 0) Fail(DosError::kBadRecordNumber, site);
  return Guarded(site,
                 [&] { return file.ReadInto(static_cast<std::uint64_t>(position - 1), buffer); });
}

void ToolServices::WriteBytesAt(int number, std::int64_t position,
                                std::span<const std::uint8_t> bytes, Site site) {
  ByteAccessFile& file = FileAs<ByteAccessFile>(number, site);
  if (position <= 0) Fail(DosError::kBadRecordNumber, site);
  Guarded(site, [&] { file.WriteAt(static_cast<std::uint64_t>(position - 1), bytes); });
}

void ToolServices::ReplaceFile(std::string_view name, std::span<const std::uint8_t> bytes,
                               Site site) {
  Guarded(site, [&] { machine_.files().ReplaceFile(name, bytes); });
}

std::int16_t ToolServices::ToInt16(double value, Site site) {
  const double rounded = RoundHalfEven(value);
  // The range is tested after rounding: 32767.4 becomes 32767 and fits, 32767.5 becomes 32768 and
  // overflows, -32768.5 becomes -32768 and fits. The test is written negated so that NaN, for
  // which both comparisons are false, fails too instead of reaching the cast.
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) Fail(DosError::kOverflow, site);
  return static_cast<std::int16_t>(rounded);
}

// ---- Mouse and clock -------------------------------------------------------------------------

void ToolServices::MouseInterrupt(std::int16_t& ax, std::int16_t& bx, std::int16_t& cx,
                                  std::int16_t& dx) {
  machine_.display().Pump();
  machine::MouseRegisters registers{ax, bx, cx, dx};
  machine_.mouse().Interrupt(registers);
  // All four registers are copied back, whichever of them the call changed.
  ax = registers.ax;
  bx = registers.bx;
  cx = registers.cx;
  dx = registers.dx;
}

std::uint64_t ToolServices::ClockMs() { return machine_.clock().NowMs(); }

void ToolServices::Idle() { console_.Idle(); }

// ---- Failures --------------------------------------------------------------------------------

std::string ToolServices::FailureLine(DosError error, const Site& site) const {
  std::string name = toolName_;
  // Short names are padded to eight places, so COPY gets four spaces behind it; longer names are
  // not cut.
  if (name.size() < 8) name.resize(8, ' ');
  return std::string(machine::DosErrorMessage(error)) + " in module " + name + " at address " +
         Address(site);
}

// Returns only when the folder is held; RunTool releases it after the tool has ended and the
// screenshot is written.
void ToolServices::HoldWorkFolder(Site site) {
  if (machine_.files().HoldCurrentFolder()) return;
  // The standard report names only the error and the place of the call, so the reason is told
  // separately before it.
  machine::WriteErrorLine(
      {machine::AsciiLower(toolName_),
       ": another run is using the work files of this folder; try again when it has ended"});
  Fail(DosError::kPermissionDenied, site);
}

// Does not return, and the checks in this class rely on that: they go on without a return of their
// own. The report comes before the files are closed, and closing errors are dropped, so the first
// failure is the one told. The error's number becomes the exit status. RunToEnd calls this from
// its inner handlers, and its outer try catches the ProgramEnd.
void ToolServices::Fail(DosError error, Site site) {
  console_.ReportFailure(FailureLine(error, site));
  CloseAllFiles();
  throw ProgramEnd{static_cast<int>(error)};
}

}  // namespace mirak
