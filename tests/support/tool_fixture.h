// The in-process fixture of the tool layer's tests: a headless machine whose drive C: is a fresh
// temporary folder (also the working directory), a ToolServices on it, small host files written
// and read back, and the exit status an operation ends the tool with.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "common/services.h"
#include "machine/machine.h"
#include "tests/support/temp_folder.h"

namespace mirak::test {

namespace fs = std::filesystem;

class ToolFixture : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The failure report's key wait reads standard input: let it find the input ended.
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    close(null);
  }

  ToolFixture() {
    root_ = folder_.path();
    // The tool runs in drive C:'s folder, so that names without a drive are found there.
    previous_ = fs::current_path();
    fs::current_path(root_);
    machine::HostSettings settings;
    settings.drives['C'] = root_;
    settings.display = machine::DisplayKind::kNone;
    settings.linger = false;
    settings.consoleFont = machine::DefaultConsoleFontPath();
    machine_ = std::make_unique<machine::Machine>(settings, "TEST");
  }
  ~ToolFixture() override {
    tool_.reset();
    machine_.reset();
    fs::current_path(previous_);
  }

  ToolServices& Tool(const std::string& tail = "") {
    tool_ = std::make_unique<ToolServices>("TEST", *machine_, tail);
    return *tool_;
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The exit status that an operation ends the tool with, or -1 when it returns.
  static int EndOf(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const ProgramEnd& end) {
      return end.exitCode;
    }
    return -1;
  }

  test::TempFolder folder_{"mirak-services"};
  fs::path root_, previous_;
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<ToolServices> tool_;
};

}  // namespace mirak::test
