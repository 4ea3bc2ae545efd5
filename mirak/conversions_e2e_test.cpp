// End-to-end tests of what mirak makes from the host files people bring and back: pictures (PNG
// at either bit depth, with transparency, JPEG, broken files) compared with what the same content
// gives in its plain form, a series converted several at once against one by one, damaged and
// sparse console fonts, GIFs at the rate and size asked, and
// novar's report of a video shorter than asked.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "machine/png.h"
#include "machine/screen.h"
#include "tests/harness/harness.h"
#include "tests/support/shown_gif.h"

namespace mirak {
namespace {

namespace fs = std::filesystem;
using test::Harness;
using test::ToolResult;
using test::ToolRun;

ToolResult Mirak(Harness& harness, std::vector<std::string> arguments, std::string input = {},
                 std::map<std::string, std::string> environment = {}) {
  ToolRun run;
  run.tool = "mirak";
  run.arguments = std::move(arguments);
  run.standardInput = std::move(input);
  run.environment = std::move(environment);
  return harness.Run(run);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A PNG written with libpng's row writer: samples of the given depth (8 or 16), channels 1 (grey),
// 3 (RGB) or 4 (RGBA), no gamma chunk.
void WritePngSamples(const fs::path& path, int width, int height, int channels, int depth,
                     const std::vector<std::uint16_t>& samples) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
  png_init_io(png, file);
  const int colorType = channels == 1   ? PNG_COLOR_TYPE_GRAY
                        : channels == 3 ? PNG_COLOR_TYPE_RGB
                                        : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, width, height, depth, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t perRow = static_cast<std::size_t>(width) * channels;
  std::vector<std::uint8_t> row;
  for (int y = 0; y < height; ++y) {
    row.clear();
    for (std::size_t i = 0; i < perRow; ++i) {
      const std::uint16_t sample = samples[y * perRow + i];
      if (depth == 16) row.push_back(static_cast<std::uint8_t>(sample >> 8));
      row.push_back(static_cast<std::uint8_t>(sample));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// A JPEG of RGB (or grey) samples at quality 100, colour at full resolution.
void WriteJpeg(const fs::path& path, int width, int height, bool grey,
               const std::vector<std::uint8_t>& samples, bool progressive = false) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;  // no chroma subsampling
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  const std::size_t perRow = static_cast<std::size_t>(width) * (grey ? 1 : 3);
  for (int y = 0; y < height; ++y) {
    auto* row = const_cast<JSAMPLE*>(&samples[y * perRow]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

std::vector<std::uint16_t> Widened(const std::vector<std::uint8_t>& samples) {
  return {samples.begin(), samples.end()};
}

// The KZ7 file mirak picture makes of a host file, failing the test when it refuses.
test::Bytes PictureOf(Harness& harness, const std::string& name,
                      std::vector<std::string> options = {}) {
  std::vector<std::string> arguments{"picture", name, "OUT.KZ7"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const ToolResult result = Mirak(harness, arguments);
  EXPECT_EQ(result.exitStatus, 0) << name << ": " << result.standardError;
  return result.exitStatus == 0 ? harness.ReadFile("OUT.KZ7") : test::Bytes{};
}

TEST(MirakPicture, SixteenBitsReadAsTheirEightBitTwinWithoutAGammaChunk) {
  Harness harness;
  // A grey ramp over all 256 values, and a colour ramp, in 8 bits and as 16-bit v * 257.
  const int width = 256;
  std::vector<std::uint8_t> grey(width);
  std::vector<std::uint8_t> colour;
  for (int x = 0; x < width; ++x) {
    grey[x] = static_cast<std::uint8_t>(x);
    colour.insert(colour.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(255 - x),
                                 static_cast<std::uint8_t>(x * 7)});
  }
  auto twin = [](const std::vector<std::uint8_t>& samples) {
    std::vector<std::uint16_t> wide;
    for (const std::uint8_t s : samples) wide.push_back(static_cast<std::uint16_t>(s * 257));
    return wide;
  };
  for (const bool dither : {false, true}) {
    const std::vector<std::string> options =
        dither ? std::vector<std::string>{"--dither"} : std::vector<std::string>{};
    WritePngSamples(harness.DriveC() / "grey8.png", width, 1, 1, 8, Widened(grey));
    WritePngSamples(harness.DriveC() / "grey16.png", width, 1, 1, 16, twin(grey));
    WritePngSamples(harness.DriveC() / "rgb8.png", width, 1, 3, 8, Widened(colour));
    WritePngSamples(harness.DriveC() / "rgb16.png", width, 1, 3, 16, twin(colour));
    const test::Bytes grey8 = PictureOf(harness, "grey8.png", options);
    ASSERT_FALSE(grey8.empty());
    EXPECT_EQ(PictureOf(harness, "grey16.png", options), grey8) << "dither " << dither;
    EXPECT_EQ(PictureOf(harness, "rgb16.png", options), PictureOf(harness, "rgb8.png", options))
        << "dither " << dither;
  }
}

TEST(MirakPicture, TransparencyIsLaidOverTheBackgroundOrRefusedNamingIt) {
  Harness harness;
  // 3 x 2 in RGBA: one pixel fully transparent, one half transparent white; the plain twin holds
  // what they show over colour 1 (0, 0, 170): itself, and (128, 128, 213).
  const std::vector<std::uint8_t> rgba = {
      255, 255, 85, 255, 10, 200, 30, 0,   255, 255, 255, 128,  //
      0,   170, 0,  255, 85, 85,  85, 255, 170, 0,   170, 255};
  std::vector<std::uint8_t> plain;
  for (std::size_t at = 0; at < rgba.size(); at += 4)
    plain.insert(plain.end(), &rgba[at], &rgba[at + 3]);
  plain[3] = 0, plain[4] = 0, plain[5] = 170;
  plain[6] = 128, plain[7] = 128, plain[8] = 213;
  WritePngSamples(harness.DriveC() / "icon.png", 3, 2, 4, 8, Widened(rgba));
  WritePngSamples(harness.DriveC() / "plain.png", 3, 2, 3, 8, Widened(plain));

  const ToolResult refused = Mirak(harness, {"picture", "icon.png", "OUT.KZ7"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_TRUE(Has(refused.standardError,
                  "mirak picture: icon.png: the pixel at column 1, row 0 "
                  "is not opaque"))
      << refused.standardError;
  EXPECT_TRUE(Has(refused.standardError, "--background")) << refused.standardError;
  EXPECT_FALSE(harness.Exists("OUT.KZ7"));

  const test::Bytes over = PictureOf(harness, "icon.png", {"--background", "1"});
  EXPECT_EQ(over, PictureOf(harness, "plain.png"));
  // Opaque pixels keep their colour whatever the background.
  const test::Bytes overRed = PictureOf(harness, "icon.png", {"--background", "4"});
  ASSERT_EQ(overRed.size(), over.size());
  EXPECT_NE(overRed, over);
  EXPECT_EQ(overRed[7], over[7]);  // the first pixel, yellow, in a run of its own

  const ToolResult bad = Mirak(harness, {"picture", "icon.png", "OUT.KZ7", "--background", "16"});
  EXPECT_EQ(bad.exitStatus, 2);
  EXPECT_TRUE(Has(bad.standardError, "--background")) << bad.standardError;
}

TEST(MirakPicture, JpegIsReadByItsContentAsThePngOfItsPixels) {
  Harness harness;
  // Blocks of 8 x 8 in the colours of the palette survive JPEG at quality 100 close enough that
  // each pixel keeps its nearest colour.
  const int width = 32;
  const int height = 16;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> grey;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto& c = machine::VgaPalette8()[(y / 8 * 4 + x / 8) % 16];
      rgb.insert(rgb.end(), {c.r, c.g, c.b});
      grey.push_back(static_cast<std::uint8_t>((x / 8 + y / 8) % 2 == 0 ? 85 : 255));
    }
  }
  WriteJpeg(harness.DriveC() / "photo.png", width, height, false, rgb);  // a JPEG named .png
  WritePngSamples(harness.DriveC() / "plain.jpg", width, height, 3, 8, Widened(rgb));
  const test::Bytes fromPng = PictureOf(harness, "plain.jpg");
  ASSERT_FALSE(fromPng.empty());
  EXPECT_EQ(PictureOf(harness, "photo.png"), fromPng);

  WriteJpeg(harness.DriveC() / "grey.jpg", width, height, true, grey);
  WritePngSamples(harness.DriveC() / "grey.png", width, height, 1, 8, Widened(grey));
  EXPECT_EQ(PictureOf(harness, "grey.jpg"), PictureOf(harness, "grey.png"));

  // Progressive, the same; declaring a size whose coefficients would take gigabytes, refused
  // before they are taken.
  WriteJpeg(harness.DriveC() / "progressive.jpg", width, height, false, rgb, true);
  EXPECT_EQ(PictureOf(harness, "progressive.jpg"), fromPng);
  test::Bytes huge = harness.ReadFile("progressive.jpg");
  for (std::size_t at = 0; at + 9 < huge.size(); ++at) {
    if (huge[at] == 0xFF && huge[at + 1] == 0xC2) {  // the frame header: height, then width
      huge[at + 5] = huge[at + 7] = 0x75;            // 30000 = 7530h
      huge[at + 6] = huge[at + 8] = 0x30;
      break;
    }
  }
  harness.WriteFile("huge.jpg", huge);
  const ToolResult refused = Mirak(harness, {"picture", "huge.jpg", "OUT.KZ7"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.standardError,
            "mirak picture: huge.jpg: the JPEG picture is too large to read (more than 256 MiB)\n");

  // Declaring more rows than its data holds, a JPEG is damaged, not completed in grey.
  test::Bytes taller = harness.ReadFile("progressive.jpg");
  for (std::size_t at = 0; at + 9 < taller.size(); ++at) {
    if (taller[at] == 0xFF && taller[at + 1] == 0xC2) {
      taller[at + 6] = 64;  // height 16 becomes 64
      break;
    }
  }
  harness.WriteFile("taller.jpg", taller);
  const ToolResult damaged = Mirak(harness, {"picture", "taller.jpg", "OUT.KZ7"});
  EXPECT_EQ(damaged.exitStatus, 1);
  EXPECT_EQ(damaged.standardError,
            "mirak picture: taller.jpg: the JPEG file is damaged (Corrupt JPEG data: premature end "
            "of data segment)\n");

  // Cut short, a JPEG is refused rather than completed in grey.
  const test::Bytes whole = harness.ReadFile("photo.png");
  harness.WriteFile("cut.jpg", test::Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  const ToolResult cut = Mirak(harness, {"picture", "cut.jpg", "OUT.KZ7"});
  EXPECT_EQ(cut.exitStatus, 1);
  EXPECT_EQ(cut.standardError, "mirak picture: cut.jpg: the JPEG file ends early (at byte " +
                                   std::to_string(whole.size() / 2) + ")\n");
}

TEST(MirakPicture, BrokenFilesSayWhatIsWrongAndWriteNothing) {
  Harness harness;
  machine::IndexedImage image{16, 16, std::vector<std::uint8_t>(256, 3)};
  machine::WriteIndexedPng(harness.DriveC() / "good.png", image);
  const test::Bytes good = harness.ReadFile("good.png");
  harness.WriteFile("cut.png", test::Bytes(good.begin(), good.begin() + 50));
  harness.WriteFile("empty.png", test::Bytes{});
  harness.WriteFile("list.txt", std::string("GIF89a, a name, not a picture\n"));
  harness.MakeFolder("folder.png");
  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"cut.png", "mirak picture: cut.png: the PNG file ends early (at byte 50)\n"},
      {"empty.png", "mirak picture: empty.png: the file is empty\n"},
      {"list.txt", "mirak picture: list.txt: not a PNG or JPEG picture\n"},
      {"folder.png", "mirak picture: folder.png: Is a directory\n"},
  };
  for (const auto& c : cases) {
    const ToolResult result = Mirak(harness, {"picture", c.name, "OUT.KZ7"});
    EXPECT_EQ(result.exitStatus, 1) << c.name;
    EXPECT_EQ(result.standardError, c.message);
    EXPECT_FALSE(harness.Exists("OUT.KZ7")) << c.name;
  }
}

// mirak run at a terminal in a folder of drive C: (its standard output and error on one
// pseudo-terminal, as a person sees them: the progress line too), and its exit status.
std::pair<std::string, int> AtTerminal(Harness& harness, const std::string& folder,
                                       const std::vector<std::string>& arguments) {
  std::vector<std::string> words{(Harness::BinaryFolder() / "mirak").string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string where = (harness.DriveC() / folder).string();
  const std::string driveC = harness.DriveC().string();
  int leader = -1;
  const pid_t pid = ::forkpty(&leader, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (::chdir(where.c_str()) != 0) ::_exit(126);
    ::setenv("MIRAK_DRIVE_C", driveC.c_str(), 1);
    ::setenv("MIRAK_DISPLAY", "none", 1);
    ::unsetenv("MIRAK_VERBOSE");
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string seen;
  if (pid < 0) return {seen, -1};
  char buffer[4096];
  for (ssize_t n; (n = ::read(leader, buffer, sizeof buffer)) > 0;)
    seen.append(buffer, static_cast<std::size_t>(n));
  ::close(leader);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {seen, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

// The files of a folder of drive C: with their bytes.
std::map<std::string, test::Bytes> FilesIn(Harness& harness, const std::string& folder) {
  std::map<std::string, test::Bytes> files;
  for (const std::string& name : harness.List(folder))
    files[name] = harness.ReadFile(folder + "/" + name);
  return files;
}

// A series converted several pictures at once writes the same files and says the same lines, in
// the same order, as one converted one picture after the other, also when a picture in the middle
// fails: the pictures before it written, none after it, no temporary left. The first picture is
// the largest, so that the pictures after it are done first.
TEST(MirakPicture, ASeriesAtOnceWritesAndSaysWhatOneAfterTheOtherDoes) {
  Harness harness;
  const int sizes[][2] = {{640, 480}, {300, 4}, {16, 16}, {8, 40}, {16, 16},
                          {300, 4},   {12, 12}, {40, 8},  {16, 16}};
  std::vector<std::string> good;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    machine::IndexedImage image{sizes[i][0], sizes[i][1], {}};
    for (int p = 0; p < image.width * image.height; ++p)
      image.pixels.push_back(static_cast<std::uint8_t>((p / 7 + p % 5 + static_cast<int>(i)) % 16));
    good.push_back("p" + std::to_string(i + 1) + ".png");
    machine::WriteIndexedPng(harness.DriveC() / good.back(), image);
  }
  const test::Bytes whole = harness.ReadFile("p5.png");
  harness.WriteFile("cut.png", test::Bytes(whole.begin(), whole.begin() + 60));
  std::vector<std::string> broken = good;
  broken[4] = "cut.png";

  for (const auto* images : {&good, &broken}) {
    SCOPED_TRACE(images == &good ? "every picture good" : "the fifth cut short");
    // Each run in the same folder (its name is in the "wrote" lines), its files kept aside.
    std::map<std::string, ToolResult> results;
    std::map<std::string, std::pair<std::string, int>> terminal;
    std::map<std::string, std::map<std::string, test::Bytes>> files;
    for (const std::string jobs : {"1", "4"}) {
      for (const std::string mode : {"pipe", "tty"}) {
        harness.MakeFolder("s");
        std::vector<std::string> arguments{"picture"};
        for (const auto& name : *images) arguments.push_back("../" + name);
        arguments.insert(arguments.end(), {"--series", "S", "--jobs", jobs});
        if (mode == "tty") {
          terminal[jobs] = AtTerminal(harness, "s", arguments);
        } else {
          ToolRun run;
          run.tool = "mirak";
          run.arguments = arguments;
          run.workingFolder = "s";
          results[jobs] = harness.Run(run);
        }
        files[jobs + mode] = FilesIn(harness, "s");
        fs::remove_all(harness.DriveC() / "s");
      }
      EXPECT_EQ(files[jobs + "pipe"], files[jobs + "tty"]);
    }
    EXPECT_EQ(results["4"].exitStatus, results["1"].exitStatus);
    EXPECT_EQ(results["4"].standardOutput, results["1"].standardOutput);
    EXPECT_EQ(results["4"].standardError, results["1"].standardError);
    EXPECT_EQ(files["4pipe"], files["1pipe"]);
    EXPECT_EQ(terminal["4"], terminal["1"]);
    const std::string& seen = terminal["1"].first;
    const std::string warnings =
        "mirak picture: S1.KZ7: warning: 640 wide and 480 high; novar records at most 255\n"
        "mirak picture: S2.KZ7: warning: 300 wide; novar records at most 255\n";
    if (images == &good) {
      EXPECT_EQ(results["1"].exitStatus, 0) << results["1"].standardError;
      EXPECT_EQ(results["1"].standardError,
                warnings + "mirak picture: S6.KZ7: warning: 300 wide; novar records at most 255\n");
      EXPECT_EQ(files["1pipe"].size(), 9u);
      EXPECT_TRUE(Has(results["1"].standardOutput, "S9.KZ7 (S9.KZ7)\nthe pattern"));
      EXPECT_TRUE(Has(seen, "100% (9/9)")) << seen;
    } else {
      EXPECT_EQ(results["1"].exitStatus, 1);
      EXPECT_EQ(results["1"].standardOutput, "");
      EXPECT_EQ(results["1"].standardError,
                warnings + "mirak picture: ../cut.png: the PNG file ends early (at byte 60)\n");
      std::vector<std::string> names;
      for (const auto& [name, bytes] : files["4pipe"]) names.push_back(name);
      EXPECT_EQ(names, (std::vector<std::string>{"S1.KZ7", "S2.KZ7", "S3.KZ7", "S4.KZ7"}));
      EXPECT_TRUE(Has(seen, "(4/9)")) << seen;
      EXPECT_FALSE(Has(seen, "(5/9)")) << seen;
    }
    // The pictures are those of the same images converted alone.
    for (const auto& [name, bytes] : files["4pipe"]) {
      const std::size_t index = std::stoul(name.substr(1)) - 1;
      const ToolResult alone = Mirak(harness, {"picture", (*images)[index], "ALONE.KZ7"});
      ASSERT_EQ(alone.exitStatus, 0) << alone.standardError;
      EXPECT_EQ(bytes, harness.ReadFile("ALONE.KZ7")) << name;
    }
  }
}

// --jobs takes a whole number from 1 up; anything else is a usage error that writes nothing.
TEST(MirakPicture, JobsIsAWholeNumberFromOne) {
  Harness harness;
  machine::WriteIndexedPng(harness.DriveC() / "a.png",
                           machine::IndexedImage{4, 4, std::vector<std::uint8_t>(16, 5)});
  for (const std::string given : {"0", "00", "-1", "abc", "1.5", "", " 2", "2x"}) {
    const ToolResult refused =
        Mirak(harness, {"picture", "a.png", "a.png", "--series", "S", "--jobs", given});
    EXPECT_EQ(refused.exitStatus, 2) << given;
    EXPECT_EQ(refused.standardError,
              "mirak picture: --jobs: give a whole number of pictures, 1 or more (not '" + given +
                  "'); see 'mirak picture --help'\n");
    EXPECT_EQ(refused.standardOutput, "");
  }
  const ToolResult missing = Mirak(harness, {"picture", "a.png", "A.KZ7", "--jobs"});
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_EQ(missing.standardError.rfind("mirak picture: --jobs: ", 0), 0u) << missing.standardError;
  EXPECT_EQ(harness.List(), std::vector<std::string>{"a.png"});
  // More jobs than pictures, or than a number holds, is as many as there are pictures.
  for (const std::string given : {"1", "3", "99999999999999999999"}) {
    const ToolResult taken =
        Mirak(harness, {"picture", "a.png", "a.png", "--series", "S", "--jobs", given});
    EXPECT_EQ(taken.exitStatus, 0) << given << ": " << taken.standardError;
    EXPECT_EQ(
        taken.standardOutput,
        "wrote C:\\S1.KZ7 (S1.KZ7)\nwrote C:\\S2.KZ7 (S2.KZ7)\nthe pattern for novar: S*.KZ7\n");
  }
  ASSERT_EQ(Mirak(harness, {"picture", "a.png", "ONE.KZ7", "--jobs", "8"}).exitStatus, 0);
  EXPECT_EQ(harness.ReadFile("ONE.KZ7"), harness.ReadFile("S1.KZ7"));
}

// A PSF 2 font of 256 glyphs of 8 x 16 (glyph g: every row g) with a Unicode table giving glyph g
// the code point first + g.
test::Bytes Psf2Font(char32_t first) {
  test::Bytes font = {0x72, 0xB5, 0x4A, 0x86};
  for (const std::uint32_t field : {0u, 32u, 1u, 256u, 16u, 16u, 8u})
    for (int shift = 0; shift < 32; shift += 8)
      font.push_back(static_cast<std::uint8_t>(field >> shift));
  for (int g = 0; g < 256; ++g) font.insert(font.end(), 16, static_cast<std::uint8_t>(g));
  for (int g = 0; g < 256; ++g) {
    const char32_t cp = first + static_cast<char32_t>(g);
    if (cp < 0x80) {
      font.push_back(static_cast<std::uint8_t>(cp));
    } else if (cp < 0x800) {
      font.push_back(static_cast<std::uint8_t>(0xC0 | (cp >> 6)));
      font.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    } else {
      font.push_back(static_cast<std::uint8_t>(0xE0 | (cp >> 12)));
      font.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
      font.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    }
    font.push_back(0xFF);
  }
  return font;
}

test::Bytes Gzipped(const test::Bytes& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size())) + 32;
  test::Bytes out(size);
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);  // 16: a gzip wrapper
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(MirakFont, DamagedFontsAreRefusedByMirakFontAndAsTheSetting) {
  Harness harness;
  // Latin-1 at glyphs 0-255: every letter of code page 850 has a glyph.
  const test::Bytes font = Psf2Font(0);
  const test::Bytes gzip = Gzipped(font);
  harness.WriteFile("whole.psf.gz", gzip);
  harness.WriteFile("cut.psf.gz", test::Bytes(gzip.begin(), gzip.begin() + gzip.size() / 2));
  harness.WriteFile("table.psf", test::Bytes(font.begin(), font.end() - 100));
  const ToolResult whole = Mirak(harness, {"font", "whole.psf.gz", "WHOLE.YMT"});
  ASSERT_EQ(whole.exitStatus, 0) << whole.standardError;
  EXPECT_EQ(whole.standardError, "");

  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"cut.psf.gz", "is cut short: its gzip stream ends early"},
      {"table.psf", "is cut short: its Unicode table is incomplete"},
  };
  for (const auto& c : cases) {
    const ToolResult made = Mirak(harness, {"font", c.name, "OUT.YMT"});
    EXPECT_EQ(made.exitStatus, 1) << c.name;
    EXPECT_EQ(made.standardError,
              std::string("mirak font: ") + c.name + ": the font " + c.reason + "\n");
    EXPECT_FALSE(harness.Exists("OUT.YMT"));

    ToolRun run;
    run.tool = "novar";
    run.standardInput = "\n";
    run.environment["MIRAK_CONSOLE_FONT"] = (harness.DriveC() / c.name).string();
    const ToolResult tool = harness.Run(run);
    EXPECT_EQ(tool.exitStatus, 2) << c.name;
    EXPECT_TRUE(Has(tool.standardError, "MIRAK_CONSOLE_FONT")) << tool.standardError;
    EXPECT_TRUE(Has(tool.standardError, c.reason)) << tool.standardError;
  }
}

TEST(MirakFont, AFontWithoutCodePage850sLettersIsTakenWithAWarning) {
  Harness harness;
  // Braille patterns only, as Debian's brl fonts: no letter, no replacement glyph.
  harness.WriteFile("brl.psf", Psf2Font(0x2800));
  const std::string warning =
      "256 of the 256 codes fall back to a blank (it has no replacement glyph), 116 of code page "
      "850's 116 letters among them\n";
  const ToolResult made = Mirak(harness, {"font", "brl.psf", "BRL.YMT"});
  EXPECT_EQ(made.exitStatus, 0);
  EXPECT_EQ(made.standardError, "mirak font: brl.psf: warning: " + warning);
  EXPECT_EQ(harness.ReadFile("BRL.YMT"), test::Bytes(3999, 0));  // no ink at all

  ToolRun run;
  run.tool = "novar";
  run.standardInput = "\n";
  const std::string path = (harness.DriveC() / "brl.psf").string();
  run.environment["MIRAK_CONSOLE_FONT"] = path;
  const ToolResult tool = harness.Run(run);
  EXPECT_EQ(tool.exitStatus, 0);
  EXPECT_EQ(tool.standardError, "novar: MIRAK_CONSOLE_FONT: " + path + ": warning: " + warning);
}

// A video of three frames of 3 x 2 made by hand: every position set, then two changes, then one.
const test::Bytes kVideo = {'Q',  'M', ' ', 0, 6, 0x20, 0,  0, 1, 1,    0, 2, 2,
                            0,    3,   0,   1, 4, 1,    1,  5, 2, 1,    6, 0, 2,
                            0x20, 0,   0,   9, 2, 1,    10, 0, 1, 0x20, 1, 1, 15};

machine::IndexedImage Enlarged(const machine::IndexedImage& frame, int scale) {
  machine::IndexedImage large{frame.width * scale, frame.height * scale, {}};
  for (int y = 0; y < large.height; ++y)
    for (int x = 0; x < large.width; ++x) large.pixels.push_back(frame.At(x / scale, y / scale));
  return large;
}

TEST(MirakPlay, ScaleAppliesToFramesAndGifAndDelaysKeepTheRate) {
  Harness harness;
  harness.WriteFile("V.ZRQ", kVideo);
  const std::string video = (harness.DriveC() / "V.ZRQ").string();
  const ToolResult plain = Mirak(harness, {"play", video, "--frames", "plain"});
  ASSERT_EQ(plain.exitStatus, 0) << plain.standardError;
  const ToolResult scaled = Mirak(harness, {"play", video, "--frames", "scaled", "--gif", "v.gif",
                                            "--rate", "30", "--scale", "3"});
  ASSERT_EQ(scaled.exitStatus, 0) << scaled.standardError;
  EXPECT_EQ(scaled.standardError, "");
  EXPECT_TRUE(Has(scaled.standardOutput, "; 3 frames of 9 x 6)")) << scaled.standardOutput;

  const test::ShownGif gif = test::ReadShownGif(harness.DriveC() / "v.gif");
  ASSERT_EQ(gif.fault, "");
  ASSERT_EQ(gif.frames.size(), 3u);
  EXPECT_EQ(gif.width, 9);
  EXPECT_EQ(gif.height, 6);
  EXPECT_EQ(gif.loops, 0);
  for (std::size_t i = 0; i < gif.frames.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%04zu.png", i + 1);
    const machine::IndexedImage frame = machine::ReadIndexedPng(harness.DriveC() / "plain" / name);
    const machine::IndexedImage large = Enlarged(frame, 3);
    EXPECT_EQ(machine::ReadIndexedPng(harness.DriveC() / "scaled" / name).pixels, large.pixels)
        << name;
    EXPECT_EQ(gif.frames[i], large.pixels) << "GIF frame " << i + 1;
  }
  const std::vector<int>& delays = gif.delays;
  EXPECT_EQ(delays, (std::vector<int>{3, 3, 4}));

  // Above 50 frames a second a GIF cannot keep up: said, and written at 50.
  const ToolResult fast = Mirak(harness, {"play", video, "--gif", "fast.gif", "--rate", "60"});
  ASSERT_EQ(fast.exitStatus, 0) << fast.standardError;
  EXPECT_EQ(fast.standardError,
            "mirak play: fast.gif: warning: a GIF plays at most 50 frames a second; it is written "
            "at 50\n");
  const test::ShownGif fastGif = test::ReadShownGif(harness.DriveC() / "fast.gif");
  ASSERT_EQ(fastGif.fault, "");
  EXPECT_EQ(fastGif.delays, (std::vector<int>{2, 2, 2}));
}

// The demonstration's video: the generated pictures made into KZ7 pictures, novar's video of
// them, and its GIF, which a viewer shows frame for frame as the frames mirak play writes.
TEST(MirakPlay, TheDemonstrationsGifShowsTheVideosFrames) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  ToolRun images;
  images.tool = "mirak-demo-images";
  images.arguments = {(harness.DriveC() / "images").string(), "12"};
  ASSERT_EQ(harness.Run(images).exitStatus, 0);
  std::vector<std::string> picture{"picture"};
  for (int i = 1; i <= 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "images/frame%02d.png", i);
    picture.push_back(name);
  }
  picture.insert(picture.end(), {"--series", "A"});
  const ToolResult pictures = Mirak(harness, picture);
  ASSERT_EQ(pictures.exitStatus, 0) << pictures.standardError;
  const ToolResult novar = Mirak(harness, {"novar"}, "clip\nA*.KZ7\n12\n", {{"MIRAK_LINGER", "0"}});
  ASSERT_EQ(novar.exitStatus, 0) << novar.standardError;
  const ToolResult played =
      Mirak(harness, {"play", "CLIP.ZRQ", "--frames", "frames", "--gif", "clip.gif"});
  ASSERT_EQ(played.exitStatus, 0) << played.standardError;

  const test::ShownGif gif = test::ReadShownGif(harness.DriveC() / "clip.gif");
  ASSERT_EQ(gif.fault, "");
  ASSERT_EQ(gif.frames.size(), 12u);
  EXPECT_EQ(gif.loops, 0);
  EXPECT_EQ(gif.delays, std::vector<int>(12, 10));
  for (std::size_t i = 0; i < gif.frames.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%04zu.png", i + 1);
    const machine::IndexedImage frame = machine::ReadIndexedPng(harness.DriveC() / "frames" / name);
    ASSERT_EQ(gif.width, frame.width);
    ASSERT_EQ(gif.height, frame.height);
    EXPECT_EQ(gif.frames[i], frame.pixels) << "GIF frame " << i + 1;
  }
}

TEST(MirakNovar, AVideoShorterThanAskedNamesThePictureItStoppedAt) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  // A KZ7 picture of 2 x 1: one run of colour 5.
  const test::Bytes picture = {'K', 'Z', '7', 0, 2, 0, 1, 0x52};
  harness.WriteFile("Z1.KZ7", picture);
  const struct {
    const char* input;
    const char* note;  // nullptr: the video holds what was asked
  } cases[] = {
      {"x\nZ*.KZ7\n3\n", "the video holds 1 of 3 pictures: Z2.KZ7 is missing"},
      {"x\nZ*.KZ7\n1\n", nullptr},
      {"x\nZ*.KZ7\n0\n", nullptr},
      {"x\nnone\nz*.kz7\n2.5\n", "the video holds 1 of 2 pictures: z2.kz7 is missing"},
      {"x\nZ*.KZ7\nthree\n2\n", "the video holds 1 of 2 pictures: Z2.KZ7 is missing"},
      {"x\nZ*.KZ7\n2\nq", "the video holds 0 of 2 pictures: a key ended novar at Z1.KZ7"},
  };
  for (const auto& c : cases) {
    const ToolResult result = Mirak(harness, {"novar"}, c.input);
    if (c.note == nullptr) {
      EXPECT_EQ(result.exitStatus, 0) << c.input << result.standardError;
      EXPECT_EQ(result.standardError, "") << c.input;
    } else {
      EXPECT_EQ(result.exitStatus, 1) << c.input;
      EXPECT_EQ(result.standardError, std::string("mirak novar: ") + c.note + "\n") << c.input;
    }
    // novar's own text still reaches standard output whole.
    EXPECT_TRUE(Has(result.standardOutput, "KLU Zelvo\nVideoname:x\n")) << result.standardOutput;
  }
  harness.WriteFile("Z2.KZ7", picture);
  harness.WriteFile("Z3.KZ7", std::string("not a picture"));
  const ToolResult bad = Mirak(harness, {"novar"}, "x\nZ*.KZ7\n3\n");
  EXPECT_EQ(bad.exitStatus, 1);
  EXPECT_EQ(bad.standardError,
            "mirak novar: the video holds 2 of 3 pictures: Z3.KZ7 is not a KZ7 picture\n");
  EXPECT_TRUE(Has(bad.standardOutput, "Aktuelles Bild: 3 \n")) << bad.standardOutput;
}

TEST(MirakCommandLine, PictureAndPlayHelpAndTheManualSayHowTheyConvert) {
  Harness harness;
  std::string picture = Mirak(harness, {"picture", "--help"}).standardOutput;
  std::string play = Mirak(harness, {"play", "--help"}).standardOutput;
  std::ifstream in(fs::path(MIRAK_SOURCE_DIR) / "docs" / "mirak.1");
  ASSERT_TRUE(in);
  std::stringstream roff;
  roff << in.rdbuf();
  std::string manual;  // without the escapes of '-'
  for (const char c : roff.str())
    if (c != '\\') manual += c;
  for (const std::string* text : {&picture, &manual}) {
    for (const char* word :
         {"JPEG", "sRGB", "gAMA", "nearest of the 16", "Floyd-Steinberg", "--background", "opaque"})
      EXPECT_TRUE(Has(*text, word)) << word << " in " << (text == &manual ? "the manual" : "help");
  }
  for (const std::string* text : {&play, &manual}) {
    for (const char* word : {"one column", "wider than the pictures", "never draws", "at least 2"})
      EXPECT_TRUE(Has(*text, word)) << word << " in " << (text == &manual ? "the manual" : "help");
  }
}

}  // namespace
}  // namespace mirak
