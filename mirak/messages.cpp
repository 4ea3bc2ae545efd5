// The one form of mirak's messages, its developer's notes and its "wrote" lines.
#include "mirak/messages.h"

#include <cstring>
#include <iostream>

#include "machine/codepage.h"
#include "machine/host_settings.h"
#include "mirak/drive.h"
#include "mirak/host_files.h"

namespace mirak::host {
namespace {

// Off until SetVerbose turns it on. Note checks it on each call, so a note given earlier is
// dropped, not kept for later.
bool verbose = false;

}  // namespace

// MIRAK_VERSION has to be a string literal, since it is joined to the text at compile time.
const char* const kSoftware = "mirak " MIRAK_VERSION;

// The result has no line end; Say adds it.
std::string MessageLine(std::string_view subcommand, std::string_view name,
                        std::string_view reason) {
  std::string line = "mirak";
  if (!subcommand.empty()) line += " " + std::string(subcommand);
  line += ": ";
  if (!name.empty()) line += std::string(name) + ": ";
  line += reason;
  return line;
}

void Say(std::string_view subcommand, std::string_view name, std::string_view reason) {
  std::cerr << MessageLine(subcommand, name, reason) << "\n";
}

// Copied into a string at once, because a later strerror call may overwrite the text it points to.
std::string SystemReason(int errorNumber) { return std::strerror(errorNumber); }

// The base class is initialized first, so what() is built from name and reason before they are
// moved into the members.
Failure::Failure(std::string name, std::string reason, int status)
    : std::runtime_error(name.empty() ? reason : name + ": " + reason),
      name_(std::move(name)),
      reason_(std::move(reason)),
      status_(status) {}

void SetVerbose(bool on) { verbose = on; }
bool Verbose() { return verbose; }

void Note(std::string_view subcommand, std::string_view text) {
  if (verbose) Say(subcommand, "", text);
}

Failure FontFailure(const std::string& path, const std::exception& error) {
  const std::string text = error.what();
  for (const std::string prefix : {"cannot open font ", "cannot read font "}) {
    // The match must start at position 0. For path "a.psf", "cannot open font a.psf: " is 17 + 5 +
    // 2 = 24 characters, and what follows is the reason.
    if (text.rfind(prefix + path + ": ", 0) == 0)
      return Failure(path, text.substr(prefix.size() + path.size() + 2));
  }
  // With "a.psf", "font a.psf is cut short" loses 5 + 5 + 1 = 11 characters and becomes "the font
  // is cut short".
  if (text.rfind("font " + path + " ", 0) == 0)
    return Failure(path, "the font " + text.substr(5 + path.size() + 1));
  // An unrecognized text is kept whole as the reason.
  return Failure(path, text);
}

std::string WroteLine(const std::filesystem::path& hostFile, const std::filesystem::path& driveC,
                      const std::string& what) {
  const std::string host = hostFile.string();
  if (!driveC.empty()) {
    try {
      const MappedFile mapped = MapHostFile(hostFile, driveC, {});
      if (mapped.environment.empty() && DosPathReaches(mapped, driveC, hostFile))
        return "wrote " + machine::Cp850ToUtf8(mapped.dosPath) + " (" + host +
               (what.empty() ? "" : "; " + what) + ")";
    } catch (const std::exception&) {
      // A name that cannot be mapped is said as the host has it.
    }
  }
  return "wrote " + host + (what.empty() ? "" : " (" + what + ")");
}

void SayWrote(const std::filesystem::path& hostFile, const std::string& what) {
  SayWrote(std::cout, hostFile, what);
}

void SayWrote(std::ostream& out, const std::filesystem::path& hostFile, const std::string& what) {
  // Stays empty when the lookup throws, and WroteLine then skips the mapping.
  std::filesystem::path driveC;
  try {
    driveC = DriveCFolder(machine::ProcessEnvironment());
  } catch (const std::exception&) {
    // Without a drive C: every file is a host file.
  }
  out << WroteLine(hostFile, driveC, what) << "\n";
}

}  // namespace mirak::host
