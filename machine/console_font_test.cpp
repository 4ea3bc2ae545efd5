// Tests of reading PSF 1 and PSF 2 console fonts and of mapping code page 850 onto their glyphs.
#include "machine/console_font.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "machine/codepage.h"
#include "tests/support/core_test_support.h"

namespace mirak::machine {
namespace {

using test::Bytes;

// One glyph's entry of a Unicode table: the code points it shows and one sequence.
struct TableEntry {
  std::vector<char32_t> singles;
  std::vector<char32_t> sequence;  // listed after the sequence marker; never a single code's glyph
};

std::vector<std::uint16_t> Psf1Table(const std::vector<TableEntry>& entries, std::size_t count) {
  std::vector<std::uint16_t> table;
  for (std::size_t g = 0; g < count; ++g) {
    if (g < entries.size()) {
      for (char32_t cp : entries[g].singles) table.push_back(static_cast<std::uint16_t>(cp));
      if (!entries[g].sequence.empty()) {
        table.push_back(0xFFFE);
        for (char32_t cp : entries[g].sequence) table.push_back(static_cast<std::uint16_t>(cp));
      }
    }
    table.push_back(0xFFFF);
  }
  return table;
}

void AppendUtf8(Bytes& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<std::uint8_t>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<std::uint8_t>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<std::uint8_t>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
  }
}

Bytes Psf2Table(const std::vector<TableEntry>& entries, std::size_t count) {
  Bytes table;
  for (std::size_t g = 0; g < count; ++g) {
    if (g < entries.size()) {
      for (char32_t cp : entries[g].singles) AppendUtf8(table, cp);
      if (!entries[g].sequence.empty()) {
        table.push_back(0xFE);
        for (char32_t cp : entries[g].sequence) AppendUtf8(table, cp);
      }
    }
    table.push_back(0xFF);
  }
  return table;
}

// Glyph 0 is the replacement (U+FFFD) unless withReplacement is false, glyph 1 is '?'.
std::vector<TableEntry> MappingTable(bool withReplacement) {
  return {
      {withReplacement ? std::vector<char32_t>{0xFFFD} : std::vector<char32_t>{}, {}},
      {{U'?'}, {}},
      {{0x00FC}, {}},          // ü, code page 850 0x81
      {{0x25CB}, {}},          // the graphic shown for code 9
      {{}, {0x00E9, 0x0301}},  // é only inside a sequence
      {{U'A', 0x0391}, {}},    // two code points on one glyph
      {{0x2302}, {}},          // the house shown for 127
      {{0x000A}, {}},          // code 10 listed as itself, not as its graphic
      {{U' '}, {}},            // the blank
  };
}

struct MappingCase {
  std::uint8_t code;
  std::size_t glyph;
};

void ExpectMapping(const ConsoleFont& font, const std::vector<MappingCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(font.Glyph(c.code), test::AsConsoleGlyph(test::FixtureGlyph(c.glyph)))
        << "code " << int{c.code} << " should show glyph " << c.glyph;
  }
}

const std::vector<MappingCase> kMappedCases = {
    {0x81, 2}, {9, 3}, {'A', 5}, {127, 6},
    {10, 7},   {0, 8}, {' ', 8}, {0x82, 0},  // é only in a sequence: the replacement
    {'B', 0},                                // not in the font: the replacement
};

TEST(ConsoleFontTest, FontWithoutTableIsInCodePageOrderPlainOrGzipped) {
  test::TempFolder folder;
  test::WriteBytes(folder / "plain.psf", test::Psf1(0, 16));
  test::WriteGzip(folder / "packed.psf.gz", test::Psf1(0, 16));
  for (const char* name : {"plain.psf", "packed.psf.gz"}) {
    ConsoleFont font = ConsoleFont::Load((folder / name).string());
    ExpectMapping(font, {{0, 0}, {9, 9}, {'A', 'A'}, {0x81, 0x81}, {255, 255}});
  }
}

