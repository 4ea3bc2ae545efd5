// Host files as the tools reach them: the DOS path of a host file (drive C: or a drive letter of
// its own), whether that path comes back to the file, and a DOS-safe name for a host name.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace mirak::host {

// The DOS path under which a tool reaches a host file, and the drive mappings that needs
// (MIRAK_DRIVE_X variables). A file inside drive C:'s folder stays on C:.
struct MappedFile {
  std::string dosPath;
  std::map<std::string, std::string> environment;
};
MappedFile MapHostFile(const std::filesystem::path& file, const std::filesystem::path& driveC,
                       const std::map<std::string, std::string>& taken);

// True when the DOS path reaches the host file through the drives of the mapping (every name on
// the way spelt in code page 850, without a character DOS forbids or a blank).
bool DosPathReaches(const MappedFile& mapped, const std::filesystem::path& driveC,
                    const std::filesystem::path& file);

// A name DOS can spell for a host file name: characters outside printable ASCII, blanks and the
// characters DOS forbids become '_'.
std::string DosSafeName(const std::string& hostName);

}  // namespace mirak::host
