// What all file clients together may hold: descriptors of open files and bytes waiting to be sent.
// Both are bounded server-wide, so that many clients at once cannot take the descriptors the game
// needs or the server's memory. Thread-safe: each client thread takes and gives back its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Brivell {

class FileServerBudget;

// One descriptor taken from a budget, given back when destroyed; empty (false) when none was left.
class DescriptorHold {
public:
    DescriptorHold() = default;
    DescriptorHold(DescriptorHold&& other) noexcept;
    DescriptorHold& operator=(DescriptorHold&& other) noexcept;
    ~DescriptorHold();
    explicit operator bool() const { return budget_ != nullptr; }

private:
    friend class FileServerBudget;
    explicit DescriptorHold(FileServerBudget* budget)
        : budget_(budget)
    {
    }
    FileServerBudget* budget_ = nullptr;
};

class FileServerBudget {
public:
    FileServerBudget(size_t descriptors, uint64_t bytes);
    FileServerBudget(const FileServerBudget&) = delete;
    FileServerBudget& operator=(const FileServerBudget&) = delete;

    // One descriptor for a file a client opens; empty when all are taken.
    [[nodiscard]] DescriptorHold takeDescriptor();
    // Counts n more bytes held by a client; false, counting nothing, when that would pass the bound.
    [[nodiscard]] bool holdBytes(uint64_t n);
    // A client that was counted for before bytes holds now: the difference is counted, even past
    // the bound (what a reply was allowed to hold comes out a little larger once framed).
    void settleBytes(uint64_t before, uint64_t now);
    // Waits until some descriptor or bytes are given back, or for the timeout.
    void waitForRoom(std::chrono::milliseconds timeout);

    size_t descriptors() const { return descriptors_; }
    uint64_t bytes() const { return bytes_; }

private:
    friend class DescriptorHold;
    void giveBackDescriptor();

    const size_t descriptors_;
    const uint64_t bytes_;
    mutable std::mutex lock_;
    std::condition_variable roomMade_;
    size_t descriptorsTaken_ = 0;
    uint64_t bytesHeld_ = 0;
    uint64_t givenBack_ = 0; // changes whenever room is made, so a waiter sees it did
    size_t waiting_ = 0; // no one to wake, no wake-up
};

} // namespace Brivell
