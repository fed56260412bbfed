/*
 * Runs child programs for tests with standard input at /dev/null, either through the shell or
 * directly from an argument vector. The capturing runners read output to its end before they wait
 * for the child, so a child that fills the pipe cannot block forever. ShellLine turns separate
 * words into one line that the shell splits back into the same words.
 */
#include "telvtest/Commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace telvtest {

std::string WithoutInput(const std::string& command) {
    // The shell's own input is redirected first, so that every part of the
    // line (pipelines, lists, subshells) inherits it.
    return "exec </dev/null\n" + command;
}

// Returns the raw wait status, not the exit code: on Linux "exit 3" gives 768.
int RunShell(const std::string& command) { return std::system(WithoutInput(command).c_str()); }

CommandResult RunCommand(const std::string& command) {
    CommandResult r;
    FILE* p = popen((WithoutInput(command) + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

CommandResult RunProgram(const std::vector<std::string>& argv) {
    CommandResult r;
    if (argv.empty()) return r;
    int fds[2];
    // Close-on-exec drops both pipe ends in the child; the copies made by dup2 on 1 and 2 stay
    // open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end must close before the loop below, or read would never report the end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        r.exitCode = 127;
        r.output = argv[0] + ": " + std::strerror(spawned) + "\n";
        return r;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) r.output.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return r;
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string ShellLine(const std::vector<std::string>& words) {
    std::string line;
    // Even an empty word adds '', so line is empty only before the first word.
    for (const std::string& w : words) line += (line.empty() ? "" : " ") + ShellQuote(w);
    return line;
}

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        // Closes the quote, adds an escaped one and reopens: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

}  // namespace telvtest
