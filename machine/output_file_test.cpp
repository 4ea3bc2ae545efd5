// Tests of host output files: the new file replaces the old one whole and only when complete,
// keeping its permissions, owner and group, a new file gets the permissions the umask gives, a
// link is followed and stays, a FIFO, a device and standard output are written into, what is no
// file is refused, a failed write (a full disk) or one never committed keeps the old file and
// leaves nothing beside it, and the temporaries of ended runs are removed; how the new file takes
// the name: an old file swapped out, a new name linked directly, and what changes meanwhile; the
// same bytes again leaving the old file in place.
#include "machine/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/core_test_support.h"
#include "tests/support/dos_files_fixture.h"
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

// The host's calls, with each rename asked for noted (its flags), a swap failing with `swapError`
// where that is set, and `afterSwap` run once a swap has been made.
class WatchedCalls : public HostCalls {
 public:
  int RenameAt2(int fromFolder, const char* from, int toFolder, const char* to,
                unsigned flags) override {
    renames.push_back(flags);
    if ((flags & RENAME_EXCHANGE) != 0 && swapError != 0) {
      errno = swapError;
      return -1;
    }
    const int result = HostCalls::RenameAt2(fromFolder, from, toFolder, to, flags);
    if (result == 0 && (flags & RENAME_EXCHANGE) != 0 && afterSwap) afterSwap();
    return result;
  }
  std::vector<unsigned> renames;
  int swapError = 0;
  std::function<void()> afterSwap;
};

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

TEST(OutputFile, TheNewFileTakesTheNameWholeWhateverHappensMeanwhile) {
  constexpr unsigned kSwap = RENAME_EXCHANGE;
  const struct {
    const char* what;
    bool old;  // out.bin holds a file of mode 0640 at the start
    std::function<void(const std::filesystem::path&)> meanwhile;  // before the commit
    int swapError;
    std::vector<unsigned> renames;
  } cases[] = {
      {"an old file, swapped out", true, nullptr, 0, {kSwap}},
      {"a new name, linked directly", false, nullptr, 0, {}},
      {"the old file removed meanwhile",
       true,
       [](const std::filesystem::path& name) { std::filesystem::remove(name); },
       0,
       {kSwap, 0}},
      {"a file made meanwhile",
       false,
       [](const std::filesystem::path& name) { std::ofstream(name) << "theirs"; },
       0,
       {kSwap}},
      {"a file system that cannot swap", true, nullptr, EINVAL, {kSwap, 0}},
      {"a file system without the call", true, nullptr, ENOSYS, {kSwap, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder;
    const auto name = folder / "out.bin";
    if (c.old) {
      std::ofstream(name) << "old";
      ::chmod(name.c_str(), 0640);
    }
    WatchedCalls calls;
    calls.swapError = c.swapError;
    {
      OutputFile out(name, OutputFile::Dash::kFileName, calls);
      out.Write(std::string_view("new"));
      if (c.meanwhile) c.meanwhile(name);
      out.Commit();
    }
    EXPECT_EQ(Read(name), "new");
    if (c.old && !c.meanwhile) {
      EXPECT_EQ(ModeOf(name) & 07777, 0640u);
    }
    EXPECT_EQ(calls.renames, c.renames);
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"out.bin"});
  }
}

