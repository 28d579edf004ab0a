/*
 * Runs AniInstance against real .qani and PNG files that each test writes into a temporary
 * directory served by a ResourceManager. World creates the files and waits for loading by polling
 * under the manager's mutex, so frame positions, waits and reference counts are only read once the
 * loader is done. Each test takes one instance through setAni, update, setAttribute and draw, then
 * releases or drops it; the last test checks DrawList on its own.
 */
#include "core/AniInstance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AssetFixtures.h"
#include "core/Ani.h"
#include "core/DrawList.h"
#include "core/Image.h"
#include "core/Names.h"
#include "core/ResourceManager.h"

using namespace Brivell;
using namespace Brivell::testing;

namespace {

// Four single-direction frames; frame 1 pauses for WAIT 4 (200 ms).
const char* const FourFrames = "SINGLEDIRECTION\nANI\n0 0 0, 0 0 0\n\n0 0 0, 0 0 0\nWAIT 4\n\n"
                               "0 0 0, 0 0 0\n\n0 0 0, 0 0 0\n\nANIEND\n";

// A temporary directory registered as a search path, holding four animations that are FourFrames
// behind different first lines, and a one-frame sword animation whose frame has WAIT 2.
struct World {
    TempDir dir;
    ResourceManager manager;

    World()
    {
        manager.addSearchDirectory(dir.path());
        dir.write("loop.qani", std::string("LOOP\n") + FourFrames);
        dir.write("back.qani", std::string("SETBACKTO loop\n") + FourFrames);
        dir.write("rest.qani", FourFrames);
        dir.write("walk.qani", FourFrames);
        dir.write("sword.qani", std::string("SINGLEDIRECTION\nANI\n0 0 0, 0 0 0\nWAIT 2\n\nANIEND\n"));
    }

