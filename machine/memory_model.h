// The lower memory of the emulated PC: 655,360 bytes less what is resident. Three programs stay
// resident, all in conventional memory and none in upper memory: MSDOS 39,712 bytes, COMMAND
// 4,176 bytes and MOUSE 17,088 bytes, 60,976 bytes in all, which leaves one free block of 594,384
// bytes, the largest executable program. Deterministic: every caller sees the same figures, and
// the report of "mem /c" is made from them in the layout of a German DOS report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirak::machine {

struct ResidentProgram {
  std::string name;     // as the report lists it, "MSDOS", "COMMAND", "MOUSE"
  std::uint32_t bytes;  // conventional memory it takes
};

class MemoryModel {
 public:
  static constexpr std::uint32_t kLowerMemory = 655360;

  MemoryModel();
  const std::vector<ResidentProgram>& Resident() const { return resident_; }
  std::uint32_t FreeBytes() const;
  // The largest executable program: the free block.
  std::uint32_t LargestExecutable() const;
  // The text of "mem /c" in code page 850 with CR LF line ends: the modules below 1 MB, then the
  // memory summary. The line of the largest executable program begins with two blanks and "Max."
  // and holds the figure, with "." as the thousands separator, at or after column 40, followed by
  // a blank; no other line begins with two blanks and "Max.".
  std::string ReportMemC() const;
  // The memory summary alone, as a bare "mem" reports it.
  std::string ReportMem() const;

 private:
  std::vector<ResidentProgram> resident_;
};

// "594.384": a whole number with "." as the thousands separator.
std::string GermanThousands(std::uint64_t value);

}  // namespace mirak::machine
