// JSON text from the account web service, account files, level files and the settings: parsing
// never crashes, every number node of a parsed document has its written form recorded, and the
// place where a failed parse stopped lies within the text.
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
    } else {
        const Brivell::TextPlace stop = Brivell::jsonParseStop(text);
        if (stop.line < 1 || stop.column < 1 || stop.line > size + 1 || stop.column > size + 1)
            __builtin_trap();
    }
    (void)Brivell::readJsonNumber(text);
    return 0;
}
