#include "core/TextHelpers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/DataStream.h"

namespace Brivell {

bool readLines(const std::string& path, std::vector<std::string>& lines)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(openRegularFile(path.c_str(), "r"), fclose);
    if (!file)
        return false;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, file.get())) >= 0) {
        // A line is a text: a zero byte ends it, and whatever follows on that line is dropped.
        length = ssize_t(strnlen(line, size_t(length)));
        if (length > 0 && line[length - 1] == '\n') {
            --length;
            if (length > 0 && line[length - 1] == '\r')
                --length;
        }
        lines.emplace_back(line, size_t(length));
    }
    free(line);
    return true;
}

namespace {
bool isTrailingSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool appendPiece(std::string_view piece, std::vector<std::string>& pieces)
{
    while (!piece.empty() && isTrailingSpace(piece.back()))
        piece.remove_suffix(1);
    if (piece.empty())
        return false;
    pieces.emplace_back(piece);
    return true;
}
} // namespace

size_t splitString(std::string_view text, std::string_view delimiter, std::vector<std::string>& pieces)
{
    if (delimiter.empty())
        return appendPiece(text, pieces) ? 1 : 0;
    size_t count = 0;
    size_t start = 0;
    for (size_t p = text.find(delimiter); p != std::string_view::npos; p = text.find(delimiter, start)) {
        count += appendPiece(text.substr(start, p - start), pieces);
        start = p + delimiter.size();
    }
    count += appendPiece(text.substr(start), pieces);
    return count;
}

std::string_view trimSpaces(std::string_view text)
{
    const auto isCut = [](char c) { return uint8_t(c) <= 32; };
    while (!text.empty() && isCut(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isCut(text.back()))
        text.remove_suffix(1);
    return text;
}

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Skips leading blanks and one sign; returns whether the number is negative.
bool takeSign(std::string_view& text)
{
    while (!text.empty() && isTrailingSpace(text.front()))
        text.remove_prefix(1);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    return negative;
}
} // namespace

int32_t readInt32(std::string_view word)
{
    const bool negative = takeSign(word);
    int64_t value = 0;
    for (char c : word) {
        if (!isDigit(c))
            break;
        value = std::min<int64_t>(value * 10 + (c - '0'), int64_t(INT32_MAX) + 1);
    }
    value = negative ? -value : value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

double readReal(std::string_view word)
{
    const bool negative = takeSign(word);
    // from_chars never reads a sign, hexadecimal, "inf" or "nan" in this format.
    if (word.empty()
        || !(isDigit(word.front()) || (word.front() == '.' && word.size() > 1 && isDigit(word[1]))))
        return 0.0;
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // Too large or too small for a double: strtod on the same decimal text gives infinity or the
    // nearest tiny value. The program never sets a locale, so its decimal point is '.'.
    if (error == std::errc::result_out_of_range)
        value = std::strtod(std::string(word.data(), end).c_str(), nullptr);
    return negative ? -value : value;
}

} // namespace Brivell
