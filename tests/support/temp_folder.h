// The tests' one temporary folder: a fresh folder under the system's temporary folder (TMPDIR
// where it is set), made by mkdtemp so that no two tests or runs share one, and removed with all
// it holds when the object goes. Header only, so that the machine's tests, which link nothing of
// the tool layer, use it too.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace mirak::test {

class TempFolder {
 public:
  // The folder's name is the stem and six random characters.
  explicit TempFolder(const std::string& stem = "mirak-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
    // Open to every user, as a folder made with the usual umask, so that the tests that run a
    // program as an unprivileged user reach what it holds.
    std::filesystem::permissions(
        path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                   std::filesystem::perms::others_exec);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace mirak::test
