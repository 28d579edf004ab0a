/*
 * Checks how Ani reads .qani text. AniFile writes the text to a temporary directory, acquires it
 * through a ResourceManager and releases it on destruction. The tests read back sprites, default
 * images, frames with their per-direction placements and commands, and the keywords that set
 * looping, the direction count and the follow-up animation. They pin down the lenient parts of the
 * format: lines with too few pieces, lowercase keywords, blank lines that end frames or stand in
 * for directions, text cut off mid-frame, and numbers with trailing letters or out of range.
 */
#include "core/Ani.h"

#include <gtest/gtest.h>

#include "AssetFixtures.h"
#include "core/Image.h"
#include "core/Names.h"
#include "core/ResourceManager.h"
#include "core/Sound.h"

using namespace Brivell;
using namespace Brivell::testing;

namespace {

struct AniFile {
    TempDir dir;
    ResourceManager manager;
    Ani* ani = nullptr;

    explicit AniFile(std::string_view text)
    {
        manager.addSearchDirectory(dir.path());
        dir.write("test.qani", text);
        dir.write("playing.wav", "RIFF....WAVE"); // exists, so refused without an audio device
        // The result is used straight away, with no wait for a loader.
        ani = static_cast<Ani*>(manager.acquire(HashedString("test.qani"), names().typeAni, false));
    }
    ~AniFile() { manager.release(ani); }
};

TEST(Ani, ReadsEveryKeywordAndCommand)
{
    // SPRITE 4 has too few pieces, lowercase loop and wait are not keywords, and the three
    // PLAYSOUND lines differ in whether the file exists and whether volumes follow. A SPRITE line
    // comes after ANIEND.
    AniFile file("SPRITE 0 SPRITES 0 0 32 32 shadow\n"
                 "SPRITE 1 head3.png 0 0 16 16\n"
                 "SPRITE 2 BODY 1 2 3 4 body extra\n"
                 "SPRITE 3 HEAD 5 6 7 8\n"
                 "SPRITE 4 PARAM2 0 0\n" // too few pieces
                 "loop\n"
                 "CONTINUOUS\n"
                 "SETBACKTO idle\n"
                 "DEFAULTBODY body2.png\n"
                 "DEFAULTPARAM1 missing.png\n"
                 "ANI\n"
                 "10 -8 -16, 11 -8 0\n"
                 "1 2 3\n"
                 "1 2 3, 4 5, 6 7 8\n"
                 " , \n"
                 "WAIT 4\n"
                 "PLAYSOUND missing.wav 0.5 0.5\n"
                 "PLAYSOUND playing.wav 0.5 0.5\n"
                 "PLAYSOUND short.wav\n"
                 "wait 9\n"
                 "   \n"
                 "\n"
                 "0 0 0, 0 1 1\n"
                 "\n\n\n"
                 "\n"
                 "ANIEND\n"
                 "SPRITE 5 SWORD 0 0 1 1\n");
    Ani* ani = file.ani;
    ASSERT_NE(ani, nullptr);
    EXPECT_TRUE(ani->isLoaded());
    EXPECT_EQ(ani->getType(), names().typeAni);
    // Lowercase loop did not turn on looping.
    EXPECT_FALSE(ani->isLooped());
    EXPECT_FALSE(ani->isSingleDirection());
    // SETBACKTO gets .qani appended to its name.
    EXPECT_EQ(ani->getSetBackTo().text(), "idle.qani");
    EXPECT_EQ(ani->getSpeed(), 0.875);
    EXPECT_TRUE(ani->usesBody());

    struct SpriteCase {
        uint32_t index;
        HashedString source, file, description;
        int32_t x, y, w, h;
    };
    const NameConstants& n = names();
    // SPRITES and a file name both give custom sprites, with SPRITES meaning sprites.png, while
    // attribute sources such as BODY leave file empty. The word after the rectangle is the
    // description, and any later words are dropped.
    const SpriteCase sprites[] = {
        {0, n.custom, HashedString("sprites.png"), HashedString("shadow"), 0, 0, 32, 32},
        {1, n.custom, HashedString("head3.png"), HashedString(), 0, 0, 16, 16},
        {2, n.body, HashedString(), HashedString("body"), 1, 2, 3, 4},
        {3, n.head, HashedString(), HashedString(), 5, 6, 7, 8},
        {5, n.sword, HashedString(), HashedString(), 0, 0, 1, 1}, // read after ANIEND
    };
    for (const SpriteCase& c : sprites) {
        SCOPED_TRACE(c.index);
        const AniSprite* sprite = ani->findSprite(c.index);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->source, c.source);
        EXPECT_EQ(sprite->file, c.file);
        EXPECT_EQ(sprite->description, c.description);
        EXPECT_EQ(std::vector<int32_t>({sprite->x, sprite->y, sprite->w, sprite->h}),
            std::vector<int32_t>({c.x, c.y, c.w, c.h}));
        EXPECT_EQ(sprite->image, nullptr); // taken when first drawn
    }
    // Sprite 4 had only two of its four rectangle numbers and was not kept.
    EXPECT_EQ(ani->findSprite(4), nullptr);

