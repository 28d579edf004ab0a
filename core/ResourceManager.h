// The resource cache: one object per name, found in ordered search directories, loaded at once
// or on the loader thread, shared by reference count and freed 10 to 12 seconds after its last
// release unless taken again.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/HashedString.h"
#include "core/Resource.h"

struct SDL_Thread;

namespace Brivell {

class ResourceManager {
public:
    using Clock = std::function<uint64_t()>; // milliseconds, monotonic

    // Unreferenced resources live this long, plus up to ExpirySpread - 1, before the sweep
    // frees them; the spread keeps resources released together from all going in one tick.
    static constexpr uint64_t ExpiryDelay = 10000;
    static constexpr uint64_t ExpirySpread = 2000;

    // Starts the loader thread. The clock is replaceable so that tests can drive expiry.
    explicit ResourceManager(Clock clock = steadyMilliseconds);
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // The caller holds one reference to what it receives and gives it back with release.
    [[nodiscard]] Resource* acquire(const HashedString& name, const HashedString& type, bool allowQueue);
    void release(Resource* resource);

    // First search directory holding a regular file of that name. Names that could leave a
    // search directory (absolute, "..", backslash, colon, control bytes) are never found,
    // since some of them come from clients.
    [[nodiscard]] bool findFile(std::string_view name, std::string* path = nullptr) const;
    // The same, in the search directories from the first-th on (in the order they were added).
    [[nodiscard]] bool findFileFrom(size_t first, std::string_view name, std::string* path) const;
    void addSearchDirectory(const std::string& directory);
    void addSearchDirectoryTree(const std::string& root);
    const std::vector<std::string>& getSearchDirectories() const { return searchDirectories; }

    // Frees the unreferenced resources whose time has passed; run by the engine tick.
    void sweepExpired();

    // The lock that guards every resource field the loader thread may write; held while
    // reading such fields of a resource that may still be queued.
    std::recursive_mutex& getMutex() { return mutex; }

    static uint64_t steadyMilliseconds();

private:
    struct Expiring {
        Resource* resource;
        uint64_t expiryTime;
    };

    Resource* makeEmpty(const HashedString& name, const HashedString& type);
    std::unique_ptr<Resource> loadNow(
        const HashedString& name, const HashedString& type, const std::string& path);
    Resource* activate(Resource* resource);
    void loaderLoop();

    Clock clock;
    std::atomic<bool> quit {false};
    bool shuttingDown = false; // the destructor frees everything; releases are moot by then
    std::unordered_map<HashedString, Resource*, HashedStringHash> active;
    std::unordered_map<HashedString, Expiring, HashedStringHash> expiring;
    // Written only at start-up, before any concurrent findFile.
    std::vector<std::string> searchDirectories;
    std::unordered_set<std::string> searchDirectorySet;
    std::unordered_set<HashedString, HashedStringHash> failed;
    std::counting_semaphore<> loaderSemaphore {0};
    // Recursive: a load may acquire further resources (an animation its images and sounds),
    // and freeing a resource may release the resources it holds.
    std::recursive_mutex mutex;
    std::deque<Resource*> loaderQueue;
    SDL_Thread* loader = nullptr;
};

} // namespace Brivell
