#include "server/FileServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

#include "core/Console.h"
#include "core/ConsoleText.h"
#include "core/FileAccess.h"
#include "core/MessageTypes.h"
#include "server/StartThread.h"

namespace Brivell {

namespace {

constexpr int64_t IdleWaitMicroseconds = 10'000'000;
constexpr int64_t BusyWaitMicroseconds = 1;

// A pass stops taking requests and chunks once this much waits to be sent, so a client asking
// for many files at once never makes the server hold them all in memory.
bool isFull(const NetConnection& connection)
{
    return connection.queuedBytes() + connection.unsentBytes() >= FileServer::MaxUnsent;
}

ByteBuffer fileReply(FileReply kind, const std::string& name)
{
    ByteBuffer reply(kind);
    reply.writeString(name, 1);
    return reply;
}

uint64_t modificationTime(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? uint64_t(info.st_mtime) : 0;
}

// The socket stays blocking; one that takes nothing for the idle time ends the client.
NetLimits fileLimits(uint32_t maxIdleSeconds)
{
    NetLimits limits;
    limits.sendTimeoutSeconds = maxIdleSeconds;
    return limits;
}

void serveAndClose(FileClient& client)
{
    client.server.serveClient(client);
    client.connection->close();
}

size_t memberTransfers(const FileClient& client)
{
    return size_t(std::count_if(client.transfers.begin(), client.transfers.end(),
        [](const FileTransfer& transfer) { return transfer.member; }));
}

// The rest cannot be sent (a damaged member, a failing disk); a last chunk would pass the part as
// the whole file.
void reportUnreadable(const FileTransfer& transfer)
{
    consoleLine(ConsoleSource::charged(), "[File Server]: Cannot read all of %s, closing the client",
        printable(transfer.name, MaxShownNameBytes).c_str());
}

} // namespace

void FileRequestLog::printSummary() const
{
    if (requests > MaxShownRequests || missing > MaxShownMissing)
        consoleLine(ConsoleSource::charged(),
            "[File Server]: %zu more requests not shown, %zu more files not found",
            requests - std::min(requests, MaxShownRequests), missing - std::min(missing, MaxShownMissing));
}

bool isAcceptableFileName(std::string_view name)
{
    return !name.empty() && name.front() != '/' && name.find("..") == std::string_view::npos
        && name.find('\\') == std::string_view::npos && name.find(':') == std::string_view::npos;
}

FileServer::FileServer(uint16_t port, const std::string& root, size_t maxClientsPerAddress,
    uint32_t maxIdleSeconds, uint32_t maxClientSeconds)
    : port_(port)
    , clientLimits_(maxClientsPerAddress, MaxClients)
    , maxIdleSeconds_(maxIdleSeconds)
    , maxClientSeconds_(maxClientSeconds)
{
    searchDirectories_.push_back(root);
    consoleLine(ConsoleSource::nobody(), "[File Server] Added new search directory: %s", root.c_str());
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_directory(error))
            continue;
        std::string directory = it->path().generic_string();
        std::replace(directory.begin(), directory.end(), '\\', '/');
        if (directory.back() != '/')
            directory += '/';
        searchDirectories_.push_back(directory);
        consoleLine(
            ConsoleSource::nobody(), "[File Server] Added new search directory: %s", directory.c_str());
    }
}

bool FileServer::start()
{
    listener_ = createTcpSocket();
    if (listener_ == InvalidSocket || !bindAndListen(listener_, port_)) {
        closeSocket(listener_);
        listener_ = InvalidSocket;
        return false;
    }
    port_ = localPort(listener_);
    if (!startDetachedThread("File Server", [this] { listen(); })) {
        closeSocket(listener_);
        listener_ = InvalidSocket;
        return false;
    }
    return true;
}

