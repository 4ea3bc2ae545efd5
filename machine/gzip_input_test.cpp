// Tests of reading a file gunzipped: every read gives what zlib's own gz reader gives for the same
// file and the same read sizes — the bytes, the end, a stream cut short, a failure and its words.
#include "machine/gzip_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/core_test_support.h"

namespace mirak::machine {
namespace {

using test::Bytes;

Bytes Gzipped(const Bytes& data) {
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  return Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(stream.total_out));
}

Bytes Joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each read's count, the bytes, and how the reads ended: "end", "cut" (a stream cut short) or
// the failure's words.
std::string Reads(const std::string& path, std::size_t size, bool ours) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::string trace;
  std::vector<std::uint8_t> buffer(size);
  auto took = [&](int n) {
    trace += std::to_string(n) + ":";
    trace.append(buffer.begin(), buffer.begin() + std::max(n, 0));
    trace += ";";
  };
  if (ours) {
    GzipInput input(fd);
    for (;;) {
      const int n = input.Read(buffer.data(), size);
      took(n);
      if (n < 0) return trace + input.reason();
      if (n == 0) return trace + (input.endedEarly() ? "cut" : "end");
    }
  }
  gzFile file = gzdopen(fd, "rb");
  for (;;) {
    const int n = gzread(file, buffer.data(), static_cast<unsigned>(size));
    took(n);
    int code = Z_OK;
    const std::string words = gzerror(file, &code);
    if (n <= 0) {
      gzclose(file);
      if (n < 0) return trace + words;
      return trace + (code == Z_BUF_ERROR ? "cut" : "end");
    }
  }
}

TEST(GzipInputTest, ReadsAsZlibsGzReader) {
  std::mt19937 random(24);
  auto noise = [&](std::size_t n, unsigned kinds) {
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % kinds);
    return bytes;
  };
  // Sizes about the reader's blocks (8 KiB in, 16 KiB out) and about several reads.
  const Bytes small = Gzipped(noise(100, 4));
  const Bytes large = Gzipped(noise(100000, 4));
  const Bytes second = Gzipped(noise(20000, 7));
  Bytes flipped = large;
  flipped[flipped.size() / 2] ^= 0x10;
  Bytes badCheck = small;
  badCheck[badCheck.size() - 6] ^= 0x01;  // the CRC of the data
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"one byte of the magic", {31}},
      {"the magic alone", {31, 139}},
      {"plain bytes", noise(40000, 256)},
      {"one gzip stream", small},
      {"a stream over several reads", large},
      {"two streams", Joined(large, second)},
      {"garbage after a stream", Joined(small, noise(30, 256))},
      {"one byte after a stream", Joined(small, {31})},
      {"a header's start after a stream", Joined(small, {31, 139, 8})},
      {"a stream cut in its header", Bytes(small.begin(), small.begin() + 5)},
      {"a stream cut in its data", Bytes(large.begin(), large.begin() + large.size() / 2)},
      {"a stream without its trailer", Bytes(small.begin(), small.end() - 8)},
      {"damaged data", flipped},
      {"a wrong check", badCheck},
  };
  test::TempFolder folder;
  const std::string path = (folder.path() / "input").string();
  for (const auto& c : cases) {
    test::WriteBytes(path, c.bytes);
    for (const std::size_t size : {65536u, 16384u, 1000u}) {
      EXPECT_EQ(Reads(path, size, true), Reads(path, size, false))
          << c.name << ", reads of " << size;
    }
  }
}

}  // namespace
}  // namespace mirak::machine
