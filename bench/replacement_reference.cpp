// The file work alone of writing a small output whole, as a safe replacement does it and nothing
// else: an unnamed file (O_TMPFILE) written with the given number of bytes, linked straight to the
// name where the name is free, else linked beside the old file, swapped in for it in one step
// (RENAME_EXCHANGE) and the old data removed. The floor that `mirak picture`'s writing of its
// output is measured against: the old file stays whole until the new one has taken its name.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: replacement_reference OUTPUT BYTES\n");
    return 2;
  }
  const std::string output = argv[1];
  const std::vector<char> bytes(static_cast<std::size_t>(std::atol(argv[2])), 'K');
  const std::size_t slash = output.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror("replacement_reference");
    return 1;
  }
  if (::linkat(fd, "", AT_FDCWD, output.c_str(), AT_EMPTY_PATH) != 0) {
    const std::string beside = folder + "/.replacement_reference.part";
    if (::linkat(fd, "", AT_FDCWD, beside.c_str(), AT_EMPTY_PATH) != 0 ||
        ::renameat2(AT_FDCWD, beside.c_str(), AT_FDCWD, output.c_str(), RENAME_EXCHANGE) != 0 ||
        ::unlink(beside.c_str()) != 0) {
      std::perror("replacement_reference");
      return 1;
    }
  }
  return ::close(fd) == 0 ? 0 : 1;
}
