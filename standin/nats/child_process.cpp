#include "standin/nats/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>

namespace natsroom {
namespace {

// Runs in the forked child: only async-signal-safe calls until exec. A
// failed exec writes its errno to report and ends the child.
[[noreturn]] void becomeChild(char* const* argv, int input, int output, int report,
                              pid_t parent) {
    setpgid(0, 0);
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the line above took effect.
    if (getppid() != parent) _exit(127);
#else
    (void)parent;
#endif
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    execvp(argv[0], argv);
    const int failure = errno;
    ssize_t ignored = write(report, &failure, sizeof failure);
    (void)ignored;
    _exit(127);
}

// True when the child's exec succeeded: the report pipe closes on exec
// without a word.
bool execSucceeded(int report) {
    int failure = 0;
    ssize_t got;
    do {
        got = read(report, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    return got == 0;
}

}  // namespace

pid_t startChild(std::vector<std::string> args, const std::string& output) {
    if (args.empty()) return -1;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int report[2] = {-1, -1};
    pid_t pid = -1;
    if (input >= 0 && out >= 0 && pipe2(report, O_CLOEXEC) == 0) {
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) becomeChild(argv.data(), input, out, report[1], parent);
        // Also here, so that the group exists before the parent goes on.
        if (pid > 0) setpgid(pid, pid);
        close(report[1]);
        if (pid > 0 && !execSucceeded(report[0])) {
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        close(report[0]);
    }
    if (input >= 0) close(input);
    if (out >= 0) close(out);
    return pid;
}

}  // namespace natsroom
