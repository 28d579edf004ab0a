#include "server/FileServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

#include "core/Console.h"
#include "core/ConsoleText.h"
#include "core/FileAccess.h"
#include "core/MessageTypes.h"
#include "server/DescriptorLimit.h"
#include "server/StartThread.h"

namespace Brivell {

namespace {

constexpr int64_t IdleWaitMicroseconds = 10'000'000;
constexpr int64_t BusyWaitMicroseconds = 1;
// Longest wait for room in the server's budget before the client's socket is looked at again.
constexpr std::chrono::milliseconds RoomWait(250);
// What answering a request, or one more chunk, may add to the client's output: the data, the
// name and the reply's header.
constexpr uint64_t RequestBytes = FileServer::FirstReadSize + 512;
constexpr uint64_t ChunkBytes = FileServer::ChunkSize + 512;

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

// Only nothing of that name, or no file (a directory, a pipe), is "not found" here; a file that
// could not be opened for want of descriptors, memory or rights is there all the same.
bool isNoFileHere(int error) { return isNoSuchFile(error) || error == EISDIR || error == ENXIO; }

uint64_t fileServerShare(uint64_t limit)
{
    const uint64_t game = std::max(FileServer::MinGameDescriptors, limit / 4);
    return limit > game ? limit - game : 0;
}

size_t clientPlaces(uint64_t limit)
{
    return size_t(std::clamp<uint64_t>(fileServerShare(limit) / 2, 1, FileServer::MaxClients));
}

size_t fileDescriptors(uint64_t limit)
{
    const uint64_t share = fileServerShare(limit);
    return size_t(std::max<uint64_t>(share - std::min<uint64_t>(share, clientPlaces(limit)), 1));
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

FileServer::FileServer(uint16_t port, const std::string& root, FileServerSettings settings)
    : port_(port)
    , clientLimits_(settings.maxClientsPerAddress, clientPlaces(descriptorLimit()))
    , budget_(fileDescriptors(descriptorLimit()), settings.maxHeldBytes)
    , maxIdleSeconds_(settings.maxIdleSeconds)
    , maxClientSeconds_(settings.maxClientSeconds)
{
    consoleLine(ConsoleSource::nobody(), "[File Server] Serves %zu clients with %zu open files at once",
        clientPlaces(descriptorLimit()), budget_.descriptors());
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
    AcceptFailureReport acceptFailures("The file port");
    for (;;) {
        sockaddr_in6 peer {};
        socklen_t peerLength = sizeof peer;
        const SocketHandle socket
            = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (socket == InvalidSocket) {
            // Out of descriptors or memory, the client stays queued: wait a little before asking
            // again rather than spinning a core.
            const int error = errno;
            (void)acceptFailures.report(error);
            if (error != EINTR && error != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        admit(socket, peer);
    }
}

void FileServer::admit(SocketHandle socket, const sockaddr_in6& peer)
{
    auto client = std::make_unique<FileClient>(FileClient {*this, nullptr, {}, {}, {}, 0, {}});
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
    ++clients_;
    if (!startDetachedThread(
            "File server child", [this, client = std::move(client)] { serveAndClose(*client); })) {
        consoleLine(ConsoleSource::nobody(), "[File Server]: No thread for a client, closing it");
        --clients_;
    }
}

void FileServer::serveAndClose(FileClient& client)
{
    serveClient(client);
    client.connection->close();
    client.connection.reset();
    // What a crowd of clients had queued is free now; given back, it no longer counts against
    // the server's memory. It all lies in the main heap, which every thread of the server uses
    // (server/AllocatorArenas.h) and whose free top malloc_trim gives back.
    if (--clients_ == 0)
        malloc_trim(0);
}

void FileServer::serveClient(FileClient& client)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::microseconds;
    const microseconds maxIdle = std::chrono::seconds(maxIdleSeconds_);
    NetConnection& connection = *client.connection;
    const ConsoleCharge charge(connection.consoleShare());
    bool requestsWaiting = false;
    bool waitingForRoom = false;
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
        // With nothing to send, a client that found no room waits until another gives some back.
        if (waitingForRoom)
            budget_.waitForRoom(RoomWait);
        const int64_t wait = waitingForRoom ? 0
            : busy                          ? BusyWaitMicroseconds
                   : std::min({IdleWaitMicroseconds, int64_t((maxIdle - idle).count()),
                       int64_t(std::chrono::duration_cast<microseconds>(end - now).count())});
        const bool readable = waitReadable(connection.socket(), wait);
        if (readable)
            connection.receive();
        bool noRoom = false;
        if (connection.unsentBytes() < MaxUnsent) {
            // Running transfers get their chunk first, so new requests cannot starve them.
            const TransferPass transfers = advanceTransfers(client);
            if (transfers == TransferPass::Unreadable)
                break;
            const RequestPass requests = answerRequests(client);
            if (requests.closing)
                break;
            // Asking for files that do not exist is no use of the connection.
            if (requests.sentAFile)
                idleSince = Clock::now();
            requestsWaiting = requests.moreWaiting;
            noRoom = transfers == TransferPass::NoRoom || requests.noRoom;
        }
        connection.flush();
        settleHeldBytes(client);
        waitingForRoom = noRoom && connection.unsentBytes() == 0;
    }
    client.transfers.clear();
    client.waitingRequest.reset();
    // The place is free once the client is reported gone. It goes before the connection is
    // closed: once given back, nothing on the listener's side touches the connection any more.
    client.slot = {};
    client.log.printSummary();
    consoleLine(ConsoleSource::charged(), "FILE CLIENT DC");
}

bool FileServer::takeRoomForRequest(FileClient& client, DescriptorHold& descriptor)
{
    descriptor = budget_.takeDescriptor();
    if (!descriptor)
        return false;
    if (!budget_.holdBytes(RequestBytes)) {
        descriptor = {};
        return false;
    }
    client.heldBytes += RequestBytes;
    return true;
}

void FileServer::settleHeldBytes(FileClient& client)
{
    const uint64_t now = uint64_t(client.connection->queuedBytes()) + client.connection->unsentBytes();
    budget_.settleBytes(client.heldBytes, now);
    client.heldBytes = now;
}

FileServer::RequestPass FileServer::answerRequests(FileClient& client)
{
    NetConnection& connection = *client.connection;
    RequestPass pass;
    while (!(pass.moreWaiting = isFull(connection) || client.transfers.size() >= MaxTransfers
            || memberTransfers(client) >= MaxMemberTransfers)) {
        if (!client.waitingRequest) {
            ByteBuffer request;
            if (!connection.readPacket(request))
                break;
            client.waitingRequest = std::move(request);
        }
        DescriptorHold descriptor;
        if (!takeRoomForRequest(client, descriptor)) {
            pass.moreWaiting = pass.noRoom = true;
            break;
        }
        const FileAnswer answer = handleRequest(client, *client.waitingRequest, std::move(descriptor));
        client.waitingRequest.reset();
        if (answer == FileAnswer::Unreadable) {
            pass.closing = true;
            break;
        }
        pass.sentAFile = pass.sentAFile || answer == FileAnswer::Sent;
    }
    return pass;
}

FileAnswer FileServer::handleRequest(FileClient& client, ByteBuffer& request, DescriptorHold descriptor)
{
    const uint8_t kind = request.readU8();
    if (kind != FILE_REQUEST_GET && kind != FILE_REQUEST_IF_MODIFIED)
        return FileAnswer::NotFound;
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
            if (!stream) {
                const int error = errno;
                if (isNoFileHere(error))
                    continue;
                consoleLine(ConsoleSource::charged(), "[File Server]: Cannot open %s: %s, closing the client",
                    printable(name, MaxShownNameBytes).c_str(), strerror(error));
                return FileAnswer::Unreadable;
            }
            const uint64_t time = modificationTime(path);
            if (kind == FILE_REQUEST_IF_MODIFIED && time == clientTime) {
                client.connection->queuePacket(fileReply(FILE_REPLY_NOT_MODIFIED, name));
                return FileAnswer::Sent;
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
                client.transfers.push_back({name, time, std::move(stream),
                    name.find('@') != std::string::npos, std::move(descriptor)});
            }
            return FileAnswer::Sent;
        }
    }
    if (client.log.countMissing())
        consoleLine(ConsoleSource::charged(), "[File Server]: Cannot find file: %s",
            printable(name, MaxShownNameBytes).c_str());
    client.connection->queuePacket(fileReply(FILE_REPLY_NOT_FOUND, name));
    return FileAnswer::NotFound;
}

FileServer::TransferPass FileServer::advanceTransfers(FileClient& client)
{
    std::vector<uint8_t> data(ChunkSize);
    TransferPass pass = TransferPass::Done;
    auto it = client.transfers.begin();
    while (it != client.transfers.end() && !isFull(*client.connection)) {
        if (!budget_.holdBytes(ChunkBytes)) {
            pass = TransferPass::NoRoom;
            break;
        }
        client.heldBytes += ChunkBytes;
        const uint32_t n = it->stream->read(data.data(), 1, ChunkSize);
        if (it->stream->failed()) {
            reportUnreadable(*it);
            return TransferPass::Unreadable;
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
    return pass;
}

} // namespace Brivell
