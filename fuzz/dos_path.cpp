// DOS path resolution on any path, on drives C: and D: with folders and files, the current
// directory C:\SUB: a resolved host path always lies inside its drive's folder (built of the
// folder and names below it, never "." or ".."), resolution agrees with itself (Canonical is
// stable, Inspect matches Exists and IsFolder), and a file created through the path appears there
// and nowhere else.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "machine/dos_files.h"

namespace mirak::fuzz {
namespace {

fs::path DriveD() { return Sandbox() / "d"; }

void PrepareDrives() {
  for (const fs::path& drive : {DriveC(), DriveD()}) {
    fs::create_directories(drive);
    for (const fs::directory_entry& entry : fs::directory_iterator(drive)) {
      fs::remove_all(entry.path());
    }
  }
  fs::create_directories(DriveC() / "SUB" / "Deep");
  fs::create_directories(DriveC() / "MIRAK" / "DATEN");
  WriteHostFile(DriveC() / "SUB" / "A.TXT", std::string_view("a"));
  WriteHostFile(DriveC() / "readme.txt", std::string_view("r"));
  WriteHostFile(DriveD() / "D.TXT", std::string_view("d"));
}

std::size_t CountEntries(const fs::path& folder) {
  std::size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    ++count;
  }
  return count;
}

// The drive whose folder a DOS path is resolved in: its letter, or the current drive C:.
fs::path DriveOf(std::string_view dosPath) {
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0])));
    return letter == 'D' ? DriveD() : DriveC();
  }
  return DriveC();
}

void RequireInside(const fs::path& host, const fs::path& drive) {
  auto [driveEnd, hostAt] = std::mismatch(drive.begin(), drive.end(), host.begin(), host.end());
  MIRAK_REQUIRE(driveEnd == drive.end());
  for (; hostAt != host.end(); ++hostAt) {
    MIRAK_REQUIRE(*hostAt != "." && *hostAt != ".." && !hostAt->empty());
  }
  // And on the host, following whatever links there are (where the host can say: a name too
  // long for it is not followed).
  std::error_code unresolved;
  const fs::path real = fs::weakly_canonical(host, unresolved);
  if (unresolved) return;
  const fs::path realDrive = fs::canonical(drive);
  auto [realEnd, unused] =
      std::mismatch(realDrive.begin(), realDrive.end(), real.begin(), real.end());
  MIRAK_REQUIRE(realEnd == realDrive.end());
}

template <typename Operation>
bool Resolves(Operation operation) {
  try {
    operation();
    return true;
  } catch (const machine::DosFailure&) {
    return false;
  }
}

void Check(std::string_view dosPath, bool create) {
  static bool prepared = false;
  if (!prepared) PrepareDrives();
  prepared = true;
  machine::DosFileSystem files({{'C', DriveC()}, {'D', DriveD()}}, DriveC() / "SUB");

  fs::path host;
  if (!Resolves([&] { host = files.HostPath(dosPath); })) return;
  RequireInside(host, DriveOf(dosPath));

  std::string canonical;
  MIRAK_REQUIRE(Resolves([&] { canonical = files.Canonical(dosPath); }));
  MIRAK_REQUIRE(canonical.size() >= 3 && canonical[1] == ':' && canonical[2] == '\\');
  std::string again;
  MIRAK_REQUIRE(Resolves([&] { again = files.Canonical(canonical); }));
  MIRAK_REQUIRE(again == canonical);
  fs::path canonicalHost;
  MIRAK_REQUIRE(Resolves([&] { canonicalHost = files.HostPath(canonical); }));
  MIRAK_REQUIRE(canonicalHost == host);
  machine::DosPathInfo info;
  MIRAK_REQUIRE(Resolves([&] { info = files.Inspect(dosPath); }));
  MIRAK_REQUIRE(info.canonical == canonical);
  MIRAK_REQUIRE(info.exists == files.Exists(dosPath) && info.isFolder == files.IsFolder(dosPath));
  std::error_code unused;
  MIRAK_REQUIRE(info.exists == fs::exists(host, unused));
  MIRAK_REQUIRE(info.isFolder == fs::is_directory(host, unused));

  if (!create || info.exists) return;
  const std::size_t c = CountEntries(DriveC()), d = CountEntries(DriveD());
  const bool made = Resolves([&] { files.Open(dosPath, machine::OpenMode::kTextOutput)->Close(); });
  if (!made) {
    MIRAK_REQUIRE(CountEntries(DriveC()) == c && CountEntries(DriveD()) == d);
    return;
  }
  MIRAK_REQUIRE(fs::is_regular_file(host, unused));
  MIRAK_REQUIRE(CountEntries(DriveC()) + CountEntries(DriveD()) == c + d + 1);
  MIRAK_REQUIRE(Resolves([&] { files.Delete(dosPath); }));
  MIRAK_REQUIRE(!fs::exists(host, unused));
}

}  // namespace
}  // namespace mirak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte: odd, a file is created through the path when it names none.
  mirak::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                     (data[0] & 1) != 0);
  return 0;
}