TEST(ConsoleFontTest, Psf1TableMapsCodePage850) {
  test::TempFolder folder;
  for (std::uint8_t mode : {std::uint8_t{0x02}, std::uint8_t{0x04}, std::uint8_t{0x03}}) {
    const std::size_t count = (mode & 1) ? 512 : 256;
    test::WriteGzip(folder / "font.psf.gz",
                    test::Psf1(mode, 16, Psf1Table(MappingTable(true), count)));
    SCOPED_TRACE("mode " + std::to_string(mode));
    ExpectMapping(ConsoleFont::Load((folder / "font.psf.gz").string()), kMappedCases);
  }
}

TEST(ConsoleFontTest, Psf2TableMapsCodePage850) {
  test::TempFolder folder;
  test::WriteBytes(folder / "font.psf",
                   test::Psf2(300, 8, 16, 1, Psf2Table(MappingTable(true), 300)));
  ExpectMapping(ConsoleFont::Load((folder / "font.psf").string()), kMappedCases);
}

TEST(ConsoleFontTest, WithoutReplacementGlyphAMissingCodeShowsQuestionMark) {
  test::TempFolder folder;
  test::WriteBytes(folder / "font.psf",
                   test::Psf2(16, 8, 16, 1, Psf2Table(MappingTable(false), 16)));
  ExpectMapping(ConsoleFont::Load((folder / "font.psf").string()),
                {{'B', 1}, {0x82, 1}, {0x81, 2}});
}

TEST(ConsoleFontTest, ReadPsfFileKeepsSizeGlyphsAndSingleCodePoints) {
  test::TempFolder folder;
  test::WriteBytes(folder / "wide.psf", test::Psf2(4, 12, 10, 1, Psf2Table(MappingTable(true), 4)));
  PsfFont psf = ReadPsfFile((folder / "wide.psf").string());
  EXPECT_EQ(psf.width, 12);
  EXPECT_EQ(psf.height, 10);
  ASSERT_EQ(psf.glyphs.size(), 4u);
  EXPECT_EQ(psf.glyphs[3].size(), 20u);  // two bytes per row
  EXPECT_EQ(psf.glyphs[3][0], 3);
  ASSERT_TRUE(psf.hasUnicodeTable);
  EXPECT_EQ(psf.unicode[2], std::vector<char32_t>{0x00FC});
  EXPECT_TRUE(psf.unicode[3].size() == 1 && psf.unicode[3][0] == 0x25CB);

  test::WriteBytes(folder / "big.psf", test::Psf1(0x01, 8));
  PsfFont big = ReadPsfFile((folder / "big.psf").string());
  EXPECT_EQ(big.glyphs.size(), 512u);
  EXPECT_EQ(big.height, 8);
  EXPECT_FALSE(big.hasUnicodeTable);
}

