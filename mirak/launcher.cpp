// The shell stand-in of the mirak command running a tool: drive C: set up, dos.pos written, a host
// file handed over (an alias or a converted copy where the viewer needs one), a size request
// answered, the tool started and waited for, failure notes.
#include "mirak/launcher.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "common/dos_pos.h"
#include "common/kz7_format.h"
#include "common/mirak_paths.h"
#include "common/services.h"
#include "common/shell_font_format.h"
#include "machine/codepage.h"
#include "machine/dos_error.h"
#include "machine/dos_files.h"
#include "machine/end_notice.h"
#include "machine/host_input.h"
#include "machine/host_settings.h"
#include "machine/memory_model.h"
#include "mirak/drive.h"
#include "mirak/host_files.h"
#include "mirak/messages.h"
#include "mirak/novar_report.h"
#include "mirak/output_tap.h"
#include "mirak/signal_forwarding.h"
#include "mirak/text_copy.h"
#include "mirak/window_placement.h"
#include "speka/memory_report.h"

extern char** environ;

namespace mirak::host {
namespace {

// The viewer's copy in its private folder until it takes the file's name.
constexpr const char* kCopyName = "copy.tmp";

std::string Text(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

bool UsesWindow(const std::string& tool) { return tool == "type" || tool == "speka"; }

}  // namespace

std::filesystem::path FindToolFolder(const std::filesystem::path& selfFolder,
                                     const std::filesystem::path& relativeToolFolder) {
  const auto installed = (selfFolder / relativeToolFolder).lexically_normal();
  std::error_code error;
  if (std::filesystem::is_regular_file(installed / "speka", error)) return installed;
  return selfFolder;
}

std::filesystem::path OwnToolFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return FindToolFolder(error ? std::filesystem::current_path() : self.parent_path(),
                        MIRAK_TOOLDIR_FROM_BINDIR);
}

std::optional<std::string> FailureNote(const std::string& tool, int status) {
  const auto error = machine::DosErrorFromNumber(status);
  if (!error) return std::nullopt;
  return MessageLine(tool, "",
                     "the tool ended with \"" + std::string(machine::DosErrorMessage(*error)) +
                         "\" (" + std::to_string(status) + ")");
}

int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, int standardOutput,
               const std::function<void()>& ended) {
  std::map<std::string, std::string> extra = environment;
  int notice[2] = {-1, -1};
  if (ended) {
    if (::pipe2(notice, O_CLOEXEC) != 0) throw Failure(program.string(), std::strerror(errno));
    // The write end crosses into the tool; the read end stays here.
    ::fcntl(notice[1], F_SETFD, 0);
    extra[machine::kEndedFdVariable] = std::to_string(notice[1]);
  }
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (extra.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{program.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  auto closeNotice = [&] {
    for (int& end : notice) {
      if (end >= 0) ::close(end);
      end = -1;
    }
  };
  // The tool's exec failure comes back through this pipe; its end closes when exec succeeds.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    closeNotice();
    throw Failure(program.string(), std::strerror(error));
  }
  // The forwarded signals wait until the tool's pid is known, so that none is lost between.
  const sigset_t forwarded = SignalForwarding::Signals();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &forwarded, &previous);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The tool, until exec: only async-signal-safe calls. It ends when mirak does, and at once
    // if mirak has already ended.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(128 + SIGTERM);
    SignalForwarding::ResetInChild();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (standardOutput >= 0 && ::dup2(standardOutput, STDOUT_FILENO) < 0) {
      const int error = errno;
      [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  const int forkError = errno;
  if (pid > 0) SignalForwarding::SetTool(pid);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(report[1]);
  // The tool holds the notice's write end now; mirak keeps only the read end.
  if (notice[1] >= 0) {
    ::close(notice[1]);
    notice[1] = -1;
  }
  if (pid < 0) {
    ::close(report[0]);
    closeNotice();
    throw Failure(program.string(), std::strerror(forkError));
  }
  int execError = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  std::exception_ptr failure;
  if (notice[0] >= 0) {
    // The word, or the end of the pipe when the tool is gone without one (or never started).
    char word = 0;
    while (::read(notice[0], &word, 1) < 0 && errno == EINTR) {
    }
    closeNotice();
    if (got != static_cast<ssize_t>(sizeof execError)) {
      try {
        ended();
      } catch (...) {
        failure = std::current_exception();  // after the tool has been waited for
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      SignalForwarding::SetTool(0);
      throw std::runtime_error("lost the tool " + program.string());
    }
  }
  SignalForwarding::SetTool(0);
  if (got == static_cast<ssize_t>(sizeof execError))
    throw Failure(program.string(), std::strerror(execError));
  if (failure) std::rethrow_exception(failure);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

namespace {

// A private temporary folder (mode 700), removed with what it holds when the run is over.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirak-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary folder: " +
                               std::string(std::strerror(errno)));
    path_ = pattern;
  }
  ~PrivateFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The viewer's file, opened: a regular file that can be read; otherwise says why (naming it as
// the user gave it) and holds none.
std::optional<machine::HostInput> OpenViewerFile(const std::filesystem::path& file) {
  try {
    return machine::HostInput(file);
  } catch (const machine::HostInputError& error) {
    switch (error.kind()) {
      case machine::HostInputError::Kind::kMissing:
        Say("type", file.string(), SystemReason(ENOENT));
        break;
      case machine::HostInputError::Kind::kFolder:
        Say("type", file.string(), SystemReason(EISDIR));
        break;
      case machine::HostInputError::Kind::kUnreadable:
      case machine::HostInputError::Kind::kNotRegular:
        Say("type", file.string(), error.reason());
        break;
    }
    return std::nullopt;
  }
}

// The cursor converter reads whatever it is given as a picture and writes the user's cursor from
// it: a file that is there must start with the magic "KZ7", or it is refused (naming it as the
// user gave it) before the cursor is touched. A missing or unreadable file goes to the tool, which
// reports it as DOS would.
bool PictureStartsWithKZ7(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  struct stat status {};
  char magic[3] = {};
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  const ssize_t got = regular ? ::pread(fd, magic, sizeof magic, 0) : 0;
  ::close(fd);
  if (!regular) {
    std::cerr << "mirak zeiko: " << file.string() << ": not a regular file\n";
    return false;
  }
  if (got != 3 || std::string_view(magic, 3) != kKZ7Magic) {
    std::cerr << "mirak zeiko: " << file.string()
              << ": not a KZ7 picture (it does not start with \"KZ7\")\n";
    return false;
  }
  return true;
}

// Whether the tools get a window: MIRAK_DISPLAY, else DISPLAY or WAYLAND_DISPLAY. A display
// setting that is neither window nor none is the tool's to refuse, so it counts as a display.
bool HasDisplay() {
  const char* display = std::getenv("MIRAK_DISPLAY");
  if (display != nullptr && *display != '\0') return std::string_view(display) != "none";
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The regular files of a folder with their sizes and times of last change, to see what a tool
// wrote there.
using FolderState =
    std::map<std::filesystem::path, std::pair<std::uintmax_t, std::filesystem::file_time_type>>;
FolderState StateOf(const std::filesystem::path& folder) {
  FolderState state;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code ignored;
    if (!entry->is_regular_file(ignored)) continue;
    state[entry->path().filename()] = {entry->file_size(ignored), entry->last_write_time(ignored)};
  }
  return state;
}

// The cursor file zeiko wrote: CURSOR.CUR in the folder of the user that REGIS.SYS names.
void SayCursorWritten(DriveC& drive) {
  std::istringstream regis(Text(drive.Read(kUserNumberPath)));
  int user = 0;
  if (!(regis >> user)) return;
  const std::string cursor = UserCursorPath(std::to_string(user));
  try {
    if (drive.Exists(cursor))
      std::cout << "wrote " << cursor << " (" << drive.Files().HostPath(cursor).string() << ")\n";
  } catch (const machine::DosFailure&) {
    // The user's folder is gone again: nothing to name.
  }
}

// The note on novar's video, with the drives as novar saw them from the working folder.
std::optional<std::string> ShortVideoNote(const NovarTranscript& transcript,
                                          const std::filesystem::path& driveC) {
  const machine::Environment process = machine::ProcessEnvironment();
  const machine::Environment drives = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "MIRAK_DRIVE_C") return driveC.string();
    if (name.rfind("MIRAK_DRIVE_", 0) == 0 || name == "HOME" || name == "XDG_DATA_HOME")
      return process(name);
    if (name == "MIRAK_DISPLAY") return std::string("none");
    return std::nullopt;
  };
  try {
    machine::DosFileSystem files(machine::ReadHostSettings(drives).drives,
                                 std::filesystem::current_path());
    return host::ShortVideoNote(transcript, files);
  } catch (const std::exception&) {
    return std::nullopt;  // drives novar could not have used either
  }
}

}  // namespace

