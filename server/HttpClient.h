// Blocking HTTP GET for the account web service (http or https).
#pragma once

#include <optional>
#include <string>

namespace Brivell {

constexpr long ConnectTimeoutMs = 10000;
constexpr long TotalTimeoutMs = 30000;

struct HttpReply {
    long status = 0;
    std::string body;
};

// Nothing when the request cannot be completed in time (10 s to connect, 30 s in all); failure,
// when given, then says why in a few words ("connection refused", "time-out", ...), never
// quoting the URL. Sends no headers or body of its own.
[[nodiscard]] std::optional<HttpReply> httpGet(const std::string& url, std::string* failure = nullptr);

} // namespace Brivell
