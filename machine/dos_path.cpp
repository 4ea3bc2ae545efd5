// DOS paths over host folders: the drives and the current directory, and resolving a DOS path
// component by component beneath its drive's folder, matching each name against what exists.
#include "machine/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <set>
#include <system_error>

#include "machine/codepage.h"
#include "machine/dos_error.h"

namespace mirak::machine {
namespace fs = std::filesystem;

namespace {

// The status of a host entry itself (a link is not followed), beneath the drive's folder, or
// nothing when it is not there. The folders on the way have been matched by this resolution
// (links among them followed only where they stay inside the drive), and whatever is then opened
// is opened confined again.
std::optional<struct stat> HostStatus(const ConfinedFolder& root, const std::string& relative) {
  struct stat st {};
  if (::fstatat(root.Fd(), relative.empty() ? "." : relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) !=
      0) {
    return std::nullopt;
  }
  return st;
}

// A name of ASCII alone, as most are, is the same bytes in code page 850 and in UTF-8, and its
// upper-case form is ASCII's: the names below go through the code page's tables only when they
// hold other bytes.
bool IsAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// The host name (UTF-8) of a DOS name (code page 850).
std::string HostName(std::string_view dosName) {
  return IsAscii(dosName) ? std::string(dosName) : Cp850ToUtf8(dosName);
}

// The DOS name (code page 850) of a host name (UTF-8).
std::string DosName(std::string_view hostName) {
  return IsAscii(hostName) ? std::string(hostName) : Utf8ToCp850(hostName);
}

// The upper-case form of a DOS name, in code page 850.
std::string UpperDosName(std::string_view dosName) {
  if (!IsAscii(dosName)) return UpperCp850(dosName);
  std::string upper(dosName);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// A folder's or file's missing that a resolution met: "Path not found" for the errors that say
// the folder is not there (or leads outside the drive), the host's own error otherwise.
[[noreturn]] void FailFolder(int errnoValue) {
  if (errnoValue == ENOENT || errnoValue == ENOTDIR || errnoValue == EXDEV || errnoValue == ELOOP) {
    throw DosFailure(DosError::kPathNotFound);
  }
  FailErrno(errnoValue);
}

// A host entry found for a DOS name, with its status.
struct HostEntry {
  std::string name;
  struct stat status;
};

// The host entry of a folder that a DOS name (code page 850) names: the name itself when it exists
// as written, or its upper-case form (the name DOS creates), otherwise the first entry, in byte
// order, that equals it without regard to case. The first two need no look at the whole folder;
// the folder is listed through a confined descriptor of it. A folder that is not there (or not a
// folder) is "Path not found".
std::optional<HostEntry> MatchEntry(const ConfinedFolder& root, const std::string& folder,
                                    const std::string& dosName) {
  std::string exact = HostName(dosName);
  if (auto status = HostStatus(root, JoinHostPath(folder, exact))) return HostEntry{exact, *status};
  std::string wanted = UpperDosName(dosName);
  std::string upper = HostName(wanted);
  if (upper != exact) {
    if (auto status = HostStatus(root, JoinHostPath(folder, upper))) {
      return HostEntry{upper, *status};
    }
  }
  int fd = root.Open(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) FailFolder(errno);
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    int error = errno;
    ::close(fd);
    FailErrno(error);
  }
  std::optional<std::string> best;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && UpperDosName(DosName(name)) == wanted &&
        (!best || name < *best)) {
      best = name;
    }
  }
  std::optional<HostEntry> found;
  if (best) {
    // Gone again since the listing: as if it had not been there.
    struct stat st {};
    if (::fstatat(::dirfd(listing), best->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      found = HostEntry{*best, st};
    }
  }
  ::closedir(listing);
  return found;
}

// Thrown inside a resolution that found the drive's folder made anew since it was opened.
struct StaleDrive {};

}  // namespace

std::string JoinHostPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

HostFolder OpenFolder(const std::shared_ptr<const ConfinedFolder>& root,
                      const std::string& folder) {
  if (folder.empty()) return HostFolder{root, nullptr};
  int fd = root->Open(folder, O_PATH | O_DIRECTORY);
  if (fd < 0) FailFolder(errno);
  return HostFolder{root, std::make_shared<UniqueFd>(fd)};
}

