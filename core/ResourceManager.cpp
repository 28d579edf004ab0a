// The resource cache and its loader thread.
#include "core/ResourceManager.h"

#include <sys/stat.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <set>

#include "core/Ani.h"
#include "core/Console.h"
#include "core/Image.h"
#include "core/Names.h"
#include "core/Sound.h"
#include "core/Tileset.h"

namespace Brivell {

namespace {

// A name is a relative path that must stay below the directory it is joined to.
bool isSafeResourceName(std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':')
            return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        const size_t slash = std::min(name.find('/', start), name.size());
        if (name.substr(start, slash - start) == "..")
            return false;
        start = slash + 1;
    }
    return true;
}

// Looked at, not opened: the search takes no descriptor, so running short of them cannot make a
// file seem missing, and a named pipe in a world folder cannot stall it. A file found that cannot
// be read is reported by whoever reads it.
bool isRegularFile(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

uint64_t ResourceManager::steadyMilliseconds()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

ResourceManager::ResourceManager(Clock clock)
    : clock(std::move(clock))
{
    // A platform thread, so that the platform's per-thread state (its error text) is freed
    // when the thread ends.
    loader = SDL_CreateThread(
        [](void* self) {
            static_cast<ResourceManager*>(self)->loaderLoop();
            return 0;
        },
        "", this);
    if (!loader)
        consoleLine(ConsoleSource::nobody(), "Cannot start the resource loader: %s", SDL_GetError());
}

// The server never destroys its manager; tests do, and then everything still cached goes.
ResourceManager::~ResourceManager()
{
    quit = true;
    loaderSemaphore.release();
    SDL_WaitThread(loader, nullptr);

    std::lock_guard lock(mutex);
    shuttingDown = true;
    std::set<Resource*> owned;
    for (auto& [name, resource] : active)
        owned.insert(resource);
    for (auto& [name, entry] : expiring)
        owned.insert(entry.resource);
    for (Resource* resource : loaderQueue)
        owned.insert(resource);
    active.clear();
    expiring.clear();
    loaderQueue.clear();
    for (Resource* resource : owned)
        delete resource;
}

Resource* ResourceManager::activate(Resource* resource)
{
    ++resource->references;
    active[resource->name] = resource;
    return resource;
}

Resource* ResourceManager::acquire(const HashedString& name, const HashedString& type, bool allowQueue)
{
    std::lock_guard lock(mutex);

    // The active map is asked first: a name can be active with one type while a resource of
    // another type waits in the expiring map, and taking that one back would displace the
    // active one. Otherwise a name is in at most one of the two maps.
    if (auto it = active.find(name); it != active.end()) {
        if (it->second->getType() != type)
            return nullptr;
        ++it->second->references;
        return it->second;
    }
    if (auto it = expiring.find(name); it != expiring.end() && it->second.resource->getType() == type) {
        Resource* resource = it->second.resource;
        expiring.erase(it);
        return activate(resource);
    }
    if (failed.contains(name))
        return nullptr;

    const NameConstants& n = names();
    if (allowQueue && (type == n.typeImage || type == n.typeAni || type == n.typeSound)) {
        Resource* resource = makeEmpty(name, type);
        resource->references = type == n.typeSound ? 2 : 1; // the queue's, and a sound's own
        loaderQueue.push_back(resource);
        loaderSemaphore.release();
        return activate(resource);
    }

    std::string path;
    if (!findFile(name.text(), &path)) {
        if (type == n.typeImage || type == n.typeSound)
            return activate(makeEmpty(name, type));
        return nullptr; // nothing remembered: a later acquire searches again
    }
    std::unique_ptr<Resource> resource = loadNow(name, type, path);
    if (!resource) {
        failed.insert(name);
        return nullptr;
    }
    resource->path = path;
    if (type == n.typeSound)
        ++resource->references; // a sound once loaded stays for the whole run
    return activate(resource.release());
}

Resource* ResourceManager::makeEmpty(const HashedString& name, const HashedString& type)
{
    const NameConstants& n = names();
    if (type == n.typeImage)
        return new Image(name);
    if (type == n.typeSound)
        return new Sound(name, nullptr);
    return new Ani(name, *this);
}

std::unique_ptr<Resource> ResourceManager::loadNow(
    const HashedString& name, const HashedString& type, const std::string& path)
{
    const NameConstants& n = names();
    if (type == n.typeImage)
        return Image::create(name, path);
    if (type == n.typeSound)
        return Sound::create(name, path);
    if (type == n.typeTileset)
        return Tileset::create(name, path);
    if (type == n.typeAni) {
        auto ani = std::make_unique<Ani>(name, *this);
        ani->setPath(path);
        ani->load();
        ani->setLoaded();
        return ani;
    }
    return nullptr;
}

void ResourceManager::release(Resource* resource)
{
    if (!resource)
        return;
    std::lock_guard lock(mutex);
    if (shuttingDown)
        return;
    if (resource->references > 0 && --resource->references > 0)
        return;
    auto it = active.find(resource->name);
    if (it == active.end() || it->second != resource)
        return;
    active.erase(it);

    const uint64_t expiryTime = clock() + ExpiryDelay + uint64_t(std::rand()) % ExpirySpread;
    // A resource of another type under the same name may still be waiting here; it cannot be
    // taken again once this one replaces it, so it goes now rather than leak.
    Resource* displaced = nullptr;
    if (auto old = expiring.find(resource->name); old != expiring.end()) {
        displaced = old->second.resource;
        expiring.erase(old);
    }
    expiring.emplace(resource->name, Expiring {resource, expiryTime});
    delete displaced;
}

void ResourceManager::sweepExpired()
{
    std::lock_guard lock(mutex);
    const uint64_t now = clock();
    // Collect first: freeing a resource may release others into the expiring map.
    std::vector<Resource*> expired;
    for (auto it = expiring.begin(); it != expiring.end();) {
        if (it->second.expiryTime < now) {
            expired.push_back(it->second.resource);
            it = expiring.erase(it);
        } else {
            ++it;
        }
    }
    for (Resource* resource : expired)
        delete resource;
}

bool ResourceManager::findFile(std::string_view name, std::string* path) const
{
    return findFileFrom(0, name, path);
}

bool ResourceManager::findFileFrom(size_t first, std::string_view name, std::string* path) const
{
    if (!isSafeResourceName(name))
        return false;
    for (size_t i = first; i < searchDirectories.size(); ++i) {
        const std::string& directory = searchDirectories[i];
        std::string candidate = directory;
        candidate += name;
        if (isRegularFile(candidate)) {
            if (path)
                *path = std::move(candidate);
            return true;
        }
    }
    return false;
}

void ResourceManager::addSearchDirectory(const std::string& directory)
{
    std::error_code error;
    std::string resolved = std::filesystem::canonical(directory, error).string();
    if (error || !std::filesystem::is_directory(resolved, error))
        return;
    if (resolved.back() != '/')
        resolved += '/';
    if (searchDirectorySet.insert(resolved).second)
        searchDirectories.push_back(resolved);
}

void ResourceManager::addSearchDirectoryTree(const std::string& root)
{
    addSearchDirectory(root);
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(
        root, std::filesystem::directory_options::skip_permission_denied, error);
    // Links to directories are neither followed (the iterator's default) nor added.
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::error_code typeError;
        if (!it->is_symlink(typeError) && it->is_directory(typeError))
            addSearchDirectory(it->path().string());
    }
}

void ResourceManager::loaderLoop()
{
    try {
        for (;;) {
            loaderSemaphore.acquire();
            if (quit)
                return;
            Resource* resource = nullptr;
            {
                std::lock_guard lock(mutex);
                if (loaderQueue.empty())
                    continue;
                resource = loaderQueue.front();
                loaderQueue.pop_front();
                std::string found;
                if (resource->path.empty() && findFile(resource->name.text(), &found))
                    resource->path = std::move(found);
                if (!resource->path.empty()) {
                    resource->load();
                    resource->loaded = true;
                }
            }
            release(resource); // the queue's reference
        }
    } catch (const std::exception& e) {
        consoleLine(ConsoleSource::nobody(), "Resource loader stopped: %s", e.what());
    } catch (...) {
        consoleLine(ConsoleSource::nobody(), "Resource loader stopped");
    }
}

} // namespace Brivell
