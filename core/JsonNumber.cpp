#include "core/JsonNumber.h"

#include <algorithm>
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

// The library takes the run of number characters and reads it with strtod; the number is what
// strtod accepts of it. Reading the token the same way keeps the value and the integer flag in
// step with the library's value of the node: "1.e5" is 100000 and "1." is 1, both real.
JsonNumber readJsonNumber(std::string_view text)
{
    size_t run = 0;
    while (run < text.size() && isNumberCharacter(text[run]))
        ++run;
    const std::string token(text.substr(0, run));
    char* end = nullptr;
    JsonNumber number;
    number.real = std::strtod(token.c_str(), &end);
    const std::string_view accepted(token.data(), size_t(end - token.c_str()));
    number.isInteger = accepted.find_first_of(".eE") == std::string_view::npos;
    number.integer = truncateToInt32(number.real);
    if (number.isInteger) {
        int64_t exact = 0;
        const auto [last, error] = std::from_chars(accepted.data(), accepted.data() + accepted.size(), exact);
        if (error == std::errc() && last == accepted.data() + accepted.size())
            number.exactInteger = exact;
    }
    return number;
}

TextPlace jsonParseStop(std::string_view text)
{
    // The end pointer is the thread-safe way to learn where cJSON stopped (its error pointer is
    // one global for every thread).
    const char* end = text.data();
    cJSON* root = cJSON_ParseWithLengthOpts(text.data(), text.size(), &end, 0);
    cJSON_Delete(root);
    const size_t offset = end && end >= text.data() ? std::min(size_t(end - text.data()), text.size()) : 0;
    TextPlace place;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++place.line;
            place.column = 1;
        } else {
            ++place.column;
        }
    }
    return place;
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
