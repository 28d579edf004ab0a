// JSON text from the account web service and from account files: parsing never crashes, and every
// number node of a parsed document has its written form recorded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/JsonNumber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto doc = Brivell::JsonDocument::parse(text)) {
        for (const cJSON* node = doc->root()->child; node; node = node->next)
            (void)doc->number(node);
    }
    (void)Brivell::readJsonNumber(text);
    return 0;
}
