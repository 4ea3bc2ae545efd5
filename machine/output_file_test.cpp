// Tests of host output files: the new file replaces the old one whole and only when complete,
// keeping its permissions, owner and group, a new file gets the permissions the umask gives, a
// link is followed and stays, a FIFO, a device and standard output are written into, what is no
// file is refused, a failed write (a full disk) or one never committed keeps the old file and
// leaves nothing beside it, and the temporaries of ended runs are removed.
#include "machine/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/core_test_support.h"
#include "tests/support/file_size_limit.h"

namespace mirak::machine {
namespace {

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

TEST(OutputFile, ReplacesTheOldFileWholeKeepingItsPermissions) {
  test::TempFolder folder;
  std::ofstream(folder / "out.bin") << "old";
  ::chmod((folder / "out.bin").c_str(), 0600);
  const mode_t saved = ::umask(022);
  // More than the buffer holds, so that the bytes go out in several writes.
  const std::string text(200000, 'n');
  {
    OutputFile out(folder / "out.bin");
    out.Write(std::string_view(text).substr(0, 1000));
    EXPECT_EQ(Read(folder / "out.bin"), "old");
    out.Write(std::string_view(text).substr(1000));
    EXPECT_EQ(Read(folder / "out.bin"), "old");
    out.Commit();
  }
  EXPECT_EQ(Read(folder / "out.bin"), text);
  EXPECT_EQ(ModeOf(folder / "out.bin") & 07777, 0600u);
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"out.bin"});

  // Set-user-ID and set-group-ID do not pass to new bytes; the rest of the permissions do.
  ::chmod((folder / "out.bin").c_str(), 06751);
  WriteOutputFile(folder / "out.bin", std::vector<std::uint8_t>{1});
  EXPECT_EQ(ModeOf(folder / "out.bin") & 07777, 0751u);
  ::umask(saved);
}

TEST(OutputFile, ANewFileGetsTheUmasksPermissions) {
  test::TempFolder folder;
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    const mode_t saved = ::umask(mask);
    const auto name = folder / ("new" + std::to_string(mask));
    WriteOutputFile(name, std::vector<std::uint8_t>{'x'});
    ::umask(saved);
    EXPECT_EQ(ModeOf(name) & 07777, 0666 & ~mask);
  }
}

TEST(OutputFile, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  test::TempFolder folder;
  std::ofstream(folder / "theirs.bin") << "old";
  ASSERT_EQ(::chown((folder / "theirs.bin").c_str(), 65534, 65534), 0);
  WriteOutputFile(folder / "theirs.bin", std::vector<std::uint8_t>{'n'});
  struct stat st {};
  ASSERT_EQ(::stat((folder / "theirs.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(Read(folder / "theirs.bin"), "n");
}

TEST(OutputFile, ALinkIsFollowedAndStays) {
  test::TempFolder folder;
  std::filesystem::create_directory(folder / "real");
  std::ofstream(folder / "real" / "file.bin") << "old";
  ::chmod((folder / "real" / "file.bin").c_str(), 0640);
  // A relative link, and a link to that link from another folder.
  std::filesystem::create_symlink("real/file.bin", folder / "link.bin");
  std::filesystem::create_directory(folder / "other");
  std::filesystem::create_symlink("../link.bin", folder / "other" / "chain.bin");
  for (const char* name : {"link.bin", "other/chain.bin"}) {
    SCOPED_TRACE(name);
    WriteOutputFile(folder / name, std::vector<std::uint8_t>(name, name + 4));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / name));
    EXPECT_EQ(Read(folder / "real" / "file.bin"), std::string(name, 4));
    EXPECT_EQ(ModeOf(folder / "real" / "file.bin") & 07777, 0640u);
  }
  EXPECT_EQ(Names(folder / "real"), std::vector<std::string>{"file.bin"});
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"link.bin", "other", "real"}));

  // A link to nothing is refused: nothing is made where it leads.
  std::filesystem::create_symlink("real/none.bin", folder / "dangling.bin");
  try {
    OutputFile out(folder / "dangling.bin");
    ADD_FAILURE() << "a link to nothing was taken";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              (folder / "dangling.bin").string() + ": the link leads to no file");
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "real" / "none.bin"));
}

