// Hands out ids from 1 up to a maximum; released ids are reused first, oldest release first,
// so the largest id in use stays near the largest number of holders alive at once.
#pragma once

#include <cstdint>
#include <deque>

namespace Brivell {

class IdPool {
public:
    static constexpr int32_t EntityIdMax = 1000000000;
    // Network ids travel as 24-bit fields; a larger id would name another entity on the wire.
    static constexpr int32_t NetworkIdMax = 0xFFFFFF;

    explicit IdPool(int32_t max = EntityIdMax)
        : max(max)
    {
    }

    // An id, or -1 when every id up to the maximum is in use.
    [[nodiscard]] int32_t allocate();
    // The pool trusts the caller: give back only ids it handed out.
    void release(uint32_t id) { freed.push_back(id); }

private:
    int32_t next = 1;
    int32_t max;
    std::deque<uint32_t> freed;
};

} // namespace Brivell
