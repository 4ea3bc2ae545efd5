// Unit tests of the viewer's copy of a host text: what the scan decides, and the copy itself fed in
// blocks of every small size, so that a CR, a UTF-8 sequence, a UTF-16 unit, a byte-order mark or
// a tab that a block edge splits comes out as it does whole.
#include "mirak/text_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace mirak::host {
namespace {

// Runs tables of short texts through the scanner and the converter and compares the verdict or the
// output with what the table states. Scan and Convert cut a text into blocks of a given size, feed
// them in order and call Finish last. The table tests repeat each case for every size in kBlocks
// with the same expected result, so a failure at some sizes only points to state carried from one
// Feed to the next. The last two tests check the size of the pieces handed on and the way from a
// host file to the copy and its note. The spans made here only view the caller's text, which must
// stay alive while they are used.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// With a block of 2, "a\r\n" is fed as "a\r" and "\n", so the scanner has to remember the CR. An
// empty text feeds nothing and its verdict comes from Finish alone.
TextScan Scan(std::string_view text, std::size_t block) {
  TextScanner scanner;
  for (std::size_t at = 0; at < text.size(); at += block)
    scanner.Feed(Bytes(text.substr(at, block)));
  return scanner.Finish();
}

// The sink appends each piece to out, so the result is complete only after Finish, which also
// settles what hangs on the end of the text, such as a last line without an end.
std::string Convert(std::string_view text, const std::string& encoding, std::size_t block) {
  std::string out;
  ViewerTextConverter converter(encoding, [&](std::string_view part) { out += part; });
  for (std::size_t at = 0; at < text.size(); at += block)
    converter.Feed(Bytes(text.substr(at, block)));
  converter.Finish();
  return out;
}

// Size 1 splits every sequence at every place; 37 is two runs of 16 and 5 bytes over; the last
// size is larger than any table text, so the whole text goes in with one Feed.
constexpr std::size_t kBlocks[] = {1, 2, 3, 5, 37, 1 << 20};

TEST(TextScanner, DecidesWhetherTheViewerNeedsACopy) {
  struct Case {
    const char* name;
    std::string in;
    bool utf8;
    bool copy;
  };
  // The literals broken before "e" keep the hex escape from taking that letter as another digit.
  // Being UTF-8 and needing a copy are separate answers: "ab\xC3" is not UTF-8 and still needs a
  // copy, as its last line has no end, while the code page 850 text with CR LF needs none.
  const Case cases[] = {
      {"DOS text", "a\r\nb\r\n", true, false},
      {"empty", "", true, false},
      {"DOS text, Ctrl+Z at the end", "a\r\n\x1A", true, false},
      {"a CR alone ends a line for the viewer", "a\rb\r", true, false},
      {"code page 850 bytes, not UTF-8",
       "gr\x81\xE1"
       "e\r\n",
       false, false},
      {"LF line ends", "a\nb\n", true, true},
      {"CR at the end of a block, LF after it", "a\r\n", true, false},
      {"last line without an end", "a\r\nb", true, true},
      {"tab", "a\tb\r\n", true, true},
      {"UTF-8 beyond ASCII", "gr\xC3\xBC\r\n", true, true},
      {"byte-order mark alone", "\xEF\xBB\xBF", true, true},
      {"overlong form", "\xC0\xAF\r\n", false, false},
      {"surrogate", "\xED\xA0\x80\r\n", false, false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80\r\n", false, false},
      {"cut sequence", "ab\xC3", false, true},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : kBlocks) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
      const TextScan scan = Scan(c.in, block);
      EXPECT_EQ(scan.utf8, c.utf8);
      EXPECT_EQ(scan.NeedsCopy(), c.copy);
      EXPECT_FALSE(scan.control);
    }
  }
  // The length 7 is given because the text holds a NUL, at which a plain literal would end. The
  // NUL at offset 5 is reported and not the 03h after it; in blocks of 2 it is the second byte of
  // the third block, so the offset counts from the start of the text.
  const TextScan binary = Scan(std::string("MZ\r\n\x90\x00\x03", 7), 2);
  ASSERT_TRUE(binary.control);
  EXPECT_EQ(*binary.control, 5u);
  EXPECT_EQ(binary.controlByte, 0);
  // Form feed and Ctrl+Z are text; an escape is not.
  EXPECT_FALSE(Scan("\f\x1A\r\n", 1).control);
  // In blocks of 1 the escape is byte 0 of its own block, yet the offset must be 1.
  EXPECT_EQ(Scan("a\x1B[0m\n", 1).control, 1u);
}