namespace {

int RunTool(const Launch& launch) {
  std::optional<machine::HostInput> viewerFile;
  if (launch.file) {
    if (launch.tool == "zeiko" && !PictureStartsWithKZ7(*launch.file)) return 1;
    if (launch.tool == "type") {
      if (launch.encoding && !EncodingKnown(*launch.encoding)) {
        Say("type", "--encoding " + *launch.encoding,
            "iconv knows no such encoding (iconv -l lists them)");
        return 2;
      }
      viewerFile = OpenViewerFile(*launch.file);
      if (!viewerFile) return 1;
      // Headless, the viewer can only be worked by a mouse script.
      const char* mouse = std::getenv("MIRAK_MOUSE");
      if (!HasDisplay() && (mouse == nullptr || *mouse == '\0')) {
        Say("type", "", "the viewer needs a display or a mouse script (MIRAK_MOUSE)");
        return 2;
      }
    }
    const auto folder = std::filesystem::absolute(*launch.file).parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
      Say(launch.tool, launch.file->string(), "its folder does not exist");
      return 1;
    }
  }
  // The viewer's copy is made, or the file refused, before anything else is prepared.
  std::optional<PrivateFolder> privateFolder;
  ViewerCopy copy;
  if (viewerFile && !launch.raw) {
    try {
      copy = MakeViewerCopy(*viewerFile, launch.encoding, [&] {
        privateFolder.emplace();
        return privateFolder->path() / kCopyName;
      });
    } catch (const TextRefused& refused) {
      std::cerr << "mirak type: " << launch.file->string() << ": " << refused.what() << "\n";
      return 1;
    }
  }
  viewerFile.reset();
  DriveC drive(launch.driveC);
  if (!DriveCIsSetUp(drive)) {
    for (const auto& line : SetUpDriveC(drive, launch.consoleFont)) Note(launch.tool, line);
  }
  std::map<std::string, std::string> environment{{"MIRAK_DRIVE_C", launch.driveC.string()}};
  std::vector<std::string> arguments;
  if (launch.file) {
    const std::filesystem::path& file = *launch.file;
    MappedFile mapped = MapHostFile(file, launch.driveC, environment);
    // A missing file goes to the tool as it is named: the tool reports it as DOS would.
    std::error_code missing;
    const bool reaches =
        !std::filesystem::exists(file, missing) || DosPathReaches(mapped, launch.driveC, file);
    if (!reaches || copy.made) {
      // The tool gets a copy, or the file under a name DOS can spell, in a folder of its own.
      if (!privateFolder) privateFolder.emplace();
      // The file a link leads to, under that file's name, as the drive letter maps it; a link
      // itself made again in the private folder would lead nowhere from there.
      std::error_code unresolved;
      std::filesystem::path source = std::filesystem::canonical(file, unresolved);
      if (unresolved) source = file;
      const std::string name =
          reaches ? file.filename().string() : DosSafeName(source.filename().string());
      const auto target = privateFolder->path() / name;
      if (copy.made) {
        std::filesystem::rename(privateFolder->path() / kCopyName, target);
      } else {
        std::error_code error;
        std::filesystem::create_hard_link(source, target, error);
        if (error) std::filesystem::copy_file(source, target);
      }
      mapped = MapHostFile(target, launch.driveC, environment);
      if (copy.made)
        Say(launch.tool, file.string(),
            copy.note + "; type shows a converted copy (--raw shows the bytes as they are)");
      if (!reaches)
        Say(launch.tool, file.string(),
            "DOS cannot spell its name; " + launch.tool + " reaches it as " +
                machine::Cp850ToUtf8(mapped.dosPath));
    }
    environment.insert(mapped.environment.begin(), mapped.environment.end());
    // The tool joins its arguments by blanks into its command tail, in code page 850.
    arguments.push_back(machine::Cp850ToUtf8(mapped.dosPath));
  }
  const auto program = launch.toolFolder / launch.tool;
  // novar writes its video in the current folder, under the name it was given.
  const std::filesystem::path here = std::filesystem::current_path();
  FolderState before;
  if (launch.tool == "novar") before = StateOf(here);
  int status = 0;
  if (SignalForwarding::Received() != 0) return 128 + SignalForwarding::Received();
  if (launch.tool == "novar") {
    // novar's answers are read back from its output, to tell a video shorter than asked.
    NovarTranscript transcript;
    OutputTap tap([&](std::string_view text) { transcript.Feed(text); });
    status = RunProgram(program, arguments, environment, tap.WriteEnd());
    tap.Finish();
    // novar wrote into the tap, so a standard output that took nothing is mirak's to say.
    if (const int error = tap.WriteError(); error != 0) {
      std::cerr << "mirak novar: standard output: " << std::strerror(error) << "\n";
      if (status == 0) status = 1;
    } else if (status == 0) {
      if (auto note = ShortVideoNote(transcript, launch.driveC)) {
        std::cerr << "mirak novar: " << *note << "\n";
        status = 1;
      }
    }
  } else if (!UsesWindow(launch.tool)) {
    status = RunProgram(program, arguments, environment);
  } else {
    // dos.pos and the remembered sizes are this launch's until the tool has ended for good.
    DriveLock lock(drive);
    const std::vector<std::uint8_t> font =
        drive.Read(kShellFontPath).value_or(std::vector<std::uint8_t>{});
    WindowSize size;
    if (auto remembered = ReadRememberedSizes(drive); remembered.count(launch.tool) != 0)
      size = remembered[launch.tool];
    for (int start = 0; start < 2; ++start) {
      drive.Replace(kDosPosPath, DosPosFor(launch.tool, size, font));
      std::optional<WindowSize> request;
      // What the tool left is read as soon as it has ended; unless it starts again, the drive is
      // free from then on, while its window may still wait for a key.
      status = RunProgram(program, arguments, environment, -1, [&] {
        request = ReadSizeRequest(Text(drive.Read(kDosPosPath)));
        if (request) RememberSize(drive, launch.tool, *request);
        if (!request || start == 1) lock.Release();
      });
      if (SignalForwarding::Received() != 0) break;
      if (!request) break;
      if (start == 1) {
        Say(launch.tool, "", "the tool asked for another window size twice; stopped");
        break;
      }
      size = *request;
      Note(launch.tool, launch.tool + " asked for a window of " + std::to_string(size.width) +
                            " x " + std::to_string(size.height) + "; starting it again");
    }
  }
  if (SignalForwarding::Received() != 0) return 128 + SignalForwarding::Received();
  if (auto note = FailureNote(launch.tool, status)) std::cerr << *note << "\n";
  if (status == 0 && launch.tool == "zeiko") SayCursorWritten(drive);
  if (status == 0 && launch.tool == "novar") {
    for (const auto& [name, state] : StateOf(here)) {
      const auto was = before.find(name);
      if (was == before.end() || was->second != state)
        std::cout << WroteLine(here / name, launch.driveC) << "\n";
    }
  }
  if (status == 0 && launch.tool == "speka" && !HasDisplay()) {
    // Headless, the window's lines are the answer.
    const auto figures = speka::FiguresOfReport(machine::MemoryModel().ReportMemC());
    for (const speka::ReportLine& line : speka::ReportLines(figures))
      std::cout << machine::Cp850ToUtf8(line.text) << "\n";
  }
  return status;
}

}  // namespace

int StartTool(const Launch& launch) {
  // From here on a signal ends the run in order: the tool first, then what was made for it.
  const SignalForwarding forwarding;
  try {
    return RunTool(launch);
  } catch (const RunInterrupted&) {
    return 128 + SignalForwarding::Received();
  }
}

}  // namespace mirak::host
