// Drive C: as the shell leaves it for the tools: C:\MIRAK\DATEN\SYSTEM\SCHRIFT.YMT (the shell font
// made from the console font), C:\MIRAK\REGIS.SYS with user 1 and the folder
// C:\MIRAK\DATEN\USER\U1. Setting up leaves whatever is already there alone.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "machine/host_settings.h"

namespace mirak::host {

// The host folder of drive C:: MIRAK_DRIVE_C, else $XDG_DATA_HOME/mirak/drive_c, else
// ~/.local/share/mirak/drive_c. It need not exist yet.
std::filesystem::path DriveCFolder(const machine::Environment& environment);

// The host path of a DOS path on drive C: (matched case-insensitively where it exists).
std::filesystem::path OnDriveC(const std::filesystem::path& driveC, const std::string& dosPath);

// Prepares drive C:; returns what it made, one line each ("made C:\MIRAK\REGIS.SYS").
// Throws std::runtime_error when a file or folder cannot be made.
std::vector<std::string> SetUpDriveC(const std::filesystem::path& driveC,
                                     const std::string& consoleFont);

// True when drive C: holds everything SetUpDriveC makes.
bool DriveCIsSetUp(const std::filesystem::path& driveC);

}  // namespace mirak::host
