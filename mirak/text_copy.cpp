// The viewer's copy of a host text: a scan of the bytes, then the text decoded with iconv (or its
// bytes taken as they are), transliterated into code page 850 and written with DOS line ends, a
// block at a time.
#include "mirak/text_copy.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/codepage.h"
#include "machine/output_file.h"

namespace mirak::host {
namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kTranslitCacheLimit = 65536;
constexpr std::uint8_t kCtrlZ = 0x1A;

// Tab, LF, form feed, CR and Ctrl+Z are text; every other code below 20h is not.
bool IsTextControl(std::uint32_t c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == kCtrlZ;
}

std::string Hex(std::uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02Xh", c);
  return text;
}

iconv_t NoConverter() { return reinterpret_cast<iconv_t>(-1); }

// The code page 850 byte of a character, '?' where it has none; a table for the characters up to
// the block elements (where code page 850's last characters lie), made once.
unsigned char ToCp850(char32_t c) {
  constexpr char32_t kTable = 0x2600;
  static const std::vector<unsigned char> table = [] {
    std::vector<unsigned char> bytes(kTable);
    for (char32_t u = 0; u < kTable; ++u) bytes[u] = machine::UnicodeToCp850(u);
    return bytes;
  }();
  return c < kTable ? table[c] : '?';
}

}  // namespace

namespace {

constexpr std::uint64_t kEveryByte(std::uint8_t value) {
  return std::uint64_t{value} * 0x0101010101010101u;
}
constexpr std::uint64_t kHighBits = kEveryByte(0x80);
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Marks moved to the byte after each (in memory order), and to the byte before.
std::uint64_t ToNextByte(std::uint64_t marks) { return kLittleEndian ? marks << 8 : marks >> 8; }
std::uint64_t FromNextByte(std::uint64_t marks) { return kLittleEndian ? marks >> 8 : marks << 8; }

// The position in memory order of the first byte marked.
unsigned FirstMarked(std::uint64_t marks) {
  return static_cast<unsigned>(kLittleEndian ? std::countr_zero(marks) : std::countl_zero(marks)) /
         8;
}

// The bytes that can change the scan's verdict among eight, from the marks (high bits) of the
// bytes below 20h, of the CRs and of the LFs: a byte below 20h other than a CR with its LF right
// after it among the eight (the pair of a DOS line end, which leaves the scan as it found it).
std::uint64_t Deciding(std::uint64_t below, std::uint64_t cr, std::uint64_t lf) {
  const std::uint64_t pairs = cr & FromNextByte(lf);
  return below & ~(pairs | ToNextByte(pairs));
}

// Sixteen bytes compared at once (the compiler's vector extension: SSE2 on x86-64), each answer a
// byte of all ones or zero.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// The first byte from `at` that can change the scan's verdict, looked for 16 bytes at a time (the
// last fewer than 16 before the end are left to the caller): see Deciding, and with `high`
// (kHighBits) a byte of 80h or more as well.
const std::uint8_t* PlainRunEnd(const std::uint8_t* at, const std::uint8_t* end,
                                std::uint64_t high) {
  for (; end - at >= 16; at += 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    const auto below = bytes < 0x20;
    std::uint64_t b[2], w[2];
    std::memcpy(b, &below, sizeof b);
    std::memcpy(w, &bytes, sizeof w);
    // Most of a text: nothing below 20h at all.
    if ((((b[0] | b[1]) & kHighBits) | ((w[0] | w[1]) & high)) == 0) continue;
    const auto cr = bytes == '\r';
    const auto lf = bytes == '\n';
    std::uint64_t c[2], l[2];
    std::memcpy(c, &cr, sizeof c);
    std::memcpy(l, &lf, sizeof l);
    const std::uint64_t first =
        Deciding(b[0] & kHighBits, c[0] & kHighBits, l[0] & kHighBits) | (w[0] & high);
    const std::uint64_t second =
        Deciding(b[1] & kHighBits, c[1] & kHighBits, l[1] & kHighBits) | (w[1] & high);
    if ((first | second) != 0)
      return at + (first != 0 ? FirstMarked(first) : 8 + FirstMarked(second));
  }
  return at;
}

}  // namespace

