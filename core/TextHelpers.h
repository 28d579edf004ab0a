// Line and field helpers on which the text-format readers (animation scripts, text levels,
// world maps, NPC class files) are built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Brivell {

// Appends every line of a plain file (without LF, and without a CR before it) to lines. A line is
// never split, however long. False, with lines untouched and errno saying why, when the file cannot
// be opened.
[[nodiscard]] bool readLines(const std::string& path, std::vector<std::string>& lines);

// Cuts text at each occurrence of delimiter; every piece loses its trailing white space and is
// appended only if something remains. Returns the number of pieces appended.
size_t splitString(std::string_view text, std::string_view delimiter, std::vector<std::string>& pieces);

// The text without the bytes 0 to 32 at either end. Bytes 0x80 to 0xFF are parts of letters and stay.
[[nodiscard]] std::string_view trimSpaces(std::string_view text);

// Word readers of the text formats. The integer reads like atoi (leading blanks, optional sign,
// decimal digits, 0 without digits) but saturates at the 32-bit range; the real reads leading
// blanks, an optional sign, digits, fraction and exponent as decimal text, whatever the locale,
// and 0 when the word starts with none of them.
[[nodiscard]] int32_t readInt32(std::string_view word);
[[nodiscard]] double readReal(std::string_view word);

} // namespace Brivell
