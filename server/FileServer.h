// Serves world files on the file port: whole when small, otherwise in chunks that interleave
// across every file a client is fetching. One thread listens; each client has a thread of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "server/AddressLimits.h"
#include "server/NetConnection.h"

namespace Brivell {

class FileServer;

struct FileTransfer {
    std::string name;
    uint64_t modificationTime = 0;
    std::unique_ptr<IDataStream> stream;
    bool member = false; // a zip member, inflated as it goes
};

// What one client's requests put on the console: the first few requests and the first few missing
// files are printed, the rest only counted and summed up in one line when the client leaves, so
// that a flood of requests cannot flood the console.
struct FileRequestLog {
    static constexpr size_t MaxShownRequests = 4;
    static constexpr size_t MaxShownMissing = 4;
    size_t requests = 0;
    size_t missing = 0;

    // Count a request, or a file not found; true while their lines are still printed.
    [[nodiscard]] bool countRequest() { return ++requests <= MaxShownRequests; }
    [[nodiscard]] bool countMissing() { return ++missing <= MaxShownMissing; }
    // The line for what was not printed; nothing when everything was.
    void printSummary() const;
};

struct FileClient {
    FileServer& server;
    std::unique_ptr<NetConnection> connection;
    std::vector<FileTransfer> transfers;
    AddressLimits::Slot slot; // the client's place among those the server holds
    FileRequestLog log;
};

// Refuses names that could leave the search directories: empty, leading slash, "..", "\\", ":".
[[nodiscard]] bool isAcceptableFileName(std::string_view name);

class FileServer {
public:
    static constexpr uint32_t FirstReadSize = 51200;
    static constexpr uint32_t ChunkSize = 30720;
    static constexpr uint32_t MaxUnsent = 512000;
    // Open transfers of one client; further requests wait, unread, until one ends. Of them, zip
    // members (each holding an inflater of about 50 KB) may be fewer.
    static constexpr size_t MaxTransfers = 16;
    static constexpr size_t MaxMemberTransfers = 2;
    static constexpr size_t MaxClients = 512;

    // Lists root and every directory below it as search directories, in that order. A client
    // that asks for no file that exists while nothing is sent to it, or whose socket takes
    // nothing, for maxIdleSeconds is closed, and every client once connected for
    // maxClientSeconds. Lives until the process ends: the listener and client threads keep
    // referring to it.
    FileServer(uint16_t port, const std::string& root = "./world/", size_t maxClientsPerAddress = 8,
        uint32_t maxIdleSeconds = 30, uint32_t maxClientSeconds = 300);
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // Binds the port (0 picks a free one) and starts the listener thread; false when binding fails.
    [[nodiscard]] bool start();
    uint16_t port() const { return port_; }
    const std::vector<std::string>& searchDirectories() const { return searchDirectories_; }

    void serveClient(FileClient& client);
    // Answers one request message of the client (queued on its connection, not yet sent); true
    // when it asked for a file that exists.
    bool handleRequest(FileClient& client, ByteBuffer& request);

private:
    void listen();
    // False when a member's data turned out damaged: the client cannot be given the whole file.
    [[nodiscard]] bool advanceTransfers(FileClient& client);

    void admit(SocketHandle socket, const sockaddr_in6& peer);

    uint16_t port_;
    std::vector<std::string> searchDirectories_;
    AddressLimits clientLimits_;
    uint32_t maxIdleSeconds_;
    uint32_t maxClientSeconds_;
    SocketHandle listener_ = InvalidSocket;
};

} // namespace Brivell
