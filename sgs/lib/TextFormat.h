// The format items of fmt_text and string_format: `type [width] [.precision] [r] [pC]`.
#pragma once

#include "sgs/sgscript.h"

#include <string>
#include <string_view>

namespace Brivell::sgs {

struct FormatItem {
    char type = 0;
    int width = 0;
    int precision = -1;
    bool padRight = false;
    char padChar = ' ';
};

// Parses an item body ending at '}' (not consumed); the bytes read, or 0 when it is malformed.
[[nodiscard]] size_t parseFormatItem(std::string_view text, FormatItem& item);

// Appends stack item `arg` formatted by `item`; false when the value is not of the item's kind.
[[nodiscard]] bool formatArgument(sgs_Context* C, sgs_StkIdx arg, const FormatItem& item, std::string& out);

// fmt_text and string_format accept a leading number as an output size hint and skip it.
[[nodiscard]] sgs_StkIdx skipSizeHint(sgs_Context* C);

} // namespace Brivell::sgs
