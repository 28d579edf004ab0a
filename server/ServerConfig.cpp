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

} // namespace

void loadServerConfig(const std::string& path, ServerConfig& config)
{
    const std::string text = FileAccess::getInstance().readFile(path);
    std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
    if (!root)
        return;
    const char* apiKey = textMember(root.get(), "apiKey");
    config.apiKey = apiKey ? apiKey : "";
    const char* url = textMember(root.get(), "accountServiceUrl");
    config.accountServiceUrl = url && *url ? url : ServerConfig().accountServiceUrl;
    if (config.accountServiceUrl.back() != '/')
        config.accountServiceUrl += '/';
}

} // namespace Brivell
