// Starting a detached thread without letting a refusal (process or memory limit) end the server.
#pragma once

#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace Brivell {

// Runs body on a new detached thread named name (the platform keeps 15 bytes of it). False when
// the thread cannot be made; body, with whatever it holds, is then destroyed unrun.
template <class Body> [[nodiscard]] bool startDetachedThread(const char* name, Body&& body)
{
    try {
        std::thread([name = std::string(name).substr(0, 15), body = std::forward<Body>(body)]() mutable {
            pthread_setname_np(pthread_self(), name.c_str());
            body();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace Brivell
