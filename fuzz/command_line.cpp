// The command interpreter on any command line (echo, copy, del, mem, redirection, the pipe) in a
// drive holding a few files and a folder: nothing escapes Run, nothing outside the drive's folder
// is created, changed or removed, and no symbolic link appears. And the video maker's copy line
// "echo j|copy SOURCE TARGET >MESSAGES", on any contents, with the names in any case: the target
// then holds the source's bytes, and the messages are in their file.
#include <fuzzer/FuzzedDataProvider.h>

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

// A name as written on the command line: its letters in either case.
std::string AnyCase(FuzzedDataProvider& data, std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z' && data.ConsumeBool()) c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

void CopyLine(FuzzedDataProvider& data) {
  machine::Machine& machine = SharedMachine();
  PrepareDrive();
  const char* const names[] = {"A.TXT", "B.TXT", "SUB\\C.TXT", "COL1", "SUB\\NEU.DAT"};
  const std::size_t source = data.ConsumeIntegralInRange<std::size_t>(0, 2);
  std::size_t target = data.ConsumeIntegralInRange<std::size_t>(0, 3);
  if (target == source) target = 4;
  const std::string contents = data.ConsumeRandomLengthString(3000);
  std::string hostSource = names[source];
  for (char& c : hostSource) c = c == '\\' ? '/' : c;
  WriteHostFile(DriveC() / hostSource, contents);

  const std::string line = "echo j|copy " + AnyCase(data, names[source]) + " " +
                           AnyCase(data, names[target]) + " >" + AnyCase(data, "ZELVOTMP.O");
  std::string output;
  machine.interpreter().Run(line, output);
  CheckOutsideUntouched();
  std::string hostTarget = names[target];
  for (char& c : hostTarget) c = c == '\\' ? '/' : c;
  MIRAK_REQUIRE(ReadHostFile(DriveC() / hostTarget) == contents);
  MIRAK_REQUIRE(ReadHostFile(DriveC() / hostSource) == contents);
  MIRAK_REQUIRE(fs::is_regular_file(DriveC() / "ZELVOTMP.O"));
  MIRAK_REQUIRE(output.empty());
}

}  // namespace
}  // namespace mirak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An input that starts with NUL describes a copy line; any other is the command line.
  if (size > 0 && data[0] == 0) {
    FuzzedDataProvider provider(data + 1, size - 1);
    mirak::fuzz::CopyLine(provider);
  } else {
    mirak::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  return 0;
}
