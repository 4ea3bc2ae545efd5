// ToolServices: the screen, keyboard, program, file and failure operations of the tool layer, on
// top of the machine. Every machine DosFailure becomes the standard failure report at the site of
// the tool's call.
#include "common/services.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>

#include "machine/codepage.h"
#include "machine/host_stop.h"
#include "machine/machine.h"

namespace mirak {

using machine::DosFailure;
using machine::OpenMode;
using machine::ScreenMode;

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kWriteChunk = 16 * 1024;
constexpr std::size_t kStdoutFlushSize = 64 * 1024;
constexpr std::size_t kMaxEntryLength = 255;  // the longest entry a prompt takes
constexpr int kFailurePauseMs = 1000;
constexpr int kInputWaitMs = 16;
constexpr int kCtrlZ = 26;

std::uint8_t Colour(int colour) { return static_cast<std::uint8_t>(colour & 15); }

// The place of a call in the tool, as the failure report names it: a segment made from the
// source file's base name and the line as offset, so it is the same in every run and build.
std::string Address(const Site& site) {
  std::string_view file = site.file_name();
  if (const auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : file) hash = (hash ^ c) * 16777619u;
  const unsigned segment = (hash ^ (hash >> 16)) & 0xFFFF;
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", segment, site.line() & 0xFFFF);
  return text;
}

// The value of an item that is a plain whole number: an optional minus sign and 1 to 15 digits,
// exact in a double as they stand (what TextToNumber gives for them); nothing for anything else.
std::optional<double> PlainWholeNumber(const std::uint8_t* begin, const std::uint8_t* end) {
  const bool negative = begin != end && *begin == '-';
  if (negative) ++begin;
  if (begin == end || end - begin > 15) return std::nullopt;
  std::int64_t whole = 0;
  for (; begin != end; ++begin) {
    if (*begin < '0' || *begin > '9') return std::nullopt;
    whole = whole * 10 + (*begin - '0');
  }
  return negative ? -static_cast<double>(whole) : static_cast<double>(whole);
}

// Clamps a pixel coordinate already held in a sane range to int.
int ToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, -(1 << 30), 1 << 30));
}

}  // namespace

// An open file with its reading buffer (text input) and its write position (byte access).
struct ToolServices::OpenFile {
  OpenMode mode;
  std::unique_ptr<machine::DosFile> file;
  // Text input: the chunk of the file at bufferStart (held in storage, which is read into as it
  // is and so needs no clearing), read as far as bufferIndex.
  std::unique_ptr<std::uint8_t[]> storage;
  std::size_t storageSize = 0;
  std::span<const std::uint8_t> buffer;
  std::uint64_t bufferStart = 0;
  std::size_t bufferIndex = 0;
  bool atEnd = false;
  // Text output: where the gathered lines go. Byte access: where the previous read or write
  // ended.
  std::uint64_t position = 0;
  // Text output: lines gathered here are handed to the file a block at a time, not one by one (a
  // frame file is thousands of lines a picture).
  std::unique_ptr<std::uint8_t[]> pending;
  std::size_t pendingSize = 0;

