// Account files become script values and go back to JSON: no input crashes the conversion, and
// once the text has been through a round trip, further round trips keep it (integers stay integers,
// reals keep their value). The first trip may change it: -0.0 is printed as -0, read as integer 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "script/JsonScriptValue.h"

namespace {

std::string roundTrip(sgs_Context* C, const Brivell::JsonDocument& document)
{
    Brivell::jsonToScriptValue(nullptr, C, document, document.root());
    cJSON* tree = Brivell::scriptValueToJson(C, sgs_StackItem(C, -1));
    sgs_Pop(C, 1);
    if (!tree)
        return {};
    char* printed = cJSON_PrintUnformatted(tree);
    cJSON_Delete(tree);
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static sgs_Context* const C = sgs_CreateEngine();
    const auto document
        = Brivell::JsonDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document)
        return 0;
    const auto once = Brivell::JsonDocument::parse(roundTrip(C, *document));
    if (!once)
        std::abort();
    const std::string twice = roundTrip(C, *once);
    const auto again = Brivell::JsonDocument::parse(twice);
    if (!again || roundTrip(C, *again) != twice)
        std::abort();
    return 0;
}
