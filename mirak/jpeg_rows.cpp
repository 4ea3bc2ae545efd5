// JPEG input through libjpeg's scanline API. libjpeg reports its errors through a callback that
// must not return, so it jumps back (longjmp) to the function that called libjpeg; each such call
// sequence runs in a function that holds no C++ object whose destructor a jump could skip.
#include "mirak/jpeg_rows.h"

#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "mirak/images.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

namespace mirak::host {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;  // first, so that libjpeg's pointer to it is a pointer to this
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool endedEarly;
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
  auto* error = reinterpret_cast<ErrorManager*>(info->err);
  error->base.format_message(info, error->message);
  std::longjmp(error->jump, 1);
}

// libjpeg goes on after a warning. A file that ends early, or whose image data stops or is not
// data, would be completed with grey, which is not the picture: those warnings are refusals. The
// others (stray bytes between segments and the like) leave the picture as viewers show it.
void OnJpegMessage(j_common_ptr info, int level) {
  auto* error = reinterpret_cast<ErrorManager*>(info->err);
  const int code = error->base.msg_code;
  if (level == -1 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER ||
                      code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC)) {
    error->endedEarly = code == JWRN_JPEG_EOF;
    error->base.format_message(info, error->message);
    std::longjmp(error->jump, 1);
  }
}

}  // namespace

// Owns libjpeg's state and the file, so that a refusal in the reader's constructor, which runs no
// destructor of the reader, releases them too.
struct JpegRowReader::Jpeg {
  jpeg_decompress_struct info{};
  ErrorManager error{};
  bool created = false;
  std::FILE* file = nullptr;
  std::uint64_t fileSize = 0;
  ~Jpeg() {
    if (created) jpeg_destroy_decompress(&info);
    if (file != nullptr) std::fclose(file);
  }
};

namespace {

bool ReadHeader(jpeg_decompress_struct* info, ErrorManager* error, std::FILE* file, bool* created) {
  info->err = jpeg_std_error(&error->base);
  error->base.error_exit = OnJpegError;
  error->base.emit_message = OnJpegMessage;
  if (setjmp(error->jump)) return false;
  jpeg_create_decompress(info);
  *created = true;
  info->mem->max_memory_to_use = JpegRowReader::kMaxMemory;
  jpeg_stdio_src(info, file);
  jpeg_read_header(info, TRUE);
  return true;
}

bool StartDecompress(jpeg_decompress_struct* info, ErrorManager* error) {
  if (setjmp(error->jump)) return false;
  jpeg_start_decompress(info);
  return true;
}

bool ReadScanline(jpeg_decompress_struct* info, ErrorManager* error, JSAMPROW row) {
  if (setjmp(error->jump)) return false;
  return jpeg_read_scanlines(info, &row, 1) == 1;
}

}  // namespace

void JpegRowReader::Refuse() const {
  const ErrorManager& error = jpeg_->error;
  if (error.endedEarly) {
    throw std::runtime_error(path_.string() + ": the JPEG file ends early (at byte " +
                             std::to_string(jpeg_->fileSize) + ")");
  }
  if (error.base.msg_code == JERR_OUT_OF_MEMORY || error.base.msg_code == JERR_NO_BACKING_STORE) {
    throw std::runtime_error(path_.string() +
                             ": the JPEG picture is too large to read (more than " +
                             std::to_string(kMaxMemory >> 20) + " MiB)");
  }
  throw std::runtime_error(path_.string() + ": the JPEG file is damaged (" + error.message + ")");
}

JpegRowReader::JpegRowReader(const std::filesystem::path& path, PictureFile file)
    : path_(path), jpeg_(std::make_unique<Jpeg>()) {
  jpeg_->file = file ? file.release() : OpenPictureFile(path);
  if (jpeg_->file == nullptr)
    throw std::runtime_error(path_.string() + ": " + std::strerror(errno));
  struct stat status {};
  if (::fstat(::fileno(jpeg_->file), &status) == 0)
    jpeg_->fileSize = static_cast<std::uint64_t>(status.st_size);
  jpeg_decompress_struct& info = jpeg_->info;
  if (!ReadHeader(&info, &jpeg_->error, jpeg_->file, &jpeg_->created)) Refuse();
  CheckKZ7Size(path_, info.image_width, info.image_height);
  // libjpeg turns grey, YCbCr and RGB into RGBA itself; CMYK and YCCK come as CMYK, turned into
  // RGB here.
  cmyk_ = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk_ ? JCS_CMYK : JCS_EXT_RGBA;
  if (!StartDecompress(&info, &jpeg_->error)) Refuse();
  width_ = static_cast<int>(info.output_width);
  height_ = static_cast<int>(info.output_height);
  samples_.resize(static_cast<std::size_t>(width_) * 4);
  if (cmyk_) rgba_.resize(samples_.size());
}

JpegRowReader::~JpegRowReader() = default;

std::span<const std::uint8_t> JpegRowReader::NextRow() {
  if (row_ >= height_) throw std::logic_error("no more rows");
  if (!ReadScanline(&jpeg_->info, &jpeg_->error, samples_.data())) Refuse();
  ++row_;
  if (!cmyk_) return samples_;
  // Files with Adobe's marker (those Photoshop writes) hold the ink inverted: 255 is no ink.
  const bool inverted = jpeg_->info.saw_Adobe_marker != 0;
  for (std::size_t at = 0; at < samples_.size(); at += 4) {
    int paper[4];  // 255 - ink
    for (int c = 0; c < 4; ++c) paper[c] = inverted ? samples_[at + c] : 255 - samples_[at + c];
    for (int c = 0; c < 3; ++c)
      rgba_[at + c] = static_cast<std::uint8_t>((paper[c] * paper[3] + 127) / 255);
    rgba_[at + 3] = 255;
  }
  return rgba_;
}

}  // namespace mirak::host
