// Tests of paging from the page index: the viewer's pages drawn in this process on a headless
// machine, the page read back from the screen. A page reached through the index shows what a
// reread from the file's start shows, and a file written since the index was made is read anew.
#include "type/page_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/shell_font.h"
#include "machine/machine.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_font.h"
#include "type/mouse_access.h"
#include "type/viewer_window.h"

namespace mirak::type {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lines "<tag> 1" ... "<tag> n", CR LF ended; the same length for tags of the same length.
std::string Lines(const std::string& tag, int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += tag + " " + std::to_string(1000 + i) + "\r\n";
  return text;
}

class PageIndexTest : public ::testing::Test {
 protected:
  PageIndexTest() {
    fs::create_directories(folder_ / "MIRAK/DATEN/SYSTEM");
    const Bytes font = test::TestShellFont();
    Write(folder_ / "MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", std::string(font.begin(), font.end()));
  }

  // The fifteen rows of the page that begins at line nextLine, as the viewer draws it.
  std::vector<std::string> Page(std::int64_t nextLine) {
    state_.nextLine = nextLine;
    DrawPage(*services_, *font_, state_);
    machine::IndexedImage image;
    image.width = machine::Screen::kWidth;
    image.height = machine::Screen::kHeight;
    for (int row = 0; row < image.height; ++row) {
      for (int column = 0; column < image.width; ++column) {
        image.pixels.push_back(static_cast<std::uint8_t>(machine_->screen().GetPixel(column, row)));
      }
    }
    std::vector<std::string> rows;
    const int top = 100 + 270;
    for (int j = 1; j <= 15; ++j) {
      std::string text =
          test::ReadTestFontText(image, 20 + 9, 480 - (top - 14 - 16 * j), 74, 0, 15);
      while (!text.empty() && text.back() == '\0') text.pop_back();
      rows.push_back(text);
    }
    return rows;
  }

  void Start(const std::string& text) {
    Write(folder_ / "NOTES.TXT", text);
    machine_ = std::make_unique<machine::Machine>(
        machine::ReadHostSettings([&](const std::string& name) -> std::optional<std::string> {
          if (name == "MIRAK_DRIVE_C") return folder_.path().string();
          if (name == "MIRAK_DISPLAY") return "none";
          return std::nullopt;
        }),
        "TYPE");
    services_ = std::make_unique<ToolServices>("TYPE", *machine_, "C:\\NOTES.TXT");
    font_ = std::make_unique<ShellFont>(*services_);
    services_->SetGraphicsMode();
    services_->SetLogicalWindow(1, 1, 640, 480);
    state_.fileName = services_->GetCommandTail();
    state_.left = 20;
    state_.bottom = 100;
    state_.width = 600;
    state_.height = 270;
    state_.lineCount = 100;
  }

  test::TempFolder folder_{"mirak-page-index"};
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<ToolServices> services_;
  std::unique_ptr<ShellFont> font_;
  ViewerState state_;
};

std::vector<std::string> Expected(const std::string& tag, int first) {
  std::vector<std::string> rows;
  for (int i = first; i < first + 15; ++i) rows.push_back(tag + " " + std::to_string(1000 + i));
  return rows;
}

TEST_F(PageIndexTest, PagesFromTheIndexAreThePagesOfTheFile) {
  // Lines with a LF followed by a CR inside them, NUL bytes and Ctrl-Z-free text: the index must
  // start pages where the reading of lines does.
  std::string text;
  for (int i = 1; i <= 100; ++i) {
    text += "l " + std::to_string(1000 + i);
    if (i % 7 == 0) text += std::string("\0", 1);
    text += "\r\n";
  }
  Start(text);
  std::vector<std::vector<std::string>> first;
  for (int page = 0; page < 6; ++page) first.push_back(Page(page * 15));
  for (int page = 5; page >= 0; --page) EXPECT_EQ(Page(page * 15), first[page]) << page;
  EXPECT_EQ(first[2], Expected("l", 31));
}

TEST_F(PageIndexTest, AFileWrittenSinceIsReadFromItsStart) {
  Start(Lines("old", 100));
  EXPECT_EQ(Page(0), Expected("old", 1));
  EXPECT_EQ(Page(15), Expected("old", 16));
  EXPECT_EQ(Page(30), Expected("old", 31));
  // The same length, but a line more before the page, so every page starts elsewhere: only the
  // modification time (moved on) tells that the file was written.
  const fs::path path = folder_ / "NOTES.TXT";
  const std::string same = "x\r\n" + Lines("new", 100);
  Write(path, same.substr(0, same.size() - 3));
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
  EXPECT_EQ(Page(30), Expected("new", 30));
  // Lines removed before the page: the page moves with them.
  Write(path, Lines("new", 100).substr(10 * 10));
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(4));
  EXPECT_EQ(Page(15), Expected("new", 26));
}

}  // namespace
}  // namespace mirak::type
