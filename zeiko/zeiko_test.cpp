// End-to-end tests of zeiko: pictures turned into the user's cursor file, the user number taken
// from REGIS.SYS, the refusal without a command tail, and the failures with what they leave.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/kz7_writer.h"
#include "machine/png.h"
#include "tests/harness/harness.h"

namespace mirak {
namespace {

using test::Bytes;
using test::Harness;
using test::ToolResult;
using test::ToolRun;

const std::string kUserFile = "MIRAK/REGIS.SYS";
// Must equal kRefusal in zeiko/zeiko.cpp letter for letter. That constant is private to its file,
// so a change to the message has to be made in both places.
const std::string kRefusal =
    "THIS IS A MIRAK KT SYSTEM APPLICATION AND CANNOT BE EXECUTED SEPERATLY";

// The round brackets matter: in braces the two values would be taken as a list of two elements,
// not as a count and a fill value.
Bytes Repeat(int times, std::uint8_t value) {
  return Bytes(static_cast<std::size_t>(times), value);
}

// Because the parts are typed as Bytes, a bare {0x10, 0x10} in a call becomes a part of its own,
// which is how the cases write the two closing NoColor bytes of a row.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The height is a fixed 16 because the converter does not use it; rows follow from the runs and
// the width alone. In a run byte the upper four bits are the colour and the lower four the count,
// so 0x3A is ten pixels of colour 3. The byte 0x10 is the escape: the byte after it counts NoColor
// pixels, so 0x10, 0x03 gives three of them.
Bytes Picture(int width, const Bytes& runs) { return mirak::KZ7FromRunBytes(width, 16, runs); }

// The user is passed as text because the folder name carries the number without a leading blank
// but with its minus sign: "-3" gives U-3.
std::string CursorFile(const std::string& user) {
  return "MIRAK/DATEN/USER/U" + user + "/CURSOR.CUR";
}

ToolResult RunZeiko(Harness& harness, std::vector<std::string> arguments) {
  ToolRun run;
  run.tool = "zeiko";
  run.arguments = std::move(arguments);
  run.screenshot = false;
  return harness.Run(run);
}

// The lines of standard output that hold something.
std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    // getline leaves the carriage return of a CR LF line end in place. It goes before the test for
    // emptiness, so that a line holding nothing else counts as blank.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The message of a failure report's first line "MESSAGE in module ZEIKO    at address
// XXXX:XXXX" (four hexadecimal digits each side of the colon), or "" when the line has another
// form.
std::string FailureMessage(const std::string& line) {
  const std::string middle = " in module ZEIKO    at address ";
  const std::size_t at = line.find(middle);
  // The 9 is the length of XXXX:XXXX. Requiring the exact length rejects text after the address
  // and keeps the address loop to nine characters.
  if (at == std::string::npos || line.size() != at + middle.size() + 9) return "";
  const std::string address = line.substr(at + middle.size());
  for (std::size_t i = 0; i < address.size(); ++i) {
    const char c = address[i];
    // Lower-case hexadecimal letters do not fit. The cast is needed because isdigit is undefined
    // for negative char values.
    const bool fits =
        i == 4 ? c == ':' : (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));
    if (!fits) return "";
  }
  return line.substr(0, at);
}

struct ConversionCase {
  std::string name;
  Bytes picture;
  // Written as it stands, line end included; the case "-32768" has none and shows that the number
  // may end with the file.
  std::string userFile;  // REGIS.SYS
  std::string user;      // the folder U<user> that receives the cursor
  Bytes cursor;
};

TEST(Zeiko, ConvertsThePictureIntoTheUsersCursor) {
  // One pixel row and two columns more than the cursor holds, so the case fails if the cut at 14
  // columns or the stop after 15 rows is lost. The expected file has 15 * 16 = 240 bytes.
  const machine::IndexedImage grey{16, 16, Repeat(256, 7)};
  const Bytes greyRow = Join({Repeat(14, 0x07), {0x10, 0x10}});
  Bytes fifteenGreyRows;
  for (int i = 0; i < 15; ++i) fifteenGreyRows = Join({fifteenGreyRows, greyRow});
  // A row closes only after the run that reaches the width, and that run is not cut at the width.
  // With width 10, 0x18 and 0x26 give 8 + 6 = 14 pixels, all kept, then the two 16s. With width
  // 40, the escape of 20 and a run of 10 reach only 30, so no 16s follow. In the last case the 7
  // header bytes and 32760 run bytes make 32767, and the 32760 pixels stay short of the width.
  const ConversionCase cases[] = {
      {"16 x 16 of colour 7: 15 rows of 14 pixels and two 16s", mirak::EncodeKZ7(grey), "1\r\n",
       "1", fifteenGreyRows},
      // After 15 rows nothing more is read, so the bytes beyond the first 32767 are never needed.
      {"decoding stops after 15 rows", Join({mirak::EncodeKZ7(grey), Repeat(40000, 0x00)}), "1\r\n",
       "1", fifteenGreyRows},
      {"a 10-wide row of one run", Picture(10, {0x3A}), "1\r\n", "1",
       Join({Repeat(10, 0x03), {0x10, 0x10}})},
      {"runs past the width up to column 13", Picture(10, {0x18, 0x26}), "1\r\n", "1",
       Join({Repeat(8, 0x01), Repeat(6, 0x02), {0x10, 0x10}})},
      {"a row opened by the escape", Picture(10, {0x10, 0x03, 0x37, 0x5A}), "1\r\n", "1",
       Join({Repeat(3, 0x10), Repeat(7, 0x03), {0x10, 0x10}, Repeat(10, 0x05), {0x10, 0x10}})},
      {"an escape of 20 keeps 14, the run after it lies past column 13",
       Picture(40, {0x10, 0x14, 0x1A}), "1\r\n", "1", Repeat(14, 0x10)},
      {"a row cut by the end of the data has no closing 16s", Picture(10, {0x3A, 0x25}), "1\r\n",
       "1", Join({Repeat(10, 0x03), {0x10, 0x10}, Repeat(5, 0x02)})},
      {"width 0: every run is a row", Picture(0, {0x3F, 0x12, 0x00}), "1\r\n", "1",
       Join({Repeat(14, 0x03), {0x10, 0x10}, Repeat(2, 0x01), {0x10, 0x10}, {0x10, 0x10}})},
      {"header only, width 0: the run read past the end is a row",
       mirak::KZ7FromRunBytes(0, 0, {}),
       "1\r\n",
       "1",
       {0x10, 0x10}},
      {"header only, width 5: nothing", mirak::KZ7FromRunBytes(5, 5, {}), "1\r\n", "1", {}},
      {"a magic other than KZ7", Join({{'G', 'I', 'F', 0, 10, 0, 1}, {0x3A}}), "1\r\n", "1",
       Join({Repeat(10, 0x03), {0x10, 0x10}})},
      {"user 7 with leading blanks", Picture(10, {0x3A}), "   7\r\n", "7",
       Join({Repeat(10, 0x03), {0x10, 0x10}})},
      {"user -3", Picture(10, {0x3A}), "-3\r\n", "-3", Join({Repeat(10, 0x03), {0x10, 0x10}})},
      {"the number ends at a comma", Picture(10, {0x3A}), "12,5\r\n", "12",
       Join({Repeat(10, 0x03), {0x10, 0x10}})},
      {"the number ends at a blank", Picture(10, {0x3A}), "+007 9\r\n", "7",
       Join({Repeat(10, 0x03), {0x10, 0x10}})},
      {"the lowest user number", Picture(10, {0x3A}), "-32768", "-32768",
       Join({Repeat(10, 0x03), {0x10, 0x10}})},
      {"leading zeros beyond six digits", Picture(10, {0x3A}), "000000000032767\r\n", "32767",
       Join({Repeat(10, 0x03), {0x10, 0x10}})},
      // The offset counter holds 32767: a picture of exactly that length can be read to its end.
      {"a picture of 32767 bytes",
       Join({mirak::KZ7FromRunBytes(32767, 1, {}), Repeat(32760, 0x01)}), "1\r\n", "1",
       Repeat(14, 0x00)},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    harness.WriteFile("PIC.KZ7", c.picture);
    harness.WriteFile(kUserFile, c.userFile);
    // The converter does not create the user's folder; without it the run ends with "Path not
    // found", as the failure test shows.
    harness.MakeFolder("MIRAK/DATEN/USER/U" + c.user);
    // The name is given in lower case while the file was written in upper case, so the cases also
    // cover lookup that ignores case.
    const ToolResult result = RunZeiko(harness, {"pic.kz7"});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "");
    // An assertion, because the next check reads the file; when it fails, the remaining cases are
    // not run either.
    ASSERT_TRUE(harness.Exists(CursorFile(c.user)));
    EXPECT_EQ(harness.ReadFile(CursorFile(c.user)), c.cursor);
    // Also shows that replacing the cursor leaves no second file beside it.
    EXPECT_EQ(harness.List("MIRAK/DATEN/USER/U" + c.user), std::vector<std::string>{"CURSOR.CUR"});
    EXPECT_EQ(harness.ReadFile("PIC.KZ7"), c.picture);
  }
}

