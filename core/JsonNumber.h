// JSON documents parsed with cJSON, with one addition: whether each number was written as an
// integer (no fraction, no exponent), so that numbers become script integers or reals as written.
#pragma once

#include <cJSON.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace Brivell {

struct JsonNumber {
    double real = 0;
    int32_t integer = 0; // real truncated toward zero, saturated to the 32-bit range
    bool isInteger = false;
    std::optional<int64_t> exactInteger; // the written value, when an integer within 64 bits
};

// A place in a text, both counted from 1; the column counts bytes.
struct TextPlace {
    size_t line = 1;
    size_t column = 1;
};

// Where parsing stopped in a text that is not valid JSON, for messages that point there.
[[nodiscard]] TextPlace jsonParseStop(std::string_view text);

// Reads the number that starts text ("-" or a digit); what follows the number is ignored.
[[nodiscard]] JsonNumber readJsonNumber(std::string_view text);

class JsonDocument {
public:
    // Nothing when the text is not valid JSON (an empty text is not).
    [[nodiscard]] static std::optional<JsonDocument> parse(std::string_view text);

    const cJSON* root() const { return root_.get(); }
    cJSON* root() { return root_.get(); }
    // The number as written for nodes of this document; nodes made otherwise count as reals.
    [[nodiscard]] JsonNumber number(const cJSON* node) const;

private:
    struct Deleter {
        void operator()(cJSON* node) const { cJSON_Delete(node); }
    };
    std::unique_ptr<cJSON, Deleter> root_;
    std::unordered_map<const cJSON*, JsonNumber> numbers_;
};

} // namespace Brivell
