#include "core/Sound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include "AssetFixtures.h"
#include "core/Names.h"

using namespace Brivell;
using namespace Brivell::testing;

namespace {

// Two seconds of 16-bit mono silence at 22050 Hz, long enough to still play during the test.
std::string silentWav()
{
    const uint32_t rate = 22050, bytes = rate * 2 * 2;
    std::string wav;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav += char(v >> (8 * i));
    };
    auto u16 = [&](uint16_t v) { wav += char(v), wav += char(v >> 8); };
    wav += "RIFF";
    u32(36 + bytes);
    wav += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    wav += "data";
    u32(bytes);
    wav.append(bytes, '\0');
    return wav;
}

TEST(Sound, WithoutAnAudioDeviceNothingDecodes)
{
    TempDir dir;
    EXPECT_EQ(Sound::create(HashedString("s.wav"), dir.write("s.wav", silentWav())), nullptr);
    Sound empty(HashedString("e.wav"), nullptr);
    EXPECT_EQ(empty.getType(), names().typeSound);
    empty.setPath(dir.file("s.wav"));
    empty.load();
    EXPECT_FALSE(empty.hasChunk());
    empty.play();
}

// The server never opens a device; a client does, and then one sound plays on at most four
// channels at once.
TEST(Sound, AFifthPlayWhileFourChannelsPlayTheSoundDoesNothing)
{
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(22050, AUDIO_S16SYS, 1, 1024), 0) << Mix_GetError();
    {
        TempDir dir;
        std::unique_ptr<Sound> sound = Sound::create(HashedString("s.wav"), dir.write("s.wav", silentWav()));
        ASSERT_NE(sound, nullptr);
        ASSERT_TRUE(sound->hasChunk());
        for (int i = 0; i < 5; ++i)
            sound->play();
        EXPECT_EQ(Mix_Playing(-1), Sound::MaxChannelsPerChunk);
        EXPECT_EQ(Mix_Volume(0, -1), MIX_MAX_VOLUME);
        sound.reset(); // halts its channels
        EXPECT_EQ(Mix_Playing(-1), 0);
    }
    Mix_CloseAudio();
    SDL_Quit();
}

} // namespace
