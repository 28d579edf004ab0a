// Native stack reserve of the running thread.
#include "sgs/NativeStack.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Brivell::sgs {

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define BRIVELL_SGS_BIG_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIVELL_SGS_BIG_FRAMES 1
#endif
#endif

// A script level takes about 1.3 KiB in an optimised build; the reserve covers a level's native
// work on top (conversions, library calls, message formatting), and the sanitizer build's frames
// are up to a hundred times larger.
#ifdef BRIVELL_SGS_BIG_FRAMES
constexpr size_t STACK_RESERVE = size_t(2) << 20;
#else
constexpr size_t STACK_RESERVE = size_t(128) << 10;
#endif

// The lowest address a frame of this thread may reach before the reserve (0 when the thread's
// stack cannot be found: only the call-depth limit applies then).
uintptr_t findStackFloor()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    void* low = nullptr;
    size_t size = 0;
    const int r = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (r != 0 || !low)
        return 0;
    // a thread made with a small stack keeps a quarter of it: it still runs scripts, less deep
    return uintptr_t(low) + std::min(STACK_RESERVE, size / 4);
}

} // namespace

bool nativeStackShort()
{
    // found once per thread; the stack grows down on every platform the server runs on
    thread_local const uintptr_t floor = findStackFloor();
    return uintptr_t(__builtin_frame_address(0)) < floor;
}

} // namespace Brivell::sgs