TEST(OutputFile, AFifoOrADeviceIsWrittenIntoAndStaysWhatItWas) {
  test::TempFolder folder;
  const auto fifo = folder / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nobody reads: refused at once, naming the FIFO.
  try {
    OutputFile out(fifo);
    ADD_FAILURE() << "a FIFO without a reader was taken";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              fifo.string() + ": no process reads the FIFO (No such device or address)");
  }
  // With a reader: the bytes arrive through it, more than a pipe holds at once.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ::fcntl(reader, F_SETFL, 0);
  // A writer held until the output's own is open, so that the reader sees no end before it.
  const int held = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(held, 0);
  const std::string text(300000, 'f');
  std::string got;
  std::thread drain([&] {
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(reader, chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<size_t>(n));
  });
  {
    OutputFile out(fifo);
    ::close(held);
    EXPECT_TRUE(out.IsStream());
    out.Write(text);
    out.Commit();
  }
  drain.join();
  ::close(reader);
  EXPECT_EQ(got, text);
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));

  WriteOutputFile("/dev/null", std::vector<std::uint8_t>(100, 1));
  EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"pipe"});
}

TEST(OutputFile, WhatIsNoFileIsRefusedBeforeAnythingIsWritten) {
  test::TempFolder folder;
  std::filesystem::create_directory(folder / "taken");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (folder / "socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const struct {
    std::filesystem::path path;
    std::string says;
  } cases[] = {
      {folder / "taken", "Is a directory"},
      {folder / "socket", "a socket"},
  };
  for (const auto& c : cases) {
    try {
      OutputFile out(c.path);
      ADD_FAILURE() << c.path << " was taken";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.path.string() + ": " + c.says, 0), 0u)
          << error.what();
    }
    EXPECT_THROW(CheckOutputFile(c.path), std::runtime_error);
  }
  ::close(sock);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "taken"));
  EXPECT_TRUE(std::filesystem::is_socket(folder / "socket"));
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"socket", "taken"}));
}

TEST(OutputFile, DashIsStandardOutputWhereAsked) {
  test::TempFolder folder;
  const auto captured = folder / "stdout.bin";
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  {
    OutputFile out("-", OutputFile::Dash::kStandardOutput);
    EXPECT_TRUE(out.IsStream());
    out.Write(std::string_view("to standard output"));
    out.Commit();
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_EQ(Read(captured), "to standard output");
}

TEST(OutputFile, AWriteRemovesTheTemporariesThatEndedRunsLeftInTheFolder) {
  // A process that has ended, and one that runs (this one's parent).
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  test::TempFolder folder;
  const std::string gone = ".PIC.KZ7.~mirak-" + std::to_string(ended) + "-0.part";
  const std::string running = ".PIC.KZ7.~mirak-" + std::to_string(::getppid()) + "-3.part";
  const std::string lookalike = "PIC.KZ7.~mirak-" + std::to_string(ended) + "-0.part";
  for (const auto& name : {gone, running, lookalike}) std::ofstream(folder / name) << "half";
  WriteOutputFile(folder / "OTHER.KZ7", std::vector<std::uint8_t>{'K'});
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{running, "OTHER.KZ7", lookalike}));
}

TEST(OutputFile, AFailedOrAbandonedWriteKeepsTheOldFileAndLeavesNothing) {
  test::TempFolder folder;
  std::ofstream(folder / "out.bin") << "old";
  {
    // A full disk: the file may not grow beyond 4 KiB.
    mirak::test::FileSizeLimit limit(4096);
    OutputFile out(folder / "out.bin");
    out.Write(std::string(100000, 'x'));
    EXPECT_TRUE(out.Failed());
    try {
      out.Commit();
      ADD_FAILURE() << "Commit reported no failure";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("File too large"), std::string::npos)
          << error.what();
    }
  }
  EXPECT_EQ(Read(folder / "out.bin"), "old");
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"out.bin"});

  {
    OutputFile abandoned(folder / "out.bin");
    abandoned.Write(std::string_view("new"));
  }
  EXPECT_EQ(Read(folder / "out.bin"), "old");
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"out.bin"});

  EXPECT_THROW(OutputFile(folder / "no" / "where.bin"), std::runtime_error);
}

}  // namespace
}  // namespace mirak::machine
