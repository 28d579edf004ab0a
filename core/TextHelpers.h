// Line and field helpers on which the text-format readers (animation scripts, text levels,
// world maps, NPC class files) are built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Brivell {

// Appends every line of a plain file (without LF, and without a CR before it) to lines. A line is
// never split, however long. False, with lines untouched, when the file cannot be opened.
[[nodiscard]] bool readLines(const std::string& path, std::vector<std::string>& lines);

// Cuts text at each occurrence of delimiter; every piece loses its trailing white space and is
// appended only if something remains. Returns the number of pieces appended.
size_t splitString(std::string_view text, std::string_view delimiter, std::vector<std::string>& pieces);

} // namespace Brivell
