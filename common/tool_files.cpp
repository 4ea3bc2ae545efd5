// The three kinds of open file and the table of open files.
#include "common/tool_files.h"

#include <algorithm>
#include <cstring>

#include "common/numbers.h"

namespace mirak {

using machine::DosError;
using machine::DosFailure;

// ---- Text input ------------------------------------------------------------------------------

TextInputFile::TextInputFile(std::unique_ptr<machine::DosFile> file)
    : ToolFile(kMode, std::move(file)) {}

bool TextInputFile::Advance() {
  if (atEnd_) return false;
  viewStart_ += view_.size();
  view_ = file_->Peek(viewStart_);
  index_ = 0;
  if (view_.empty()) atEnd_ = true;
  return !view_.empty();
}

std::size_t TextInputFile::TakeShortLines(const std::uint8_t*& at, const std::uint8_t* end,
                                          std::span<float> values) {
  const std::uint8_t* p = at;
  std::size_t count = 0;
  while (count < values.size() && end - p >= 8 && TakeShortLine(p, values[count])) ++count;
  at = p;
  return count;
}

double TextInputFile::ReadNumberAnyForm() {
  ExpectItem();
  double value = 0;
  if (const std::optional<std::size_t> length = NumberInView()) {
    // The item and the byte that ends it lie in the view: converted where it stands.
    const std::string_view item(reinterpret_cast<const char*>(view_.data() + index_), *length);
    const std::optional<PlainWhole> plain = ScanPlainWholeNumber(item);
    value = plain && plain->length == item.size() ? plain->value : TextToNumber(item);
    index_ += item.size();
  } else {
    // The item runs on past the view (or to the file's end): gathered a stretch at a time.
    std::string item;
    while (Peek() >= 0) {
      const auto rest = view_.subspan(index_);
      const auto stop = std::find_if(rest.begin(), rest.end(), EndsNumberItem);
      item.append(rest.begin(), stop);
      index_ += static_cast<std::size_t>(stop - rest.begin());
      if (stop != rest.end()) break;
    }
    value = TextToNumber(item);
  }
  SkipBlanks();
  ConsumeSeparator();
  return value;
}

std::string TextInputFile::ReadText() {
  ExpectItem();
  std::string item;
  if (Peek() == '"') {
    // A quoted text ends at the closing quote.
    Skip();
    for (int c = Take(); c >= 0 && c != '"'; c = Take()) item += static_cast<char>(c);
    SkipBlanks();
  } else {
    // A text ends at a comma or a CR; blanks inside it belong to it.
    for (int c = Peek(); c >= 0 && c != ',' && c != '\r'; c = Peek()) {
      item += static_cast<char>(c);
      Skip();
    }
  }
  ConsumeSeparator();
  return item;
}

std::string TextInputFile::ReadLine(std::size_t maxLength) {
  if (Peek() < 0) throw DosFailure(DosError::kInputPastEndOfFile);
  std::string line;
  auto keep = [&](char c) {
    if (line.size() < maxLength) line += c;
  };
  for (int c = Take(); c >= 0; c = Take()) {
    if (c == '\r') {
      if (Peek() == '\n') Skip();
      break;
    }
    if (c == '\0') continue;
    keep(static_cast<char>(c));
    // A CR directly after a LF inside the line belongs to the line.
    if (c == '\n' && Peek() == '\r') {
      keep('\r');
      Skip();
    }
  }
  return line;
}

// ---- Text output -----------------------------------------------------------------------------

std::size_t TextOutputFile::FormWholeNumberLines(std::uint8_t* base, std::size_t last,
                                                 std::size_t& used,
                                                 std::span<const std::int32_t> values) {
  std::size_t at = used;
  std::size_t k = 0;
  for (; k < values.size() && at <= last; ++k) at += FormWholeNumberLine(base + at, values[k]);
  used = at;
  return k;
}

void TextOutputFile::HandOver() {
  const std::size_t count = used_;
  used_ = 0;
  view_ = {};
  if (count == 0) return;
  file_->Wrote(position_, count);
  position_ += count;
}

bool TextOutputFile::NextView(std::size_t need) {
  HandOver();
  view_ = file_->WritableView(position_);
  return need <= view_.size();
}

void TextOutputFile::WriteAcross(std::string_view text) {
  view_ = {};
  static constexpr std::uint8_t kLineEnd[2] = {'\r', '\n'};
  file_->WriteAt(position_,
                 std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  position_ += text.size();
  file_->WriteAt(position_, kLineEnd);
  position_ += 2;
}

std::uint64_t TextOutputFile::Length() {
  HandOver();
  return file_->Length();
}

void TextOutputFile::Close() {
  HandOver();
  file_->Close();
}

// ---- Byte access -----------------------------------------------------------------------------

void ByteAccessFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
  HandOver();
  Changed();
  const std::size_t got = file_->ReadAt(offset, bytes);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), 0);
  position_ = offset + bytes.size();
}

std::size_t ByteAccessFile::ReadInto(std::uint64_t offset, std::span<std::uint8_t> bytes) {
  HandOver();
  Changed();
  const std::size_t got = file_->ReadAt(offset, bytes);
  position_ = offset + bytes.size();
  return got;
}

void ByteAccessFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  HandOver();
  Changed();
  file_->WriteAt(offset, bytes);
  position_ = offset + bytes.size();
}

void ByteAccessFile::WriteOn(std::span<const std::uint8_t> bytes) {
  HandOver();
  Changed();
  // Short writes take a view (they are the ones that come many in a row); an empty one goes to
  // WriteAt, which checks that the file may be written all the same.
  constexpr std::size_t kShortWrite = 256;
  if (!bytes.empty() && bytes.size() <= kShortWrite) {
    view_ = file_->WritableView(position_);
    if (bytes.size() <= view_.size()) {
      std::memcpy(view_.data(), bytes.data(), bytes.size());
      used_ = bytes.size();
      position_ += bytes.size();
      return;
    }
    view_ = {};
  }
  file_->WriteAt(position_, bytes);
  position_ += bytes.size();
}

void ByteAccessFile::Close() {
  HandOver();
  Changed();
  file_->Close();
}

// ---- The table -------------------------------------------------------------------------------

int OpenFileTable::FreeNumber() const {
  int number = 1;
  while (number <= kMaxNumber && files_[number]) ++number;
  return number;
}

void OpenFileTable::Close(int number) {
  std::unique_ptr<ToolFile> file = std::move(files_[number]);
  if (file) file->Close();
}

std::optional<DosError> OpenFileTable::CloseAll() {
  std::optional<DosError> first;
  for (std::unique_ptr<ToolFile>& slot : files_) {
    if (!slot) continue;
    std::unique_ptr<ToolFile> file = std::move(slot);
    try {
      file->Close();
    } catch (const DosFailure& failure) {
      if (!first) first = failure.error();
    }
  }
  return first;
}

}  // namespace mirak
