// Tests of the word a tool sends mirak at its end: it goes through the pipe that MIRAK_ENDED_FD
// names and closes it; a descriptor that is no pipe (standard output, a file) is left alone.
#include "machine/end_notice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace mirak::machine {
namespace {

Environment Naming(const std::string& value) {
  return [value](const std::string& name) -> std::optional<std::string> {
    if (name == kEndedFdVariable) return value;
    return std::nullopt;
  };
}

TEST(EndNoticeTest, TheWordGoesThroughThePipeWhichIsThenClosed) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  TellStarterEnded(Naming(std::to_string(fds[1])));
  char word = 0;
  EXPECT_EQ(::read(fds[0], &word, 1), 1);
  EXPECT_EQ(word, 'E');
  // The write end is closed: the reader sees the end at once.
  EXPECT_EQ(::read(fds[0], &word, 1), 0);
  EXPECT_EQ(::fcntl(fds[1], F_GETFD), -1);
  ::close(fds[0]);
}

TEST(EndNoticeTest, WhatNamesNoPipeIsLeftAlone) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = ::fileno(file);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::dup2(fds[1], 40), 40);  // a pipe, but named with text around its number
  for (const std::string& value : {std::to_string(fd), std::string("1"), std::string("x"),
                                   std::string("40x"), std::string(""), std::string("-3")}) {
    SCOPED_TRACE("MIRAK_ENDED_FD=" + value);
    TellStarterEnded(Naming(value));
  }
  EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "a file's descriptor was closed";
  EXPECT_EQ(::lseek(fd, 0, SEEK_END), 0) << "a word went into a file";
  EXPECT_NE(::fcntl(40, F_GETFD), -1);
  EXPECT_NE(::fcntl(1, F_GETFD), -1) << "standard output was closed";
  TellStarterEnded([](const std::string&) { return std::nullopt; });  // unset: nothing
  ::close(40);
  ::close(fds[1]);
  char word = 0;
  EXPECT_EQ(::read(fds[0], &word, 1), 0) << "a word went through a pipe nobody named";
  ::close(fds[0]);
  std::fclose(file);
}

}  // namespace
}  // namespace mirak::machine
