// Unit tests of drive C:: the folder mirak prepares, as the tools find it.
#include "mirak/drive.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace mirak::host {
namespace {

// mirak prepares the drive C: that a tool started directly opens: a relative XDG_DATA_HOME is
// passed over by both.
TEST(DriveCFolder, AgreesWithTheToolsDefault) {
  auto folder = [](std::map<std::string, std::string> variables) {
    return DriveCFolder([&](const std::string& name) -> std::optional<std::string> {
      if (auto found = variables.find(name); found != variables.end()) return found->second;
      return std::nullopt;
    });
  };
  EXPECT_EQ(folder({{"MIRAK_DRIVE_C", "/c"}, {"XDG_DATA_HOME", "/data"}}), "/c");
  EXPECT_EQ(folder({{"XDG_DATA_HOME", "/data"}, {"HOME", "/h"}}), "/data/mirak/drive_c");
  EXPECT_EQ(folder({{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}}), "/h/.local/share/mirak/drive_c");
  EXPECT_THROW(folder({{"XDG_DATA_HOME", "rel"}}), std::runtime_error);
}

}  // namespace
}  // namespace mirak::host
