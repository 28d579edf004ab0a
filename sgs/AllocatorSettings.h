// Process-wide allocator settings for programs that run scripts.
#pragma once

namespace Brivell::sgs {

// Memory that scripts free stays with the process for their next allocation: by default the C
// allocator gives the top of the heap back to the kernel on every large free and serves big
// blocks from fresh mappings, so a script that builds and drops large arrays or tables pays page
// faults for the same memory each time. Call once at start-up, before other threads run.
void keepFreedMemory();

} // namespace Brivell::sgs