void TextScanner::Feed(std::span<const std::uint8_t> block) {
  const std::uint8_t* at = block.data();
  const std::uint8_t* const end = at + block.size();
  while (at != end) {
    // Plain text a word at a time where nothing under way needs the bytes one by one (past the
    // byte-order mark's place, no UTF-8 sequence unfinished). A byte of 80h or more is plain once
    // the text is known not to be UTF-8 and to go beyond ASCII. Plain bytes and DOS line ends
    // only move the offset and the last byte of text; the first byte that can change the verdict
    // goes through Byte.
    if (end - at >= 16 && offset_ >= 3 && (wanted_ == 0 || !scan_.utf8)) {
      const std::uint64_t high = scan_.utf8 || !scan_.beyondAscii ? kHighBits : 0;
      const std::uint8_t* const plainEnd = PlainRunEnd(at, end, high);
      if (plainEnd != at) {
        const auto plain = static_cast<std::uint64_t>(plainEnd - at);
        lastCr_ = false;
        lastText_ = plainEnd[-1];
        lastTextOffset_ = offset_ + plain - 1;
        offset_ += plain;
        at = plainEnd;
        continue;
      }
    }
    Byte(*at++);
  }
}

void TextScanner::Byte(std::uint8_t b) {
  if (offset_ < 3) first_[offset_] = b;
  if (scan_.utf8) {
    if (wanted_ > 0) {
      if (b >= nextLow_ && b <= nextHigh_) {
        --wanted_;
        nextLow_ = 0x80;
        nextHigh_ = 0xBF;
      } else {
        scan_.utf8 = false;
      }
    } else if (b >= 0x80) {
      // The lead byte and the range of the byte after it: no overlong form, no surrogate,
      // nothing beyond U+10FFFF.
      if (b >= 0xC2 && b <= 0xDF) {
        wanted_ = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        wanted_ = 2;
        if (b == 0xE0) nextLow_ = 0xA0;
        if (b == 0xED) nextHigh_ = 0x9F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        wanted_ = 3;
        if (b == 0xF0) nextLow_ = 0x90;
        if (b == 0xF4) nextHigh_ = 0x8F;
      } else {
        scan_.utf8 = false;
      }
    }
  }
  if (b >= 0x80) scan_.beyondAscii = true;
  if (b < 0x20 && !IsTextControl(b) && !scan_.control) {
    scan_.control = offset_;
    scan_.controlByte = b;
  }
  if (b == '\t') scan_.tabs = true;
  if (b == '\n' && !lastCr_) scan_.bareLf = true;
  lastCr_ = b == '\r';
  if (b != kCtrlZ) {
    lastText_ = b;
    lastTextOffset_ = offset_;
  }
  ++offset_;
}

TextScan TextScanner::Finish() {
  if (wanted_ > 0) scan_.utf8 = false;
  scan_.byteOrderMark = offset_ >= 3 && first_[0] == 0xEF && first_[1] == 0xBB && first_[2] == 0xBF;
  // The mark itself is no text to end.
  const bool text = lastText_ != 0 && !(scan_.byteOrderMark && lastTextOffset_ < 3);
  scan_.unendedLastLine = text && lastText_ != '\n' && lastText_ != '\r';
  return scan_;
}

ViewerTextConverter::ViewerTextConverter(const std::string& encoding, Sink sink)
    : encoding_(encoding), sink_(std::move(sink)) {
  if (!encoding_.empty()) {
    decoder_ = iconv_open("UTF-32LE", encoding_.c_str());
    if (decoder_ == NoConverter())
      throw TextRefused("iconv knows no encoding \"" + encoding_ + "\"");
  }
  translit_ = iconv_open("CP850//TRANSLIT", "UTF-32LE");
  // The transliterations of iconv(1) in a UTF-8 locale: the C locale's table is smaller ("ő"
  // would be "?" there, not "o"). Without C.UTF-8, the process's own locale.
  translitLocale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  out_.resize(kBlock);
}

ViewerTextConverter::~ViewerTextConverter() {
  if (decoder_ != NoConverter()) iconv_close(decoder_);
  if (translit_ != NoConverter()) iconv_close(translit_);
  if (translitLocale_ != nullptr) freelocale(translitLocale_);
}

