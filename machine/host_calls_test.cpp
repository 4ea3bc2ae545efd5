// Tests of confined opening: the walk that stands in for the kernel's openat2 refuses what the
// kernel refuses and follows what stays inside, as openat2 does; and the process's ids as kept.
#include "machine/host_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/dos_files_fixture.h"

namespace mirak::machine {
namespace {

using namespace mirak::test;
namespace fs = std::filesystem;

class ConfinedFolderTest : public DosFilesFixture {};

// The walk refuses what the kernel refuses, on its own: ".." above the folder, absolute targets,
// chains of more than 40 links; and follows a chain of links that stays inside.
TEST_F(ConfinedFolderTest, TheWalkConfinesAsTheKernelDoes) {
  fs::create_symlink("Mirak", c() / "L0");
  for (int i = 1; i <= 41; ++i) {
    fs::create_symlink("L" + std::to_string(i - 1), c() / ("L" + std::to_string(i)));
  }
  NoOpenat2 walking;
  for (HostCalls* calls : {&SystemHostCalls(), static_cast<HostCalls*>(&walking)}) {
    SCOPED_TRACE(calls == &walking ? "walk" : "openat2");
    ConfinedFolder folder(*calls, UniqueFd(::open(c().c_str(), O_PATH | O_DIRECTORY)));
    EXPECT_EQ(folder.UsesKernel(), calls != &walking);
    auto opens = [&](const char* path) {
      int fd = folder.Open(path, O_RDONLY);
      const int error = fd < 0 ? errno : 0;
      if (fd >= 0) ::close(fd);
      return error;
    };
    EXPECT_EQ(opens("L39/Dos.pos"), 0);
    EXPECT_EQ(opens("Mirak/daten/../Dos.pos"), 0);
    EXPECT_EQ(opens(""), 0);
    EXPECT_EQ(opens("L41/Dos.pos"), ELOOP);
    EXPECT_EQ(opens(".."), EXDEV);
    EXPECT_EQ(opens("Mirak/../../c/Mirak/Dos.pos"), EXDEV);
    EXPECT_EQ(opens("Mirak/Dos.pos/x"), ENOTDIR);
    EXPECT_EQ(opens("Mirak/fehlt"), ENOENT);
  }
}

// The user and pid kept from the first call are asked again in a forked child, which has a pid of
// its own and may become another user before it touches a file (as the tests' runs as user 65534
// do).
TEST(ProcessIds, AForkedChildAsksAgain) {
  EXPECT_EQ(EffectiveUserId(), ::geteuid());
  EXPECT_EQ(ProcessId(), ::getpid());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool becomes = ::geteuid() == 0;
    if (becomes && ::setresuid(kNobody, kNobody, kNobody) != 0) _exit(2);
    const bool right = EffectiveUserId() == (becomes ? kNobody : ::geteuid()) &&
                       ProcessId() == ::getpid() && ProcessId() != ::getppid();
    _exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace mirak::machine
