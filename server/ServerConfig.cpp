#include "server/ServerConfig.h"

#include <algorithm>
#include <cJSON.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <strings.h>
#include <vector>

#include "core/Console.h"
#include "core/ConsoleText.h"
#include "core/FileAccess.h"
#include "core/JsonNumber.h"

namespace Brivell {

namespace {

// The file's top-level object and the names that settings looked up in it: every other member is
// a key the server does not know.
struct ConfigObject {
    const std::string& path;
    const cJSON* object;
    std::vector<const char*> known;
};

const cJSON* member(ConfigObject* config, const char* name)
{
    config->known.push_back(name);
    return cJSON_GetObjectItem(config->object, name);
}

// The first member whose name matches without regard to case, as a text; null when not a text.
const char* textMember(ConfigObject* config, const char* name)
{
    const cJSON* item = member(config, name);
    if (item && !cJSON_IsString(item))
        consoleLine(ConsoleSource::nobody(), "%s: \"%s\" is not a text; its default is kept",
            config->path.c_str(), name);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

// A whole number from 1 to most; a fraction is dropped.
size_t numberMember(ConfigObject* config, const char* name, size_t fallback, size_t most)
{
    const cJSON* item = member(config, name);
    if (!item)
        return fallback;
    if (!cJSON_IsNumber(item) || !(item->valuedouble >= 1 && item->valuedouble <= double(most))) {
        consoleLine(ConsoleSource::nobody(),
            "%s: \"%s\" is not a number from 1 to %zu; its default %zu is kept", config->path.c_str(), name,
            most, fallback);
        return fallback;
    }
    return size_t(item->valuedouble);
}

// A count of at most a million, far beyond any sensible setting.
size_t countMember(ConfigObject* config, const char* name, size_t fallback)
{
    return numberMember(config, name, fallback, 1000000);
}

// A size in bytes from 1 to 4 GiB - 1, the most a connection counts.
size_t byteCountMember(ConfigObject* config, const char* name, size_t fallback)
{
    return numberMember(config, name, fallback, UINT32_MAX);
}

// A misspelt setting would otherwise keep its default without a word.
void reportUnknownKeys(const ConfigObject& config)
{
    for (const cJSON* item = config.object->child; item; item = item->next)
        if (std::none_of(config.known.begin(), config.known.end(),
                [&](const char* name) { return strcasecmp(name, item->string) == 0; }))
            consoleLine(ConsoleSource::nobody(), "%s: unknown key \"%s\" is ignored", config.path.c_str(),
                printable(item->string, MaxShownNameBytes).c_str());
}

// The rules between settings: one that breaks them is corrected and said, as the file's other
// mistakes are.
void keepSettingsConsistent(const std::string& path, ServerConfig& config)
{
    // A backlog mark over the connection's cap would close a reader that is merely behind before
    // its relays were ever held back.
    if (config.maxRelayBacklogBytes > config.maxUnsentBytes) {
        const size_t lowered = config.maxUnsentBytes / 2;
        consoleLine(ConsoleSource::nobody(),
            "%s: \"maxRelayBacklogBytes\" %zu is above \"maxUnsentBytes\" %zu; it is lowered to %zu",
            path.c_str(), config.maxRelayBacklogBytes, config.maxUnsentBytes, lowered);
        config.maxRelayBacklogBytes = lowered;
    }
}

} // namespace

void loadServerConfig(const std::string& path, ServerConfig& config)
{
    const std::string text = FileAccess::getInstance().readFile(path);
    std::unique_ptr<cJSON, void (*)(cJSON*)> parsed(
        cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
    if (!parsed) {
        // A missing file is a normal start with the defaults; an empty or broken one is a mistake.
        std::error_code error;
        if (!text.empty() || std::filesystem::exists(path, error)) {
            const TextPlace stop = jsonParseStop(text);
            consoleLine(ConsoleSource::nobody(),
                "%s: not valid JSON, parsing stopped at line %zu, column %zu; every setting keeps its "
                "default",
                path.c_str(), stop.line, stop.column);
        }
        return;
    }
    if (!cJSON_IsObject(parsed.get()))
        consoleLine(
            ConsoleSource::nobody(), "%s: not a JSON object; every setting keeps its default", path.c_str());
    const auto root = std::make_unique<ConfigObject>(ConfigObject {path, parsed.get(), {}});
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

    config.maxRelayBacklogBytes
        = byteCountMember(root.get(), "maxRelayBacklogBytes", defaults.maxRelayBacklogBytes);
    config.maxRelayBytesPerSecond
        = byteCountMember(root.get(), "maxRelayBytesPerSecond", defaults.maxRelayBytesPerSecond);
    config.maxUnsentBytes = byteCountMember(root.get(), "maxUnsentBytes", defaults.maxUnsentBytes);
    config.maxTotalUnsentBytes
        = byteCountMember(root.get(), "maxTotalUnsentBytes", defaults.maxTotalUnsentBytes);
    config.maxFileServerBytes
        = byteCountMember(root.get(), "maxFileServerBytes", defaults.maxFileServerBytes);
    config.maxClientMillisPerTick
        = countMember(root.get(), "maxClientMillisPerTick", defaults.maxClientMillisPerTick);
    config.maxTotalClientMillisPerTick
        = countMember(root.get(), "maxTotalClientMillisPerTick", defaults.maxTotalClientMillisPerTick);
    if (cJSON_IsObject(parsed.get()))
        reportUnknownKeys(*root);
    keepSettingsConsistent(path, config);
}

} // namespace Brivell