// The scan takes plain text 16 bytes at a time: each byte that decides, at every place of the 16
// and across them (after k plain bytes), and after code page 850 bytes have settled the UTF-8
// question.
TEST(TextScanner, FindsWhatDecidesAtEveryPlaceOfAWord) {
  // The text is before, k times "a", piece, after. Where control is set, copy is not compared, so
  // its value in those rows says nothing.
  struct Case {
    const char* name;
    std::string before;  // the text before the k plain bytes
    std::string piece;   // after them
    std::string after;   // after the piece
    bool utf8;
    bool copy;
    bool control;  // a control byte in the piece
  };
  // The 40 plain bytes give the scan full runs of 16 after the piece as well, and the CR LF ends
  // the last line, which would otherwise ask for a copy by itself. Rows with an empty after test
  // the end of the text instead.
  const std::string line = std::string(40, 'b') + "\r\n";
  // The rows after code page 850 show what still counts once the text is known not to be UTF-8: a
  // tab, a bare LF or an unended last line asks for a copy, but a valid UTF-8 sequence no longer
  // does. NUL is built with a count, since a literal of it would make an empty string.
  const Case cases[] = {
      {"two-byte UTF-8", "", "\xC3\xBC", line, true, true, false},
      {"three-byte UTF-8", "", "\xE2\x82\xAC", line, true, true, false},
      {"four-byte UTF-8", "", "\xF0\x9F\x98\x80", line, true, true, false},
      {"a lead byte before ASCII", "", "\xC3", line, false, false, false},
      {"a lead byte at the end", "", "\xC3", "", false, true, false},
      {"a code page 850 byte", "", "\x81", line, false, false, false},
      {"tab", "", "\t", line, true, true, false},
      {"bare LF", "", "\n", line, true, true, false},
      {"bare LF after a CR and text", "abc\r", "x\n", line, true, true, false},
      {"CR LF", "", "\r\n", line, true, false, false},
      {"CR alone", "", "\r", line, true, false, false},
      {"DOS line ends in a row", "", "\r\n\r\nx\r\n", line, true, false, false},
      {"CR, then CR LF", "", "\r\r\n", line, true, false, false},
      {"LF, then CR", "", "\n\r", line, true, true, false},
      {"CR LF, then a bare LF", "", "\r\n\n", line, true, true, false},
      {"CR LF, then a tab", "", "\r\n\t", line, true, true, false},
      {"CR LF, then an escape", "", "\r\n\x1B", line, true, false, true},
      {"LF, CR, then an escape", "", "\n\r\x1B", line, true, false, true},
      {"CR LF at the very end", "", "\r\n", "", true, false, false},
      {"Ctrl+Z inside the text", "", "\x1A", line, true, false, false},
      {"Ctrl+Z after the last line end", "", "\r\n\x1A\x1A\x1A", "", true, false, false},
      {"text after the last line end", "x\r\n", "", "z", true, true, false},
      {"form feed and DEL", "", "\f\x7F", line, true, false, false},
      {"escape", "", "\x1B", line, true, false, true},
      {"NUL", "", std::string(1, '\0'), line, true, false, true},
      {"escape after code page 850", "\x81", "\x1B", line, false, false, true},
      {"tab after code page 850", "\x81", "\t", line, false, true, false},
      {"bare LF after code page 850", "\x81", "\n", line, false, true, false},
      {"UTF-8 after code page 850", "\x81", "\xC3\xBC", line, false, false, false},
      {"code page 850 after UTF-8", "\xC3\xBC", "\x81", line, false, false, false},
      {"UTF-8 after UTF-8", "\xC3\xBC", "\xE2\x82\xAC", line, true, true, false},
      {"text after the last line end after code page 850", "\x81\r\n", "", "z", false, true, false},
  };
  for (const Case& c : cases) {
    // Lengths 0 to 35 go through the 16 places twice and a little further, so pieces of two or
    // more bytes also straddle the edge between two runs, as CR LF does at k = 15.
    for (std::size_t k = 0; k <= 35; ++k) {
      const std::string text = c.before + std::string(k, 'a') + c.piece + c.after;
      for (const std::size_t block : kBlocks) {
        SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(k) + ", blocks of " +
                     std::to_string(block));
        const TextScan scan = Scan(text, block);
        EXPECT_EQ(scan.utf8, c.utf8);
        if (c.control) {
          ASSERT_TRUE(scan.control);
          // The piece's first byte that is no text.
          const std::size_t at = c.piece.find_first_not_of(std::string_view("\t\n\f\r\x1A"));
          // For "\r\n\x1B" the escape is at 2 in the piece, so with nothing before it and k = 16
          // the scan must report 18.
          EXPECT_EQ(*scan.control, c.before.size() + k + at);
          EXPECT_EQ(scan.controlByte, static_cast<unsigned char>(c.piece[at]));
        } else {
          EXPECT_FALSE(scan.control);
          EXPECT_EQ(scan.NeedsCopy(), c.copy);
        }
      }
    }
  }
}

