// Tests of the buffered host file of an open DOS file: the three ways of opening as reads and
// writes see them, reading past the end, gaps that read as 0, views of the buffered block, a
// byte-access file that leaves nothing behind unless written, coherence across blocks, a full disk,
// and a file that may only be read.
#include "machine/host_dos_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>

#include "machine/dos_files.h"
#include "tests/support/dos_files_fixture.h"
#include "tests/support/file_size_limit.h"

namespace mirak::machine {
namespace {

using namespace mirak::test;
namespace fs = std::filesystem;

class HostDosFileTest : public DosFilesFixture {};

TEST_F(HostDosFileTest, TextOutputEmptiesAndTextInputReadsFromTheStart) {
  DosFileSystem files = Files();
  auto out = files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kTextOutput);
  EXPECT_EQ(out->Length(), 0u);
  out->WriteAt(0, Bytes("abc"));
  out->Close();
  auto in = files.Open("c:\\mirak\\dos.pos", OpenMode::kTextInput);
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(in->ReadAt(0, buffer), 3u);
  EXPECT_EQ(std::string(buffer, buffer + 3), "abc");
  EXPECT_EQ(FailureOf([&] { in->WriteAt(0, Bytes("x")); }), DosError::kPathFileAccessError);
}

TEST_F(HostDosFileTest, ByteAccessReadsPastTheEndAndNeverShortens) {
  WriteHost(c() / "SEVEN", "1234567");
  DosFileSystem files = Files();
  auto file = files.Open("C:\\seven", OpenMode::kByteAccess);
  std::uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(file->ReadAt(5, buffer), 2u);
  EXPECT_EQ(std::string(buffer, buffer + 2), "67");
  EXPECT_EQ(file->ReadAt(7, buffer), 0u);
  file->WriteAt(0, Bytes("ab"));
  file->Close();
  EXPECT_EQ(ReadHost(c() / "SEVEN"), "ab34567");

  // Writing past the end grows the file, with zeros in the gap.
  file = files.Open("C:\\SEVEN", OpenMode::kByteAccess);
  file->WriteAt(9, Bytes("z"));
  EXPECT_EQ(file->Length(), 10u);
  std::uint8_t gap[4] = {9, 9, 9, 9};
  EXPECT_EQ(file->ReadAt(6, gap), 4u);
  EXPECT_EQ(std::string(gap, gap + 4), std::string("7\0\0z", 4));
  file.reset();  // the destructor writes out what is buffered
  EXPECT_EQ(ReadHost(c() / "SEVEN"), std::string("ab34567\0\0z", 10));

  // Gaps in a later block, left by writes in either order, read as 0 before and after the block
  // goes out to the host.
  file = files.Open("C:\\FAR", OpenMode::kByteAccess);
  file->WriteAt(70000, Bytes("y"));
  file->WriteAt(69990, Bytes("x"));
  std::string model(70001, '\0');
  model[69990] = 'x';
  model[70000] = 'y';
  std::string read(model.size(), '?');
  auto readAll = [&] {
    return file->ReadAt(0, {reinterpret_cast<std::uint8_t*>(read.data()), read.size()});
  };
  EXPECT_EQ(readAll(), model.size());
  EXPECT_EQ(read, model);
  file->WriteAt(140000, Bytes("w"));  // another block: the first goes out to the host
  model.resize(140001, '\0');
  model[140000] = 'w';
  read.assign(model.size(), '?');
  EXPECT_EQ(readAll(), model.size());
  EXPECT_EQ(read, model);
  file->Close();
  EXPECT_EQ(ReadHost(c() / "FAR"), model);
}

// Peek shows the file's own buffered bytes from an offset to the end of their block: what was
// written is there before it reaches the host, the view ends at the file's end, and nothing lies
// beyond it.
TEST_F(HostDosFileTest, PeekViewsTheBufferedBytes) {
  std::string text(70000, 'a');
  text[65535] = 'b';
  text[65536] = 'c';
  WriteHost(c() / "BIG", text);
  DosFileSystem files = Files();
  auto in = files.Open("C:\\BIG", OpenMode::kTextInput);
  auto view = [](std::span<const std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(in->Peek(65530).size(), 6u);  // up to the end of the first block
  EXPECT_EQ(view(in->Peek(65534)), "ab");
  EXPECT_EQ(in->Peek(65536).size(), 70000u - 65536u);
  EXPECT_EQ(view(in->Peek(65536).first(2)), "ca");
  EXPECT_TRUE(in->Peek(70000).empty());
  EXPECT_TRUE(in->Peek(std::uint64_t{1} << 40).empty());
  in->Close();
  EXPECT_EQ(FailureOf([&] { in->Peek(0); }), DosError::kBadFileNameOrNumber);

  auto file = files.Open("C:\\NEU", OpenMode::kByteAccess);
  EXPECT_TRUE(file->Peek(0).empty());
  file->WriteAt(0, Bytes("xyz"));
  file->WriteAt(3, Bytes("!"));
  EXPECT_EQ(view(file->Peek(1)), "yz!");
  EXPECT_EQ(fs::file_size(c() / "NEU"), 0u);  // still only in the buffer
  file->Close();
  EXPECT_EQ(ReadHost(c() / "NEU"), "xyz!");

  // Written in place: the view runs to the block's end, and only what Wrote names is the file's.
  auto out = files.Open("C:\\OUT", OpenMode::kTextOutput);
  std::span<std::uint8_t> place = out->WritableView(65530);
  EXPECT_EQ(place.size(), 6u);
  place[0] = 'p';
  place[1] = 'q';
  EXPECT_EQ(out->Length(), 0u);
  out->Wrote(65530, 1);
  EXPECT_EQ(out->Length(), 65531u);
  EXPECT_EQ(view(out->Peek(65529)), std::string("\0p", 2));  // the gap before it reads as 0
  out->Close();
  EXPECT_EQ(ReadHost(c() / "OUT"), std::string(65530, '\0') + "p");
  auto in2 = files.Open("C:\\BIG", OpenMode::kTextInput);
  EXPECT_EQ(FailureOf([&] { in2->WritableView(0); }), DosError::kPathFileAccessError);
}

TEST_F(HostDosFileTest, ByteAccessLeavesNothingBehindUnlessWritten) {
  DosFileSystem files = Files();
  auto file = files.Open("C:\\LEER", OpenMode::kByteAccess);
  EXPECT_TRUE(fs::exists(c() / "LEER"));
  EXPECT_EQ(file->Length(), 0u);
  std::uint8_t buffer[4];
  EXPECT_EQ(file->ReadAt(0, buffer), 0u);
  file->Close();
  EXPECT_FALSE(fs::exists(c() / "LEER"));

  file = files.Open("C:\\VOLL", OpenMode::kByteAccess);
  file->WriteAt(0, Bytes("x"));
  file->Close();
  EXPECT_EQ(ReadHost(c() / "VOLL"), "x");

  // An empty file that was there before stays, even when only read.
  files.Open("C:\\VOLL", OpenMode::kTextOutput)->Close();
  files.Open("C:\\VOLL", OpenMode::kByteAccess)->Close();
  EXPECT_TRUE(fs::exists(c() / "VOLL"));
}

TEST_F(HostDosFileTest, BufferStaysCoherentAcrossBlocks) {
  // Writes of many sizes at many places, the last few hundred kilobytes wide, read back through
  // the same file and compared with the host file after closing.
  DosFileSystem files = Files();
  auto file = files.Open("C:\\GROSS", OpenMode::kByteAccess);
  std::string model;
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  for (int step = 0; step < 400; ++step) {
    std::size_t offset = next() % 300000;
    std::string bytes(next() % 100000 + 1, static_cast<char>('a' + step % 26));
    file->WriteAt(offset, Bytes(bytes));
    if (model.size() < offset + bytes.size()) model.resize(offset + bytes.size(), '\0');
    model.replace(offset, bytes.size(), bytes);
    std::size_t readAt = next() % (model.size() + 10);
    std::string read(next() % 70000, '?');
    std::size_t got =
        file->ReadAt(readAt, {reinterpret_cast<std::uint8_t*>(read.data()), read.size()});
    std::size_t want = readAt >= model.size() ? 0 : std::min(read.size(), model.size() - readAt);
    ASSERT_EQ(got, want);
    ASSERT_EQ(read.substr(0, got), model.substr(readAt, got)) << "step " << step;
  }
  EXPECT_EQ(file->Length(), model.size());
  file->Close();
  EXPECT_EQ(ReadHost(c() / "GROSS"), model);
}

// Under a small file-size limit the host refuses to write further (EFBIG), as on a full disk: a
// file whose bytes cannot all be written, when it is closed, and a replacement are "Disk full", and
// the replaced file stays whole with no temporary beside it.
TEST_F(HostDosFileTest, FullDiskIsDiskFullAndReplaceKeepsTheOldFile) {
  DosFileSystem files = Files();
  const std::string big(300000, 'x');
  FileSizeLimit limit(100000);
  EXPECT_EQ(FailureOf([&] {
              auto file = files.Open("C:\\GROSS", OpenMode::kTextOutput);
              file->WriteAt(0, Bytes(big));
              file->Close();
            }),
            DosError::kDiskFull);
  EXPECT_EQ(FailureOf([&] {
              auto file = files.Open("C:\\KLEIN", OpenMode::kTextOutput);
              file->WriteAt(0, Bytes(std::string(100001, 'y')));  // held in the buffer
              file->Close();
            }),
            DosError::kDiskFull);

  EXPECT_EQ(FailureOf([&] { files.ReplaceFile("C:\\MIRAK\\DOS.POS", Bytes(big)); }),
            DosError::kDiskFull);
  EXPECT_EQ(ReadHost(c() / "Mirak" / "Dos.pos"), "1,2\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(c() / "Mirak"), fs::directory_iterator()), 3);
}

// Byte access of a file that may only be read opens it for reading; a write through it is
// "Permission denied" and leaves it as it was. As user 65534 (root may write anywhere).
TEST_F(HostDosFileTest, ByteAccessOfAReadOnlyFileReads) {
  AsNobody([&] {
    fs::permissions(c() / "Mirak" / "Dos.pos", fs::perms::owner_read);
    DosFileSystem files = Files();
    auto file = files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kByteAccess);
    std::uint8_t buffer[5] = {};
    EXPECT_EQ(file->ReadAt(0, buffer), 5u);
    EXPECT_EQ(std::string(buffer, buffer + 5), "1,2\r\n");
    EXPECT_EQ(FailureOf([&] { file->WriteAt(0, Bytes("x")); }), DosError::kPermissionDenied);
    file->Close();
  });
  EXPECT_EQ(ReadHost(c() / "Mirak" / "Dos.pos"), "1,2\r\n");
}

}  // namespace
}  // namespace mirak::machine