  void Append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (pendingSize + bytes.size() > kWriteChunk) {
      FlushPending();
      if (bytes.size() > kWriteChunk) {
        file->WriteAt(position, bytes);
        position += bytes.size();
        return;
      }
    }
    if (!pending) pending = std::make_unique_for_overwrite<std::uint8_t[]>(kWriteChunk);
    std::memcpy(pending.get() + pendingSize, bytes.data(), bytes.size());
    pendingSize += bytes.size();
  }
  // Hands the gathered lines to the file. They count as handed over even when that fails, so a
  // failure is reported once.
  void FlushPending() {
    if (pendingSize == 0) return;
    const std::size_t size = pendingSize;
    pendingSize = 0;
    position += size;
    file->WriteAt(position - size, std::span(pending.get(), size));
  }
  // Hands over what is gathered and closes the file; the first failure is thrown once the file is
  // closed.
  void Close() {
    try {
      FlushPending();
    } catch (const DosFailure&) {
      try {
        file->Close();
      } catch (const DosFailure&) {
      }
      throw;
    }
    file->Close();
  }

  // The next byte of a text input file, or -1 at its end (a Ctrl-Z byte ends it too).
  int Peek() {
    if (bufferIndex >= buffer.size()) {
      if (atEnd) return -1;
      bufferStart += buffer.size();
      buffer = {};
      if (!storage) {
        // No larger than the file (a frame file is a few dozen kilobytes).
        storageSize = static_cast<std::size_t>(
            std::clamp<std::uint64_t>(file->Length(), 1, std::uint64_t{kReadChunk}));
        storage = std::make_unique_for_overwrite<std::uint8_t[]>(storageSize);
      }
      const std::size_t got = file->ReadAt(bufferStart, std::span(storage.get(), storageSize));
      buffer = std::span(storage.get(), got);
      bufferIndex = 0;
      if (got == 0) {
        atEnd = true;
        return -1;
      }
    }
    const int byte = buffer[bufferIndex];
    return byte == kCtrlZ ? -1 : byte;
  }
  void Skip() { ++bufferIndex; }
  void SkipBlanks() {
    while (Peek() == ' ') Skip();
  }
  // The end of an item: one comma, or one CR with a LF directly after it.
  void ConsumeSeparator() {
    if (Peek() == ',') {
      Skip();
    } else if (Peek() == '\r') {
      Skip();
      if (Peek() == '\n') Skip();
    }
  }
  int Take() {
    const int byte = Peek();
    if (byte >= 0) Skip();
    return byte;
  }
};

ToolServices::ToolServices(std::string toolName, machine::Machine& machine, std::string commandTail)
    : toolName_(std::move(toolName)), machine_(machine), commandTail_(std::move(commandTail)) {
  for (char& c : toolName_) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

ToolServices::~ToolServices() {
  CloseAllFiles();
  FlushStdout();
}

// ---- Standard output -------------------------------------------------------------------------

void ToolServices::CopyToStdout(std::string_view cp850) {
  if (cp850.empty()) return;
  stdoutBuffer_ += machine::Cp850ToUtf8(cp850);
  stdoutLineOpen_ = true;
  if (stdoutBuffer_.size() >= kStdoutFlushSize) FlushStdout();
}

void ToolServices::EndStdoutLine() {
  stdoutBuffer_ += '\n';
  stdoutLineOpen_ = false;
  if (stdoutBuffer_.size() >= kStdoutFlushSize) FlushStdout();
}

void ToolServices::FlushStdout() {
  if (stdoutBuffer_.empty()) return;
  std::fwrite(stdoutBuffer_.data(), 1, stdoutBuffer_.size(), stdout);
  std::fflush(stdout);
  stdoutBuffer_.clear();
}

// ---- Screen and keyboard ---------------------------------------------------------------------

void ToolServices::SetGraphicsMode() {
  machine_.screen().SetGraphicsMode();
  window_ = LogicalWindow();
  machine_.display().ScreenChanged();
}

void ToolServices::SetTextMode() {
  machine_.screen().SetTextMode();
  window_ = LogicalWindow();
  machine_.display().ScreenChanged();
}

void ToolServices::ClearScreen() {
  machine_.screen().Clear();
  machine_.display().ScreenChanged();
}

void ToolServices::SetLogicalWindow(float x1, float y1, float x2, float y2, Site site) {
  if (x1 == x2 || y1 == y2 || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) ||
      !std::isfinite(y2)) {
    Fail(DosError::kIllegalFunctionCall, site);
  }
  window_ = LogicalWindow(x1, y1, x2, y2);
}

void ToolServices::SetTextColor(int colour) { machine_.screen().SetTextColor(Colour(colour)); }

