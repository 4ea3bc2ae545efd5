// ReadItem and ReadLine on any text file: a mixed sequence of item and line reads either returns
// or ends with a failure (never another way out), numbers read are never NaN and whole-number
// items are in range; single items read a row at a time are those read one by one; ReadLine's lines
// written back with WriteLine read back the same; and items written as the tools write them
// (WriteLine of numbers, quoted text) read back as written.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace mirak::fuzz {
namespace {

constexpr std::string_view kFile = "ITEMS.TXT";
constexpr std::string_view kCopy = "COPY.TXT";

// Reads the file in the order the script's bytes give, until a failure ends it.
void MixedReads(std::string_view script, std::string_view text) {
  WriteHostFile(DriveC() / std::string(kFile), text);
  ToolServices services("TEST", SharedMachine(), "");
  const int end = EndOf([&] {
    services.OpenTextInput(kFile, 1);
    for (const char step : script) {
      switch (static_cast<std::uint8_t>(step) % 6) {
        case 0:
          MIRAK_REQUIRE(!std::isnan(services.ReadItemNumber(1)));
          break;
        case 1:
          MIRAK_REQUIRE(!std::isnan(services.ReadItemSingle(1)));
          break;
        case 2:
          services.ReadItemInt16(1);
          break;
        case 3:
          services.ReadItemText(1);
          break;
        case 4:
          services.ReadLine(1);
          break;
        case 5:
          services.AtEndOfFile(1);
          break;
      }
    }
    services.CloseFile(1);
  });
  // A failure is one of the failures of reading (its number is the exit status).
  MIRAK_REQUIRE(end == -1 || end == static_cast<int>(DosError::kInputPastEndOfFile) ||
                end == static_cast<int>(DosError::kOverflow));
}

// The file's number items read a row at a time (rows of rowLength) are the items read one by one,
// bit for bit, and the reading ends the same way.
void RowsAreItemsOneByOne(std::string_view text, std::size_t rowLength) {
  WriteHostFile(DriveC() / std::string(kFile), text);
  ToolServices services("TEST", SharedMachine(), "");
  // Every item read takes at least one byte, so the file holds at most one item a byte.
  const std::size_t most = text.size() + 1;
  std::vector<float> alone;
  const int aloneEnd = EndOf([&] {
    services.OpenTextInput(kFile, 1);
    while (alone.size() < most) alone.push_back(services.ReadItemSingle(1));
  });
  services.CloseAllFiles();
  std::vector<float> inRows;
  const int rowsEnd = EndOf([&] {
    services.OpenTextInput(kFile, 1);
    std::vector<float> row(rowLength);
    while (inRows.size() < most) {
      services.ReadItemsSingle(1, row);
      inRows.insert(inRows.end(), row.begin(), row.end());
    }
  });
  services.CloseAllFiles();
  MIRAK_REQUIRE(aloneEnd == rowsEnd);
  // A failing row gives none of its items: the whole rows before it are compared.
  const std::size_t whole = std::min(inRows.size(), alone.size() / rowLength * rowLength);
  MIRAK_REQUIRE(inRows.size() == whole || aloneEnd == -1);
  for (std::size_t k = 0; k < whole; ++k) {
    MIRAK_REQUIRE(std::bit_cast<std::uint32_t>(inRows[k]) ==
                  std::bit_cast<std::uint32_t>(alone[k]));
  }
}

// Every line of the file, written back with WriteLine, reads back the same; but for a line that
// ends in LF, since a CR directly after a LF stays in the line.
void LinesRoundTrip(std::string_view text) {
  WriteHostFile(DriveC() / std::string(kFile), text);
  ToolServices services("TEST", SharedMachine(), "");
  std::vector<std::string> lines;
  MIRAK_REQUIRE(EndOf([&] {
                  services.OpenTextInput(kFile, 1);
                  while (!services.AtEndOfFile(1)) lines.push_back(services.ReadLine(1));
                  services.CloseFile(1);
                }) == -1);
  for (const std::string& line : lines) {
    MIRAK_REQUIRE(line.find('\0') == std::string::npos);
    if (!line.empty() && line.back() == '\n') return;
  }
  MIRAK_REQUIRE(EndOf([&] {
                  services.OpenTextOutput(kCopy, 2);
                  for (const std::string& line : lines) services.WriteLine(2, line);
                  services.CloseFile(2);
                }) == -1);
  std::vector<std::string> again;
  MIRAK_REQUIRE(EndOf([&] {
                  services.OpenTextInput(kCopy, 3);
                  while (!services.AtEndOfFile(3)) again.push_back(services.ReadLine(3));
                  services.CloseFile(3);
                }) == -1);
  if (again != lines) {
    auto show = [](const char* what, const std::vector<std::string>& read) {
      std::fprintf(stderr, "%s:", what);
      for (const std::string& line : read) {
        std::fprintf(stderr, " [");
        for (unsigned char c : line) std::fprintf(stderr, c >= 32 && c < 127 ? "%c" : "\\x%02X", c);
        std::fprintf(stderr, "]");
      }
      std::fprintf(stderr, "\n");
    };
    show("read", lines);
    show("read back", again);
  }
  MIRAK_REQUIRE(again == lines);
}

// Numbers and quoted texts written as items read back: whole numbers exactly, single-precision
// values to their seven significant digits, texts as written.
void ItemsRoundTrip(FuzzedDataProvider& data) {
  std::vector<std::int32_t> wholes;
  std::vector<float> singles;
  std::vector<std::string> texts;
  for (int i = data.ConsumeIntegralInRange(1, 8); i > 0; --i) {
    wholes.push_back(data.ConsumeIntegral<std::int32_t>());
    float single = data.ConsumeFloatingPoint<float>();
    if (!std::isfinite(single)) single = 0;
    singles.push_back(single);
    std::string text;
    for (char c : data.ConsumeRandomLengthString(40)) {
      if (c != '"' && c != '\r' && c != '\n' && c != '\x1A' && c != '\0') text.push_back(c);
    }
    texts.push_back(text);
  }
  ToolServices services("TEST", SharedMachine(), "");
  MIRAK_REQUIRE(EndOf([&] {
                  services.OpenTextOutput(kFile, 1);
                  for (std::size_t i = 0; i < wholes.size(); ++i) {
                    services.WriteLine(1, wholes[i]);
                    services.WriteLine(1, singles[i]);
                    services.WriteLine(1, "\"" + texts[i] + "\"");
                  }
                  services.CloseFile(1);
                  services.OpenTextInput(kFile, 1);
                  for (std::size_t i = 0; i < wholes.size(); ++i) {
                    MIRAK_REQUIRE(services.ReadItemNumber(1) == wholes[i]);
                    const float single = services.ReadItemSingle(1);
                    MIRAK_REQUIRE(std::fabs(single - singles[i]) <=
                                  std::fabs(singles[i]) * 1e-6f + 1e-38f);
                    MIRAK_REQUIRE(services.ReadItemText(1) == texts[i]);
                  }
                  services.CloseFile(1);
                }) == -1);
}

}  // namespace
}  // namespace mirak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // The first byte chooses the reading; for mixed reads the bytes up to the first NUL are the
  // order of the reads and the bytes after it the file.
  switch (data[0] % 3) {
    case 0: {
      const std::size_t split = rest.find('\0');
      const std::string_view text = split == std::string_view::npos ? rest : rest.substr(split + 1);
      mirak::fuzz::MixedReads(split == std::string_view::npos ? rest : rest.substr(0, split), text);
      mirak::fuzz::RowsAreItemsOneByOne(
          text, rest.empty() ? 1 : static_cast<std::uint8_t>(rest[0]) % 7 + 1);
      break;
    }
    case 1:
      mirak::fuzz::LinesRoundTrip(rest);
      break;
    case 2: {
      FuzzedDataProvider provider(data + 1, size - 1);
      mirak::fuzz::ItemsRoundTrip(provider);
      break;
    }
  }
  return 0;
}
