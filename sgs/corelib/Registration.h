// Registers the whole core library in a new engine (Registration.cpp).
#pragma once

#include "sgs/Engine.h"

namespace Brivell::sgs {

void registerCoreLibrary(sgs_Context* C);

} // namespace Brivell::sgs