// The same bytes again leave the old file in place, given the time of the write; any difference,
// or an old file that a new one must not stand in for, is replaced as ever.
TEST(OutputFile, TheSameBytesAgainLeaveTheOldFileInPlace) {
  const std::string big(200000, 'b');
  std::string bigChanged = big;
  bigChanged[70000] = 'c';  // in the second of the writes the buffer makes
  std::string bigLastChanged = big;
  bigLastChanged.back() = 'c';
  const struct {
    const char* what;
    std::string old, written;
    mode_t mode = 0644;
    std::function<void(const std::filesystem::path&)> before;     // before the output is opened
    std::function<void(const std::filesystem::path&)> meanwhile;  // before the commit
    bool kept;
  } cases[] = {
      {"the same bytes", "abc", "abc", 0644, nullptr, nullptr, true},
      {"no bytes, as before", "", "", 0644, nullptr, nullptr, true},
      {"the same bytes in several writes", big, big, 0644, nullptr, nullptr, true},
      {"one byte more", "abc", "abcd", 0644, nullptr, nullptr, false},
      {"one byte fewer", "abc", "ab", 0644, nullptr, nullptr, false},
      {"a byte of a later write differs", big, bigChanged, 0644, nullptr, nullptr, false},
      {"the last byte differs", big, bigLastChanged, 0644, nullptr, nullptr, false},
      {"another name links to it", "abc", "abc", 0644,
       [](const std::filesystem::path& name) {
         std::filesystem::create_hard_link(name, name.parent_path() / "other.bin");
       },
       nullptr, false},
      {"it is set-group-ID", "abc", "abc", 02644, nullptr, nullptr, false},
      {"it grew meanwhile", "abc", "abc", 0644, nullptr,
       [](const std::filesystem::path& name) { std::ofstream(name, std::ios::app) << "d"; }, false},
      {"another file with the same bytes took the name meanwhile", "abc", "abc", 0644, nullptr,
       [](const std::filesystem::path& name) {
         const auto theirs = name.parent_path() / "theirs.bin";
         std::ofstream(theirs) << "abc";
         std::filesystem::rename(theirs, name);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder;
    const auto name = folder / "out.bin";
    std::ofstream(name) << c.old;
    ::chmod(name.c_str(), c.mode);
    const timespec dayAgo[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), dayAgo, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat(name.c_str(), &before), 0);
    if (c.before) c.before(name);
    WatchedCalls calls;
    {
      OutputFile out(name, OutputFile::Dash::kFileName, calls);
      out.Write(std::string_view(c.written).substr(0, c.written.size() / 2));
      out.Write(std::string_view(c.written).substr(c.written.size() / 2));
      if (c.meanwhile) c.meanwhile(name);
      out.Commit();
    }
    struct stat after {};
    ASSERT_EQ(::stat(name.c_str(), &after), 0);
    EXPECT_EQ(Read(name), c.written);
    // (A new file may be given the number of one freed meanwhile: what was renamed tells.)
    if (c.kept) {
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(calls.renames.empty(), c.kept);
    EXPECT_GT(after.st_mtime, ::time(nullptr) - 3600);
    EXPECT_EQ(after.st_mode & 07777, c.mode & 0777);
    std::vector<std::string> names = Names(folder.path());
    std::erase(names, "other.bin");
    EXPECT_EQ(names, std::vector<std::string>{"out.bin"});
  }

  // Old bytes its user may write but not read are not compared: the file is replaced.
  test::TempFolder theirs;
  const auto name = theirs / "data.bin";
  std::ofstream(name) << "abc";
  ::chmod(name.c_str(), 0200);
  if (::geteuid() == 0) {
    for (const auto& path : {theirs.path(), name})
      ASSERT_EQ(::chown(path.c_str(), mirak::test::kNobody, mirak::test::kNobody), 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat(name.c_str(), &before), 0);
  EXPECT_EQ(mirak::test::RunAs({mirak::test::kNobody, mirak::test::kNobody, {}},
                               [&] {
                                 WriteOutputFile(name, std::vector<std::uint8_t>{'a', 'b', 'c'});
                               }),
            0);
  struct stat after {};
  ASSERT_EQ(::stat(name.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(Read(name), "abc");
  EXPECT_EQ(after.st_mode & 07777, 0200u);
}

// The open-file limit lowered for as long as it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int limit) {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) throw std::runtime_error("getrlimit failed");
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(limit);
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

// The new file of an old one that may hold the same bytes is made late: a failure to make it
// comes from the write or the commit, and the old file stays.
TEST(OutputFile, ANewFileThatCannotBeMadeLateLeavesTheOldFile) {
  for (const std::size_t size : {std::size_t{3}, std::size_t{200000}}) {
    SCOPED_TRACE(size);
    test::TempFolder folder;
    const auto name = folder / "out.bin";
    std::ofstream(name) << "old";
    {
      OutputFile out(name);
      // No descriptor left: the lowest free one is the limit.
      const int lowest = ::dup(0);
      ASSERT_GE(lowest, 0);
      ::close(lowest);
      bool written = false;
      std::exception_ptr thrown;
      {
        const DescriptorLimit limit(lowest);
        written = out.Write(std::string(size, 'n'));
        // Looked at once the limit is gone (a sanitizer's checks need descriptors of their own).
        try {
          out.Commit();
        } catch (...) {
          thrown = std::current_exception();
        }
      }
      std::string failure;
      try {
        if (thrown) std::rethrow_exception(thrown);
      } catch (const std::exception& error) {
        failure = error.what();
      }
      EXPECT_EQ(written, size == 3);
      EXPECT_EQ(failure, "cannot write " + name.string() + ": Too many open files");
    }
    EXPECT_EQ(Read(name), "old");
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"out.bin"});
  }
}

TEST(OutputFile, AFailedSwapOrAFolderThatTookTheNameKeepsWhatTheNameHeld) {
  test::TempFolder folder;
  const auto name = folder / "out.bin";
  std::ofstream(name) << "old";
  WatchedCalls calls;
  calls.swapError = EIO;
  {
    OutputFile out(name, OutputFile::Dash::kFileName, calls);
    out.Write(std::string_view("new"));
    EXPECT_THROW(out.Commit(), std::runtime_error);
  }
  EXPECT_EQ(Read(name), "old");
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"out.bin"});

  // A folder made at a new name before the commit: the swap would give the file the name, and
  // the folder gets it back (a rename over a folder fails the same way).
  const auto taken = folder / "taken.bin";
  {
    OutputFile out(taken);
    out.Write(std::string_view("new"));
    std::filesystem::create_directory(taken);
    std::ofstream(taken / "inside") << "kept";
    try {
      out.Commit();
      ADD_FAILURE() << "the file took a folder's name";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "cannot write " + taken.string() + ": Is a directory");
    }
  }
  EXPECT_EQ(Read(taken / "inside"), "kept");
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"out.bin", "taken.bin"}));
}