    // Defaults get their Image while the file is read, unlike sprites, even when the file is
    // missing, as for PARAM1. HEAD has no default.
    Image* body = ani->getDefaultImage(n.body);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getName().text(), "body2.png");
    EXPECT_NE(ani->getDefaultImage(n.param[0]), nullptr); // queued; the file is missing
    EXPECT_EQ(ani->getDefaultImage(n.head), nullptr);

    const std::vector<AniFrame>& frames = ani->getFrames();
    ASSERT_EQ(frames.size(), 2u);
    const auto& first = frames[0].placements;
    // Each comma-separated piece gives a sprite index, x and y.
    ASSERT_EQ(first[0].size(), 2u);
    EXPECT_EQ(first[0][0].spriteIndex, 10u);
    EXPECT_EQ(first[0][0].x, -8);
    EXPECT_EQ(first[0][0].y, -16);
    EXPECT_EQ(first[0][1].spriteIndex, 11u);
    EXPECT_EQ(first[0][1].y, 0);
    EXPECT_TRUE(first[1].empty()); // one placement without a comma counts for nothing
    ASSERT_EQ(first[2].size(), 2u); // "4 5" has too few parts
    EXPECT_EQ(first[2][1].spriteIndex, 6u);
    EXPECT_TRUE(first[3].empty());

    const auto& commands = frames[0].commands;
    // Of the five command lines, only WAIT and the PLAYSOUND for missing.wav are kept. The
    // PLAYSOUND without volumes and lowercase wait are dropped.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0]->getName(), n.wait);
    // WAIT 4 is stored as 200.
    EXPECT_EQ(static_cast<AniCommandWait&>(*commands[0]).getValue(), 200);
    EXPECT_EQ(commands[1]->getName(), n.playSound);
    const Sound* sound = static_cast<AniCommandPlaySound&>(*commands[1]).getSound();
    EXPECT_EQ(sound->getName().text(), "missing.wav");
    // A missing sound still yields a Sound object, but one without a chunk.
    EXPECT_FALSE(sound->hasChunk());

    // Direction lines are taken as they come: the empty lines give the second frame's other three.
    EXPECT_EQ(frames[1].placements[0].size(), 2u);
    EXPECT_TRUE(frames[1].placements[3].empty());
    EXPECT_TRUE(frames[1].commands.empty());
}

TEST(Ani, EmptyLinesBetweenFramesGroupThem)
{
    AniFile file(
        "SINGLEDIRECTION\nLOOP\nANI\n0 0 0, 1 0 0\nWAIT 1\n\n0 1 1, 1 1 1\n\n0 2 2, 1 2 2\nANIEND\n");
    ASSERT_NE(file.ani, nullptr);
    EXPECT_TRUE(file.ani->isLooped());
    EXPECT_TRUE(file.ani->isSingleDirection());
    const std::vector<AniFrame>& frames = file.ani->getFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].commands.size(), 1u);
    EXPECT_EQ(frames[2].placements[0][0].x, 2);
    // "ANIEND" right after the last frame's placements reads as one of its command lines.
    EXPECT_TRUE(frames[2].commands.empty());
}

TEST(Ani, AFileEndingAmongDirectionLinesDropsTheIncompleteFrame)
{
    // Without SINGLEDIRECTION a frame needs four direction lines. The second frame has one before
    // the text ends, and no ANIEND is required.
    AniFile file("ANI\n0 0 0, 1 0 0\n0 0 0, 1 0 0\n0 0 0, 1 0 0\n0 0 0, 1 0 0\n\n0 0 0, 1 0 0\n");
    ASSERT_NE(file.ani, nullptr);
    EXPECT_EQ(file.ani->getFrames().size(), 1u);
}

TEST(Ani, NumbersReadLikeTheCLibrary)
{
    // Numbers are read from their leading characters: 7x gives 7, 1.9 gives 1, 3z gives 3 and abc
    // gives 0. Oversized integers clamp to INT32_MAX, and placement coordinates keep fractions, so
    // 1.5e1 is 15.
    AniFile file(
        "SPRITE 7x SPRITES 1.9 -2 99999999999 abc\nANI\n3z 1.5e1 -0.25, 1 2 3\n\n\n\nWAIT 99999999999\n\n");
    ASSERT_NE(file.ani, nullptr);
    const AniSprite* sprite = file.ani->findSprite(7);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->x, 1);
    EXPECT_EQ(sprite->y, -2);
    EXPECT_EQ(sprite->w, INT32_MAX);
    EXPECT_EQ(sprite->h, 0);
    const std::vector<AniFrame>& frames = file.ani->getFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].placements[0][0].spriteIndex, 3u);
    EXPECT_EQ(frames[0].placements[0][0].x, 15);
    EXPECT_EQ(frames[0].placements[0][0].y, -0.25);
    ASSERT_EQ(frames[0].commands.size(), 1u);
    // The huge WAIT stays at INT32_MAX instead of being scaled as WAIT 4 was to 200.
    EXPECT_EQ(static_cast<AniCommandWait&>(*frames[0].commands[0]).getValue(), INT32_MAX);
}

} // namespace
