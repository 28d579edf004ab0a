/*
 * Builds the account service's request URLs, judges token-check replies by their JSON body and
 * reports the player count; httpGet's reply, with status and body, or its failure text decides the
 * verdict and message.
 */
#include "server/AccountService.h"

#include <cJSON.h>
#include <memory>

#include "core/Console.h"
#include "core/ConsoleText.h"
#include "server/HttpClient.h"

namespace Brivell {

std::string percentEncode(std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    // Every byte may triple, so this is the largest result.
    out.reserve(text.size() * 3);
    for (const char c : text) {
        // As uint8_t a byte above 0x7F stays positive, so both nibbles index Hex within 0 to 15; a
        // space, 0x20, becomes "%20".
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
    // Endpoint and keys are appended as given; only the values pass through percentEncode.
    url.append(endpoint).append("?").append(key1).append("=").append(percentEncode(value1));
    url.append("&").append(key2).append("=").append(percentEncode(value2));
    return url;
}

namespace {

using JsonRoot = std::unique_ptr<cJSON, void (*)(cJSON*)>;

JsonRoot parseJson(std::string_view text)
{
    // The deleter frees the cJSON tree when the root leaves scope; text that fails to parse leaves
    // the root null.
    return JsonRoot(cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
}

} // namespace

bool isTokenAccepted(std::string_view body)
{
    const JsonRoot root = parseJson(body);
    // cJSON_IsTrue is false for a missing member as well as for any value other than true, so only
    // a literal true accepts.
    return root && cJSON_IsTrue(cJSON_GetObjectItem(root.get(), "success"));
}

TokenVerdict verifyToken(const std::string& baseUrl, std::string_view accountName, std::string_view token)
{
    std::string failure;
    const auto reply
        = httpGet(serviceUrl(baseUrl, "verifytoken.php", "username", accountName, "token", token), &failure);
    if (!reply)
        return {false, "no reply from the account service (" + failure + ")"};
    // The body is printed before any verdict, for accepted and refused replies alike.
    consoleLine(ConsoleSource::charged(), "BODY: %s", printable(reply->body).c_str());
    if (isTokenAccepted(reply->body))
        return {true, {}};
    // The status does not decide (a reply is judged by its body alone), but it is the likeliest cause.
    if (reply->status < 200 || reply->status > 299)
        return {false, "the account service answered with HTTP status " + std::to_string(reply->status)};
    // Reached only with a 2xx status: a body that does not parse gets its own message, one that
    // parses without a true success gets the last.
    if (!parseJson(reply->body))
        return {false, "the account service's reply is not JSON"};
    return {false, "the account service did not confirm the token"};
}

void reportPlayerCount(const std::string& baseUrl, const std::string& apiKey, size_t playerCount)
{
    // No key, no request.
    if (apiKey.empty())
        return;
    (void)httpGet(
        serviceUrl(baseUrl, "updateserver.php", "token", apiKey, "players", std::to_string(playerCount)));
}

} // namespace Brivell
