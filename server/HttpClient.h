// Blocking HTTP GET for the account web service (http or https).
#pragma once

#include <optional>
#include <string>

namespace Brivell {

struct HttpReply {
    long status = 0;
    std::string body;
};

// Nothing when the request cannot be completed. Sends no headers or body of its own.
[[nodiscard]] std::optional<HttpReply> httpGet(const std::string& url);

} // namespace Brivell
