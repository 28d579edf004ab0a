// Script output on the operator's console: what scripts print (print, errprint) and the engine's
// messages, each line judged once, whole, and charged to whoever is charged on the thread when
// the line is complete (the client whose message is handled, or nobody).
#pragma once

#include "sgs/sgscript.h"

namespace Brivell {

// The engine of C prints through the console from now on: standard output for print, standard
// error for errprint and the engine's messages.
void printScriptOutputOnConsole(sgs_Context* C);

} // namespace Brivell
