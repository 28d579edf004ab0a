// The settings read from serverConfig.json at start-up.
#pragma once

#include <string>

namespace Brivell {

struct ServerConfig {
    // The server's credential for the account web service; never printed. Empty: no reports.
    std::string apiKey;
    // Base address of the account web service; always ends in a slash.
    std::string accountServiceUrl = "http://127.0.0.1/";
    // Token checks in flight at once; further logins wait their turn.
    size_t maxPendingLogins = 64;
    // Connections one remote address may have waiting before login (or logins in verification).
    size_t maxWaitingPerAddress = 8;
    // File-port connections one remote address may hold.
    size_t maxFileClientsPerAddress = 8;
    // Seconds from its accept within which a game connection must send its login; then it is closed.
    size_t maxLoginSeconds = 30;
    // Seconds a file client may go without a request while nothing is sent to it, or its socket
    // may take nothing, before it is closed.
    size_t maxFileIdleSeconds = 30;
    // Seconds a file client may stay connected, however busy; then it is closed.
    size_t maxFileClientSeconds = 300;
    // Largest client value passed on to other clients or to scripts (relayed data, forwarded
    // properties, trigger arguments); larger ones are dropped.
    size_t maxRelayBytes = 65536;

    // What others' messages may cost a client, and a client's messages the server.
    // Relayed to a client whose unsent output is over this many bytes, bulk (message 18, chat,
    // triggers) is dropped and forwarded state properties wait, only the latest of each.
    size_t maxRelayBacklogBytes = 1048576;
    // Bytes one client's messages may have passed on to others per second, summed over the
    // receivers, before compression; what is over is dropped.
    size_t maxRelayBytesPerSecond = 1048576;
    // Unsent output of one game client, and of all game clients together, beyond which a client
    // (together: the one with the most) is closed.
    size_t maxUnsentBytes = 16777216;
    size_t maxTotalUnsentBytes = 268435456;
    // Bytes the file server holds for all its clients' transfers together, read and not yet
    // sent; further chunks and requests wait while it is reached.
    size_t maxFileServerBytes = 67108864;
    // Main-thread milliseconds one client's messages may take in a tick; the rest wait.
    size_t maxClientMillisPerTick = 2;
    // Main-thread milliseconds all clients' messages together may take in a tick (of its 25); the
    // clients take turns, and what is left waits for the next tick.
    size_t maxTotalClientMillisPerTick = 10;
};

// Reads the configuration file over config. A missing or unparsable file changes nothing; keys
// are matched without regard to case, and a key whose value is not of its kind (a text, or a whole
// number of at least 1) falls back to its default. Each of these mistakes but a missing file, and
// every key the server does not know, is reported in one console line naming the file; so is a
// setting corrected to keep the rules between settings (a relay backlog mark not above
// the connection's output cap).
void loadServerConfig(const std::string& path, ServerConfig& config);

} // namespace Brivell