    // Tries 5000 times with a 1 ms sleep, roughly five seconds, then fails the current test. The
    // condition is checked while holding the manager's mutex, and the sleep happens after the lock
    // is released, so the lock is never held while waiting.
    template <class Condition> void waitFor(Condition condition)
    {
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard lock(manager.getMutex());
                if (condition())
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "the loader did not finish";
    }
    // Takes the instance's animation and waits until the loader has read it.
    Ani* load(AniInstance& instance)
    {
        Ani* ani = instance.getAni();
        // A null animation comes back at once; otherwise the wait also needs the reference count
        // to settle at 1.
        if (ani)
            waitFor([&] { return ani->isLoaded() && ani->getReferences() == 1; });
        return instance.getAni();
    }
    // The same wait for an attribute's image, keyed on its reference count alone.
    Image* loadImage(AniInstance& instance, const HashedString& key)
    {
        Image* image = instance.getAttributeImage(key);
        if (image)
            waitFor([&] { return image->getReferences() == 1; });
        return image;
    }
};

TEST(AniInstance, SetAniKeepsTheAnimationWhenOnlyParametersChange)
{
    World world;
    AniInstance instance(world.manager);
    const NameConstants& n = names();
    EXPECT_TRUE(instance.setAni("walk.qani,blue"));
    // An identical spec reports no change, so the return value tells whether anything in the spec
    // differed.
    EXPECT_FALSE(instance.setAni("walk.qani,blue"));
    Ani* walk = world.load(instance);
    ASSERT_NE(walk, nullptr);
    instance.update(0.5);
    const double position = instance.getFramePosition();

    // Only the text after the comma changed, so the same Ani and frame position stay and param[0]
    // becomes red.
    EXPECT_TRUE(instance.setAni("walk.qani,red"));
    EXPECT_EQ(instance.getAni(), walk);
    EXPECT_EQ(instance.getFramePosition(), position);
    EXPECT_EQ(instance.getAttribute(n.param[0]).text(), "red");
    EXPECT_EQ(instance.getSpec().text(), "walk.qani,red");

    // A new file name replaces the animation, restarts at frame 0 and clears the old parameters.
    EXPECT_TRUE(instance.setAni("sword.qani"));
    EXPECT_EQ(instance.getAttribute(n.param[0]).text(), "");
    EXPECT_EQ(instance.getAniName().text(), "sword.qani");
    Ani* sword = world.load(instance);
    ASSERT_NE(sword, nullptr);
    EXPECT_NE(sword, walk);
    EXPECT_EQ(instance.getFramePosition(), 0);
    EXPECT_EQ(instance.getWait(), 100); // frame 0's WAIT 2 ran when it started

    // Each comma starts the next parameter, from a into param[0] onward, so param[9] is j.
    EXPECT_TRUE(instance.setAni("walk.qani,a,b,c,d,e,f,g,h,i,j,k"));
    EXPECT_EQ(instance.getAttribute(n.param[1]).text(), "b");
    EXPECT_EQ(instance.getAttribute(n.param[9]).text(), "j");
    instance.setParam(10, HashedString("x"));
    EXPECT_TRUE(instance.setAni("walk.qani"));
    EXPECT_EQ(instance.getAttribute(n.param[9]).text(), "");
    instance.releaseResources();
}

TEST(AniInstance, AnimationThatCannotBeHadIsNotAskedForUntilTheNameChanges)
{
    World world;
    AniInstance instance(world.manager);
    world.dir.write("bad.png", "not an image");
    ::testing::internal::CaptureStdout();
    // Asks for the broken file directly and captures stdout so any message from the refused load
    // stays out of the test output.
    EXPECT_EQ(world.manager.acquire(HashedString("bad.png"), names().typeImage, false), nullptr);
    ::testing::internal::GetCapturedStdout();
    // setAni reports a change even though nothing can be loaded for the name, and getAni stays
    // null.
    EXPECT_TRUE(instance.setAni("bad.png"));
    EXPECT_EQ(instance.getAni(), nullptr);
    instance.update(0.5);
    // Fault mended: the refusal belonged to the old name and used to stop every later animation.
    EXPECT_TRUE(instance.setAni("walk.qani"));
    EXPECT_NE(world.load(instance), nullptr);
    instance.releaseResources();
}

TEST(AniInstance, FramesAdvanceWaitAndEndAsTheAnimationSays)
{
    World world;
    struct Case {
        const char* ani;
        const char* endsOn;
        double endPosition;
    };
    const Case cases[] = {
        // The first update past the end restarts or switches; the second advances from frame 0.
        {"loop.qani", "loop.qani", 0.4375},
        {"back.qani", "loop.qani", 0.4375},
        {"rest.qani", "rest.qani", 3.9375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ani);
        AniInstance instance(world.manager);
        instance.setAni(c.ani);
        world.load(instance);
        // Each update(0.5) moves the position by 0.4375, so two give 0.875: still frame 0, with no
        // wait.
        instance.update(0.5);
        instance.update(0.5);
        EXPECT_EQ(instance.getFramePosition(), 0.875);
        EXPECT_EQ(instance.getWait(), 0);
        instance.update(0.5); // reaches frame 1, whose WAIT 4 pauses for 200 ms
        // Three steps are 1.3125. Entering frame 1 set a wait of 200, WAIT counting 50 per unit
        // just as WAIT 2 gave 100.
        EXPECT_EQ(instance.getFramePosition(), 1.3125);
        EXPECT_EQ(instance.getWait(), 200);
        // Eight updates use up the 200 wait while the position stays put.
        for (int i = 0; i < 8; ++i)
            instance.update(0.5);
        EXPECT_EQ(instance.getFramePosition(), 1.3125);
        EXPECT_EQ(instance.getWait(), 0);
        // 1.3125 + 6 × 0.4375 = 3.9375, the last frame.
        for (int i = 0; i < 6; ++i)
            instance.update(0.5);
        EXPECT_EQ(instance.getFramePosition(), 3.9375);
        instance.update(0.5); // past the last frame
        instance.update(0.5);
        // loop.qani restarts itself and back.qani hands over to loop.qani, both ending one step in
        // at 0.4375. rest.qani has neither keyword and stays on its last frame.
        EXPECT_EQ(instance.getAniName().text(), c.endsOn);
        EXPECT_EQ(instance.getFramePosition(), c.endPosition);
        instance.releaseResources();
    }
}

TEST(AniInstance, AttributesHoldTheirImagesUntilTheValueChanges)
{
    World world;
    world.dir.write("h.png", palettedPng(sixteenColours(4, 4)));
    AniInstance instance(world.manager);
    const HashedString& head = names().head;
    EXPECT_EQ(instance.getAttributeImage(head), nullptr);
    instance.setAttribute(head, HashedString("h.png"));
    Image* image = world.loadImage(instance, head);
    ASSERT_NE(image, nullptr);
    // Setting the same value again keeps the same Image without taking a second reference.
    instance.setAttribute(head, HashedString("h.png"));
    EXPECT_EQ(instance.getAttributeImage(head), image);
    EXPECT_EQ(image->getReferences(), 1);

    // A new value gives the old image back at once. The text is stored even though g.png was never
    // written.
    instance.setAttribute(head, HashedString("g.png"));
    EXPECT_EQ(image->getReferences(), 0);
    EXPECT_EQ(instance.getAttribute(head).text(), "g.png");
    instance.setAttribute(head, HashedString());
    EXPECT_EQ(instance.getAttribute(head).text(), "");
    EXPECT_EQ(instance.getAttributeImage(head), nullptr);
}

TEST(AniInstance, RemovedAttributesAndDroppedInstancesGiveBackWhatTheyHeld)
{
    World world;
    world.dir.write("h.png", palettedPng(sixteenColours(4, 4)));
    world.dir.write("b.png", palettedPng(sixteenColours(4, 4)));
    Ani* ani = nullptr;
    Image* head = nullptr;
    {
        AniInstance instance(world.manager);
        instance.setAni("walk.qani");
        ani = world.load(instance);
        instance.setAttribute(names().head, HashedString("h.png"));
        head = world.loadImage(instance, names().head);
        instance.setAttribute(names().body, HashedString("b.png"));
        Image* body = world.loadImage(instance, names().body);
        ASSERT_TRUE(ani && head && body);
        instance.setAttribute(names().body, HashedString());
        EXPECT_EQ(body->getReferences(), 0);
    }
    // Released resources wait in the cache for their expiry, so they can still be asked.
    EXPECT_EQ(ani->getReferences(), 0);
    // The instance left scope without releaseResources, so its destructor gave back the animation
    // and the head image.
    EXPECT_EQ(head->getReferences(), 0);
}

TEST(AniInstance, DrawPlacesSpritesFromAttributesDefaultsAndFiles)
{
    World world;
    // Sprite 0 is the shadow from SPRITES, 1 and 2 come from the HEAD and SHIELD attributes, and 3
    // comes from ATTR1 with attr.png as its default. Placement 9 names no sprite, and directions 1
    // to 3 each place HEAD twice.
    world.dir.write("draw.qani",
        "SPRITE 0 SPRITES 0 0 32 32 shadow\n"
        "SPRITE 1 HEAD 0 0 16 16\n"
        "SPRITE 2 SHIELD 1 2 10 12\n"
        "SPRITE 3 ATTR1 0 0 8 8\n"
        "DEFAULTATTR1 attr.png\n"
        "ANI\n"
        "0 0 0, 1 5 6, 2 0 0, 3 1 1, 9 0 0\n"
        "1 0 0, 1 0 0\n1 0 0, 1 0 0\n1 0 0, 1 0 0\n\nANIEND\n");
    for (const char* name : {"sprites.png", "head.png", "attr.png"})
        world.dir.write(name, palettedPng(sixteenColours(4, 4)));
    // The shield image is 40 pixels wide.
    world.dir.write("shield.png", palettedPng(sixteenColours(40, 1)));
    AniInstance instance(world.manager);
    instance.setAni("draw.qani");
    instance.setAttribute(names().head, HashedString("head.png"));
    instance.setAttribute(names().shield, HashedString("shield.png"));
    world.load(instance);
    world.loadImage(instance, names().shield);

    DrawList list;
    // The shadow sprite and the undefined sprite 9 give no commands here, leaving three in
    // placement order.
    instance.draw(list, 100, 200, 1.0);
    struct Expected {
        const char* image;
        double x, y;
        uint32_t sx, sy, sw, sh;
    };
    // Positions are the origin plus the placement offset, minus 8 and 16, so the head lands at
    // 100+5-8 = 97 and 200+6-16 = 190. The doubled shield sits a further 5 and 6 back, half its
    // extra size.
    const Expected expected[] = {
        {"head.png", 97, 190, 0, 0, 16, 16},
        {"shield.png", 87, 178, 2, 4, 20, 24}, // wide shields come from a sheet twice the size
        {"attr.png", 93, 185, 0, 0, 8, 8}, // no ATTR1 set: the animation's default
    };
    ASSERT_EQ(list.commands.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].image);
        const DrawCommand& command = list.commands[i];
        EXPECT_EQ(command.kind, DrawKind::ImagePart);
        EXPECT_EQ(command.image->getName().text(), expected[i].image);
        EXPECT_EQ(command.x, expected[i].x);
        EXPECT_EQ(command.y, expected[i].y);
        EXPECT_EQ(std::vector<uint32_t>({command.sourceX, command.sourceY, command.sourceW, command.sourceH}),
            std::vector<uint32_t>({expected[i].sx, expected[i].sy, expected[i].sw, expected[i].sh}));
    }

    DrawList shadow;
    // With these flags only the shadow is drawn, at 100+0-8 = 92.
    instance.draw(shadow, 100, 200, 0, 1.0, false, true);
    ASSERT_EQ(shadow.commands.size(), 1u);
    EXPECT_EQ(shadow.commands[0].image->getName().text(), "sprites.png");
    EXPECT_EQ(shadow.commands[0].x, 92);

    DrawList sideways;
    instance.draw(sideways, 0, 0, 3, 1.0, true, false);
    EXPECT_EQ(sideways.commands.size(), 2u); // direction 3: HEAD twice
    DrawList outOfRange;
    instance.draw(outOfRange, 0, 0, 4, 1.0, true, false);
    EXPECT_TRUE(outOfRange.commands.empty());
    instance.releaseResources();
}

