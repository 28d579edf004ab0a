// Sound resources on the mixer.
#include "core/Sound.h"

#include <SDL_mixer.h>

#include "core/Names.h"

namespace Brivell {

namespace {

// The mixer closes the stream itself, on success and on failure.
Mix_Chunk* decodeChunk(const std::string& path)
{
    SDL_RWops* stream = SDL_RWFromFile(path.c_str(), "rb");
    if (!stream)
        return nullptr;
    return Mix_LoadWAV_RW(stream, 1);
}

} // namespace

std::unique_ptr<Sound> Sound::create(HashedString name, const std::string& path)
{
    Mix_Chunk* chunk = decodeChunk(path);
    if (!chunk)
        return nullptr;
    return std::make_unique<Sound>(std::move(name), chunk);
}

// Freeing a chunk halts the channels that play it, under the mixer's audio lock.
Sound::~Sound()
{
    if (chunk)
        Mix_FreeChunk(chunk);
}

void Sound::load()
{
    if (Mix_Chunk* decoded = decodeChunk(getPath())) {
        if (chunk)
            Mix_FreeChunk(chunk);
        chunk = decoded;
    }
}

const HashedString& Sound::getType() const { return names().typeSound; }

void Sound::play()
{
    if (!chunk)
        return;
    int playing = 0;
    const int channels = Mix_AllocateChannels(-1);
    for (int channel = 0; channel < channels; ++channel) {
        if (Mix_Playing(channel) && Mix_GetChunk(channel) == chunk)
            ++playing;
    }
    // Channel -1 asks for the first free channel that is not reserved; when none was used,
    // -1 sets the volume of every channel.
    int channel = -1;
    if (playing < MaxChannelsPerChunk)
        channel = Mix_PlayChannel(-1, chunk, 0);
    Mix_Volume(channel, MIX_MAX_VOLUME);
}

} // namespace Brivell
