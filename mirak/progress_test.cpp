// Unit tests of the progress line: its line ended before what follows, drawn anew after a break.
#include "mirak/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mirak::host {
namespace {

TEST(Progress, EndsItsLineBeforeWhatFollows) {
  std::string text;
  auto run = [&](bool shown, auto&& steps) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    {
      Progress progress("frames", 4, out, shown);
      steps(progress);
    }
    std::fclose(out);
    text.assign(data, size);
    std::free(data);
  };
  run(true, [](Progress& p) {
    p.Step(1);
    p.Step(2);
    p.EndLine();
    p.EndLine();
  });
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("50% (2/4)"), std::string::npos) << text;
  // Drawn anew after a break, and its line ended at the end.
  run(true, [](Progress& p) {
    p.Step(1);
    p.EndLine();
    p.Step(1);
  });
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_EQ(text.back(), '\n');
  run(false, [](Progress& p) {
    p.Step(1);
    p.EndLine();
  });
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace mirak::host
