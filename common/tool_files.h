// The files a tool opens, one type per way of opening: text input (items and lines read by a
// cursor over the file's bytes), text output (lines) and byte access (bytes at any position), and
// the table of open files by the tool's file numbers. Machine failures (DosFailure) pass through;
// reading past the end is the DosFailure "Input past end of file".
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/numbers.h"
#include "machine/dos_error.h"
#include "machine/dos_files.h"

namespace mirak {

// What every open file can do: tell its length and be closed (what it holds is handed to the host
// file; the first failure is thrown once the file is closed).
class ToolFile {
 public:
  explicit ToolFile(machine::OpenMode mode, std::unique_ptr<machine::DosFile> file)
      : mode_(mode), file_(std::move(file)) {}
  virtual ~ToolFile() = default;
  machine::OpenMode Mode() const { return mode_; }
  virtual std::uint64_t Length() { return file_->Length(); }
  // The host file's stamp (length and modification time among it), where the host keeps one.
  std::optional<machine::FileStamp> Stamp() { return file_->Stamp(); }
  virtual void Close() { file_->Close(); }

 protected:
  machine::OpenMode mode_;
  std::unique_ptr<machine::DosFile> file_;
};

// A cursor over the view that the DOS file gives of its buffered bytes.
class TextInputFile final : public ToolFile {
 public:
  static constexpr machine::OpenMode kMode = machine::OpenMode::kTextInput;
  explicit TextInputFile(std::unique_ptr<machine::DosFile> file);

  // Items: blanks before an item are skipped. A number ends at a blank, a comma or a CR (blanks
  // after it go with it), and converts as TextToNumber; a quoted text ends at its closing quote,
  // any other text at a comma or a CR (blanks inside it belong to it). One comma, or one CR with a
  // LF directly after it, ends the item.
  double ReadNumber() {
    const std::uint8_t* const begin = view_.data();
    const std::uint8_t* at = begin + index_;
    double value = 0;
    if (TakePlainItem(at, begin + view_.size(), value)) [[likely]] {
      index_ = static_cast<std::size_t>(at - begin);
      return value;
    }
    return ReadNumberAnyForm();
  }
  // ReadNumber of values.size() items in a row, for as long as they are plain items (see
  // TakePlainItem) wholly in the view, each converted to single precision (a plain item never
  // lies beyond it): how many were read. The item after them is left to ReadNumber.
  std::size_t ReadPlainNumbers(std::span<float> values) {
    const std::uint8_t* const begin = view_.data();
    const std::uint8_t* const end = begin + view_.size();
    const std::uint8_t* at = begin + index_;
    std::size_t count = 0;
    while (count < values.size()) {
      // The lines text output writes for small whole numbers, matched a word at a time while a
      // word of the view remains; any other item, or one near the view's end, as TakePlainItem
      // takes it.
      count += TakeShortLines(at, end, values.subspan(count));
      if (count == values.size()) break;
      double value = 0;
      if (!TakePlainItem(at, end, value)) break;
      values[count++] = static_cast<float>(value);
    }
    index_ = static_cast<std::size_t>(at - begin);
    return count;
  }
  std::string ReadText();
  // The next line: all bytes up to the next CR (a LF directly after it is consumed and belongs to
  // no line); NUL bytes are dropped; a LF elsewhere stays in the line, and a CR directly after
  // such a LF stays too and does not end it. Only the first maxLength characters are kept: the
  // rest of the line is read past without being held.
  std::string ReadLine(std::size_t maxLength = std::numeric_limits<std::size_t>::max());
  bool AtEnd() { return Peek() < 0; }
  // The 0-based offset of the next byte that reading takes, and reading continued at such an
  // offset (as if the bytes before it had been read).
  std::uint64_t Position() const { return viewStart_ + index_; }
  void SetPosition(std::uint64_t position) {
    viewStart_ = position;
    view_ = {};
    index_ = 0;
    atEnd_ = false;
  }

