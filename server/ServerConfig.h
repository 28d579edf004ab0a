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
};

// Reads the configuration file over config. A missing or unparsable file changes nothing; keys
// are matched without regard to case, and a key whose value is not of its kind (a text, or a whole
// number of at least 1) falls back to its default.
void loadServerConfig(const std::string& path, ServerConfig& config);

} // namespace Brivell
