// One reference to a cached resource, given back to the cache when the holder goes or takes
// another resource. The cache must outlive every holder.
#pragma once

#include <utility>

#include "core/ResourceManager.h"

namespace Brivell {

template <typename T> class ResourceRef {
public:
    ResourceRef() = default;
    ~ResourceRef() { reset(); }
    ResourceRef(ResourceRef&& other) noexcept
        : manager(other.manager)
        , resource(std::exchange(other.resource, nullptr))
    {
    }
    ResourceRef& operator=(ResourceRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            manager = other.manager;
            resource = std::exchange(other.resource, nullptr);
        }
        return *this;
    }
    ResourceRef(const ResourceRef&) = delete;
    ResourceRef& operator=(const ResourceRef&) = delete;

    // The resource of that name and type, or an empty holder when the cache refuses it.
    [[nodiscard]] static ResourceRef acquire(
        ResourceManager& manager, const HashedString& name, const HashedString& type, bool allowQueue)
    {
        return ResourceRef(manager, static_cast<T*>(manager.acquire(name, type, allowQueue)));
    }

    T* get() const { return resource; }
    T& operator*() const { return *resource; }
    T* operator->() const { return resource; }
    explicit operator bool() const { return resource != nullptr; }
    // Gives the reference back; the holder is empty afterwards.
    void reset()
    {
        if (T* held = std::exchange(resource, nullptr))
            manager->release(held);
    }

private:
    ResourceRef(ResourceManager& manager, T* resource)
        : manager(&manager)
        , resource(resource)
    {
    }

    ResourceManager* manager = nullptr; // null while nothing was ever held
    T* resource = nullptr;
};

} // namespace Brivell
