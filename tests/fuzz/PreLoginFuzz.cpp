// Messages from clients that have not logged in: whatever they send, a waiting connection either
// stays, is closed, or yields a login whose account name is acceptable, and every reply it got is
// one of the exchange's own, the client script among them at most twice.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "core/MessageTypes.h"
#include "server/Framing.h"
#include "server/NetConnection.h"
#include "server/PreLogin.h"

using namespace Brivell;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The exchange prints every step; the fuzzer reports on standard error.
    if (!freopen("/dev/null", "w", stdout))
        abort();
    return 0;
}

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

// Everything the connection sent, as messages; every one must be a reply of the exchange.
void checkReplies(int peer)
{
    FrameDecoder decoder;
    uint8_t chunk[65536];
    for (ssize_t n; (n = recv(peer, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
        decoder.feed(chunk, uint32_t(n));
    uint32_t scripts = 0;
    for (ByteBuffer reply; decoder.readPacket(reply); reply = ByteBuffer()) {
        check(reply.size() > 0);
        const std::string_view body = reply.view();
        switch (uint8_t(body[0])) {
        case SERVER_PACKET_HELLO:
            check(body == std::string_view("\0\012mainserver\xA1\xB2\xC3\xD4", 16));
            break;
        case SERVER_PACKET_CLIENT_SCRIPT:
            check(body == std::string_view("\1abc", 4) && ++scripts <= MaxClientScriptReplies);
            break;
        case SERVER_PACKET_ERROR:
            check(body == "\x2CWrong client version"
                || body
                    == "\x2C"
                       "Authentication error");
            break;
        default: check(false);
        }
    }
}

} // namespace

// The first byte says whether the version is still awaited (bit 0); then messages follow, each
// a length byte and that many bytes, handled one by one until the connection leaves the exchange.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        abort();
    check(setNonBlocking(ends[0]));
    const ByteBuffer script("abc", 3);
    const PreLoginGreeting greeting {"mainserver", 0xA1B2C3D4, script};
    {
        NetConnection connection(ends[0]);
        PreLoginProgress progress;
        connection.setAwaitingVersion(data[0] & 1);
        for (size_t at = 1; at < size;) {
            const size_t length = std::min<size_t>(data[at], size - at - 1);
            ByteBuffer message(data + at + 1, uint32_t(length));
            at += 1 + length;
            const PreLoginResult result = handlePreLoginMessage(connection, message, greeting, progress);
            check(connection.isClosed() == (result.step == PreLoginStep::Closed));
            check(result.login.has_value() == (result.step == PreLoginStep::LoginReceived));
            if (result.login)
                check(isAcceptableAccountName(result.login->accountName));
            if (result.step != PreLoginStep::Stay)
                break;
            check(!connection.awaitingVersion());
        }
        connection.flush();
        checkReplies(ends[1]);
    }
    close(ends[1]);
    return 0;
}