TEST(OutputFile, AnOldFileLeftByARunKilledAfterItsSwapIsRemovedByALaterWrite) {
  test::TempFolder folder;
  const auto name = folder / "out.bin";
  std::ofstream(name) << "old";
  // Old data: its time of a day ago, as an old file has.
  const timespec dayAgo[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), dayAgo, 0), 0);
  const pid_t run = ::fork();
  if (run == 0) {
    WatchedCalls calls;
    calls.afterSwap = [] { ::_exit(0); };
    OutputFile out(name, OutputFile::Dash::kFileName, calls);
    out.Write(std::string_view("new"));
    out.Commit();
    ::_exit(1);
  }
  ASSERT_GT(run, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(run, &status, 0), run);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Read(name), "new");
  const std::vector<std::string> names = Names(folder.path());
  ASSERT_EQ(names.size(), 2u);
  const std::string& left = names[0];
  EXPECT_EQ(left.rfind(".out.bin.~mirak-" + std::to_string(run) + "-", 0), 0u) << left;
  EXPECT_EQ(Read(folder / left), "old");

  WriteOutputFile(folder / "other.bin", std::vector<std::uint8_t>{'o'});
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"other.bin", "out.bin"}));
  EXPECT_EQ(Read(name), "new");

  // The old data of a file its user may write but not read, left so, is removed by that user's
  // next write too.
  test::TempFolder theirs;
  const std::string writeOnly = ".data.bin.~mirak-" + std::to_string(run) + "-0.part";
  std::ofstream(theirs / writeOnly) << "old";
  ::chmod((theirs / writeOnly).c_str(), 0200);
  if (::geteuid() == 0) {
    for (const auto& path : {theirs.path(), theirs / writeOnly})
      ASSERT_EQ(::chown(path.c_str(), mirak::test::kNobody, mirak::test::kNobody), 0);
  }
  EXPECT_EQ(mirak::test::RunAs(
                {mirak::test::kNobody, mirak::test::kNobody, {}},
                [&] { WriteOutputFile(theirs / "later.bin", std::vector<std::uint8_t>{1}); }),
            0);
  EXPECT_EQ(Names(theirs.path()), std::vector<std::string>{"later.bin"});
}

}  // namespace
}  // namespace mirak::machine
