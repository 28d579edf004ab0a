#include "core/JsonNumber.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Rectangle.h"

namespace Brivell {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The characters cJSON takes into a number before converting it.
bool isNumberCharacter(char c)
{
    return isDigit(c) || c == '+' || c == '-' || c == 'e' || c == 'E' || c == '.';
}

// Start offsets of the number tokens outside strings, in document order.
std::vector<size_t> numberTokenStarts(std::string_view text)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
        } else if (c == '-' || isDigit(c)) {
            starts.push_back(i);
            while (i + 1 < text.size() && isNumberCharacter(text[i + 1]))
                ++i;
        }
    }
    return starts;
}

void collectNumbers(const cJSON* node, const std::string_view text, const std::vector<size_t>& starts,
    size_t& next, std::unordered_map<const cJSON*, JsonNumber>& numbers)
{
    // Iterative over siblings, recursive into children; cJSON itself bounds the nesting depth.
    for (; node; node = node->next) {
        if (cJSON_IsNumber(node) && next < starts.size())
            numbers.emplace(node, readJsonNumber(text.substr(starts[next++])));
        collectNumbers(node->child, text, starts, next, numbers);
    }
}

} // namespace

JsonNumber readJsonNumber(std::string_view text)
{
    JsonNumber number;
    number.isInteger = true;
    size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    const size_t integerEnd = i;
    if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
        number.isInteger = false;
        for (i += 1; i < text.size() && isDigit(text[i]); ++i) { }
    }
    // A "." without a digit after it ends the number there; otherwise an exponent may follow.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        number.isInteger = false;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
    }
    const std::string token(text.substr(0, i));
    number.real = std::strtod(token.c_str(), nullptr);
    number.integer = truncateToInt32(number.real);
    if (number.isInteger) {
        int64_t exact = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + integerEnd, exact);
        if (error == std::errc() && end == token.data() + integerEnd)
            number.exactInteger = exact;
    }
    return number;
}

std::optional<JsonDocument> JsonDocument::parse(std::string_view text)
{
    cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
    if (!root)
        return std::nullopt;
    JsonDocument document;
    document.root_.reset(root);
    const std::vector<size_t> starts = numberTokenStarts(text);
    size_t next = 0;
    collectNumbers(root, text, starts, next, document.numbers_);
    return document;
}

JsonNumber JsonDocument::number(const cJSON* node) const
{
    if (const auto it = numbers_.find(node); it != numbers_.end())
        return it->second;
    JsonNumber number;
    number.real = node ? node->valuedouble : 0;
    number.integer = truncateToInt32(number.real);
    return number;
}

} // namespace Brivell
