#include "server/ServerConfig.h"

#include <cJSON.h>
#include <memory>

#include "core/FileAccess.h"

namespace Brivell {

namespace {

// The first member whose name matches without regard to case, as a text; null when not a text.
const char* textMember(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

// A whole number of at least 1 (and at most a million, far beyond any sensible setting).
size_t countMember(const cJSON* object, const char* name, size_t fallback)
{
    const cJSON* item = cJSON_GetObjectItem(object, name);
    if (!cJSON_IsNumber(item) || !(item->valuedouble >= 1 && item->valuedouble <= 1e6))
        return fallback;
    return size_t(item->valuedouble);
}

} // namespace

void loadServerConfig(const std::string& path, ServerConfig& config)
{
    const std::string text = FileAccess::getInstance().readFile(path);
    std::unique_ptr<cJSON, void (*)(cJSON*)> root(
        cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
    if (!root)
        return;
    const char* apiKey = textMember(root.get(), "apiKey");
    config.apiKey = apiKey ? apiKey : "";
    const char* url = textMember(root.get(), "accountServiceUrl");
    config.accountServiceUrl = url && *url ? url : ServerConfig().accountServiceUrl;
    if (config.accountServiceUrl.back() != '/')
        config.accountServiceUrl += '/';
    const ServerConfig defaults;
    config.maxPendingLogins = countMember(root.get(), "maxPendingLogins", defaults.maxPendingLogins);
    config.maxWaitingPerAddress
        = countMember(root.get(), "maxWaitingPerAddress", defaults.maxWaitingPerAddress);
    config.maxFileClientsPerAddress
        = countMember(root.get(), "maxFileClientsPerAddress", defaults.maxFileClientsPerAddress);
    config.maxLoginSeconds = countMember(root.get(), "maxLoginSeconds", defaults.maxLoginSeconds);
    config.maxFileIdleSeconds = countMember(root.get(), "maxFileIdleSeconds", defaults.maxFileIdleSeconds);
    config.maxFileClientSeconds
        = countMember(root.get(), "maxFileClientSeconds", defaults.maxFileClientSeconds);
    config.maxRelayBytes = countMember(root.get(), "maxRelayBytes", defaults.maxRelayBytes);
}

} // namespace Brivell
