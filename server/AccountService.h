// The account web service: token checks at login and the player-count report. Tokens and the
// server's key travel only inside the request; they are never printed.
#pragma once

#include <string>
#include <string_view>

namespace Brivell {

// RFC 3986: letters, digits and "-._~" stay; every other byte becomes %XX (upper-case hex).
[[nodiscard]] std::string percentEncode(std::string_view text);

// "endpoint?key1=value1&key2=value2" below baseUrl, both values percent-encoded.
[[nodiscard]] std::string serviceUrl(const std::string& baseUrl, std::string_view endpoint,
    std::string_view key1, std::string_view value1, std::string_view key2, std::string_view value2);

// Accepted only when the body is JSON whose top-level member "success" (first match, any case) is true.
[[nodiscard]] bool isTokenAccepted(std::string_view body);

struct TokenVerdict {
    bool accepted = false;
    std::string refusal; // why not, in words for the console; never holds the token
};

// Asks verifytoken.php; prints the reply body. Any failure refuses.
[[nodiscard]] TokenVerdict verifyToken(
    const std::string& baseUrl, std::string_view accountName, std::string_view token);

// Tells updateserver.php the number of players online; does nothing without a key, ignores the reply.
void reportPlayerCount(const std::string& baseUrl, const std::string& apiKey, size_t playerCount);

} // namespace Brivell