void FileServer::listen()
{
    consoleLine(ConsoleSource::nobody(), "File Server is listening on port: %i", int(port_));
    for (;;) {
        sockaddr_in6 peer {};
        socklen_t peerLength = sizeof peer;
        const SocketHandle socket
            = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (socket == InvalidSocket) {
            // Out of descriptors or memory, the client stays queued: wait a little before asking
            // again rather than spinning a core.
            if (errno != EINTR && errno != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        admit(socket, peer);
    }
}

void FileServer::admit(SocketHandle socket, const sockaddr_in6& peer)
{
    auto client = std::make_unique<FileClient>(FileClient {*this, nullptr, {}, {}, {}});
    // Their number bounds the threads and descriptors that clients hold until they go idle. When
    // all are taken, an address that holds few takes one from the address that holds the most,
    // so reconnecting at once cannot lock others out. Places are taken only on this thread, so
    // no client is evicted before its connection is made below.
    client->slot
        = clientLimits_.take(peer.sin6_addr, [held = client.get()] { held->connection->interrupt(); });
    if (!client->slot) {
        closeSocket(socket);
        return;
    }
    // Reconnecting does not start a client's share of the console anew: it is its address's.
    std::shared_ptr<ConsoleShare> console = addressConsoleShare(peer.sin6_addr);
    consoleLine(ConsoleSource(console.get()), "[FIle Server]: Accepted...");
    client->connection
        = std::make_unique<NetConnection>(socket, fileLimits(maxIdleSeconds_), std::move(console));
    if (!startDetachedThread("File server child", [client = std::move(client)] { serveAndClose(*client); }))
        consoleLine(ConsoleSource::nobody(), "[File Server]: No thread for a client, closing it");
}

void FileServer::serveClient(FileClient& client)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::microseconds;
    const microseconds maxIdle = std::chrono::seconds(maxIdleSeconds_);
    NetConnection& connection = *client.connection;
    const ConsoleCharge charge(connection.consoleShare());
    bool requestsWaiting = false;
    // An idle client would hold its thread and its place for as long as it likes, and one that
    // keeps asking, for as long as it keeps asking.
    Clock::time_point idleSince = Clock::now();
    const Clock::time_point end = idleSince + std::chrono::seconds(maxClientSeconds_);
    while (!connection.isClosed()) {
        const bool busy = requestsWaiting || connection.unsentBytes() > 0 || !client.transfers.empty();
        const Clock::time_point now = Clock::now();
        if (busy)
            idleSince = now;
        const auto idle = std::chrono::duration_cast<microseconds>(now - idleSince);
        if (idle >= maxIdle || now >= end)
            break;
        const int64_t wait = busy ? BusyWaitMicroseconds
                                  : std::min({IdleWaitMicroseconds, int64_t((maxIdle - idle).count()),
                                      int64_t(std::chrono::duration_cast<microseconds>(end - now).count())});
        const bool readable = waitReadable(connection.socket(), wait);
        if (readable)
            connection.receive();
        if (connection.unsentBytes() < MaxUnsent) {
            // Running transfers get their chunk first, so new requests cannot starve them.
            if (!advanceTransfers(client))
                break;
            ByteBuffer request;
            while (!(requestsWaiting = isFull(connection) || client.transfers.size() >= MaxTransfers
                           || memberTransfers(client) >= MaxMemberTransfers)
                && connection.readPacket(request)) {
                // Asking for files that do not exist is no use of the connection.
                if (handleRequest(client, request))
                    idleSince = Clock::now();
                request = ByteBuffer();
            }
        }
        connection.flush();
    }
    client.transfers.clear();
    // The place is free once the client is reported gone. It goes before the connection is
    // closed: once given back, nothing on the listener's side touches the connection any more.
    client.slot = {};
    client.log.printSummary();
    consoleLine(ConsoleSource::charged(), "FILE CLIENT DC");
}

bool FileServer::handleRequest(FileClient& client, ByteBuffer& request)
{
    const uint8_t kind = request.readU8();
    if (kind != FILE_REQUEST_GET && kind != FILE_REQUEST_IF_MODIFIED)
        return false;
    const std::string name = request.readString(1);
    if (client.log.countRequest())
        consoleLine(ConsoleSource::charged(), "File Request: %u:%s", unsigned(kind),
            printable(name, MaxShownNameBytes).c_str());
    const uint64_t clientTime = kind == FILE_REQUEST_IF_MODIFIED ? request.readU64BE() : 0;

    if (isAcceptableFileName(name)) {
        for (const std::string& directory : searchDirectories_) {
            const std::string path = directory + name;
            // Members are inflated as they are sent, never whole.
            std::unique_ptr<IDataStream> stream = FileAccess::getInstance().openStreamed(path);
            if (!stream)
                continue;
            const uint64_t time = modificationTime(path);
            if (kind == FILE_REQUEST_IF_MODIFIED && time == clientTime) {
                client.connection->queuePacket(fileReply(FILE_REPLY_NOT_MODIFIED, name));
                return true;
            }
            std::vector<uint8_t> data(FirstReadSize);
            data.resize(stream->read(data.data(), 1, FirstReadSize));
            if (stream->failed()) // a damaged member, as if it were not there
                break;
            if (stream->atEnd()) {
                ByteBuffer reply = fileReply(FILE_REPLY_WHOLE, name);
                reply.writeU64BE(time);
                reply.append(data.data(), uint32_t(data.size()));
                client.connection->queuePacket(reply);
            } else {
                ByteBuffer reply = fileReply(FILE_REPLY_FIRST_CHUNK, name);
                reply.append(data.data(), uint32_t(data.size()));
                client.connection->queuePacket(reply);
                client.transfers.push_back(
                    {name, time, std::move(stream), name.find('@') != std::string::npos});
            }
            return true;
        }
    }
    if (client.log.countMissing())
        consoleLine(ConsoleSource::charged(), "[File Server]: Cannot find file: %s",
            printable(name, MaxShownNameBytes).c_str());
    client.connection->queuePacket(fileReply(FILE_REPLY_NOT_FOUND, name));
    return false;
}

bool FileServer::advanceTransfers(FileClient& client)
{
    std::vector<uint8_t> data(ChunkSize);
    auto it = client.transfers.begin();
    while (it != client.transfers.end() && !isFull(*client.connection)) {
        const uint32_t n = it->stream->read(data.data(), 1, ChunkSize);
        if (it->stream->failed()) {
            reportUnreadable(*it);
            return false;
        }
        if (n == 0 || it->stream->atEnd()) {
            ByteBuffer reply = fileReply(FILE_REPLY_LAST_CHUNK, it->name);
            reply.writeU64BE(it->modificationTime);
            reply.append(data.data(), n);
            client.connection->queuePacket(reply);
            it = client.transfers.erase(it);
        } else {
            ByteBuffer reply = fileReply(FILE_REPLY_NEXT_CHUNK, it->name);
            reply.append(data.data(), n);
            client.connection->queuePacket(reply);
            ++it;
        }
    }
    // Transfers that got no chunk this pass go first in the next one.
    std::rotate(client.transfers.begin(), it, client.transfers.end());
    return true;
}

} // namespace Brivell
