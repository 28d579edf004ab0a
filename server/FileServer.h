// Serves world files on the file port: whole when small, otherwise in chunks that interleave
// across every file a client is fetching. One thread listens; each client has a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "server/AddressLimits.h"
#include "server/FileServerBudget.h"
#include "server/NetConnection.h"

namespace Brivell {

class FileServer;

struct FileTransfer {
    std::string name;
    uint64_t modificationTime = 0;
    std::unique_ptr<IDataStream> stream;
    bool member = false; // a zip member, inflated as it goes
    DescriptorHold descriptor; // counted for the stream's file while it is open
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
    uint64_t heldBytes = 0; // what the server's byte budget counts for this client
    // A request read but not yet answered: it waits for room in the server's budget.
    std::optional<ByteBuffer> waitingRequest;
};

// What one request came to.
enum class FileAnswer {
    Sent, // the file, or that the client's copy is current
    NotFound,
    // The file is there but cannot be opened now (no descriptor or memory left, no right to read
    // it, a failing disk): the protocol has no answer for that, and not-found would make the
    // client believe it missing, so the client is closed.
    Unreadable,
};

struct FileServerSettings {
    size_t maxClientsPerAddress = 8;
    uint32_t maxIdleSeconds = 30;
    uint32_t maxClientSeconds = 300;
    // Bytes held for all clients' transfers together, queued or framed, not yet sent.
    uint64_t maxHeldBytes = 64 * 1024 * 1024;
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
    static constexpr size_t MaxTransfers = 4;
    static constexpr size_t MaxMemberTransfers = 2;
    static constexpr size_t MaxClients = 512;
    // Of the process's descriptors, the game keeps a quarter and at least this many (accounts,
    // levels, the account service, game clients); the file server's clients take at most half of
    // the rest for their connections, and their open files the other half.
    static constexpr uint64_t MinGameDescriptors = 64;

    // Lists root and every directory below it as search directories, in that order. A client
    // that asks for no file that exists while nothing is sent to it, or whose socket takes
    // nothing, for maxIdleSeconds is closed, and every client once connected for
    // maxClientSeconds. Its share of descriptors comes from the process's limit at construction.
    // Lives until the process ends: the listener and client threads keep referring to it.
    explicit FileServer(
        uint16_t port, const std::string& root = "./world/", FileServerSettings settings = {});
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // Binds the port (0 picks a free one) and starts the listener thread; false when binding fails.
    [[nodiscard]] bool start();
    uint16_t port() const { return port_; }
    const std::vector<std::string>& searchDirectories() const { return searchDirectories_; }

    void serveClient(FileClient& client);
    // Answers one request message of the client (queued on its connection, not yet sent). The
    // descriptor is what opening the file is counted for; a transfer keeps it while it runs.
    FileAnswer handleRequest(FileClient& client, ByteBuffer& request, DescriptorHold descriptor);
    FileServerBudget& budget() { return budget_; }

private:
    void listen();
    // Takes what answering one more request may need; false, taking nothing, when the server's
    // budget has no room for it.
    [[nodiscard]] bool takeRoomForRequest(FileClient& client, DescriptorHold& descriptor);
    // Counts what the client holds now that its queued replies have been sent or framed.
    void settleHeldBytes(FileClient& client);
    void serveAndClose(FileClient& client);
    enum class TransferPass { Done, NoRoom, Unreadable };
    // One chunk of each running transfer, as far as the client's output and the server's budget
    // allow. Unreadable: a member's data turned out damaged, and the client cannot be given the
    // whole file.
    [[nodiscard]] TransferPass advanceTransfers(FileClient& client);
    struct RequestPass {
        bool moreWaiting = false; // stopped with requests perhaps left unread
        bool noRoom = false; // stopped by the server's budget
        bool closing = false; // a file could not be opened: the client is closed
        bool sentAFile = false;
    };
    // Reads and answers requests while the client's output and transfers and the server's budget
    // leave room.
    RequestPass answerRequests(FileClient& client);

    void admit(SocketHandle socket, const sockaddr_in6& peer);

    uint16_t port_;
    std::vector<std::string> searchDirectories_;
    AddressLimits clientLimits_;
    FileServerBudget budget_;
    uint32_t maxIdleSeconds_;
    uint32_t maxClientSeconds_;
    SocketHandle listener_ = InvalidSocket;
    std::atomic<size_t> clients_ {0}; // with threads; memory goes back to the system when none is left
};

} // namespace Brivell
