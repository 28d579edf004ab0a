#include "server/AccountService.h"

#include <cJSON.h>
#include <cstdio>
#include <memory>

#include "core/ConsoleText.h"
#include "server/HttpClient.h"

namespace Brivell {

std::string percentEncode(std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = uint8_t(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 0xF];
        }
    }
    return out;
}

std::string serviceUrl(const std::string& baseUrl, std::string_view endpoint, std::string_view key1,
    std::string_view value1, std::string_view key2, std::string_view value2)
{
    std::string url = baseUrl;
    url.append(endpoint).append("?").append(key1).append("=").append(percentEncode(value1));
    url.append("&").append(key2).append("=").append(percentEncode(value2));
    return url;
}

bool isTokenAccepted(std::string_view body)
{
    std::unique_ptr<cJSON, void (*)(cJSON*)> root(
        cJSON_ParseWithLength(body.data(), body.size()), cJSON_Delete);
    return root && cJSON_IsTrue(cJSON_GetObjectItem(root.get(), "success"));
}

bool verifyToken(const std::string& baseUrl, std::string_view accountName, std::string_view token)
{
    const auto reply
        = httpGet(serviceUrl(baseUrl, "verifytoken.php", "username", accountName, "token", token));
    if (!reply)
        return false;
    printf("BODY: %s\n", printable(reply->body).c_str());
    return isTokenAccepted(reply->body);
}

void reportPlayerCount(const std::string& baseUrl, const std::string& apiKey, size_t playerCount)
{
    if (apiKey.empty())
        return;
    (void)httpGet(
        serviceUrl(baseUrl, "updateserver.php", "token", apiKey, "players", std::to_string(playerCount)));
}

} // namespace Brivell