 private:
  // The next byte, or -1 at the end (a Ctrl-Z byte ends the file too).
  int Peek() {
    if (index_ >= view_.size() && !Advance()) return -1;
    const int byte = view_[index_];
    return byte == kCtrlZ ? -1 : byte;
  }
  void Skip() { ++index_; }
  int Take() {
    const int byte = Peek();
    if (byte >= 0) Skip();
    return byte;
  }
  void SkipBlanks() {
    while (Peek() == ' ') Skip();
  }
  // The end of an item: one comma, or one CR with a LF directly after it.
  void ConsumeSeparator() {
    const int byte = Peek();
    if (byte == ',') {
      Skip();
    } else if (byte == '\r') {
      Skip();
      if (Peek() == '\n') Skip();
    }
  }
  // Blanks skipped, an item must follow ("Input past end of file" otherwise).
  void ExpectItem() {
    SkipBlanks();
    if (Peek() < 0) throw machine::DosFailure(machine::DosError::kInputPastEndOfFile);
  }
  static bool EndsNumberItem(std::uint8_t byte) {
    return byte == ' ' || byte == ',' || byte == '\r' || byte == kCtrlZ;
  }
  // How many bytes of a number item stand from the cursor on before the byte that ends it, when
  // that byte lies in the view too; nothing otherwise.
  std::optional<std::size_t> NumberInView() const {
    for (std::size_t at = index_; at < view_.size(); ++at) {
      if (EndsNumberItem(view_[at])) return at - index_;
    }
    return std::nullopt;
  }
  // The common item taken where it stands, moving at past it: blanks, a plain whole number of at
  // most 15 digits followed by the blank, comma or CR that ends it, the blanks after it and its
  // separator, all before end. False, with at unmoved, for any other form or an item whose
  // separator may lie at or past end: ReadNumberAnyForm reads those.
  static bool TakePlainItem(const std::uint8_t*& at, const std::uint8_t* end, double& value) {
    const std::uint8_t* p = at;
    // The forms whole-number lines of one and two digits have (" 7 " and " 12 ", CR LF), matched
    // at once.
    if (end - p >= 6 && p[0] == ' ' && static_cast<unsigned>(p[1] - '0') <= 9) {
      if (p[2] == ' ' && p[3] == '\r' && p[4] == '\n') {
        value = p[1] - '0';
        at = p + 5;
        return true;
      }
      if (static_cast<unsigned>(p[2] - '0') <= 9 && p[3] == ' ' && p[4] == '\r' && p[5] == '\n') {
        value = (p[1] - '0') * 10 + (p[2] - '0');
        at = p + 6;
        return true;
      }
    }
    while (p < end && *p == ' ') ++p;
    const std::uint8_t* const first = p;
    const std::uint8_t* const digitsEnd = end - first > 15 ? first + 15 : end;
    const std::int64_t whole = TakeDigits(p, digitsEnd);
    if (p == first || p == end || !(*p == ' ' || *p == ',' || *p == '\r')) return false;
    // The blanks after it and its separator (one comma, or a CR and the LF after it).
    while (p < end && *p == ' ') ++p;
    if (end - p < 2) return false;
    if (*p == ',') {
      ++p;
    } else if (*p == '\r') {
      p += p[1] == '\n' ? 2 : 1;
    }
    value = static_cast<double>(whole);
    at = p;
    return true;
  }
  // Eight bytes in the host's order as one word, for matching several bytes at once.
  static constexpr std::uint64_t Word(std::array<std::uint8_t, 8> bytes) {
    return std::bit_cast<std::uint64_t>(bytes);
  }
  // The lines of whole numbers of one or two digits as text output writes them (" 7 ", "-1 " and
  // " 12 ", then CR LF) taken where they stand, at moved past them; eight bytes from at must lie
  // in the view. False, with at unmoved, for anything else. Each gives what the general reading
  // gives for it ("-0 " is negative zero).
  static bool TakeShortLine(const std::uint8_t*& at, float& value) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    const unsigned first = static_cast<unsigned>(at[1] - '0');
    if (first > 9) return false;
    constexpr std::uint8_t kAny = 0, kAll = 0xFF;
    // A digit between a blank or a minus and " " CR LF.
    constexpr std::uint64_t kOneMask = Word({kAll, kAny, kAll, kAll, kAll, kAny, kAny, kAny});
    if ((word & kOneMask) == Word({' ', 0, ' ', '\r', '\n', 0, 0, 0})) {
      value = static_cast<float>(first);
      at += 5;
      return true;
    }
    if ((word & kOneMask) == Word({'-', 0, ' ', '\r', '\n', 0, 0, 0})) {
      value = -static_cast<float>(first);
      at += 5;
      return true;
    }
    // Two digits between a blank and " " CR LF.
    constexpr std::uint64_t kTwoMask = Word({kAll, kAny, kAny, kAll, kAll, kAll, kAny, kAny});
    const unsigned second = static_cast<unsigned>(at[2] - '0');
    if (second <= 9 && (word & kTwoMask) == Word({' ', 0, 0, ' ', '\r', '\n', 0, 0})) {
      value = static_cast<float>(first * 10 + second);
      at += 6;
      return true;
    }
    return false;
  }
  // TakeShortLine into values in turn while eight bytes from at lie before end: how many it took.
  // Out of line, a loop of its own over registers of its own.
  static std::size_t TakeShortLines(const std::uint8_t*& at, const std::uint8_t* end,
                                    std::span<float> values);
  // ReadNumber for every form of item, wherever it lies.
  double ReadNumberAnyForm();
  // Moves the view on past its end; false at the end of the file.
  bool Advance();

