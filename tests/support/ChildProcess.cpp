/*
 * Starts a program with its standard output on a pipe, then lets a test read that output line by
 * line and end or reap the process within time limits. The constructor forks and execs. readLine
 * buffers raw pipe bytes in pending_ and keeps each returned line in output_, and waitForLine
 * builds on readLine. pid_ becomes -1 once kill or waitExit has reaped the child, so a later kill
 * or the destructor does nothing. FakeAccountService starts a script and takes its first output
 * line as its port.
 */
#include "tests/support/ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Brivell::Testing {

ChildProcess::ChildProcess(
    const std::vector<std::string>& argv, const std::string& workingDirectory, uint64_t descriptorLimit)
{
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the executed program; dup2 gives the child a copy on
    // standard output without that flag, so only that copy survives exec.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        // The child dies with the test, even when the test itself crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(fds[1], STDOUT_FILENO);
        // Exit code 127 from the child marks a failed directory change, limit or exec, and
        // waitExit reports it as 127.
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0)
            _exit(127);
        const rlimit limit {rlim_t(descriptorLimit), rlim_t(descriptorLimit)};
        if (descriptorLimit > 0 && setrlimit(RLIMIT_NOFILE, &limit) != 0)
            _exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent closes its write end so that, once the child exits, read sees end of file instead
    // of blocking until the timeout.
    close(fds[1]);
    stdoutFd_ = fds[0];
}

ChildProcess::~ChildProcess()
{
    kill();
    if (stdoutFd_ >= 0)
        close(stdoutFd_);
}

void ChildProcess::kill()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::optional<int> ChildProcess::stop(int signal, std::chrono::milliseconds timeout)
{
    if (pid_ > 0)
        ::kill(pid_, signal);
    return waitExit(timeout);
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs, so the loop checks about
        // every 10 ms until the deadline; a child ended by a signal gives -1.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        usleep(10000);
    }
    // Past the deadline the child is killed and reaped, so neither stop nor waitExit leaves it
    // running.
    kill();
    return std::nullopt;
}

bool ChildProcess::isRunning() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            output_ += line + "\n";
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p {stdoutFd_, POLLIN, 0};
        // Nothing is returned on timeout or at end of output, and a trailing part without a
        // newline stays in pending_.
        if (stdoutFd_ < 0 || left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t n = read(stdoutFd_, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        pending_.append(chunk, size_t(n));
    }
}

bool ChildProcess::waitForLine(const std::string& text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Each read gets only the time still left, so all reads together stay within timeout
        // rather than taking timeout each.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const auto line = readLine(left);
        if (!line)
            return false;
        if (line->find(text) != std::string::npos)
            return true;
    }
}

FakeAccountService::FakeAccountService()
    : process({"python3", BRIVELL_SOURCE_DIR "/tests/support/fake_account_service.py"})
{
    // Python can take a while to start on a machine busy with a parallel test run.
    if (const auto line = process.readLine(std::chrono::milliseconds(30000)))
        port = std::stoi(*line);
}

} // namespace Brivell::Testing