TEST(ViewerTextConverter, WritesDosTextWhateverTheBlockEdges) {
  struct Case {
    const char* name;
    std::string in;
    std::string encoding;
    std::string out;
  };
  // An empty encoding keeps the bytes as they are apart from line ends, tabs and the mark. Tabs
  // count columns of the output: after "1234567" one blank reaches column 8, after "12345678" it
  // takes eight, and the euro sign, written as EUR, leaves five. Ctrl+Z bytes at the end stay
  // last, so the missing CR LF goes in before them. The UTF-16 texts give their length because
  // they hold NULs.
  const Case cases[] = {
      {"LF line ends", "a\nb\n", "", "a\r\nb\r\n"},
      {"mixed, last line unended", "a\r\nb\nc", "", "a\r\nb\r\nc\r\n"},
      {"a CR alone stays", "a\rb\r", "", "a\rb\r"},
      {"one line without an end", "ende ohne", "", "ende ohne\r\n"},
      {"Ctrl+Z at the end stays after the last line end", "a\x1A\x1A", "", "a\r\n\x1A\x1A"},
      {"Ctrl+Z inside a line is a character",
       "a\x1A"
       "b",
       "",
       "a\x1A"
       "b\r\n"},
      {"tabs to multiples of 8", "\tx\n1234567\ty\n12345678\tz\n", "",
       "        x\r\n1234567 y\r\n12345678        z\r\n"},
      {"a CR starts the columns again", "abc\r\td\r\n", "", "abc\r        d\r\n"},
      {"byte-order mark of bytes kept", "\xEF\xBB\xBFgr\xFC\r\n", "", "gr\xFC\r\n"},
      {"a start like the mark that is not one", "\xEF\xBBx\r\n", "", "\xEF\xBBx\r\n"},
      {"UTF-8 into code page 850",
       "gr\xC3\xBC\xC3\x9F"
       "e\n",
       "UTF-8",
       "gr\x81\xE1"
       "e\r\n"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBFhi\n", "UTF-8", "hi\r\n"},
      // iconv's CP850//TRANSLIT: quotation marks, dash, euro, ellipsis; "?" where it knows none.
      {"transliterated",
       "\xE2\x80\x9E"
       "x\xE2\x80\x9C \xE2\x80\x93 5 \xE2\x82\xAC \xE2\x80\xA6 \xC5\x91 \xE4\xBD\xA0\n",
       "UTF-8", ",,x\" - 5 EUR ... o ?\r\n"},
      {"tab after a transliteration", "\xE2\x82\xAC\tx\n", "UTF-8", "EUR     x\r\n"},
      {"Latin-1",
       "Gr\xF6\xDF"
       "e\n",
       "latin1",
       "Gr\x94\xE1"
       "e\r\n"},
      {"cp1252", "\x84Zitat\x93 \x80\r\n", "cp1252", ",,Zitat\" EUR\r\n"},
      {"UTF-16 with its mark",
       std::string("\xFF\xFE"
                   "a\0\t\0\xFC\0\n\0",
                   10),
       "UTF-16", "a       \x81\r\n"},
      {"UTF-16LE, the mark dropped",
       std::string("\xFF\xFE"
                   "b\0",
                   4),
       "UTF-16LE", "b\r\n"},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : kBlocks) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
      EXPECT_EQ(Convert(c.in, c.encoding, block), c.out);
    }
  }
}

