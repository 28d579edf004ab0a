// A named, reference-counted asset loaded from a file and owned by the ResourceManager.
// Invariant: references, the loaded flag and everything a load writes change only under the
// manager's lock, and callers that may race the loader thread read them under it too.
#pragma once

#include <cstdint>
#include <string>

#include "core/HashedString.h"

namespace Brivell {
class ResourceManager;
}

// Outside the namespace, like the stream classes.
class Resource {
public:
    explicit Resource(Brivell::HashedString name)
        : name(std::move(name))
    {
    }
    virtual ~Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // Reads or rereads the resource from its path.
    virtual void load() { }
    virtual const Brivell::HashedString& getType() const = 0;

    const Brivell::HashedString& getName() const { return name; }
    const std::string& getPath() const { return path; }
    void setPath(std::string p) { path = std::move(p); }
    int32_t getReferences() const { return references; }
    bool isLoaded() const { return loaded; }
    void setLoaded() { loaded = true; }
    bool isBusy() const { return busy; }

protected:
    void setBusy(bool b) { busy = b; }

private:
    friend class Brivell::ResourceManager;

    int32_t references = 0;
    bool loaded = false;
    bool busy = false;
    Brivell::HashedString name;
    std::string path; // empty until the file is found
};
