// The server's threads and the C allocator's arenas.
#pragma once

namespace Brivell {

// Every thread allocates from the main heap. The script engine's allocator settings
// (sgs/AllocatorSettings.h) keep up to 64 MiB free at a heap's top; a thread arena's heap holds
// at most 64 MiB, so what its threads freed would stay with the process for good: malloc_trim
// gives back the main heap's top but not the top of another arena. On the main heap, what a
// crowd of file clients freed goes back to the system when the last of them leaves. Call once at
// start-up, before other threads run.
void shareOneArena();

} // namespace Brivell
