/*
 * Helpers that the end-to-end tests share. They build message bytes: 24-bit fields, joined parts,
 * relay messages and repeatable filler. They also write account and config files into a server's
 * temporary folder, read a process's resident memory, and change ASAN_OPTIONS for as long as a
 * SmallQuarantine lives. The last one opens a TCP socket from a chosen loopback source.
 */
#include "tests/e2e/EndToEnd.h"

#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Brivell::Testing {

Bytes u24(uint32_t v)
{
    Bytes out;
    putU24(out, v);
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

bool isPropertiesOf(const Bytes& message, uint32_t netId)
{
    // Needs at least four bytes: the type byte, then the three-byte id read from index 1.
    return message.size() >= 4 && message[0] == Properties && u24At(message, 1) == netId;
}

Bytes relayTo(uint32_t netId, const Bytes& data)
{
    // Layout: type byte, target netId in three bytes, data length in three bytes, then the data
    // itself.
    return cat({{ClientPlayerData}, u24(netId), u24(uint32_t(data.size())), data});
}

Bytes noise(size_t size, uint32_t seed)
{
    Bytes data(size);
    for (uint8_t& b : data)
        b = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
    return data;
}

void writeAccount(const fs::path& dir, const std::string& name, const std::string& level, int x, int y,
    const std::string& more)
{
    // more goes between y and the closing brace, so it must begin with a comma.
    std::ofstream(dir / "accounts" / (name + ".json"))
        << R"({"type": "playerProperties", "version": "1.0", "level": ")" << level << R"(", "x": )" << x
        << R"(, "y": )" << y << more << "}";
}

std::unique_ptr<ServerProcess> startSquare(const FakeAccountService& service, const std::string& settings,
    const std::vector<std::string>& accounts, const std::string& serverScript)
{
    return ServerProcess::startInTempDir(SampleWorld, [&](const fs::path& dir) {
        // settings comes first and must end with a comma, because the service URL member follows
        // it.
        writeConfig(dir, settings + R"("accountServiceUrl": ")" + service.baseUrl() + "\"");
        for (const std::string& name : accounts)
            writeAccount(dir, name, "square.nw", 100, 100);
        if (!serverScript.empty())
            std::ofstream(dir / "serverscript.sgs", std::ios::trunc) << serverScript;
    });
}

long residentKib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

SmallQuarantine::SmallQuarantine(const std::string& options)
{
    const char* kept = std::getenv("ASAN_OPTIONS");
    // Records unset apart from empty, so the destructor can unset the variable again.
    saved_ = kept ? std::optional<std::string>(kept) : std::nullopt;
    // The options are appended to any value already set, so they must start with ":".
    setenv("ASAN_OPTIONS", (saved_.value_or("") + options).c_str(), 1);
}

SmallQuarantine::~SmallQuarantine()
{
    if (saved_)
        setenv("ASAN_OPTIONS", saved_->c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
}

int connectFrom(const std::string& from, uint16_t port, int receiveBuffer)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Zero-initialised, so the source port is 0 and the kernel chooses one when binding.
    sockaddr_in source {}, server {};
    source.sin_family = server.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0
        || connect(s, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        close(s);
        return -1;
    }
    return s;
}

} // namespace Brivell::Testing