void ToolServices::MoveCursor(int row, int column, Site site) {
  machine::Screen& screen = machine_.screen();
  if (row < 1 || row > screen.Rows() || column < 1 || column > machine::Screen::kColumns) {
    Fail(DosError::kIllegalFunctionCall, site);
  }
  // On standard output a move of the cursor ends the line written so far.
  if (stdoutLineOpen_) EndStdoutLine();
  screen.MoveCursor(row, column);
}

void ToolServices::Write(std::string_view text) {
  machine::Screen& screen = machine_.screen();
  for (char c : text) screen.PutCharacter(static_cast<std::uint8_t>(c));
  CopyToStdout(text);
  machine_.display().ScreenChanged();
}

void ToolServices::EndLine() {
  machine_.screen().NewLine();
  EndStdoutLine();
  machine_.display().ScreenChanged();
}

void ToolServices::StartRow() {
  if (machine_.screen().CursorColumn() != 1) {
    EndLine();
  } else if (stdoutLineOpen_) {
    EndStdoutLine();
  }
}

void ToolServices::PrintText(std::string_view text, bool endLine) {
  Write(text);
  if (endLine) EndLine();
}

void ToolServices::PrintNumber(float value, bool endLine) {
  PrintText(StandardNumericForm(value), endLine);
}

void ToolServices::PrintNumber(std::int32_t value, bool endLine) {
  PrintText(StandardNumericForm(value), endLine);
}

std::optional<std::string> ToolServices::NextKey() {
  machine_.stdinKeys().Pump(machine_.keyboard());
  machine_.display().Pump();
  return machine_.keyboard().TakeKey();
}

std::string ToolServices::WaitKey(bool endWhenInputEnded) {
  for (;;) {
    if (std::optional<std::string> key = NextKey()) return *key;
    FlushStdout();
    machine::Display& display = machine_.display();
    if (display.Headless()) {
      if (machine_.stdinKeys().Ended()) {
        if (!endWhenInputEnded) return {};
        std::string name = toolName_;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
        throw machine::HostStop(machine::kExitInputEnded,
                                name + ": standard input ended while waiting for input");
      }
      machine_.stdinKeys().Wait(1000);
    } else {
      // In the window the end of standard input ends nothing: its keys still come.
      display.Wait(kInputWaitMs);
    }
  }
}

std::string ToolServices::ReadEntry() {
  machine::Screen& screen = machine_.screen();
  std::string entry;
  for (;;) {
    const std::string key = WaitKey(true);
    if (key.size() != 1) continue;  // extended keys take no part in an entry
    const auto c = static_cast<unsigned char>(key[0]);
    if (c == '\r') break;
    if (c == 8) {
      if (!entry.empty()) {
        entry.pop_back();
        screen.EraseBack();
        machine_.display().ScreenChanged();
      }
    } else if (c >= 32 && c != 127 && entry.size() < kMaxEntryLength) {
      entry += static_cast<char>(c);
      screen.PutCharacter(c);
      machine_.display().ScreenChanged();
    }
  }
  // Standard output gets the entry as it was finally typed, then the line end.
  CopyToStdout(entry);
  EndLine();
  return entry;
}

std::string ToolServices::PromptInputText(std::string_view prompt) {
  Write(prompt);
  std::string entry = ReadEntry();
  entry.erase(0, entry.find_first_not_of(' ') == std::string::npos ? entry.size()
                                                                   : entry.find_first_not_of(' '));
  return entry;
}

double ToolServices::PromptInputNumber(std::string_view prompt) {
  for (;;) {
    Write(prompt);
    const std::string entry = ReadEntry();
    if (entry.find_first_not_of(" \t") == std::string::npos) return 0;
    if (IsOneNumber(entry)) return TextToNumber(entry);
    StartRow();
    PrintText("Redo from start", true);
  }
}

std::string ToolServices::PollKey() { return NextKey().value_or(std::string()); }

void ToolServices::DrawSpan(std::int64_t x1, std::int64_t x2, std::int64_t row,
                            std::uint8_t colour) {
  if (row < 0 || row >= machine::Screen::kHeight) return;
  if (x1 > x2) std::swap(x1, x2);
  if (x2 < 0 || x1 >= machine::Screen::kWidth) return;
  machine_.screen().SetSpan(ToInt(x1), ToInt(x2), static_cast<int>(row), colour);
}

