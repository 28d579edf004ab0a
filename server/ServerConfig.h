// The settings read from serverConfig.json at start-up.
#pragma once

#include <string>

namespace Brivell {

struct ServerConfig {
    // The server's credential for the account web service; never printed. Empty: no reports.
    std::string apiKey;
    // Base address of the account web service; always ends in a slash.
    std::string accountServiceUrl = "http://127.0.0.1/";
};

// Reads the configuration file over config. A missing or unparsable file changes nothing; keys
// are matched without regard to case, and a key whose value is not a text falls back to its default.
void loadServerConfig(const std::string& path, ServerConfig& config);

} // namespace Brivell
