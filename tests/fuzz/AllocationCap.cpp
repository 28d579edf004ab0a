// Fuzzed scripts may ask for any amount of memory in one call (`a.resize(300000000)`,
// string_repeat): an allocation past the cap fails here as on a machine without the memory, with a
// null pointer or std::bad_alloc, which a native call reports as "out of memory", instead of ending
// the fuzzer at its malloc limit. The sanitizer's allocator makes malloc and realloc return null
// past the cap, but ends the process where operator new fails, so that is replaced in every form
// (each block is then freed by the allocator that made it). A smaller quarantine of freed blocks
// keeps the fuzzer's resident memory well below its limit over a long run.
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=512:quarantine_size_mb=64";
}

namespace {

void* allocate(std::size_t n) noexcept { return std::malloc(n ? n : 1); }

void* allocateOrThrow(std::size_t n)
{
    if (void* p = allocate(n))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