// The file's owner may write it exactly when the owner's write bit is set (an ACL's owner entry is
// those bits), so only for others does the host have to be asked, which costs a look-up of the name
// in its folder.
bool MayWrite(int folder, const std::string& name, const struct stat& status) {
  if (status.st_uid == EffectiveUserId() && (status.st_mode & S_IWUSR) != 0) return true;
  return ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0;
}

DosDrives::DosDrives(std::map<char, fs::path> drives, fs::path hostWorkingDirectory,
                     HostCalls& calls)
    : calls_(&calls) {
  for (auto& [letter, folder] : drives) {
    char upper = static_cast<char>(UpperCp850(static_cast<unsigned char>(letter)));
    if (upper < 'A' || upper > 'Z') throw std::invalid_argument("drive letter out of range");
    drives_[upper] = fs::absolute(folder);
  }
  std::error_code ec;
  fs::path cwd = fs::weakly_canonical(fs::absolute(hostWorkingDirectory), ec);
  if (ec) cwd = fs::absolute(hostWorkingDirectory).lexically_normal();

  // The deepest mapped folder that holds the working directory is the current drive.
  std::size_t bestDepth = 0;
  bool found = false;
  for (const auto& [letter, folder] : drives_) {
    fs::path root = fs::weakly_canonical(folder, ec);
    if (ec) continue;
    auto [rootEnd, cwdAt] = std::mismatch(root.begin(), root.end(), cwd.begin(), cwd.end());
    if (rootEnd != root.end() && !rootEnd->empty()) continue;
    std::size_t depth = static_cast<std::size_t>(std::distance(root.begin(), root.end()));
    if (found && depth <= bestDepth) continue;
    found = true;
    bestDepth = depth;
    currentDrive_ = letter;
    currentFolders_.clear();
    for (; cwdAt != cwd.end(); ++cwdAt) {
      if (!cwdAt->empty()) currentFolders_.push_back(cwdAt->string());
    }
  }
  if (!found) {
    char letter = 'C';
    while (letter <= 'Z' && drives_.count(letter) != 0) ++letter;
    if (letter > 'Z') throw std::invalid_argument("no free drive letter for the working directory");
    drives_[letter] = cwd;
    currentDrive_ = letter;
  }
  currentDirectory_ = "\\";
  for (std::size_t i = 0; i < currentFolders_.size(); ++i) {
    if (i > 0) currentDirectory_ += '\\';
    currentDirectory_ += Utf8ToCp850(currentFolders_[i]);
  }
}