// Each text must be refused at every block size with the same wording, so a byte offset in the
// message counts from the start of the text and not of the block.
TEST(ViewerTextConverter, RefusesWhatIsNotTextInItsEncoding) {
  struct Case {
    const char* name;
    std::string in;
    std::string encoding;
    // A part of the message that must occur in it; the NUL row stops before the offset and so
    // leaves that unchecked.
    std::string says;
  };
  // The cut UTF-16 text is one whole unit and half of another, which can only be told once the
  // text has ended.
  const Case cases[] = {
      {"escape in bytes", "a\x1B[0m\r\n", "", "not a text file (control code 1Bh at byte 1)"},
      {"NUL in UTF-16", std::string("a\0\0\0", 4), "UTF-16LE", "not a text file (control code 00h"},
      {"invalid UTF-8",
       "ab\xFF"
       "c\n",
       "UTF-8", "not valid UTF-8 text (at byte 2)"},
      {"UTF-16 cut inside a unit", std::string("a\0b", 3), "UTF-16LE", "ends inside a character"},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : kBlocks) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
      try {
        Convert(c.in, c.encoding, block);
        // Reached only when nothing was thrown; it records the failure and the loop goes on with
        // the next size. An exception of another type is not caught here and fails the test.
        ADD_FAILURE() << "not refused";
      } catch (const TextRefused& refused) {
        EXPECT_NE(std::string(refused.what()).find(c.says), std::string::npos) << refused.what();
      }
    }
  }
  // An unknown encoding is refused by the constructor, before any text is fed.
  EXPECT_THROW(ViewerTextConverter("no-such-encoding", [](std::string_view) {}), TextRefused);
  EXPECT_FALSE(EncodingKnown("no-such-encoding"));
  EXPECT_TRUE(EncodingKnown("latin1"));
}

// A long text comes out in pieces no larger than a block, and only once it is written whole.
TEST(ViewerTextConverter, HandsTheCopyOnInBlocks) {
  std::size_t largest = 0;
  std::size_t total = 0;
  // Only sizes are kept, as the content is covered by the table above.
  ViewerTextConverter converter("", [&](std::string_view part) {
    largest = std::max(largest, part.size());
    total += part.size();
  });
  const std::string line = "a line with LF\n";
  for (int i = 0; i < 20000; ++i) converter.Feed(Bytes(line));
  converter.Finish();
  // Each line of 15 bytes gains a CR, which makes 320,000 bytes in all; at no more than 65,536 a
  // piece the sink must be called at least five times.
  EXPECT_EQ(total, 20000u * (line.size() + 1));
  EXPECT_LE(largest, 64u * 1024);
}

TEST(MakeViewerCopy, SaysWhatWasDoneAndMakesNoCopyOfDosText) {
  const test::TempFolder folder("mirak-text-copy");
  // The stream is a temporary, closed at the end of its statement, so the bytes are in the file
  // before the path is returned and opened as input.
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return folder / name;
  };
  int asked = 0;
  // Counting the calls shows whether a place for the copy was asked for at all; for DOS text it
  // must not be.
  const auto copyPath = [&] {
    ++asked;
    return folder / "copy";
  };
  machine::HostInput dos(write("dos.txt", "eins\r\nzwei\r\n"));
  EXPECT_FALSE(MakeViewerCopy(dos, std::nullopt, copyPath).made);
  EXPECT_EQ(asked, 0);

  // One text that needs each change at once: the mark, a euro sign, a tab, a bare LF and a last
  // line without an end. The note must name them all, and the euro sign is the one character
  // counted as transliterated.
  machine::HostInput utf8(write("utf8.txt", "\xEF\xBB\xBF\xE2\x82\xAC\tx\ny"));
  const ViewerCopy made = MakeViewerCopy(utf8, std::nullopt, copyPath);
  EXPECT_TRUE(made.made);
  EXPECT_EQ(made.note,
            "read as UTF-8, LF line ends made CR LF, tabs expanded to columns of 8, byte-order "
            "mark dropped, last line ended, 1 characters that code page 850 lacks transliterated");
  // Binary mode keeps the CR LF pairs as written, so the comparison sees the real bytes.
  std::ifstream copy(folder / "copy", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "EUR     x\r\ny\r\n");

  // FCh is not valid UTF-8 here, so without a named encoding the bytes are kept and the note says
  // how to name one. The second call reads the same input again, this time as latin1.
  machine::HostInput latin1(write("latin1.txt", "gr\xFC\n"));
  EXPECT_EQ(MakeViewerCopy(latin1, std::nullopt, copyPath).note,
            "not UTF-8, its bytes kept as code page 850 (--encoding NAME reads another), LF line "
            "ends made CR LF");
  EXPECT_EQ(MakeViewerCopy(latin1, std::string("latin1"), copyPath).note,
            "read as latin1, LF line ends made CR LF");

  // The 03h at byte 2 is a control code, so the file is refused with an exception and not reported
  // as needing no copy.
  machine::HostInput binary(write("binary", "PK\x03\x04"));
  EXPECT_THROW(MakeViewerCopy(binary, std::nullopt, copyPath), TextRefused);
}

}  // namespace
}  // namespace mirak::host