// The new cursor is 12 bytes, the old one 300; writing over the old file in place would leave 288
// bytes of 0xAA at the end.
TEST(Zeiko, CutsALongerOldCursorToTheNewOne) {
  Harness harness;
  harness.WriteFile("PIC.KZ7", Picture(10, {0x3A}));
  harness.WriteFile(kUserFile, "1\r\n");
  harness.WriteFile(CursorFile("1"), Repeat(300, 0xAA));
  const ToolResult result = RunZeiko(harness, {"PIC.KZ7"});
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(harness.ReadFile(CursorFile("1")), Join({Repeat(10, 0x03), {0x10, 0x10}}));
}

// A tail of blanks has to count as no tail. The refusal is an ordinary end with status 0 and comes
// before REGIS.SYS is read or the cursor touched.
TEST(Zeiko, RefusesToRunWithoutACommandTail) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"   "}}) {
    SCOPED_TRACE(arguments.size());
    Harness harness;
    harness.WriteFile(kUserFile, "1\r\n");
    harness.WriteFile(CursorFile("1"), Bytes{1, 2, 3});
    const ToolResult result = RunZeiko(harness, arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, kRefusal + "\n");
    EXPECT_EQ(harness.List(), std::vector<std::string>{"MIRAK"});
    EXPECT_EQ(harness.ReadFile(CursorFile("1")), (Bytes{1, 2, 3}));
    EXPECT_EQ(harness.List("MIRAK/DATEN/USER/U1"), std::vector<std::string>{"CURSOR.CUR"});
  }
}

