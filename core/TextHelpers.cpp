#include "core/TextHelpers.h"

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
bool isTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool appendPiece(std::string_view piece, std::vector<std::string>& pieces)
{
    while (!piece.empty() && isTrailingSpace(piece.back()))
        piece.remove_suffix(1);
    if (piece.empty())
        return false;
    pieces.emplace_back(piece);
    return true;
}
}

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

} // namespace Brivell
