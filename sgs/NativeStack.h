// How much of the running thread's native stack is left. Script code that calls native code that
// calls script code again (a __getindex that reads another object, a sort comparator that sorts)
// recurses on the native stack; the call-depth limit counts levels, but what a level costs depends
// on the build (sanitizer frames are many times larger) and the thread's stack on who made it.
#pragma once

namespace Brivell::sgs {

// True when this thread's native stack has less than a reserve left below the caller, enough for
// the deepest native work one script level does without coming back through a script call.
[[nodiscard]] bool nativeStackShort();

} // namespace Brivell::sgs
