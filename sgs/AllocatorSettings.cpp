#include "sgs/AllocatorSettings.h"

#include <cstdlib> // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Brivell::sgs {

void keepFreedMemory()
{
#if defined(__GLIBC__)
    // Blocks below 32 MiB (the largest threshold the allocator takes) come from the heap, where
    // realloc can grow them in place; up to 64 MiB free at the heap's top is kept; and each
    // extension of the heap asks for 4 MiB more than needed, so growth takes few system calls.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 4 << 20);
#endif
}

} // namespace Brivell::sgs
