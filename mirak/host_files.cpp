// Host files as the tools reach them: a DOS path on drive C: or on a drive letter of its own, the
// check that the path comes back to the file, and a name DOS can spell for a host name.
#include "mirak/host_files.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "machine/codepage.h"
#include "machine/dos_files.h"
#include "machine/dos_path.h"

namespace mirak::host {

MappedFile MapHostFile(const std::filesystem::path& file, const std::filesystem::path& driveC,
                       const std::map<std::string, std::string>& taken) {
  const auto absolute = std::filesystem::absolute(file).lexically_normal();
  const auto drive = std::filesystem::weakly_canonical(driveC);
  const auto canonical = std::filesystem::weakly_canonical(absolute);
  const auto relative = canonical.lexically_relative(drive);
  MappedFile mapped;
  if (!relative.empty() && *relative.begin() != "..") {
    std::string dos = "C:";
    for (const auto& part : relative) dos += "\\" + machine::Utf8ToCp850(part.string());
    mapped.dosPath = dos;
    return mapped;
  }
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    const std::string variable = std::string("MIRAK_DRIVE_") + letter;
    if (taken.count(variable) != 0 || std::getenv(variable.c_str()) != nullptr) continue;
    mapped.environment[variable] = canonical.parent_path().string();
    mapped.dosPath =
        std::string(1, letter) + ":\\" + machine::Utf8ToCp850(canonical.filename().string());
    return mapped;
  }
  throw std::runtime_error("no free drive letter for " + file.string());
}

bool DosPathReaches(const MappedFile& mapped, const std::filesystem::path& driveC,
                    const std::filesystem::path& file) {
  if (mapped.dosPath.find(' ') != std::string::npos) return false;
  // Every name must come back from code page 850 as it was written.
  if (machine::Utf8ToCp850(machine::Cp850ToUtf8(mapped.dosPath)) != mapped.dosPath) return false;
  std::map<char, std::filesystem::path> drives{{'C', driveC}};
  for (const auto& [name, folder] : mapped.environment) drives[name.back()] = folder;
  try {
    const machine::DosFileSystem files(drives, driveC);
    std::error_code error;
    return std::filesystem::equivalent(files.HostPath(mapped.dosPath), file, error);
  } catch (const machine::DosFailure&) {
    return false;
  }
}

std::string DosSafeName(const std::string& hostName) {
  std::string name;
  for (unsigned char c : hostName)
    name += c > 32 && c < 127 && !machine::IsForbiddenInDosName(c) &&
                    !machine::IsDosSeparator(static_cast<char>(c))
                ? static_cast<char>(c)
                : '_';
  // A run of '_' for one UTF-8 character is one '_'.
  std::string squeezed;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool continuation = static_cast<unsigned char>(hostName[i]) >= 0x80 &&
                              (static_cast<unsigned char>(hostName[i]) & 0xC0) == 0x80;
    if (!continuation) squeezed += name[i];
  }
  return squeezed.empty() || squeezed.find_first_not_of('.') == std::string::npos ? "FILE"
                                                                                  : squeezed;
}

}  // namespace mirak::host
