// Engine messages and the output functions (Messages.cpp).
#pragma once

#include "sgs/Engine.h"

#include <string>

namespace Brivell::sgs {

int msg(sgs_Context* C, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int msgText(sgs_Context* C, int level, const std::string& text);
// Hands a filtered, prefixed message to the context's message function.
void deliverMessage(sgs_Context* C, int level, const std::string& text);
std::string frameName(sgs_Context* C, const Frame& f);
std::string frameLines(sgs_Context* C);
void writeOutput(sgs_Context* C, const std::string& s, bool err);

} // namespace Brivell::sgs
