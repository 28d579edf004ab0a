// The shape check every expression passes before the parser builds it. Scripts expect the messages
// of a reader that first collects the run of tokens up to the terminator its context expects
// (brackets and function expressions as nested units) and then splits that run at its loosest
// operator, part by part; this check follows the same steps and stops at the first problem. What
// passes is parsed by the descent parser.
#pragma once

#include "sgs/Lexer.h"

#include <string>
#include <string_view>
#include <vector>

namespace Brivell::sgs {

// Reads a function expression as a whole where the check meets it: its header and body are
// parsed there, with their own messages, before anything after it is looked at.
class FunctionReader {
public:
    // At `function`; returns the position after the function. `depth` is the check's bracket
    // nesting there.
    virtual size_t readFunction(size_t pos, int depth) = 0;

protected:
    ~FunctionReader() = default;
};

struct ShapeCheck {
    std::string message; // the first problem, "" when none
    size_t end = 0; // where the check stopped; 0 when it left the run to the parser
};

// Checks the expression run that starts at token `pos` and ends at a punctuation token in `ends`
// (at its own nesting level). With `list`, runs separated by ',' are checked until one ends at a
// terminator other than ','; each run is split as soon as it is collected. With `declarations` (an
// expression statement), a `var` or `global` after a ',' ends the check: a declaration takes the
// rest of the statement. An error inside a function expression ends the check from within
// `functions`.
ShapeCheck checkExpressions(const std::vector<Token>& tokens, size_t pos, std::string_view ends, bool list,
    bool declarations, FunctionReader& functions);

} // namespace Brivell::sgs
