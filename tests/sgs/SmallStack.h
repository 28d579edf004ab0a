// Code run on a thread of a chosen native stack size, as the engine meets it on threads made by others
// (a small stack, a large one), and the long sources the nesting tests build.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>
#include <string>

namespace Brivell::Testing {

// Runs body() on a new thread with a native stack of stackSize bytes and waits for it to end.
template <typename Body> void runOnStack(size_t stackSize, Body body)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stackSize), 0);
    pthread_t thread;
    auto start = [](void* p) -> void* {
        (*static_cast<Body*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, start, &body), 0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// s written n times over.
inline std::string repeat(const std::string& s, size_t n)
{
    std::string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        r += s;
    return r;
}

} // namespace Brivell::Testing
