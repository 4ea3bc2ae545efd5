// The memory model of the emulated PC and its German "mem /c" report.
#include "machine/memory_model.h"

namespace mirak::machine {
namespace {

// Code page 850 letters of the report's words.
constexpr const char* kOe = "\x94";  // ö
constexpr const char* kUe = "\x81";  // ü
// Each letter is a string of its own because a hex escape takes in every hex digit after it:
// written in one literal, the "e" that follows this letter in the report would become part of the
// escape.
constexpr const char* kSz = "\xE1";  // ß

// Text already as wide as the column comes back whole, never cut, so an oversized figure pushes
// the rest of its row to the right. Width counts bytes, which equals screen columns because code
// page 850 has one byte per letter.
std::string Right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// "(580K)": kilobytes, rounded to the nearest.
std::string Kilobytes(std::uint64_t bytes) {
  // Adding half a kilobyte before the division rounds: 39712 gives 40224 / 1024 = 39, where plain
  // division would give 38.
  return "(" + std::to_string((bytes + 512) / 1024) + "K)";
}

// One figure of the module table: bytes and kilobytes in 18 columns.
std::string ModuleFigure(std::uint64_t bytes) {
  return Right(GermanThousands(bytes), 10) + Right(Kilobytes(bytes), 8);
}

// The first two figures are the same because nothing is placed in high memory: the total is the
// conventional part.
std::string ModuleRow(const std::string& name, std::uint64_t conventional) {
  return "  " + Left(name, 8) + ModuleFigure(conventional) + ModuleFigure(conventional) +
         ModuleFigure(0) + "\r\n";
}

std::string SummaryRow(const std::string& label, std::uint64_t total, std::uint64_t used,
                       std::uint64_t free) {
  return "  " + Left(label, 20) + Right(GermanThousands(total), 12) +
         Right(GermanThousands(used), 12) + Right(GermanThousands(free), 12) + "\r\n";
}

}  // namespace

std::string GermanThousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes in where the digits still to come form whole groups of three: 39712 gets one
    // before its third digit, "39.712". Without i > 0, a three-digit value would start with a dot.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

MemoryModel::MemoryModel() : resident_{{"MSDOS", 39712}, {"COMMAND", 4176}, {"MOUSE", 17088}} {}

std::uint32_t MemoryModel::FreeBytes() const {
  // The resident programs must together stay within kLowerMemory, since the unsigned subtraction
  // would wrap round to a huge figure.
  std::uint32_t used = 0;
  for (const auto& program : resident_) used += program.bytes;
  return kLowerMemory - used;
}

// Free memory counts as one unbroken block, so a program may take all of it.
std::uint32_t MemoryModel::LargestExecutable() const { return FreeBytes(); }

std::string MemoryModel::ReportMem() const {
  const std::uint32_t free = FreeBytes();
  const std::uint32_t used = kLowerMemory - free;
  const std::string dashes =
      "  " + std::string(20, '-') + "  ----------  ----------  ----------\r\n";
  std::string out;
  out += std::string("Speicher") + kUe + "bersicht:\r\n\r\n";
  out += "  " + Left("Speichertyp", 20) + Right("Insgesamt", 12) + Right("Belegt", 12) +
         Right("Frei", 12) + "\r\n";
  out += dashes;
  out += SummaryRow("Konventioneller", kLowerMemory, used, free);
  out += SummaryRow("Hoher Speicher", 0, 0, 0);
  out += dashes;
  out += SummaryRow("Insgesamt unter 1 MB", kLowerMemory, used, free);
  out += "\r\n";
  // The figure stands right-aligned so that it ends in column 51, well behind column 40.
  const std::string maxLine =
      std::string("  Max. Gr") + kOe + kSz + "e f" + kUe + "r ausf" + kUe + "hrbares Programm";
  // The label has 38 bytes, so the figure is padded to 13. A label longer than 51 would wrap this
  // unsigned width.
  out += maxLine + Right(GermanThousands(LargestExecutable()), 51 - maxLine.size()) + "  " +
         Kilobytes(LargestExecutable()) + "\r\n";
  const std::string upperLine =
      std::string("  Gr") + kOe + kSz + "ter freier Block im hohen Speicher";
  out += upperLine + Right("0", 51 - upperLine.size()) + "  " + Kilobytes(0) + "\r\n";
  return out;
}

std::string MemoryModel::ReportMemC() const {
  std::string out = "\r\nModule, die Speicher unterhalb 1 MB verwenden:\r\n\r\n";
  out += "  " + Left("Name", 8) + Right("Insgesamt", 18) + Right("Konventionell", 18) +
         Right("Hoher Speicher", 18) + "\r\n";
  out += "  --------" + std::string(3, ' ') + std::string(15, '-') + std::string(3, ' ') +
         std::string(15, '-') + std::string(3, ' ') + std::string(15, '-') + "\r\n";
  for (const auto& program : resident_) out += ModuleRow(program.name, program.bytes);
  // With this row the table adds up to kLowerMemory, matching the total in the summary appended
  // below.
  out += ModuleRow("Frei", FreeBytes());
  out += "\r\n";
  out += ReportMem();
  return out;
}

}  // namespace mirak::machine
