#include "server/HttpClient.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace Brivell {

namespace {

size_t appendBody(char* data, size_t size, size_t count, void* userData)
{
    static_cast<std::string*>(userData)->append(data, size * count);
    return size * count;
}

// The URL carries tokens and the key, so curl's own error buffer, which may quote it, is not used.
std::string describe(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_CONNECT: return "connection refused or no route to the host";
    case CURLE_OPERATION_TIMEDOUT: return "time-out";
    case CURLE_COULDNT_RESOLVE_HOST: return "host name not found";
    default: return curl_easy_strerror(code);
    }
}

} // namespace

std::optional<HttpReply> httpGet(const std::string& url, std::string* failure)
{
    // Global set-up is not thread-safe; login and report threads may race to the first request.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        if (failure)
            *failure = "no HTTP client";
        return std::nullopt;
    }
    HttpReply reply;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L); // called from worker threads
    // A service that never answers must not hold a login or a report forever.
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, TotalTimeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
    if (const CURLcode code = curl_easy_perform(curl.get()); code != CURLE_OK) {
        if (failure)
            *failure = describe(code);
        return std::nullopt;
    }
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

} // namespace Brivell