TEST(ConsoleFontTest, UnusableFilesAreRefusedWithTheirReason) {
  test::TempFolder folder;
  Bytes cut = test::Psf1(0, 16);
  cut.resize(1000);
  Bytes badSize = test::Psf2(256, 8, 16, 0);
  badSize[20] = 15;  // bytes per glyph that do not fit 8 x 16
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"text.psf", Bytes{'h', 'e', 'l', 'l', 'o'}, "not a PSF"},
      {"empty.psf", Bytes{}, "not a PSF"},
      {"cut.psf", cut, "cut short"},
      {"badsize.psf", badSize, "glyph size"},
      {"small.psf", test::Psf1(0, 8), "8 x 16 font is needed"},
      {"wide.psf", test::Psf2(256, 9, 16, 0), "8 x 16 font is needed"},
  };
  for (const auto& c : cases) {
    test::WriteBytes(folder / c.name, c.bytes);
    try {
      ConsoleFont::Load((folder / c.name).string());
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(ConsoleFont::Load((folder / "missing.psf").string()), std::runtime_error);
}

// A font cut short is refused rather than shown with blank glyphs: a gzip stream that stops, a
// Unicode table that ends before its last glyph's entry, or inside a code point.
TEST(ConsoleFontTest, DamagedFontsAreRefused) {
  test::TempFolder folder;
  const Bytes psf1 = test::Psf1(0x02, 16, Psf1Table(MappingTable(true), 256));
  const Bytes psf2 = test::Psf2(16, 8, 16, 1, Psf2Table({{{0x00FC}, {}}}, 16));
  // The whole gzip stream but its last bytes (the stream's end and its trailer).
  test::WriteGzip(folder / "whole.psf.gz", psf1);
  Bytes gzip;
  {
    std::ifstream in(folder / "whole.psf.gz", std::ios::binary);
    gzip.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_NO_THROW(ConsoleFont::Load((folder / "whole.psf.gz").string()));
  Bytes cutInUtf8 = psf2;
  cutInUtf8.resize(32 + 16 * 16 + 1);  // the lead byte of ü
  const struct {
    const char* name;
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {"cut.psf.gz", Bytes(gzip.begin(), gzip.end() - 12), "its gzip stream ends early"},
      {"table1.psf", Bytes(psf1.begin(), psf1.end() - 2), "its Unicode table is incomplete"},
      {"table2.psf", Bytes(psf2.begin(), psf2.end() - 1), "its Unicode table is incomplete"},
      {"utf8.psf", cutInUtf8, "its Unicode table is incomplete"},
  };
  for (const auto& c : cases) {
    test::WriteBytes(folder / c.name, c.bytes);
    try {
      ConsoleFont::Load((folder / c.name).string());
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "font " + (folder / c.name).string() + " is cut short: " + c.reason);
    }
  }
}

TEST(ConsoleFontTest, AFontLackingLettersIsTakenWithAWarningThatCountsTheFallbacks) {
  test::TempFolder folder;
  // The mapping table gives 8 codes glyphs of their own ('?', ü, the graphic of 9, 'A', the
  // house, 10, and the blank for 0 and 32), so 2 of the 116 letters.
  test::WriteBytes(folder / "few.psf", test::Psf2(16, 8, 16, 1, Psf2Table(MappingTable(true), 16)));
  const ConsoleFont few = ConsoleFont::Load((folder / "few.psf").string());
  EXPECT_EQ(few.FontCoverage().fallbacks, 248);
  EXPECT_EQ(CoverageWarning(few),
            "248 of the 256 codes fall back to the replacement glyph, 114 of "
            "code page 850's 116 letters among them");

  // Every letter but a few accented ones: no warning. A font without a table has them all.
  std::vector<TableEntry> letters;
  for (int c = 0; c < 256; ++c) {
    const char32_t cp = Cp850ToUnicode(static_cast<unsigned char>(c));
    if (c < 0x90 || c > 0x97) letters.push_back({{cp}, {}});
  }
  test::WriteBytes(folder / "most.psf", test::Psf2(256, 8, 16, 1, Psf2Table(letters, 256)));
  const ConsoleFont most = ConsoleFont::Load((folder / "most.psf").string());
  EXPECT_GT(most.FontCoverage().lettersMissing, 0);
  EXPECT_EQ(CoverageWarning(most), std::nullopt);
  test::WriteBytes(folder / "plain.psf", test::Psf1(0, 16));
  EXPECT_EQ(CoverageWarning(ConsoleFont::Load((folder / "plain.psf").string())), std::nullopt);
  // A short font in code page order leaves the codes beyond its glyphs blank.
  test::WriteBytes(folder / "short.psf", test::Psf2(64, 8, 16, 0));
  EXPECT_EQ(CoverageWarning(ConsoleFont::Load((folder / "short.psf").string())),
            "192 of the 256 codes fall back to a blank (it has no replacement glyph), 116 of "
            "code page 850's 116 letters among them");
}

TEST(ConsoleFontTest, DefaultFontLoadsWhereInstalled) {
  if (!std::filesystem::exists(DefaultConsoleFontPath())) GTEST_SKIP() << "console-data missing";
  ConsoleFont font = ConsoleFont::Load(DefaultConsoleFontPath());
  EXPECT_NE(font.Glyph('A'), font.Glyph('B'));
  EXPECT_EQ(font.Glyph(' '), ConsoleGlyph{});
  EXPECT_NE(font.Glyph(0x81), ConsoleGlyph{});  // ü has ink
}

}  // namespace
}  // namespace mirak::machine
