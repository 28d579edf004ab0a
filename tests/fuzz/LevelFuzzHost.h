// The engine side of the level fuzz targets: the test host over a folder holding a tileset, so
// that the text reader gets past its tileset.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/level/TestLevelHost.h"

namespace Brivell {

inline TestLevelHost& fuzzLevelHost()
{
    static TestLevelHost* host = [] {
        auto* made = new TestLevelHost;
        made->addTilesetFolder();
        return made;
    }();
    return *host;
}

// Lines as the line reader gives them: without the line feed and a carriage return before it,
// cut at a zero byte.
inline std::vector<std::string> fuzzLines(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = line.substr(0, line.find('\0'));
        if (!line.empty() && line.back() == '\r' && end != std::string_view::npos)
            line.remove_suffix(1);
        lines.emplace_back(line);
    }
    return lines;
}

} // namespace Brivell