struct FailureCase {
  std::string name;
  std::string argument;                 // the command tail
  std::optional<Bytes> picture;         // PIC.KZ7, when there is one
  // No value means no file, which gives "File not found"; an empty string writes an empty file,
  // which gives "Input past end of file".
  std::optional<std::string> userFile;  // REGIS.SYS, when there is one
  int exitStatus;
  std::string message;
};

// Every failure leaves the user's old cursor as it was and writes no other file.
TEST(Zeiko, FailuresLeaveTheCursorAlone) {
  const Bytes picture = Picture(10, {0x3A});
  // Decoding a 32767-wide row of empty runs needs the byte at offset 32767.
  const Bytes tooLong = Join({mirak::KZ7FromRunBytes(32767, 1, {}), Repeat(32761, 0x00)});
  // The picture is decoded before REGIS.SYS is read, and the cursor is written last, so each case
  // needs everything before its failing step to be valid. "99999999x" reports "Illegal function
  // call", not "Overflow", because a character that is no digit is looked for before the size is
  // judged. In the last case 7 + 32761 bytes make 32768, one more than can be read, and empty runs
  // never complete the row.
  const FailureCase cases[] = {
      {"no REGIS.SYS", "PIC.KZ7", picture, std::nullopt, 53, "File not found"},
      {"no picture", "NONE.KZ7", std::nullopt, "1\r\n", 53, "File not found"},
      {"no folder of the picture", "NOPE\\PIC.KZ7", picture, "1\r\n", 76, "Path not found"},
      {"no folder of the user", "PIC.KZ7", picture, "9\r\n", 76, "Path not found"},
      {"an empty REGIS.SYS", "PIC.KZ7", picture, "", 62, "Input past end of file"},
      {"a first line of blanks", "PIC.KZ7", picture, "   \r\n1\r\n", 62, "Input past end of file"},
      {"a user number above the range", "PIC.KZ7", picture, "32768\r\n", 6, "Overflow"},
      {"a user number below the range", "PIC.KZ7", picture, "-32769\r\n", 6, "Overflow"},
      {"a very long number", "PIC.KZ7", picture, "99999999999999999999\r\n", 6, "Overflow"},
      {"letters", "PIC.KZ7", picture, "abc\r\n", 5, "Illegal function call"},
      {"a letter after a number too large", "PIC.KZ7", picture, "99999999x\r\n", 5,
       "Illegal function call"},
      {"a decimal point", "PIC.KZ7", picture, "7.5\r\n", 5, "Illegal function call"},
      {"a hexadecimal number", "PIC.KZ7", picture, "&H7\r\n", 5, "Illegal function call"},
      {"a sign alone", "PIC.KZ7", picture, "-\r\n", 5, "Illegal function call"},
      {"a byte needed beyond the first 32767", "PIC.KZ7", tooLong, "1\r\n", 63,
       "Bad record number"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    if (c.picture) harness.WriteFile("PIC.KZ7", *c.picture);
    if (c.userFile) harness.WriteFile(kUserFile, *c.userFile);
    // Known bytes to compare with afterwards. User 1 gets them even in the case for user 9, whose
    // folder must stay missing.
    harness.WriteFile(CursorFile("1"), Bytes{1, 2, 3});
    // Taken after the set-up, since whether PIC.KZ7 is there differs from case to case.
    const std::vector<std::string> before = harness.List();
    const ToolResult result = RunZeiko(harness, {c.argument});
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.standardError;
    const std::vector<std::string> lines = OutputLines(result.standardOutput);
    // Guards the indexing of lines below; blank lines were already dropped and do not count.
    ASSERT_EQ(lines.size(), 2u) << result.standardOutput;
    EXPECT_EQ(FailureMessage(lines[0]), c.message) << lines[0];
    EXPECT_EQ(lines[1], "Hit any key to return to system");
    EXPECT_EQ(harness.List(), before);
    // For user 9 this shows that the failed write did not create the folder U9.
    EXPECT_EQ(harness.List("MIRAK/DATEN/USER"), std::vector<std::string>{"U1"});
    EXPECT_EQ(harness.List("MIRAK/DATEN/USER/U1"), std::vector<std::string>{"CURSOR.CUR"});
    EXPECT_EQ(harness.ReadFile(CursorFile("1")), (Bytes{1, 2, 3}));
  }
}

}  // namespace
}  // namespace mirak