  static constexpr int kCtrlZ = 26;
  // The DOS file's view of its bytes at viewStart_ (its own buffer, not a copy), read as far as
  // index_. Only this cursor touches the file while it is open, so the view stays valid.
  std::span<const std::uint8_t> view_;
  std::uint64_t viewStart_ = 0;
  std::size_t index_ = 0;
  bool atEnd_ = false;
};

// A cursor that writes lines straight into the DOS file's buffer (its writable view), handing
// them to the file a view at a time.
class TextOutputFile final : public ToolFile {
 public:
  static constexpr machine::OpenMode kMode = machine::OpenMode::kTextOutput;
  explicit TextOutputFile(std::unique_ptr<machine::DosFile> file)
      : ToolFile(kMode, std::move(file)) {}
  // The text and CR LF.
  void WriteLine(std::string_view text) {
    const std::size_t need = text.size() + 2;
    if (used_ + need > view_.size() && !NextView(need)) {
      WriteAcross(text);
      return;
    }
    std::uint8_t* at = view_.data() + used_;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\r';
    at[text.size() + 1] = '\n';
    used_ += need;
  }
  // A whole number's line: its form as WholeNumberForm gives it, then CR LF, formed straight in
  // the view.
  void WriteWholeNumberLine(std::int32_t value) {
    constexpr std::size_t kMost = kWholeFormSize + 2;
    if (used_ + kMost > view_.size() && !NextView(kMost)) {
      // Near a block's end: the form made aside and written as any line.
      std::array<char, kWholeFormSize> text;
      WriteLine(WholeNumberForm(value, text));
      return;
    }
    used_ += FormWholeNumberLine(view_.data() + used_, value);
  }
  // WriteWholeNumberLine for each value in turn.
  void WriteWholeNumberLines(std::span<const std::int32_t> values) {
    constexpr std::size_t kMost = kWholeFormSize + 2;
    for (std::size_t k = 0; k < values.size();) {
      // The lines that surely fit in the view, formed with a cursor of its own; the one after
      // them the way a single line goes.
      if (view_.size() >= kMost) {
        k += FormWholeNumberLines(view_.data(), view_.size() - kMost, used_, values.subspan(k));
      }
      if (k < values.size()) WriteWholeNumberLine(values[k++]);
    }
  }
  std::uint64_t Length() override;
  void Close() override;

 private:
  // Hands over what the view holds and takes the view at the end of it; false when a line of
  // need bytes does not fit in it (at a block's end, or longer than a block).
  bool NextView(std::size_t need);
  // Hands over what the view holds.
  void HandOver();
  // A line that does not fit in one view, written through WriteAt.
  void WriteAcross(std::string_view text);
  // FormWholeNumberLine at base + used for values in turn while used <= last, used moved past
  // each line: how many lines it formed. Out of line, a loop of its own over registers of its own.
  static std::size_t FormWholeNumberLines(std::uint8_t* base, std::size_t last, std::size_t& used,
                                          std::span<const std::int32_t> values);
  // A whole number's line formed at bytes, where kWholeFormSize + 2 bytes are free: its size.
  static std::size_t FormWholeNumberLine(std::uint8_t* bytes, std::int32_t value) {
    // -99 ... 99 (the colours, and most counts of a row's changes): the line's bytes from a table,
    // put down as one word. The bytes after the line are free space of the view that the next
    // line or nothing fills: a text output file is written from its start, in a row.
    const std::uint32_t index = static_cast<std::uint32_t>(value) + kShortLineLeast;
    if (index < kShortLines.size()) {
      std::memcpy(bytes, &kShortLines[index].bytes, sizeof(std::uint64_t));
      return kShortLines[index].size;
    }
    char* const at = reinterpret_cast<char*>(bytes);
    const std::size_t size =
        WholeNumberForm(value, std::span<char, kWholeFormSize>(at, kWholeFormSize)).size();
    at[size] = '\r';
    at[size + 1] = '\n';
    return size + 2;
  }
  // The lines of -99 ... 99 as WholeNumberForm and CR LF give them, their bytes in the host's
  // order in a word (zeros after them).
  struct ShortLine {
    std::uint64_t bytes;
    std::size_t size;
  };
  static constexpr std::uint32_t kShortLineLeast = 99;
  static constexpr std::array<ShortLine, 199> kShortLines = [] {
    std::array<ShortLine, 199> lines{};
    for (int value = -99; value <= 99; ++value) {
      std::array<std::uint8_t, 8> line{};
      std::size_t size = 0;
      line[size++] = value < 0 ? '-' : ' ';
      const int magnitude = value < 0 ? -value : value;
      if (magnitude >= 10) line[size++] = static_cast<std::uint8_t>('0' + magnitude / 10);
      line[size++] = static_cast<std::uint8_t>('0' + magnitude % 10);
      line[size++] = ' ';
      line[size++] = '\r';
      line[size++] = '\n';
      lines[static_cast<std::size_t>(value + 99)] = {std::bit_cast<std::uint64_t>(line), size};
    }
    return lines;
  }();

