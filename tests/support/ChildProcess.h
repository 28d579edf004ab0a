// A child process for tests, with its standard output read line by line; killed on destruction.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Brivell::Testing {

class ChildProcess {
public:
    // Runs argv[0] with the arguments in workingDirectory ("" keeps the current one), allowed
    // descriptorLimit open descriptors (soft and hard; 0 keeps the test's own limit).
    ChildProcess(const std::vector<std::string>& argv, const std::string& workingDirectory = "",
        uint64_t descriptorLimit = 0);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output, without its line end; nothing when none comes in time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Reads lines until one contains text; true when found in time.
    bool waitForLine(
        const std::string& text, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Like waitForLine, but a line already read counts too.
    bool waitForOutput(
        const std::string& text, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        return output_.find(text) != std::string::npos || waitForLine(text, timeout);
    }
    // Everything read so far, lines joined with newlines.
    const std::string& output() const { return output_; }
    bool isRunning();
    void kill();
    pid_t pid() const { return pid_; }
    // Sends the signal and waits for the process to end; its exit status, or -1 when it was
    // killed by a signal, or nothing when it did not end in time (it is then killed).
    std::optional<int> stop(int signal, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Waits for the process to end by itself, as stop does.
    std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

private:
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::string pending_;
    std::string output_;
};

// The fake account service on an ephemeral loopback port.
struct FakeAccountService {
    FakeAccountService();
    ChildProcess process;
    int port = 0;
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

} // namespace Brivell::Testing