TEST(DrawList, LaterCommandsOfOneDepthSortAfterEarlierOnes)
{
    DrawList list;
    list.header = {7, 9};
    list.depthOffset = 0.5;
    // Each add stores its depth plus depthOffset and then raises depthOffset by DepthStep, so
    // commands of equal depth keep the order they were added in: 5.5, then 5.5 + DepthStep.
    list.addImage(nullptr, 1, 2, 5.0);
    // The header and clip settings are copied into each command as it is added, so the first
    // command, added before clipping was set, stays unclipped.
    list.clip = true;
    list.clipRect = {1, 2, 3, 4};
    list.addImagePart(nullptr, 3, 4, 5, 6, 7, 8, 5.0);
    ASSERT_EQ(list.commands.size(), 2u);
    EXPECT_DOUBLE_EQ(list.commands[0].depth, 5.5);
    EXPECT_DOUBLE_EQ(list.commands[1].depth, 5.5 + DrawList::DepthStep);
    EXPECT_EQ(list.commands[0].kind, DrawKind::WholeImage);
    EXPECT_FALSE(list.commands[0].clip);
    EXPECT_EQ(list.commands[1].header, (std::array<uint32_t, 2> {7, 9}));
    EXPECT_TRUE(list.commands[1].clip);
    EXPECT_EQ(list.commands[1].clipRect, (std::array<int32_t, 4> {1, 2, 3, 4}));
    EXPECT_EQ(list.commands[1].sourceH, 8u);
    EXPECT_DOUBLE_EQ(list.depthOffset, 0.5 + 2 * DrawList::DepthStep);
}

} // namespace
