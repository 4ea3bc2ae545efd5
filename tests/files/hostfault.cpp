// hostfault: a test-only launcher that starts a built tool (from its own bin/ folder) under a fault
// of the host, so that end-to-end tests can show what the tool does then:
//   hostfault [--refuse-openat2] [--fail-rename ERRNO] [--as-nobody] [--kill-after-us N] TOOL
//   ARG...
// --refuse-openat2: the kernel refuses openat2 with ENOSYS, as an old kernel or a sandbox does;
// --fail-rename: every rename call fails with that error number; both by a seccomp filter.
// --as-nobody: runs the tool as user and group 65534 without further groups when started as root.
// --kill-after-us: kills the tool with SIGKILL after N microseconds unless it has ended.
// The exit status is the tool's (128 + the signal when it was killed).
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

int Usage() {
  std::fprintf(stderr,
               "usage: hostfault [--refuse-openat2] [--fail-rename ERRNO] [--as-nobody] "
               "[--kill-after-us N] TOOL ARG...\n");
  return 125;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<long, int>> calls;
  bool asNobody = false;
  long killAfter = -1;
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
  const pid_t child = killAfter >= 0 ? fork() : 0;
  if (child < 0) return 125;
  if (child == 0) {
    if (!FailCalls(calls)) {
      std::perror("hostfault: seccomp");
      _exit(125);
    }
    execv(arguments[0], arguments.data());
    std::perror("hostfault: exec");
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(killAfter);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