void ToolServices::DrawPixels(std::int64_t column, std::int64_t row, std::uint8_t colour) {
  if (column < 0 || column >= machine::Screen::kWidth || row < 0 ||
      row >= machine::Screen::kHeight) {
    return;
  }
  machine_.screen().SetPixel(static_cast<int>(column), static_cast<int>(row), colour);
}

bool ToolServices::Drawable() {
  if (machine_.screen().Mode() != ScreenMode::kGraphics) return false;
  machine_.display().Pump();
  return true;
}

void ToolServices::Drawn() { machine_.display().ScreenChanged(); }

void ToolServices::DrawLine(float x1, float y1, float x2, float y2, int colour) {
  if (!Drawable()) return;
  std::int64_t c1 = window_.Column(x1), r1 = window_.Row(y1);
  std::int64_t c2 = window_.Column(x2), r2 = window_.Row(y2);
  const std::uint8_t ink = Colour(colour);
  if (r1 == r2) {
    DrawSpan(c1, c2, r1, ink);
    Drawn();
    return;
  }
  // Bresenham's line, stepping along the longer axis from its lower end: the minor coordinate of
  // step i is the nearest to i * minor / major, halves towards the far end. Written in closed
  // form so that only the steps on the screen are visited, however far the ends lie outside.
  const bool steep = std::llabs(r2 - r1) > std::llabs(c2 - c1);
  if (steep) {
    std::swap(c1, r1);
    std::swap(c2, r2);
  }
  if (c1 > c2) {
    std::swap(c1, c2);
    std::swap(r1, r2);
  }
  const std::int64_t major = c2 - c1;
  const std::int64_t minor = std::llabs(r2 - r1);
  const std::int64_t direction = r2 >= r1 ? 1 : -1;
  const std::int64_t limit = steep ? machine::Screen::kHeight : machine::Screen::kWidth;
  const std::int64_t first = std::max<std::int64_t>(0, -c1);
  const std::int64_t last = std::min<std::int64_t>(major, limit - 1 - c1);
  __extension__ using Wide = __int128;
  for (std::int64_t i = first; i <= last; ++i) {
    const Wide numerator = static_cast<Wide>(2) * i * minor + major;
    const std::int64_t offset =
        static_cast<std::int64_t>(numerator / (static_cast<Wide>(2) * major));
    const std::int64_t along = c1 + i;
    const std::int64_t across = r1 + direction * offset;
    if (steep) {
      DrawPixels(across, along, ink);
    } else {
      DrawPixels(along, across, ink);
    }
  }
  Drawn();
}

void ToolServices::DrawBox(float x1, float y1, float x2, float y2, int colour) {
  if (!Drawable()) return;
  std::int64_t c1 = window_.Column(x1), r1 = window_.Row(y1);
  std::int64_t c2 = window_.Column(x2), r2 = window_.Row(y2);
  if (c1 > c2) std::swap(c1, c2);
  if (r1 > r2) std::swap(r1, r2);
  const std::uint8_t ink = Colour(colour);
  DrawSpan(c1, c2, r1, ink);
  DrawSpan(c1, c2, r2, ink);
  const std::int64_t top = std::max<std::int64_t>(r1 + 1, 0);
  const std::int64_t bottom = std::min<std::int64_t>(r2 - 1, machine::Screen::kHeight - 1);
  for (std::int64_t row = top; row <= bottom; ++row) {
    DrawPixels(c1, row, ink);
    DrawPixels(c2, row, ink);
  }
  Drawn();
}

