// Requests from file clients: whatever they ask for, every request of a known kind is answered
// once, under the name it asked for, and a name that could leave the world is never found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include "core/MessageTypes.h"
#include "server/FileServer.h"
#include "server/Framing.h"

using namespace Brivell;
namespace fs = std::filesystem;

namespace {

fs::path worldRoot;
FileServer* server = nullptr;

void check(bool condition)
{
    if (!condition)
        abort();
}

void removeWorld() { fs::remove_all(worldRoot); }

// A small world: files that come whole and in chunks, one below the root, one in an archive.
// Their bytes repeat, so replies compress and stay small.
void makeWorld()
{
    worldRoot = fs::temp_directory_path() / ("brivell-file-request-fuzz-" + std::to_string(getpid()));
    fs::remove_all(worldRoot);
    fs::create_directories(worldRoot / "levels");
    std::ofstream(worldRoot / "small.nw") << std::string(100, 's');
    std::ofstream(worldRoot / "big.png") << std::string(60000, 'b');
    std::ofstream(worldRoot / "levels" / "deep.nw") << "deep";
    zipFile zip = zipOpen((worldRoot / "pack.zip").c_str(), APPEND_STATUS_CREATE);
    zip_fileinfo info {};
    zipOpenNewFileInZip(zip, "inside.txt", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6);
    zipWriteInFileInZip(zip, "zipped", 6);
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
    atexit(removeWorld);
}

struct Expected {
    std::string name;
    bool acceptable;
};

// Reads what the connection sent so far and checks each reply against the oldest open request.
void checkReplies(int peer, FrameDecoder& decoder, std::deque<Expected>& expected)
{
    uint8_t chunk[65536];
    for (ssize_t n; (n = recv(peer, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
        decoder.feed(chunk, uint32_t(n));
    for (ByteBuffer reply; decoder.readPacket(reply); reply = ByteBuffer()) {
        check(!expected.empty());
        const uint8_t kind = reply.readU8();
        check(kind == FILE_REPLY_WHOLE || kind == FILE_REPLY_FIRST_CHUNK || kind == FILE_REPLY_NOT_FOUND
            || kind == FILE_REPLY_NOT_MODIFIED);
        check(reply.readString(1) == expected.front().name);
        check(expected.front().acceptable || kind == FILE_REPLY_NOT_FOUND);
        expected.pop_front();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The file server prints every request; the fuzzer reports on standard error.
    if (!freopen("/dev/null", "w", stdout))
        abort();
    makeWorld();
    server = new FileServer(0, worldRoot.string() + "/");
    return 0;
}

// The input is a run of request messages, each a length byte and that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        abort();
    check(setNonBlocking(ends[0]));
    FileClient client {*server, std::make_unique<NetConnection>(ends[0]), {}, {}, {}, 0, {}};
    FrameDecoder decoder;
    std::deque<Expected> expected;
    for (size_t at = 0; at < size;) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        ByteBuffer request(data + at + 1, uint32_t(length));
        at += 1 + length;
        // The request as the server reads it: kind, then a name of at most 255 bytes.
        ByteBuffer peek(request);
        const uint8_t kind = peek.readU8();
        if (kind == FILE_REQUEST_GET || kind == FILE_REQUEST_IF_MODIFIED) {
            const std::string name = peek.readString(1);
            expected.push_back({name, isAcceptableFileName(name)});
        }
        (void)server->handleRequest(client, request, server->budget().takeDescriptor());
        client.connection->flush();
        checkReplies(ends[1], decoder, expected);
    }
    while (client.connection->unsentBytes() > 0) {
        client.connection->flush();
        checkReplies(ends[1], decoder, expected);
    }
    check(expected.empty());
    client.transfers.clear();
    client.connection->close();
    close(ends[1]);
    return 0;
}
