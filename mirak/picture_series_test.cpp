// Unit tests of a series converted several pictures at once: the processors a process may run on,
// and the first failure in input order reported when a later picture fails sooner.
#include "mirak/picture_series.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "machine/png.h"
#include "tests/support/temp_folder.h"

namespace mirak::host {
namespace {

namespace fs = std::filesystem;

TEST(DefaultPictureJobs, FollowsTheProcessorsTheProcessMayRunOn) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(DefaultPictureJobs(), static_cast<unsigned>(CPU_COUNT(&all)));
  // Held to one or two of them (as taskset does), it converts as many at once.
  cpu_set_t some;
  CPU_ZERO(&some);
  int held = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && held < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, &some);
    ++held;
    ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(DefaultPictureJobs(), static_cast<unsigned>(held));
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

// A large picture cut short near its end fails late; a small broken file after it fails at once.
// The large one's failure is the one reported, the pictures before it committed, none after.
TEST(ConvertPictures, TheFirstFailureInInputOrderIsReported) {
  test::TempFolder folder;
  machine::IndexedImage small{8, 8, std::vector<std::uint8_t>(64, 2)};
  machine::IndexedImage large{1500, 1500, {}};
  for (int i = 0; i < 1500 * 1500; ++i)
    large.pixels.push_back(static_cast<std::uint8_t>((i * 7 + i / 1500) % 16));
  machine::WriteIndexedPng(folder / "small.png", small);
  machine::WriteIndexedPng(folder / "large.png", large);
  const auto size = fs::file_size(folder / "large.png");
  fs::resize_file(folder / "large.png", size - 100);
  std::ofstream(folder / "bad.png") << "not a picture";

  const std::vector<fs::path> inputs = {folder / "small.png", folder / "small.png",
                                        folder / "large.png", folder / "small.png",
                                        folder / "bad.png",   folder / "small.png"};
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    std::vector<fs::path> outputs;
    for (std::size_t i = 0; i < inputs.size(); ++i)
      outputs.push_back(folder / ("J" + std::to_string(jobs) + "_" + std::to_string(i) + ".KZ7"));
    std::vector<std::size_t> committed;
    std::string failure;
    try {
      ConvertPictures(inputs, outputs, {}, jobs, [&](std::size_t index, const PictureSize& size) {
        EXPECT_EQ(size.width, 8);
        EXPECT_TRUE(fs::exists(outputs[index]));
        committed.push_back(index);
      });
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
    EXPECT_EQ(failure.rfind((folder / "large.png").string() + ": ", 0), 0u) << failure;
    EXPECT_EQ(committed, (std::vector<std::size_t>{0, 1}));
    for (std::size_t i = 0; i < outputs.size(); ++i)
      EXPECT_EQ(fs::exists(outputs[i]), i < 2) << outputs[i];
  }
  // Nothing but the inputs and the pictures committed is left in the folder.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 3u + 4u);
}

}  // namespace
}  // namespace mirak::host
