// The "sound" resource: a sound file decoded into a mixer chunk. The server opens no audio
// device, so decoding always fails there and a Sound holds no chunk.
#pragma once

#include <memory>
#include <string>

#include "core/Resource.h"

struct Mix_Chunk;

namespace Brivell {

class Sound : public Resource {
public:
    // A chunk that is playing this many times already is not started again.
    static constexpr int MaxChannelsPerChunk = 4;

    Sound(HashedString name, Mix_Chunk* chunk)
        : Resource(std::move(name))
        , chunk(chunk)
    {
    }
    ~Sound() override;

    // Decodes path now; null when the mixer cannot decode it.
    [[nodiscard]] static std::unique_ptr<Sound> create(HashedString name, const std::string& path);

    // Decodes the file at the path; a failure keeps what the sound held.
    void load() override;
    const HashedString& getType() const override;

    // Plays once on the first free channel; a sound without a chunk plays nothing.
    void play();
    bool hasChunk() const { return chunk != nullptr; }

private:
    Mix_Chunk* chunk = nullptr;
};

} // namespace Brivell
