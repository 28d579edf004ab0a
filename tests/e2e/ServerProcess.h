// The real server binary, started in a fresh temporary working directory made from a fixture
// folder, with its console read line by line. Ports are fixed, so one runs at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace Brivell::Testing {

constexpr uint16_t GamePort = 14804;
constexpr uint16_t FilePort = 14805;
constexpr uint16_t UdpPort = 1000;

class ServerProcess {
public:
    // Copies fixtureDir into a new temporary folder, lets prepare adjust it, starts the server
    // there (behind the command words of launcher, when given; allowed descriptorLimit open
    // descriptors, when not 0) and waits until it says it is listening.
    static std::unique_ptr<ServerProcess> startInTempDir(const std::filesystem::path& fixtureDir,
        const std::function<void(const std::filesystem::path&)>& prepare = {},
        const std::vector<std::string>& launcher = {}, uint64_t descriptorLimit = 0);
    ~ServerProcess();

    bool isReady() const { return ready_; }
    ChildProcess& console() { return *process_; }
    const std::filesystem::path& directory() const { return directory_; }

private:
    // The ports are machine-wide: servers of other test runs (other build trees) wait their turn.
    int portsLock_ = -1;
    std::filesystem::path directory_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// Every line the process has written so far, read without waiting for more.
const std::string& drained(ChildProcess& process);

// How many times part stands in text (a console's output, say).
size_t countOf(const std::string& text, const std::string& part);

} // namespace Brivell::Testing