void ViewerTextConverter::Feed(std::span<const std::uint8_t> block) {
  if (encoding_.empty()) {
    for (const std::uint8_t b : block) {
      // A UTF-8 byte-order mark at the start is held until it is whole, then dropped.
      if (consumed_ < 3 && !droppedMark_ && pending_.size() == consumed_) {
        static constexpr std::uint8_t kMark[3] = {0xEF, 0xBB, 0xBF};
        if (b == kMark[consumed_]) {
          pending_ += static_cast<char>(b);
          ++consumed_;
          if (consumed_ == 3) {
            pending_.clear();
            droppedMark_ = true;
          }
          continue;
        }
        for (const char held : pending_) Cp850(static_cast<std::uint8_t>(held));
        pending_.clear();
      }
      if (b < 0x20 && !IsTextControl(b))
        throw TextRefused("not a text file (control code " + Hex(b) + " at byte " +
                          std::to_string(consumed_) + ")");
      Cp850(b);
      ++consumed_;
    }
    return;
  }

  // The bytes of an unfinished character from the block before, then this block.
  std::vector<char> input(pending_.begin(), pending_.end());
  input.insert(input.end(), block.begin(), block.end());
  pending_.clear();
  char* in = input.data();
  std::size_t inLeft = input.size();
  char32_t decoded[4096];
  while (inLeft > 0) {
    char* out = reinterpret_cast<char*>(decoded);
    std::size_t outLeft = sizeof decoded;
    const std::size_t result = iconv(decoder_, &in, &inLeft, &out, &outLeft);
    const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
    const std::size_t count = (sizeof decoded - outLeft) / sizeof(char32_t);
    // iconv writes UTF-32LE; each value read byte by byte, whatever the host's byte order.
    for (std::size_t i = 0; i < count; ++i) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&decoded[i]);
      Character(static_cast<char32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                      static_cast<std::uint32_t>(bytes[3]) << 24));
    }
    if (error == E2BIG) continue;
    if (error == EINVAL) {
      pending_.assign(in, inLeft);
      break;
    }
    if (error != 0)
      throw TextRefused("not valid " + encoding_ + " text (at byte " +
                        std::to_string(consumed_ + static_cast<std::uint64_t>(in - input.data())) +
                        ")");
  }
  consumed_ += input.size() - pending_.size();
}

void ViewerTextConverter::Finish() {
  if (encoding_.empty()) {
    for (const char held : pending_) Cp850(static_cast<std::uint8_t>(held));
    pending_.clear();
  } else {
    if (!pending_.empty())
      throw TextRefused("not valid " + encoding_ + " text (it ends inside a character, at byte " +
                        std::to_string(consumed_) + ")");
    // A stateful encoding may hold a character back until the end.
    char32_t decoded[16];
    char* out = reinterpret_cast<char*>(decoded);
    std::size_t outLeft = sizeof decoded;
    iconv(decoder_, nullptr, nullptr, &out, &outLeft);
    for (std::size_t i = 0; i < (sizeof decoded - outLeft) / sizeof(char32_t); ++i) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&decoded[i]);
      Character(static_cast<char32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                      static_cast<std::uint32_t>(bytes[3]) << 24));
    }
  }
  if (lastText_ != 0 && lastText_ != '\n' && lastText_ != '\r') {
    Emit('\r');
    Emit('\n');
    endedLastLine_ = true;
  }
  for (; pendingCtrlZ_ > 0; --pendingCtrlZ_) Emit(static_cast<char>(kCtrlZ));
  Flush();
}

void ViewerTextConverter::Character(char32_t c) {
  if (characters_++ == 0 && c == 0xFEFF) {
    droppedMark_ = true;
    return;
  }
  if (c < 0x80) {
    if (c < 0x20 && !IsTextControl(c))
      throw TextRefused("not a text file (control code " + Hex(c) + ", character " +
                        std::to_string(characters_) + ")");
    Cp850(static_cast<std::uint8_t>(c));
    return;
  }
  const unsigned char byte = ToCp850(c);
  if (byte != '?') {
    Cp850(byte);
    return;
  }
  ++transliterated_;
  for (const char t : Transliterate(c)) Cp850(static_cast<std::uint8_t>(t));
}

std::string ViewerTextConverter::Transliterate(char32_t c) {
  if (auto known = translitCache_.find(c); known != translitCache_.end()) return known->second;
  std::string text = "?";
  if (translit_ != NoConverter()) {
    const std::uint32_t value = c;
    char in[4] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF),
                  static_cast<char>(value >> 16 & 0xFF), static_cast<char>(value >> 24 & 0xFF)};
    char written[64];
    char* inp = in;
    std::size_t inLeft = sizeof in;
    char* out = written;
    std::size_t outLeft = sizeof written;
    const locale_t before =
        translitLocale_ != nullptr ? uselocale(translitLocale_) : static_cast<locale_t>(nullptr);
    iconv(translit_, nullptr, nullptr, nullptr, nullptr);
    const std::size_t result = iconv(translit_, &inp, &inLeft, &out, &outLeft);
    if (before != nullptr) uselocale(before);
    if (result != static_cast<std::size_t>(-1) && inLeft == 0)
      text.assign(written, static_cast<std::size_t>(out - written));
  }
  if (translitCache_.size() < kTranslitCacheLimit) translitCache_.emplace(c, text);
  return text;
}

