// The copy of a host text file that "mirak type" hands to the viewer, which shows DOS text: code
// page 850 with CR LF line ends. The copy is made as the file is read, a block at a time, so a
// file of any length takes the same memory:
//
// - a byte-order mark at the start is dropped;
// - a bare LF becomes CR LF (a CR LF stays, and so does a CR alone, which the viewer counts as
//   a line end); a last line without a line end gets one (Ctrl+Z bytes at the very end, the DOS
//   end-of-file mark, stay after it);
// - a tab becomes the blanks up to the next column that is a multiple of 8;
// - the text is read as UTF-8, or in an encoding iconv knows, and written in code page 850; a
//   character code page 850 lacks is transliterated as glibc's iconv does for CP850//TRANSLIT
//   (in the C.UTF-8 locale's table: "€" is "EUR", "…" is "...", "?" where it knows nothing); or
//   the bytes are kept as they are, as code page 850;
// - a text holding a control character other than tab, LF, form feed, CR and Ctrl+Z (a NUL, an
//   escape, ...) is not a text file: the viewer would draw nonsense or fail on it.
//
// Without an encoding asked for, a scan of the whole file decides first: UTF-8 when the file is
// UTF-8 throughout, its bytes as code page 850 otherwise, and no copy at all when the file is
// already DOS text (and not a text file when it holds a control byte).
#pragma once

#include <iconv.h>
#include <locale.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "machine/host_input.h"

namespace mirak::host {

// A text that cannot be shown as it is asked: not a text file, or not valid in its encoding.
// what() is the reason, without the file's name.
class TextRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a scan of a whole file found (the bytes as they are, no encoding asked for).
struct TextScan {
  bool utf8 = true;          // UTF-8 throughout (an empty or ASCII file too)
  bool beyondAscii = false;  // holds a byte of 80h or more
  bool byteOrderMark = false;
  bool bareLf = false;  // an LF without a CR before it
  bool tabs = false;
  bool unendedLastLine = false;          // text after the last CR or LF (Ctrl+Z bytes aside)
  std::optional<std::uint64_t> control;  // offset of the first control byte that is not text
  unsigned char controlByte = 0;

  // The viewer needs a copy (a file with a control byte is refused instead).
  bool NeedsCopy() const {
    return byteOrderMark || bareLf || tabs || unendedLastLine || (utf8 && beyondAscii);
  }
};

// Scans a file fed block by block, an unfinished UTF-8 sequence and a CR carried across blocks.
// Plain text (and a CR with its LF) goes 16 bytes at a time; only the bytes that can change the
// verdict are looked at one by one.
class TextScanner {
 public:
  void Feed(std::span<const std::uint8_t> block);
  TextScan Finish();

 private:
  void Byte(std::uint8_t b);

  TextScan scan_;
  std::uint64_t offset_ = 0;
  // The UTF-8 sequence under way: continuation bytes still wanted, and the range of the next one.
  int wanted_ = 0;
  std::uint8_t nextLow_ = 0x80;
  std::uint8_t nextHigh_ = 0xBF;
  std::uint8_t first_[3] = {};  // the first three bytes, for the byte-order mark
  bool lastCr_ = false;
  std::uint8_t lastText_ = 0;  // the last byte that is not Ctrl+Z (0: none yet)
  std::uint64_t lastTextOffset_ = 0;
};

// Writes the viewer's copy of a text fed block by block into a sink, a block at a time.
class ViewerTextConverter {
 public:
  using Sink = std::function<void(std::string_view cp850)>;

  // encoding: a name iconv knows, the text decoded from it; empty: the bytes are code page 850
  // already (a UTF-8 byte-order mark at the start still dropped). Throws TextRefused when iconv
  // knows no such encoding.
  ViewerTextConverter(const std::string& encoding, Sink sink);
  ~ViewerTextConverter();
  ViewerTextConverter(const ViewerTextConverter&) = delete;
  ViewerTextConverter& operator=(const ViewerTextConverter&) = delete;

  // Throws TextRefused: a control character, or bytes that are not valid in the encoding.
  void Feed(std::span<const std::uint8_t> block);
  // The end of the text: an unfinished character is refused, the last line ended.
  void Finish();

  // Characters that code page 850 lacks, written as iconv transliterates them.
  std::uint64_t Transliterated() const { return transliterated_; }
  // The text started with a byte-order mark, which was dropped.
  bool DroppedByteOrderMark() const { return droppedMark_; }
  std::uint64_t LfMadeCrLf() const { return lfMadeCrLf_; }
  std::uint64_t TabsExpanded() const { return tabsExpanded_; }
  bool EndedLastLine() const { return endedLastLine_; }

 private:
  void Character(char32_t c);
  void Cp850(std::uint8_t byte);
  void Emit(char c);
  void Flush();
  std::string Transliterate(char32_t c);

  std::string encoding_;
  Sink sink_;
  iconv_t decoder_ = reinterpret_cast<iconv_t>(-1);   // encoding to UTF-32LE
  iconv_t translit_ = reinterpret_cast<iconv_t>(-1);  // UTF-32LE to CP850//TRANSLIT
  locale_t translitLocale_ = nullptr;
  std::string pending_;         // input bytes of a character not yet complete
  std::uint64_t consumed_ = 0;  // input bytes decoded so far
  std::uint64_t characters_ = 0;
  bool droppedMark_ = false;
  std::unordered_map<char32_t, std::string> translitCache_;
  std::uint64_t transliterated_ = 0;
  // The line rules on the code page 850 text.
  std::uint64_t column_ = 0;
  bool lastCr_ = false;
  std::uint8_t lastText_ = 0;
  std::uint64_t pendingCtrlZ_ = 0;
  std::uint64_t lfMadeCrLf_ = 0;
  std::uint64_t tabsExpanded_ = 0;
  bool endedLastLine_ = false;
  std::string out_;  // the copy's next block
  std::size_t outSize_ = 0;
};

// True when iconv can read the encoding.
bool EncodingKnown(const std::string& encoding);

// The viewer's copy of a host file, decided and made where copyPath says (asked only when a copy
// is made): without an encoding, nothing is written when the file needs no copy. Throws
// TextRefused, machine::HostInputError and std::runtime_error (the copy cannot be written).
struct ViewerCopy {
  bool made = false;
  std::string note;  // what was done, for the line on standard error: "read as UTF-8, ..."
};
ViewerCopy MakeViewerCopy(machine::HostInput& file, const std::optional<std::string>& encoding,
                          const std::function<std::filesystem::path()>& copyPath);

}  // namespace mirak::host
