// The command interpreter on any command line (echo, copy, del, mem, redirection, the pipe) in a
// drive holding a few files and a folder: nothing escapes Run, nothing outside the drive's folder
// is created, changed or removed, and no symbolic link appears.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"

namespace mirak::fuzz {
namespace {

// The drive's folder, made afresh for every line, and a folder beside it with a file that no
// command line may reach.
void PrepareDrive() {
  for (const fs::directory_entry& entry : fs::directory_iterator(DriveC())) {
    fs::remove_all(entry.path());
  }
  fs::create_directories(DriveC() / "SUB");
  WriteHostFile(DriveC() / "A.TXT", std::string_view("Zeile eins\r\nZeile zwei\r\n"));
  WriteHostFile(DriveC() / "B.TXT", std::string_view("b"));
  WriteHostFile(DriveC() / "SUB" / "C.TXT", std::string_view("c\r\n"));
  WriteHostFile(Sandbox() / "outside" / "KEEP.TXT", std::string_view("keep"));
}

void CheckOutsideUntouched() {
  std::size_t entries = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Sandbox() / "outside")) {
    (void)entry;
    ++entries;
  }
  MIRAK_REQUIRE(entries == 1);
  MIRAK_REQUIRE(ReadHostFile(Sandbox() / "outside" / "KEEP.TXT") == "keep");
  std::size_t top = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(Sandbox())) {
    const std::string name = entry.path().filename().string();
    MIRAK_REQUIRE(name == "c" || name == "outside");
    MIRAK_REQUIRE(!entry.is_symlink());
    ++top;
  }
  MIRAK_REQUIRE(top == 2);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(DriveC())) {
    MIRAK_REQUIRE(!entry.is_symlink());
  }
}

void Check(std::string_view line) {
  machine::Machine& machine = SharedMachine();
  PrepareDrive();
  std::string output;
  machine.interpreter().Run(line, output);
  CheckOutsideUntouched();
}

}  // namespace
}  // namespace mirak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mirak::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
