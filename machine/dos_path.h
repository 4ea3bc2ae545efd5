// DOS paths over host folders: the rule of DOS names, and the one place where a DOS path becomes a
// host path. Drive letters map onto host folders; "\" and "/" both separate, "." and ".." are
// resolved and ".." is held at the drive's root, each component is matched case-insensitively
// against what exists (code page 850 case folding: the name as written, then its upper-case form,
// then the first entry in byte order), a name that does not exist yet is its upper-case form, and
// a name with a character that DOS forbids is "Bad file name". Paths are code page 850; host names
// are UTF-8. Every host entry is reached beneath a descriptor of its drive's folder, confined
// (machine/host_calls.h), so a link is followed only where it stays inside the drive.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/host_calls.h"

namespace mirak::machine {

// "\" and "/" both separate the names of a DOS path.
constexpr bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

// A character that DOS forbids in a name: the control codes (below 32) and " * + , : ; < = > ? [
// ] |. A name holding one is "Bad file name". The separators are not names' characters either,
// but end a name rather than spoil it (IsDosSeparator).
constexpr bool IsForbiddenInDosName(unsigned char c) {
  switch (c) {
    case '"':
    case '*':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return c < 32;
  }
}

// The host's working folder cannot be a run's current directory: it has no name (it was removed),
// or its name came to lead elsewhere while the run started. what(): "NAME: reason".
class WorkingFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a DOS path names: its canonical form, whether it exists and whether it is a folder.
struct DosPathInfo {
  std::string canonical;
  bool exists = false;
  bool isFolder = false;
};

// A DOS path resolved against the host: the drive, the host names of its components below the
// drive's root and what the last one is.
struct ResolvedDosPath {
  char drive = 'C';
  std::shared_ptr<const ConfinedFolder> root;
  std::vector<std::string> names;
  std::string folder;    // the relative path of the folder that holds the last component
  std::string relative;  // the relative path of the last component
  bool exists = false;
  bool isFolder = false;
  // The last component is a link that leads outside the drive or nowhere: as if not there, but
  // nothing may be made through it.
  bool blocked = false;
  // The last component's own status (a link not followed), when it exists, and the status of what
  // it names (a link followed).
  struct stat status {};
  struct stat target {};
  const std::string& Name() const { return names.back(); }
};

// The canonical form of a resolved path ("C:\MIRAK\DOS.POS", the names as found), and whether it
// exists and is a folder.
DosPathInfo Describe(const ResolvedDosPath& resolved);

// The drives of a file system and its current drive and directory, and the resolution of a DOS
// path against them.
class DosDrives {
 public:
  // drives: letter -> host folder. hostWorkingDirectory decides the current drive and directory:
  // inside a mapped folder, that drive and the folder below it; otherwise the working directory is
  // the root of a current drive of its own (the first free letter from C:).
  DosDrives(std::map<char, std::filesystem::path> drives,
            std::filesystem::path hostWorkingDirectory, HostCalls& calls);
  // The drives of a run in the host's working folder: the current drive and directory are found
  // from the working folder's name (getcwd) as above, and the folder they name is checked to be
  // the working folder itself (WorkingFolderError otherwise, and for a working folder without a
  // name). A working folder outside every drive is its own drive's folder by its descriptor.
  static DosDrives InWorkingFolder(std::map<char, std::filesystem::path> drives, HostCalls& calls);

  // Resolves a DOS path; throws DosFailure (kBadFileName, kPathNotFound).
  ResolvedDosPath Resolve(std::string_view dosPath) const;
  DosPathInfo Inspect(std::string_view dosPath) const;
  // The host path of a DOS path, for messages: only a name, not confined.
  std::filesystem::path HostPath(std::string_view dosPath) const;
  // The drive's folder, opened once (following a link to it).
  std::shared_ptr<const ConfinedFolder> Root(char drive) const;

  HostCalls& Calls() const { return *calls_; }
  char CurrentDrive() const { return currentDrive_; }
  // The current directory of the current drive, "\" or "\MIRAK\DATEN".
  const std::string& CurrentDirectory() const { return currentDirectory_; }
  // The current directory's host path relative to its drive's folder ("" for the root).
  std::string CurrentFolderPath() const;

 private:
  ResolvedDosPath ResolveOnce(std::string_view dosPath) const;
  // Checks that the current directory is the working folder (here, its descriptor), and holds a
  // drive of the working folder's own as that descriptor; ownDrive: the current drive is one.
  void BindWorkingFolder(UniqueFd here, const std::string& name, bool ownDrive);

  HostCalls* calls_;
  std::map<char, std::filesystem::path> drives_;
  mutable std::map<char, std::shared_ptr<const ConfinedFolder>> roots_;
  char currentDrive_ = 'C';
  // The drive held by a descriptor of the working folder, never looked up by its name (0: none).
  char boundDrive_ = 0;
  std::string currentDirectory_ = "\\";
  // The host names of the current directory's folders below the current drive's root.
  std::vector<std::string> currentFolders_;
};

// A relative host path beneath a drive's folder: the names joined by "/" ("" is the folder
// itself).
std::string JoinHostPath(const std::string& folder, const std::string& name);

// The folder that holds a file's name, for what is done to the name (made, removed, swapped): a
// confined descriptor of its own, or the drive's when the name lies in the drive's root. It keeps
// the drive's descriptor open for as long as it lives.
struct HostFolder {
  std::shared_ptr<const ConfinedFolder> root;
  std::shared_ptr<UniqueFd> own;
  int Fd() const { return own ? own->Get() : root->Fd(); }
};

// The folder of a path relative to the drive's root, opened confined; one that is not there (or
// leads outside the drive) is "Path not found".
HostFolder OpenFolder(const std::shared_ptr<const ConfinedFolder>& root, const std::string& folder);

// Whether the host lets this run write the file (not a link) with this status; errno says why not.
bool MayWrite(int folder, const std::string& name, const struct stat& status);

}  // namespace mirak::machine