void ToolServices::FillBox(float x1, float y1, float x2, float y2, int colour) {
  if (!Drawable()) return;
  std::int64_t c1 = window_.Column(x1), r1 = window_.Row(y1);
  std::int64_t c2 = window_.Column(x2), r2 = window_.Row(y2);
  if (r1 > r2) std::swap(r1, r2);
  const std::uint8_t ink = Colour(colour);
  const std::int64_t top = std::max<std::int64_t>(r1, 0);
  const std::int64_t bottom = std::min<std::int64_t>(r2, machine::Screen::kHeight - 1);
  for (std::int64_t row = top; row <= bottom; ++row) DrawSpan(c1, c2, row, ink);
  Drawn();
}

namespace {

// The colour index a pixel colour number gives: rounded, then taken modulo 16.
std::uint8_t PixelColour(float colour) {
  const double rounded = RoundHalfEven(colour);
  const int index = std::isfinite(rounded) ? static_cast<int>(std::fmod(rounded, 16.0)) : 0;
  return Colour(index);
}

}  // namespace

void ToolServices::SetPixel(float x, float y, float colour) {
  if (!Drawable()) return;
  DrawPixels(window_.Column(x), window_.Row(y), PixelColour(colour));
  Drawn();
}

void ToolServices::SetPixelRow(float x, int firstStep, float y, std::span<const float> colours) {
  if (!Drawable()) return;
  const std::int64_t row = window_.Row(y);
  // A row holds few colours (a glyph row: ink and background): each is converted once.
  float converted = 0;
  std::uint8_t index = PixelColour(converted);
  for (std::size_t k = 0; k < colours.size(); ++k) {
    if (colours[k] != converted) {
      converted = colours[k];
      index = PixelColour(converted);
    }
    const float step = static_cast<float>(firstStep + static_cast<int>(k));
    DrawPixels(window_.Column(x + step), row, index);
  }
  Drawn();
}

int ToolServices::GetPixel(float x, float y, Site site) {
  const machine::Screen& screen = machine_.screen();
  if (screen.Mode() != ScreenMode::kGraphics) Fail(DosError::kIllegalFunctionCall, site);
  const std::int64_t column = window_.Column(x), row = window_.Row(y);
  if (column < 0 || column >= machine::Screen::kWidth || row < 0 ||
      row >= machine::Screen::kHeight) {
    return -1;
  }
  return screen.GetPixel(static_cast<int>(column), static_cast<int>(row));
}

// ---- Program ---------------------------------------------------------------------------------