DosDrives DosDrives::InWorkingFolder(std::map<char, fs::path> drives, HostCalls& calls) {
  // The descriptor is the working folder whatever happens to its name; the name is only what the
  // current drive and directory are found from.
  UniqueFd here(::openat(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!here.Valid())
    throw WorkingFolderError(std::string("working folder: ") + std::strerror(errno));
  std::string name(PATH_MAX, '\0');
  while (calls.GetCwd(name.data(), name.size()) == nullptr) {
    if (errno != ERANGE) {
      throw WorkingFolderError(std::string("working folder: ") + std::strerror(errno));
    }
    name.resize(name.size() * 2);
  }
  name.resize(std::strlen(name.c_str()));
  std::set<char> mapped;
  for (const auto& [letter, folder] : drives) {
    mapped.insert(static_cast<char>(UpperCp850(static_cast<unsigned char>(letter))));
  }
  DosDrives files(std::move(drives), name, calls);
  files.BindWorkingFolder(std::move(here), name, mapped.count(files.currentDrive_) == 0);
  return files;
}

void DosDrives::BindWorkingFolder(UniqueFd here, const std::string& name, bool ownDrive) {
  struct stat wanted {};
  if (::fstat(here.Get(), &wanted) != 0) {
    throw WorkingFolderError(name + ": " + std::strerror(errno));
  }
  // The folder that the name leads to now, as every relative path will reach it.
  int fd = -1;
  if (ownDrive) {
    fd = ::openat(AT_FDCWD, drives_.at(currentDrive_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } else {
    try {
      fd = Root(currentDrive_)->Open(CurrentFolderPath(), O_PATH | O_DIRECTORY);
    } catch (const DosFailure&) {
      // The drive's folder cannot be opened: no path of the drive reaches anything.
      return;
    }
  }
  const UniqueFd reached(fd);
  struct stat now {};
  const bool gone =
      !reached.Valid() && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EXDEV);
  // A name that this run may not look up (a folder on the way it may not search) cannot take
  // its files anywhere else either; it is left as it is.
  if (gone || (reached.Valid() && (::fstat(reached.Get(), &now) != 0 ||
                                   now.st_dev != wanted.st_dev || now.st_ino != wanted.st_ino))) {
    throw WorkingFolderError(name +
                             ": the working folder was renamed or replaced as the run started");
  }
  if (ownDrive) {
    roots_[currentDrive_] = std::make_shared<const ConfinedFolder>(*calls_, std::move(here));
    boundDrive_ = currentDrive_;
  }
}

std::shared_ptr<const ConfinedFolder> DosDrives::Root(char drive) const {
  auto known = roots_.find(drive);
  if (known != roots_.end()) return known->second;
  auto folder = drives_.find(drive);
  if (folder == drives_.end()) throw DosFailure(DosError::kPathNotFound);
  // The drive's folder itself may be reached through links; what lies in it is confined to it.
  int fd = ::openat(AT_FDCWD, folder->second.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw DosFailure(DosError::kPathNotFound);
  auto root = std::make_shared<const ConfinedFolder>(*calls_, UniqueFd(fd));
  roots_[drive] = root;
  return root;
}

ResolvedDosPath DosDrives::Resolve(std::string_view dosPath) const {
  try {
    return ResolveOnce(dosPath);
  } catch (const StaleDrive&) {
    return ResolveOnce(dosPath);
  }
}

ResolvedDosPath DosDrives::ResolveOnce(std::string_view dosPath) const {
  if (dosPath.empty()) throw DosFailure(DosError::kBadFileName);
  ResolvedDosPath result;
  result.drive = currentDrive_;
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':') {
    char letter = static_cast<char>(UpperCp850(static_cast<unsigned char>(rest[0])));
    if (letter < 'A' || letter > 'Z') throw DosFailure(DosError::kBadFileName);
    result.drive = letter;
    rest.remove_prefix(2);
  }

  // Components: from the current directory for a relative path on the current drive; "." is
  // dropped and ".." goes back one folder, never above the root. Those taken from the current
  // directory are host names already; the others are DOS names still to be matched.
  struct Component {
    std::string name;
    bool host;
  };
  std::vector<Component> components;
  bool absolute = !rest.empty() && IsDosSeparator(rest.front());
  if (!absolute && result.drive == currentDrive_) {
    for (const auto& folder : currentFolders_) components.push_back({folder, true});
  }
  bool trailingSeparator = !rest.empty() && IsDosSeparator(rest.back());
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = pos;
    while (end < rest.size() && !IsDosSeparator(rest[end])) ++end;
    std::string_view part = rest.substr(pos, end - pos);
    pos = end + 1;
    // DOS ignores blanks at the end of a name: "NOTES.TXT  " names NOTES.TXT (a command tail
    // keeps its trailing blanks). A name of blanks alone is no name.
    const bool blanksOnly = !part.empty() && part.find_first_not_of(' ') == std::string_view::npos;
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (blanksOnly) throw DosFailure(DosError::kBadFileName);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    for (char c : part) {
      if (IsForbiddenInDosName(static_cast<unsigned char>(c)))
        throw DosFailure(DosError::kBadFileName);
    }
    components.push_back({std::string(part), false});
  }

  result.root = Root(result.drive);
  const ConfinedFolder& root = *result.root;
  // Each component is looked up with one status of the host entry beneath the drive's folder,
  // which also tells whether it is a folder. A folder on the way need not be looked at itself when
  // something is found inside it: only the host can have found that. So the current directory's
  // folders are checked only when a lookup inside them finds nothing (folderKnown false), and a
  // folder that is not there, or is not a folder, is "Path not found" then, as it would be had it
  // been checked first. A link is followed, confined, only where it is met: a folder on the way
  // that leads outside the drive is "Path not found", a last component that does is blocked.
  result.exists = true;
  result.isFolder = true;
  // The drive's folder is held open from its first use; where nothing is found in it, it is
  // checked that the drive's host folder is still that folder (it may have gone, or been made
  // anew), and the path is resolved again in the new one.
  bool folderKnown = false;
  std::string at;  // the relative path of what has been matched so far
  auto requireFolder = [&] {
    if (folderKnown) return;
    if (at.empty() && result.drive == boundDrive_) {
      // The working folder's own drive is its descriptor, whatever its name leads to now.
      struct stat held {};
      if (::fstat(root.Fd(), &held) != 0 || held.st_nlink == 0) {
        throw DosFailure(DosError::kPathNotFound);
      }
    } else if (at.empty()) {
      struct stat now {};
      struct stat held {};
      if (::stat(drives_.at(result.drive).c_str(), &now) != 0 || !S_ISDIR(now.st_mode)) {
        roots_.erase(result.drive);
        throw DosFailure(DosError::kPathNotFound);
      }
      if (::fstat(root.Fd(), &held) != 0 || held.st_dev != now.st_dev ||
          held.st_ino != now.st_ino) {
        roots_.erase(result.drive);
        throw StaleDrive{};
      }
    } else {
      int fd = root.Open(at, O_PATH | O_DIRECTORY);
      if (fd < 0) FailFolder(errno);
      ::close(fd);
    }
    folderKnown = true;
  };
  for (std::size_t i = 0; i < components.size(); ++i) {
    const Component& component = components[i];
    bool last = i + 1 == components.size();
    if (component.host && !last) {
      // A folder of the current directory, known by its host name: found or not by what follows.
      at = JoinHostPath(at, component.name);
      result.names.push_back(component.name);
      folderKnown = false;
      continue;
    }
    std::optional<HostEntry> entry;
    if (component.host) {
      if (auto status = HostStatus(root, JoinHostPath(at, component.name))) {
        entry = HostEntry{component.name, *status};
      }
    } else {
      entry = MatchEntry(root, at, component.name);
    }
    result.folder = at;
    if (!entry) {
      requireFolder();
      if (!last) throw DosFailure(DosError::kPathNotFound);
      entry = HostEntry{HostName(UpperDosName(component.name)), {}};
      result.exists = false;
    }
    at = JoinHostPath(at, entry->name);
    result.names.push_back(entry->name);
    result.status = entry->status;
    result.target = entry->status;
    if (result.exists && S_ISLNK(entry->status.st_mode)) {
      int fd = root.Open(at, O_PATH);
      if (fd < 0 || ::fstat(fd, &result.target) != 0) {
        if (fd >= 0) ::close(fd);
        if (!last) throw DosFailure(DosError::kPathNotFound);
        result.exists = false;
        result.blocked = true;
      } else {
        ::close(fd);
      }
    }
    result.isFolder = result.exists && S_ISDIR(result.target.st_mode);
    if (!last && !result.isFolder) throw DosFailure(DosError::kPathNotFound);
    folderKnown = result.isFolder;
  }
  if (components.empty()) requireFolder();
  result.relative = at;
  if (trailingSeparator && !result.isFolder) throw DosFailure(DosError::kPathNotFound);
  return result;
}

DosPathInfo DosDrives::Inspect(std::string_view dosPath) const {
  return Describe(Resolve(dosPath));
}

DosPathInfo Describe(const ResolvedDosPath& resolved) {
  DosPathInfo info;
  info.canonical = {resolved.drive, ':', '\\'};
  for (std::size_t i = 0; i < resolved.names.size(); ++i) {
    if (i > 0) info.canonical += '\\';
    info.canonical += DosName(resolved.names[i]);
  }
  info.exists = resolved.exists;
  info.isFolder = resolved.isFolder;
  return info;
}

fs::path DosDrives::HostPath(std::string_view dosPath) const {
  ResolvedDosPath resolved = Resolve(dosPath);
  fs::path host = drives_.at(resolved.drive);
  for (const std::string& name : resolved.names) host /= name;
  return host;
}

std::string DosDrives::CurrentFolderPath() const {
  std::string current;
  for (const std::string& folder : currentFolders_) current = JoinHostPath(current, folder);
  return current;
}

}  // namespace mirak::machine
