// The fixture of the DOS files' tests: drive C: (C:\Mirak\Dos.pos, C:\Mirak\daten, C:\Mirak\Bücher)
// and drive D: in a fresh temporary folder beside a folder outside every drive; small host files
// written and read back; the DOS failure an action ends with; running an action as another user
// (65534 where the tests run as root, so that root's rights cannot make a permission test pass);
// and host calls whose openat2 the kernel refuses, so that confined opening walks.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/dos_error.h"
#include "machine/dos_files.h"
#include "machine/host_calls.h"
#include "tests/support/temp_folder.h"

namespace mirak::test {

inline void WriteHost(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadHost(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names of the replacements' temporaries (".~mirak-...") in a folder.
inline std::vector<std::string> Temporaries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".~mirak-")) names.push_back(name);
  }
  return names;
}

inline std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::optional<machine::DosError> FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const machine::DosFailure& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Who a child process runs as: user, group and further groups.
struct Credentials {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};
inline constexpr uid_t kNobody = 65534;

// Runs the action in a child process as that user (when this process is root; otherwise as it
// is), and gives back how it ended: 0, the number of a DOS failure that escaped it, 255 when one
// of its expectations failed (the child reports each as it fails), -1 when it did not end.
inline int RunAs(const Credentials& who, const std::function<void()>& action) {
  const ::testing::TestResult& result =
      *::testing::UnitTest::GetInstance()->current_test_info()->result();
  const int earlier = result.total_part_count();
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (geteuid() == 0 &&
        (setgroups(who.groups.size(), who.groups.data()) != 0 ||
         setresgid(who.gid, who.gid, who.gid) != 0 || setresuid(who.uid, who.uid, who.uid) != 0)) {
      std::perror("cannot change the user");
      _exit(254);
    }
    try {
      action();
    } catch (const machine::DosFailure& failure) {
      std::fflush(stdout);
      _exit(static_cast<int>(failure.error()));
    }
    std::fflush(stdout);
    for (int part = earlier; part < result.total_part_count(); ++part) {
      if (result.GetTestPartResult(part).failed()) _exit(255);
    }
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Drive C: with C:\Mirak\Dos.pos, C:\Mirak\daten and C:\Mirak\Bücher, drive D: empty, and a folder
// outside every drive.
class DosFilesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.path();
    std::filesystem::create_directories(c() / "Mirak" / "daten");
    std::filesystem::create_directories(c() / "Mirak" /
                                        "B\xC3\xBC"
                                        "cher");
    std::filesystem::create_directories(root_ / "d");
    std::filesystem::create_directories(root_ / "outside");
    WriteHost(c() / "Mirak" / "Dos.pos", "1,2\r\n");
  }
  void TearDown() override {
    std::error_code ec;
    // A test may have taken drive C:'s rights away; the folder goes with the fixture.
    std::filesystem::permissions(c(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::path c() const { return root_ / "c"; }
  machine::DosFileSystem Files(const std::filesystem::path& cwd) const {
    return machine::DosFileSystem({{'C', c()}, {'D', root_ / "d"}}, cwd);
  }
  machine::DosFileSystem Files() const { return Files(c()); }
  // Runs the action as user 65534, to whom the fixture's files then belong, where this process is
  // root (so that root's rights cannot make a permission test pass); see RunAs.
  void AsNobody(const std::function<void()>& action) const {
    if (geteuid() == 0) {
      EXPECT_EQ(::lchown(root_.c_str(), kNobody, kNobody), 0);
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
        EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
      }
    }
    EXPECT_EQ(RunAs({kNobody, kNobody, {}}, action), 0) << "as user " << kNobody;
  }

  mirak::test::TempFolder folder_{"mirak-dos"};
  std::filesystem::path root_;
};

// Host calls whose openat2 the kernel refuses, so that the file system walks component by
// component.
class NoOpenat2 : public machine::HostCalls {
 public:
  int OpenAt2(int, const char*, int, mode_t, std::uint64_t) override {
    errno = ENOSYS;
    return -1;
  }
};

}  // namespace mirak::test
