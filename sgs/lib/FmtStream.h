// The fmt library's stream parser object (`fmtstream`): buffered reads from a script read
// function or from a string.
#pragma once

#include "sgs/sgscript.h"

namespace Brivell::sgs {

// fmt_parser(readfn[, bufsize]) and fmt_string_parser(s[, offset[, bufsize]]).
int fmtParser(sgs_Context* C);
int fmtStringParser(sgs_Context* C);

} // namespace Brivell::sgs
