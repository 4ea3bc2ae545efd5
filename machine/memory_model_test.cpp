// Tests of the memory model: its figures and the German "mem /c" report that is read by looking
// for the one line that begins with two blanks and "Max.".
#include "machine/memory_model.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace mirak::machine {
namespace {

std::vector<std::string> Lines(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "line without CR LF at the end of the report";
      break;
    }
    lines.push_back(report.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(MemoryModelTest, LargestExecutableIsTheFreeLowerMemory) {
  MemoryModel memory;
  std::uint32_t resident = 0;
  for (const auto& program : memory.Resident()) resident += program.bytes;
  EXPECT_EQ(resident, 60976u);
  EXPECT_EQ(memory.FreeBytes(), MemoryModel::kLowerMemory - resident);
  EXPECT_EQ(memory.LargestExecutable(), 594384u);
}

TEST(MemoryModelTest, GermanThousandsGroupsByThree) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1.000"}, {594384, "594.384"}, {1234567, "1.234.567"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(GermanThousands(value), text);
}

TEST(MemoryModelTest, ReportHasOneMaxLineWithTheFigureFromColumn40) {
  MemoryModel memory;
  std::vector<std::string> lines = Lines(memory.ReportMemC());
  int maxLines = 0;
  for (const std::string& line : lines) {
    if (line.rfind("  Max.", 0) != 0) continue;
    ++maxLines;
    EXPECT_EQ(line.substr(0, 38),
              "  Max. Gr\x94\xE1"
              "e f\x81r ausf\x81hrbares Programm");
    // As the memory report program reads it: the first digit from column 40 on starts the figure,
    // the next blank ends it.
    ASSERT_GE(line.size(), 40u);
    std::size_t start = line.find_first_of("0123456789", 39);
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(line.substr(39, start - 39).find_first_not_of(' '), std::string::npos);
    std::size_t end = line.find(' ', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(line.substr(start, end - start), "594.384");
    EXPECT_EQ(line.substr(end), "  (580K)");
  }
  EXPECT_EQ(maxLines, 1);
}

TEST(MemoryModelTest, ReportListsEveryModuleWithItsSize) {
  MemoryModel memory;
  std::string report = memory.ReportMemC();
  EXPECT_NE(report.find("  Name             Insgesamt     Konventionell    Hoher Speicher\r\n"),
            std::string::npos);
  const std::pair<const char*, const char*> rows[] = {
      {"  MSDOS       39.712   (39K)    39.712   (39K)         0    (0K)", "MSDOS"},
      {"  COMMAND      4.176    (4K)     4.176    (4K)         0    (0K)", "COMMAND"},
      {"  MOUSE       17.088   (17K)    17.088   (17K)         0    (0K)", "MOUSE"},
      {"  Frei       594.384  (580K)   594.384  (580K)         0    (0K)", "Frei"},
  };
  for (const auto& [row, name] : rows) {
    SCOPED_TRACE(name);
    EXPECT_NE(report.find(std::string(row) + "\r\n"), std::string::npos);
  }
  EXPECT_NE(report.find("  Konventioneller          655.360      60.976     594.384\r\n"),
            std::string::npos);
  // The bare report is the summary part of the full one.
  EXPECT_NE(report.find(memory.ReportMem()), std::string::npos);
}

}  // namespace
}  // namespace mirak::machine