std::string ToolServices::GetCommandTail() const {
  std::string_view line = commandTail_;
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  std::string tail;
  for (char c : line) {
    if (c == '\r' || c == '\0') break;
    tail += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return tail;
}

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
    if (end == std::string::npos) {
      Write(std::string_view(output).substr(begin));
      break;
    }
    Write(std::string_view(output).substr(begin, end - begin));
    EndLine();
    begin = end + (output.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
}

void ToolServices::EndProgram(Site site) {
  if (const std::optional<DosError> error = CloseFilesReporting()) Fail(*error, site);
  FlushStdout();
  throw ProgramEnd{0};
}

// ---- Files -----------------------------------------------------------------------------------

int ToolServices::FreeFileNumber() const {
  int number = 1;
  while (number <= kMaxFileNumber && files_[number]) ++number;
  return number;
}

void ToolServices::Open(std::string_view name, int number, OpenMode mode, Site site) {
  if (number < 1 || number > kMaxFileNumber || files_[number]) {
    Fail(DosError::kBadFileNameOrNumber, site);
  }
  auto open = std::make_unique<OpenFile>();
  open->mode = mode;
  try {
    open->file = machine_.files().Open(name, mode);
  } catch (const DosFailure& failure) {
    Fail(failure.error(), site);
  }
  files_[number] = std::move(open);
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
  if (number < 1 || number > kMaxFileNumber || !files_[number]) return;
  std::unique_ptr<OpenFile> open = std::move(files_[number]);
  try {
    open->Close();
  } catch (const DosFailure& failure) {
    Fail(failure.error(), site);
  }
}

std::optional<DosError> ToolServices::CloseFilesReporting() {
  std::optional<DosError> first;
  for (std::unique_ptr<OpenFile>& slot : files_) {
    if (!slot) continue;
    std::unique_ptr<OpenFile> open = std::move(slot);
    try {
      open->Close();
    } catch (const DosFailure& failure) {
      if (!first) first = failure.error();
    }
  }
  return first;
}

void ToolServices::CloseAllFiles() { CloseFilesReporting(); }

ToolServices::OpenFile& ToolServices::File(int number, Site site) {
  if (number < 1 || number > kMaxFileNumber || !files_[number]) {
    Fail(DosError::kBadFileNameOrNumber, site);
  }
  return *files_[number];
}

ToolServices::OpenFile& ToolServices::File(int number, OpenMode mode, Site site) {
  OpenFile& open = File(number, site);
  // An operation the file's way of opening does not allow.
  if (open.mode != mode) Fail(DosError::kBadFileNameOrNumber, site);
  return open;
}

template <typename Operation>
auto ToolServices::Guarded(Site site, Operation operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (const DosFailure& failure) {
    Fail(failure.error(), site);
  }
}

std::string ToolServices::ReadItemRaw(int number, bool text, Site site) {
  OpenFile& file = File(number, OpenMode::kTextInput, site);
  return Guarded(site, [&] {
    file.SkipBlanks();
    if (file.Peek() < 0) Fail(DosError::kInputPastEndOfFile, site);
    std::string item;
    if (!text) {
      // A number ends at a blank, a comma or a CR (or the file's end); blanks after it go with
      // it. Taken from the buffer a stretch at a time.
      while (file.Peek() >= 0) {
        const std::uint8_t* const begin = file.buffer.data() + file.bufferIndex;
        const std::uint8_t* const end = file.buffer.data() + file.buffer.size();
        const std::uint8_t* stop = begin;
        while (stop != end && *stop != ' ' && *stop != ',' && *stop != '\r' && *stop != kCtrlZ) {
          ++stop;
        }
        item.append(begin, stop);
        file.bufferIndex += static_cast<std::size_t>(stop - begin);
        if (stop != end) break;
      }
      file.SkipBlanks();
    } else if (file.Peek() == '"') {
      // A quoted text ends at the closing quote.
      file.Skip();
      for (int c = file.Take(); c >= 0 && c != '"'; c = file.Take()) item += static_cast<char>(c);
      file.SkipBlanks();
    } else {
      // A text ends at a comma or a CR; blanks inside it belong to it.
      for (int c = file.Peek(); c >= 0 && c != ',' && c != '\r'; c = file.Peek()) {
        item += static_cast<char>(c);
        file.Skip();
      }
    }
    file.ConsumeSeparator();
    return item;
  });
}

double ToolServices::ReadItemNumber(int number, Site site) {
  OpenFile& file = File(number, OpenMode::kTextInput, site);
  const std::optional<double> buffered = Guarded(site, [&]() -> std::optional<double> {
    // When the number and the byte that ends it both lie in the buffer, it is converted where it
    // stands; otherwise (at the buffer's or the file's end) it is read as an item first.
    file.SkipBlanks();
    if (file.Peek() < 0) return std::nullopt;
    const std::uint8_t* const begin = file.buffer.data() + file.bufferIndex;
    const std::uint8_t* const end = file.buffer.data() + file.buffer.size();
    const std::uint8_t* stop = begin;
    while (stop != end && *stop != ' ' && *stop != ',' && *stop != '\r' && *stop != kCtrlZ) ++stop;
    if (stop == end) return std::nullopt;
    std::optional<double> value = PlainWholeNumber(begin, stop);
    if (!value) {
      value = TextToNumber(std::string_view(reinterpret_cast<const char*>(begin),
                                            static_cast<std::size_t>(stop - begin)));
    }
    file.bufferIndex += static_cast<std::size_t>(stop - begin);
    file.SkipBlanks();
    file.ConsumeSeparator();
    return value;
  });
  if (buffered) return *buffered;
  return TextToNumber(ReadItemRaw(number, false, site));
}

float ToolServices::ReadItemSingle(int number, Site site) {
  return static_cast<float>(ReadItemNumber(number, site));
}

std::int16_t ToolServices::ReadItemInt16(int number, Site site) {
  return ToInt16(ReadItemNumber(number, site), site);
}

std::string ToolServices::ReadItemText(int number, Site site) {
  return ReadItemRaw(number, true, site);
}

std::string ToolServices::ReadLine(int number, Site site) {
  OpenFile& file = File(number, OpenMode::kTextInput, site);
  return Guarded(site, [&] {
    if (file.Peek() < 0) Fail(DosError::kInputPastEndOfFile, site);
    std::string line;
    for (int c = file.Take(); c >= 0; c = file.Take()) {
      if (c == '\r') {
        if (file.Peek() == '\n') file.Skip();
        break;
      }
      if (c == '\0') continue;
      line += static_cast<char>(c);
      // A CR directly after a LF inside the line belongs to the line.
      if (c == '\n' && file.Peek() == '\r') {
        line += '\r';
        file.Skip();
      }
    }
    return line;
  });
}

bool ToolServices::AtEndOfFile(int number, Site site) {
  OpenFile& file = File(number, OpenMode::kTextInput, site);
  return Guarded(site, [&] { return file.Peek() < 0; });
}

std::int64_t ToolServices::TextPosition(int number, Site site) {
  const OpenFile& file = File(number, OpenMode::kTextInput, site);
  return static_cast<std::int64_t>(file.bufferStart + file.bufferIndex);
}

void ToolServices::SetTextPosition(int number, std::int64_t position, Site site) {
  OpenFile& file = File(number, OpenMode::kTextInput, site);
  if (position < 0) Fail(DosError::kBadRecordNumber, site);
  file.bufferStart = static_cast<std::uint64_t>(position);
  file.buffer = {};
  file.bufferIndex = 0;
  file.atEnd = false;
}

std::optional<machine::FileStamp> ToolServices::FileStamp(int number, Site site) {
  OpenFile& file = File(number, site);
  return Guarded(site, [&] { return file.file->Stamp(); });
}

void ToolServices::WriteLine(int number, std::string_view text, Site site) {
  OpenFile& file = File(number, OpenMode::kTextOutput, site);
  Guarded(site, [&] {
    static constexpr std::uint8_t kLineEnd[2] = {'\r', '\n'};
    file.Append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    file.Append(kLineEnd);
  });
}

void ToolServices::WriteLine(int number, float value, Site site) {
  WriteLine(number, StandardNumericForm(value), site);
}

void ToolServices::WriteLine(int number, std::int32_t value, Site site) {
  // The standard numeric form of a whole number (the sign place, a blank or the minus sign, then
  // the digits and a blank), made without a string: col2 is thousands of these a picture.
  char text[16];
  char* at = text;
  if (value >= 0) *at++ = ' ';
  at = std::to_chars(at, text + sizeof text - 1, value).ptr;
  *at++ = ' ';
  WriteLine(number, std::string_view(text, static_cast<std::size_t>(at - text)), site);
}

std::int32_t ToolServices::FileLength(int number, Site site) {
  OpenFile& file = File(number, site);
  const std::uint64_t length = Guarded(site, [&] {
    file.FlushPending();
    return file.file->Length();
  });
  if (length > 0x7FFFFFFFu) Fail(DosError::kOverflow, site);
  return static_cast<std::int32_t>(length);
}

Bytes ToolServices::ReadBytesAt(int number, std::int64_t position, int count, Site site) {
  OpenFile& file = File(number, OpenMode::kByteAccess, site);
  if (position <= 0) Fail(DosError::kBadRecordNumber, site);
  if (count < 0) Fail(DosError::kIllegalFunctionCall, site);
  Bytes bytes(static_cast<std::size_t>(count), 0);  // what lies past the end reads as 0
  Guarded(site, [&] { file.file->ReadAt(static_cast<std::uint64_t>(position - 1), bytes); });
  file.position = static_cast<std::uint64_t>(position - 1) + bytes.size();
  return bytes;
}

std::size_t ToolServices::ReadBytesInto(int number, std::int64_t position,
                                        std::span<std::uint8_t> buffer, Site site) {
  OpenFile& file = File(number, OpenMode::kByteAccess, site);
  if (position <= 0) Fail(DosError::kBadRecordNumber, site);
  const std::size_t got = Guarded(
      site, [&] { return file.file->ReadAt(static_cast<std::uint64_t>(position - 1), buffer); });
  file.position = static_cast<std::uint64_t>(position - 1) + buffer.size();
  return got;
}

void ToolServices::WriteBytesAt(int number, std::int64_t position,
                                std::span<const std::uint8_t> bytes, Site site) {
  OpenFile& file = File(number, OpenMode::kByteAccess, site);
  if (position <= 0) Fail(DosError::kBadRecordNumber, site);
  Guarded(site, [&] { file.file->WriteAt(static_cast<std::uint64_t>(position - 1), bytes); });
  file.position = static_cast<std::uint64_t>(position - 1) + bytes.size();
}

void ToolServices::WriteBytes(int number, std::span<const std::uint8_t> bytes, Site site) {
  OpenFile& file = File(number, OpenMode::kByteAccess, site);
  Guarded(site, [&] { file.file->WriteAt(file.position, bytes); });
  file.position += bytes.size();
}

void ToolServices::ReplaceFile(std::string_view name, std::span<const std::uint8_t> bytes,
                               Site site) {
  Guarded(site, [&] { machine_.files().ReplaceFile(name, bytes); });
}

std::int16_t ToolServices::ToInt16(double value, Site site) {
  const double rounded = RoundHalfEven(value);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) Fail(DosError::kOverflow, site);
  return static_cast<std::int16_t>(rounded);
}

