// Preparing drive C: for the tools, through the machine's own DOS path rules so that existing
// names are found whatever their case.
#include "mirak/drive.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "machine/dos_files.h"
#include "mirak/shell_files.h"

namespace mirak::host {
namespace {

constexpr const char* kFolders[] = {"C:\\MIRAK", "C:\\MIRAK\\DATEN", "C:\\MIRAK\\DATEN\\SYSTEM",
                                    "C:\\MIRAK\\DATEN\\USER", "C:\\MIRAK\\DATEN\\USER\\U1"};
constexpr const char* kFontFile = "C:\\MIRAK\\DATEN\\SYSTEM\\SCHRIFT.YMT";
constexpr const char* kUserFile = "C:\\MIRAK\\REGIS.SYS";

void WriteHostFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::filesystem::path DriveCFolder(const machine::Environment& environment) {
  if (auto drive = environment("MIRAK_DRIVE_C"); drive && !drive->empty()) return *drive;
  if (auto folder = machine::DefaultDriveCFolder(environment)) return *folder;
  throw std::runtime_error("neither MIRAK_DRIVE_C nor HOME is set");
}

std::filesystem::path OnDriveC(const std::filesystem::path& driveC, const std::string& dosPath) {
  machine::DosFileSystem files({{'C', driveC}}, driveC);
  try {
    return files.HostPath(dosPath);
  } catch (const machine::DosFailure& failure) {
    throw std::runtime_error(dosPath + ": " +
                             std::string(machine::DosErrorMessage(failure.error())));
  }
}

std::vector<std::string> SetUpDriveC(const std::filesystem::path& driveC,
                                     const std::string& consoleFont) {
  std::vector<std::string> made;
  std::error_code error;
  if (!std::filesystem::is_directory(driveC)) {
    std::filesystem::create_directories(driveC, error);
    if (error) throw std::runtime_error("cannot make " + driveC.string() + ": " + error.message());
    made.push_back("made drive C: in " + driveC.string());
  }
  for (const char* folder : kFolders) {
    const auto path = OnDriveC(driveC, folder);
    if (std::filesystem::is_directory(path)) continue;
    if (!std::filesystem::create_directory(path, error) || error)
      throw std::runtime_error("cannot make " + path.string() + ": " + error.message());
    made.push_back(std::string("made ") + folder);
  }
  const auto font = OnDriveC(driveC, kFontFile);
  if (!std::filesystem::exists(font)) {
    WriteHostFile(font, ShellFontFromPsf(consoleFont));
    made.push_back(std::string("made ") + kFontFile + " from " + consoleFont);
  }
  const auto user = OnDriveC(driveC, kUserFile);
  if (!std::filesystem::exists(user)) {
    WriteHostFile(user, {'1', '\r', '\n'});
    made.push_back(std::string("made ") + kUserFile + " (user 1)");
  }
  return made;
}

bool DriveCIsSetUp(const std::filesystem::path& driveC) {
  if (!std::filesystem::is_directory(driveC)) return false;
  try {
    for (const char* folder : kFolders)
      if (!std::filesystem::is_directory(OnDriveC(driveC, folder))) return false;
    return std::filesystem::exists(OnDriveC(driveC, kFontFile)) &&
           std::filesystem::exists(OnDriveC(driveC, kUserFile));
  } catch (const std::runtime_error&) {
    return false;
  }
}

}  // namespace mirak::host
