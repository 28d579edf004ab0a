#include "tests/e2e/ServerProcess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Brivell::Testing {

namespace fs = std::filesystem;

std::unique_ptr<ServerProcess> ServerProcess::startInTempDir(const fs::path& fixtureDir,
    const std::function<void(const fs::path&)>& prepare, const std::vector<std::string>& launcher,
    uint64_t descriptorLimit)
{
    auto server = std::unique_ptr<ServerProcess>(new ServerProcess());
    server->portsLock_ = open("/tmp/brivell-e2e-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (server->portsLock_ >= 0)
        flock(server->portsLock_, LOCK_EX);
    static int counter = 0;
    server->directory_ = fs::temp_directory_path()
        / ("brivell-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(server->directory_);
    fs::copy(fixtureDir, server->directory_, fs::copy_options::recursive);
    fs::create_directories(server->directory_ / "accounts");
    if (prepare)
        prepare(server->directory_);
    std::vector<std::string> command = launcher;
    command.push_back(BRIVELL_BINARY_DIR "/server/brivell-server");
    server->process_ = std::make_unique<ChildProcess>(command, server->directory_.string(), descriptorLimit);
    // The file server's lines appear only when it could bind its port, so another server left
    // running on these ports shows up as a start-up failure. UDP, when it can be bound, is bound
    // before the ports are listed.
    ChildProcess& console = *server->process_;
    const auto timeout = std::chrono::milliseconds(20000);
    const bool listening = console.waitForLine("TCP (main): 14804", timeout);
    // A file port that cannot be bound is reported before the ports are listed, and the list
    // leaves it out.
    const bool fileServer = listening && console.output().find("File Server: unable") == std::string::npos
        && console.waitForOutput("TCP (File Server): 14805", timeout)
        && console.waitForOutput("File Server is listening", timeout);
    server->ready_ = listening && fileServer;
    return server;
}

ServerProcess::~ServerProcess()
{
    process_.reset();
    if (portsLock_ >= 0)
        close(portsLock_); // releases the lock
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
}

const std::string& drained(ChildProcess& process)
{
    while (process.readLine(std::chrono::milliseconds(50))) { }
    return process.output();
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace Brivell::Testing
