// What mirak says: every message one line on standard error, "mirak SUB: NAME: reason" (the parts
// that are empty left out), with the system's reason text where there is one; the notes only a
// developer needs, behind --verbose (or MIRAK_VERBOSE=1); and the one "wrote" line on standard
// output for each file a subcommand writes.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mirak::host {

// The software name in the PNG files mirak writes ("mirak 1.0.0").
extern const char* const kSoftware;

// "mirak SUB: NAME: reason"; "mirak SUB: reason" without a name, "mirak: ..." without a
// subcommand.
std::string MessageLine(std::string_view subcommand, std::string_view name,
                        std::string_view reason);

// Writes MessageLine to standard error.
void Say(std::string_view subcommand, std::string_view name, std::string_view reason);

// The system's reason text for an errno value ("No such file or directory").
std::string SystemReason(int errorNumber);

// A failure that ends a subcommand: what it concerns (a file as the user named it, or empty), why,
// and the exit status (1: a file that cannot be read or written; 2: a usage error or a setting
// that cannot be used). what() is "NAME: reason" (or the reason alone).
class Failure : public std::runtime_error {
 public:
  Failure(std::string name, std::string reason, int status = 1);
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  int status() const { return status_; }

 private:
  std::string name_;
  std::string reason_;
  int status_;
};

// A failure of the console font loader ("cannot open font P: reason", "font P is cut short: ...")
// as a Failure naming the font: "P: reason", "P: the font is cut short: ...".
Failure FontFailure(const std::string& path, const std::exception& error);

// The developer's notes: on when --verbose is given or MIRAK_VERBOSE is 1.
void SetVerbose(bool on);
bool Verbose();
// Writes MessageLine to standard error when the notes are on.
void Note(std::string_view subcommand, std::string_view text);

// The line for a file written on the host: "wrote C:\DOS\PATH (host path)" for a file on drive
// C: whose name DOS can spell, "wrote host path" for any other.
// What was written may follow: "wrote x.png (a picture of 4 x 4)".
std::string WroteLine(const std::filesystem::path& hostFile, const std::filesystem::path& driveC,
                      const std::string& what = "");
// Writes WroteLine to standard output (or to out), drive C: taken from the process's settings.
void SayWrote(const std::filesystem::path& hostFile, const std::string& what = "");
void SayWrote(std::ostream& out, const std::filesystem::path& hostFile,
              const std::string& what = "");

}  // namespace mirak::host
