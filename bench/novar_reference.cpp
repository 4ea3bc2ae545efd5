// The plain reference for the video maker's file work: what novar does per picture, written as
// plainly as POSIX allows. In the current folder it makes CLIP.ZRQ from the pictures A1.KZ7 ...
// An.KZ7 and leaves col1 and col2 as novar leaves them, byte for byte. Per picture it reads the
// picture whole, paints its runs into a screen held in memory through the same logical window
// (0, 0)-(640, 480), reads col1 whole, writes col2, copies col2 through a temporary file over col1
// and appends the picture's block to the video. Usage: novar_reference COUNT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kOriginX = 200;
constexpr int kOriginY = 200;

[[noreturn]] void Die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

std::vector<std::uint8_t> ReadWhole(const char* name) {
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) Die(name);
  struct stat st {};
  if (::fstat(fd, &st) != 0) Die(name);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n <= 0) Die(name);
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return bytes;
}

void WriteAll(int fd, const void* data, std::size_t size, const char* name) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n <= 0) Die(name);
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Writes the file anew: the old one is removed first, as truncating it (or renaming another file
// over it) makes ext4 force the data out to the disk at the close.
void WriteWhole(const char* name, const std::vector<std::uint8_t>& bytes) {
  ::unlink(name);
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) Die(name);
  WriteAll(fd, bytes.data(), bytes.size(), name);
  if (::close(fd) != 0) Die(name);
}

// The pixel of a whole logical coordinate: the nearest whole number (halves to even) of the
// product with 639/640 (columns) or 479/480 (rows, counted down from 480), formed in long double.
long Nearest(long double value) { return std::lrint(value); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: novar_reference COUNT\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);

  long columns[kScreenWidth + 1];
  long rows[kScreenHeight + 1];
  const double sx = 639.0 / 640.0;
  const double sy = 479.0 / 480.0;
  for (int x = 0; x <= kScreenWidth; ++x) columns[x] = Nearest(static_cast<long double>(x) * sx);
  for (int y = 0; y <= kScreenHeight; ++y) {
    rows[y] = Nearest(static_cast<long double>(kScreenHeight - y) * sy);
  }
  std::vector<std::uint8_t> screen(kScreenWidth * kScreenHeight, 0);

  ::unlink("CLIP.ZRQ");
  const int video = ::open("CLIP.ZRQ", O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (video < 0) Die("CLIP.ZRQ");
  WriteAll(video, "QM ", 3, "CLIP.ZRQ");

  std::string line[16];
  for (int c = 0; c < 16; ++c) line[c] = " " + std::to_string(c) + " \r\n";
  std::vector<std::uint8_t> block, current;
  for (int k = 1; k <= count; ++k) {
    const std::string name = "A" + std::to_string(k) + ".KZ7";
    const std::vector<std::uint8_t> picture = ReadWhole(name.c_str());
    if (picture.size() < 7 || picture[0] != 'K' || picture[1] != 'Z' || picture[2] != '7') break;
    const int width = picture[3] * 256 + picture[4];
    const int height = picture[5] * 256 + picture[6];
    if (k == 1) {
      std::vector<std::uint8_t> zeros;
      for (long i = 0; i < long{width} * height + 1000; ++i)
        zeros.insert(zeros.end(), {'0', '\r', '\n'});
      WriteWhole("COL1", zeros);
    }

    // The runs, each a line from its column to column + count inclusive.
    const std::size_t length = picture.size();
    int c = 0, r = 0;
    for (std::size_t offset = 7;; ++offset) {
      const std::uint8_t byte = offset < length ? picture[offset] : 0;
      const int colour = byte >> 4, run = byte & 15;
      const long row = rows[kOriginY + r];
      for (int x = kOriginX + c; x <= kOriginX + c + run; ++x) {
        screen[static_cast<std::size_t>(row * kScreenWidth + columns[x])] =
            static_cast<std::uint8_t>(colour);
      }
      c += run;
      if (c >= width) {
        c = 0;
        if (++r == height) break;
      }
      if (offset + 1 >= length) break;
    }

    // The positions against col1: the changes to the block, every colour to col2.
    const std::vector<std::uint8_t> previous = ReadWhole("COL1");
    std::size_t at = 0;
    block.assign(3, 0);
    current.clear();
    long changes = 0;
    for (int dy = 0; dy <= height; ++dy) {
      for (int dx = 0; dx <= width; ++dx) {
        const int colour = screen[static_cast<std::size_t>(rows[kOriginY + dy] * kScreenWidth +
                                                           columns[kOriginX + dx])];
        while (at < previous.size() &&
               (previous[at] == ' ' || previous[at] == '\r' || previous[at] == '\n')) {
          ++at;
        }
        if (at == previous.size()) Die("COL1 ended");
        int number = 0;
        for (; at < previous.size() && previous[at] >= '0' && previous[at] <= '9'; ++at) {
          number = number * 10 + (previous[at] - '0');
        }
        if (colour != number) {
          ++changes;
          block.insert(block.end(), {static_cast<std::uint8_t>(dx), static_cast<std::uint8_t>(dy),
                                     static_cast<std::uint8_t>(colour)});
        }
        current.insert(current.end(), line[colour].begin(), line[colour].end());
      }
    }
    block[0] = static_cast<std::uint8_t>(changes / 255);
    block[1] = static_cast<std::uint8_t>(changes % 255);
    block[2] = 0x20;
    WriteWhole("COL2", current);

    // col2 copied over col1 through a temporary file.
    const std::vector<std::uint8_t> copy = ReadWhole("COL2");
    WriteWhole("COL1.TMP", copy);
    ::unlink("COL1");
    if (::rename("COL1.TMP", "COL1") != 0) Die("COL1");

    WriteAll(video, block.data(), block.size(), "CLIP.ZRQ");
  }
  if (::close(video) != 0) Die("CLIP.ZRQ");
  return 0;
}
