// hostfault: a test-only launcher that starts a built tool (from its own bin/ folder) under a fault
// of the host, so that end-to-end tests can show what the tool does then:
//   hostfault [--refuse-openat2] [--fail-rename ERRNO] [--as-nobody] [--kill-after-us N]
//   [--swap-working-folder TARGET] TOOL ARG...
// --refuse-openat2: the kernel refuses openat2 with ENOSYS, as an old kernel or a sandbox does;
// --fail-rename: every rename call fails with that error number; both by a seccomp filter.
// --as-nobody: runs the tool as user and group 65534 without further groups when started as root.
// --kill-after-us: kills the tool with SIGKILL after N microseconds unless it has ended.
// --swap-working-folder: just after the tool's first getcwd has read the name of its working
// folder NAME, NAME is renamed to NAME.moved and NAME made a symbolic link to TARGET, so the name
// the tool holds leads elsewhere. The call is handed to hostfault by a seccomp user notification
// and answered for the tool with the name it read; later calls run as they are.
// The exit status is the tool's (128 + the signal when it was killed).
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "hostfault knows the system call numbers of x86_64 and aarch64 only"
#endif

// A seccomp filter that fails the given system calls with the given error numbers.
bool FailCalls(const std::vector<std::pair<long, int>>& calls) {
  if (calls.empty()) return true;
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const auto& [call, error] : calls) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    program.push_back(BPF_STMT(
        BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// A seccomp filter that hands every getcwd of the process to a listener: its descriptor, or -1.
int ListenToGetcwd() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(SYS_getcwd), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
}

// Hands a descriptor over a socket (SCM_RIGHTS), and takes it on the other side (-1 for none).
bool SendDescriptor(int socket, int fd) {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  return sendmsg(socket, &message, 0) == 1;
}

int ReceiveDescriptor(int socket) {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (recvmsg(socket, &message, MSG_CMSG_CLOEXEC) != 1) return -1;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return fd;
}

// Answers one getcwd of the tool: the first by swapping its working folder for a link to the
// target once its name is read, and giving the tool that name; the others by letting them run.
void AnswerGetcwd(int listener, const std::string& target, bool& swapped) {
  seccomp_notif_sizes sizes{};
  if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return;
  std::vector<char> requestBytes(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
  std::vector<char> responseBytes(
      std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
  auto* request = reinterpret_cast<seccomp_notif*>(requestBytes.data());
  auto* response = reinterpret_cast<seccomp_notif_resp*>(responseBytes.data());
  if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) return;
  response->id = request->id;
  if (swapped) {
    response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  } else {
    swapped = true;
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/" + std::to_string(request->pid) + "/cwd", error);
    std::string name = folder.string();
    std::filesystem::rename(folder, name + ".moved", error);
    if (!error) std::filesystem::create_directory_symlink(target, folder, error);
    if (error)
      std::fprintf(stderr, "hostfault: cannot swap %s: %s\n", name.c_str(),
                   error.message().c_str());
    const std::size_t size = name.size() + 1;
    iovec local{name.data(), size};
    iovec remote{reinterpret_cast<void*>(request->data.args[0]), size};
    if (size > request->data.args[1]) {
      response->error = -ERANGE;
    } else if (process_vm_writev(static_cast<pid_t>(request->pid), &local, 1, &remote, 1, 0) !=
               static_cast<ssize_t>(size)) {
      response->error = -EFAULT;
    } else {
      response->val = static_cast<long long>(size);
    }
  }
  ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response);
}

int Usage() {
  std::fprintf(stderr,
               "usage: hostfault [--refuse-openat2] [--fail-rename ERRNO] [--as-nobody] "
               "[--kill-after-us N] [--swap-working-folder TARGET] TOOL ARG...\n");
  return 125;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<long, int>> calls;
  bool asNobody = false;
  long killAfter = -1;
  std::string swapTarget;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string option = argv[at];
    if (option == "--refuse-openat2") {
      calls.emplace_back(SYS_openat2, ENOSYS);
    } else if (option == "--fail-rename" && at + 1 < argc) {
      const int error = std::atoi(argv[++at]);
#ifdef SYS_rename
      calls.emplace_back(SYS_rename, error);
#endif
      calls.emplace_back(SYS_renameat, error);
      calls.emplace_back(SYS_renameat2, error);
    } else if (option == "--as-nobody") {
      asNobody = true;
    } else if (option == "--kill-after-us" && at + 1 < argc) {
      killAfter = std::atol(argv[++at]);
    } else if (option == "--swap-working-folder" && at + 1 < argc) {
      swapTarget = argv[++at];
    } else {
      break;
    }
  }
  if (at >= argc) return Usage();
  const std::string tool =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / argv[at]).string();
  std::vector<char*> arguments(argv + at, argv + argc);
  arguments[0] = const_cast<char*>(tool.c_str());
  arguments.push_back(nullptr);

  if (asNobody && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0) {
      std::perror("hostfault: cannot become user 65534");
      return 125;
    }
  }
  const bool swapping = !swapTarget.empty();
  int channel[2] = {-1, -1};
  if (swapping && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return 125;
  const pid_t child = killAfter >= 0 || swapping ? fork() : 0;
  if (child < 0) return 125;
  if (child == 0) {
    if (!FailCalls(calls)) {
      std::perror("hostfault: seccomp");
      _exit(125);
    }
    if (swapping) {
      const int listener = ListenToGetcwd();
      if (listener < 0 || !SendDescriptor(channel[1], listener)) {
        std::perror("hostfault: seccomp listener");
        _exit(125);
      }
      close(listener);
    }
    execv(arguments[0], arguments.data());
    std::perror("hostfault: exec");
    _exit(127);
  }
  int listener = -1;
  if (swapping) {
    close(channel[1]);
    listener = ReceiveDescriptor(channel[0]);
    close(channel[0]);
  }
  bool swapped = false;
  const auto deadline =
      killAfter >= 0 ? std::chrono::steady_clock::now() + std::chrono::microseconds(killAfter)
                     : std::chrono::steady_clock::time_point::max();
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    if (listener >= 0) {
      pollfd ready{listener, POLLIN, 0};
      if (poll(&ready, 1, 1) > 0) {
        if ((ready.revents & POLLIN) != 0) {
          AnswerGetcwd(listener, swapTarget, swapped);
        } else {
          close(listener);
          listener = -1;
        }
      }
      continue;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  if (listener >= 0) close(listener);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