  std::uint64_t position_ = 0;  // where view_ begins in the file
  std::span<std::uint8_t> view_;
  std::size_t used_ = 0;  // bytes of view_ written, not yet handed over
};

// Bytes at any position. Writes in a row at the position (the common case: a record after
// another) go straight into the DOS file's writable view and are handed to the file together,
// before any other operation on it.
class ByteAccessFile final : public ToolFile {
 public:
  static constexpr machine::OpenMode kMode = machine::OpenMode::kByteAccess;
  explicit ByteAccessFile(std::unique_ptr<machine::DosFile> file)
      : ToolFile(kMode, std::move(file)) {}
  ~ByteAccessFile() override {
    try {
      HandOver();
    } catch (...) {
      // A destructor must not throw; the file reports its failures when it is closed.
    }
  }
  // 0-based offsets; what lies past the end reads as 0. Each leaves the position behind it.
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes);
  // ReadAt of one byte, given back: taken from the DOS file's view of its buffered bytes.
  std::uint8_t ReadByteAt(std::uint64_t offset) {
    // Inside the view that the last such read was given, with no write since: from there.
    if (used_ == 0 && offset - readStart_ < readView_.size()) {
      position_ = offset + 1;
      return readView_[offset - readStart_];
    }
    HandOver();
    position_ = offset + 1;
    readView_ = file_->Peek(offset);
    readStart_ = offset;
    return readView_.empty() ? 0 : readView_[0];
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // As ReadAt, but the bytes past the end are left as they were; gives how many the file held.
  std::size_t ReadInto(std::uint64_t offset, std::span<std::uint8_t> bytes);
  // At the position where the previous read or write ended.
  void Write(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty() && bytes.size() <= view_.size() - used_) {
      std::memcpy(view_.data() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      position_ += bytes.size();
      return;
    }
    WriteOn(bytes);
  }
  std::uint64_t Length() override {
    HandOver();
    if (!length_) length_ = file_->Length();
    return *length_;
  }
  void Close() override;

 private:
  // Hands the bytes written into the view to the file, and lets the view go.
  void HandOver() {
    const std::size_t count = used_;
    used_ = 0;
    view_ = {};
    if (count != 0) {
      file_->Wrote(position_ - count, count);
      Changed();
    }
  }
  // The file's bytes or its buffered block may have changed: what was kept of them goes.
  void Changed() {
    readView_ = {};
    length_.reset();
  }
  // Write when the bytes do not fit in the view: a new view at the position, or WriteAt.
  void WriteOn(std::span<const std::uint8_t> bytes);

  std::uint64_t position_ = 0;
  std::span<std::uint8_t>
      view_;  // the writable view, its first used_ bytes written up to position_
  std::size_t used_ = 0;
  // The view of the file's bytes from readStart_ that the last one-byte read was given: valid
  // until the file is used in any other way (only this object uses it).
  std::span<const std::uint8_t> readView_;
  std::uint64_t readStart_ = 0;
  std::optional<std::uint64_t> length_;  // the file's length, known since the last change
};

// The open files by number: DOS file numbers are small, so a table indexed by the number
// (1 ... kMaxNumber, slot 0 unused) finds one without a search.
class OpenFileTable {
 public:
  static constexpr int kMaxNumber = 255;

  bool Valid(int number) const { return number >= 1 && number <= kMaxNumber; }
  bool InUse(int number) const { return Valid(number) && files_[number] != nullptr; }
  int FreeNumber() const;  // the lowest number not in use, from 1
  void Put(int number, std::unique_ptr<ToolFile> file) { files_[number] = std::move(file); }
  // The file open as number, or null.
  ToolFile* Find(int number) const { return InUse(number) ? files_[number].get() : nullptr; }
  // The file open as number in the way of opening of File, or null.
  template <typename File>
  File* Find(int number) const {
    // One test for 1 ... kMaxNumber: below 1 the unsigned difference is far above the range.
    if (static_cast<unsigned>(number) - 1u >= static_cast<unsigned>(kMaxNumber)) return nullptr;
    ToolFile* file = files_[static_cast<std::size_t>(number)].get();
    return file != nullptr && file->Mode() == File::kMode ? static_cast<File*>(file) : nullptr;
  }
  // Takes the file out of the table and closes it; throws its failure.
  void Close(int number);
  // Closes every file; the first failure, if any.
  std::optional<machine::DosError> CloseAll();

 private:
  std::array<std::unique_ptr<ToolFile>, kMaxNumber + 1> files_;
};

}  // namespace mirak