// ---- Mouse and clock -------------------------------------------------------------------------

void ToolServices::MouseInterrupt(std::int16_t& ax, std::int16_t& bx, std::int16_t& cx,
                                  std::int16_t& dx) {
  machine_.display().Pump();
  machine::MouseRegisters registers{ax, bx, cx, dx};
  machine_.mouse().Interrupt(registers);
  ax = registers.ax;
  bx = registers.bx;
  cx = registers.cx;
  dx = registers.dx;
}

std::uint64_t ToolServices::ClockMs() { return machine_.clock().NowMs(); }

void ToolServices::Idle() {
  FlushStdout();
  machine::Display& display = machine_.display();
  if (!display.Headless()) display.Wait(1);
}

// ---- Failures --------------------------------------------------------------------------------

std::string ToolServices::FailureLine(DosError error, const Site& site) const {
  std::string name = toolName_;
  if (name.size() < 8) name.resize(8, ' ');
  return std::string(machine::DosErrorMessage(error)) + " in module " + name + " at address " +
         Address(site);
}

void ToolServices::HoldWorkFolder(Site site) {
  if (machine_.files().HoldCurrentFolder()) return;
  std::string name = toolName_;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::cerr
      << name
      << ": another run is using the work files of this folder; try again when it has ended\n";
  Fail(DosError::kPermissionDenied, site);
}

void ToolServices::Fail(DosError error, Site site) {
  StartRow();
  PrintText(FailureLine(error, site), true);
  // The cursor stays behind the last line on the screen; standard output gets its line end.
  Write("Hit any key to return to system");
  EndStdoutLine();
  FlushStdout();

  machine::Display& display = machine_.display();
  if (!display.Headless()) {
    const std::uint64_t start = machine_.clock().NowMs();
    while (machine_.clock().NowMs() - start < kFailurePauseMs) display.Wait(kInputWaitMs);
  }
  machine_.stdinKeys().PumpNow(machine_.keyboard());
  machine_.keyboard().DiscardAll();
  WaitKey(false);  // headless with ended input: goes on at once

  CloseAllFiles();
  throw ProgramEnd{static_cast<int>(error)};
}

}  // namespace mirak
