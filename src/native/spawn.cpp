/*
 * Starts helper programs with posix_spawnp from an argument vector, with the standard streams on
 * /dev/null unless output is piped back. A started child is then either waited for on a detached
 * thread, or, in run_program, its pipe is drained with 50 ms polls that call the idle hook, and
 * then it is reaped.
 */
#include "native/spawn.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <system_error>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace native {

pid_t spawn_program(const std::vector<std::string>& args, int* out_fd) {
    if (args.empty()) return -1;
    int pipe_fds[2] = {-1, -1};
    // Both pipe ends are close-on-exec. The dup2 onto descriptor 1 gives the child a copy without
    // that flag, so only the write end survives in the child, as its standard output.
    if (out_fd && pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd)
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end at once, so its read sees end-of-file once the child and its
    // descendants close theirs.
    if (out_fd) close(pipe_fds[1]);
    if (error != 0) {
        if (out_fd) close(pipe_fds[0]);
        return -1;
    }
    if (out_fd) *out_fd = pipe_fds[0];
    return pid;
}

void reap_in_background(pid_t pid) {
    if (pid <= 0) return;
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child is left to be reaped when we exit.
    }
}

Program_Result run_program(const std::vector<std::string>& args, const std::function<void()>& idle) {
    Program_Result result;
    int fd = -1;
    pid_t pid = spawn_program(args, &fd);
    if (pid < 0) return result;
    result.started = true;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, 50);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            char buffer[4096];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                result.output.append(buffer, size_t(n));
                continue;
            }
            // End-of-file or a real read error ends the loop; an interrupted read polls again.
            if (n == 0 || errno != EINTR) break;
        }
        if (idle) idle();
    }
    close(fd);
    int status = 0;
    // When the child cannot be reaped, started stays true and exit_code stays at -1, while any
    // output read so far is still returned.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

}  // namespace native