void ViewerTextConverter::Cp850(std::uint8_t byte) {
  if (byte >= 0x20 && pendingCtrlZ_ == 0) {
    // An ordinary character: the most of any text.
    Emit(static_cast<char>(byte));
    ++column_;
    lastCr_ = false;
    lastText_ = byte;
    return;
  }
  if (byte == kCtrlZ) {
    // Held: at the very end it is the end-of-file mark, which stays after the last line end.
    ++pendingCtrlZ_;
    return;
  }
  for (; pendingCtrlZ_ > 0; --pendingCtrlZ_) {
    Emit(static_cast<char>(kCtrlZ));
    ++column_;
    lastCr_ = false;
  }
  if (byte == '\n') {
    if (!lastCr_) {
      Emit('\r');
      ++lfMadeCrLf_;
    }
    Emit('\n');
    column_ = 0;
    lastCr_ = false;
  } else if (byte == '\r') {
    Emit('\r');
    column_ = 0;
    lastCr_ = true;
  } else if (byte == '\t') {
    do {
      Emit(' ');
      ++column_;
    } while (column_ % 8 != 0);
    ++tabsExpanded_;
    lastCr_ = false;
  } else {
    Emit(static_cast<char>(byte));
    ++column_;
    lastCr_ = false;
  }
  lastText_ = byte;
}

void ViewerTextConverter::Emit(char c) {
  out_[outSize_++] = c;
  if (outSize_ == out_.size()) Flush();
}

void ViewerTextConverter::Flush() {
  if (outSize_ > 0) sink_({out_.data(), outSize_});
  outSize_ = 0;
}

bool EncodingKnown(const std::string& encoding) {
  const iconv_t converter = iconv_open("UTF-32LE", encoding.c_str());
  if (converter == NoConverter()) return false;
  iconv_close(converter);
  return true;
}

ViewerCopy MakeViewerCopy(machine::HostInput& file, const std::optional<std::string>& encoding,
                          const std::function<std::filesystem::path()>& copyPath) {
  std::vector<std::uint8_t> block(kBlock);
  std::string decoding;
  std::string taken;
  if (encoding) {
    decoding = *encoding;
    taken = "read as " + *encoding;
  } else {
    TextScanner scanner;
    file.Seek(0);
    for (std::size_t n; (n = file.Read(block)) > 0;) scanner.Feed({block.data(), n});
    const TextScan scan = scanner.Finish();
    if (scan.control)
      throw TextRefused("not a text file (control code " + Hex(scan.controlByte) + " at byte " +
                        std::to_string(*scan.control) + ")");
    if (!scan.NeedsCopy()) return {};
    if (scan.utf8 && scan.beyondAscii) {
      decoding = "UTF-8";
      taken = "read as UTF-8";
    } else if (scan.beyondAscii) {
      taken = "not UTF-8, its bytes kept as code page 850 (--encoding NAME reads another)";
    }
  }

  machine::OutputFile out(copyPath());
  ViewerTextConverter converter(decoding, [&](std::string_view text) { out.Write(text); });
  file.Seek(0);
  for (std::size_t n; (n = file.Read(block)) > 0;) converter.Feed({block.data(), n});
  converter.Finish();
  out.Commit();

  std::vector<std::string> parts;
  if (!taken.empty()) parts.push_back(taken);
  if (converter.LfMadeCrLf() > 0) parts.push_back("LF line ends made CR LF");
  if (converter.TabsExpanded() > 0) parts.push_back("tabs expanded to columns of 8");
  if (converter.DroppedByteOrderMark()) parts.push_back("byte-order mark dropped");
  if (converter.EndedLastLine()) parts.push_back("last line ended");
  if (converter.Transliterated() > 0)
    parts.push_back(std::to_string(converter.Transliterated()) +
                    " characters that code page 850 lacks transliterated");
  ViewerCopy made;
  made.made = true;
  for (const std::string& part : parts) made.note += (made.note.empty() ? "" : ", ") + part;
  if (made.note.empty()) made.note = "copied";
  return made;
}

}  // namespace mirak::host
