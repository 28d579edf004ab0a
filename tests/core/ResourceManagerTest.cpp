/*
 * Tests the resource cache. Each name and type shares one reference-counted object, freed 10 to 12
 * s after its last release on a clock the test moves. Missing images and sounds give empty
 * objects, and a file that cannot be loaded stays failed. Queued acquisitions are filled by a
 * loader thread, and file lookup is confined to canonical search directories. Cache wraps a
 * manager whose clock reads an atomic counter, and waitFor polls the loader's results under the
 * manager's mutex.
 */
#include "core/ResourceManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <type_traits>

#include "AssetFixtures.h"
#include "core/Ani.h"
#include "core/Image.h"
#include "core/Names.h"
#include "core/Sound.h"
#include "core/Tileset.h"

// The base of every asset stands outside the namespace, like the stream classes.
static_assert(
    std::is_base_of_v<::Resource, Brivell::Image> && std::is_base_of_v<::Resource, Brivell::Tileset>);

using namespace Brivell;
using namespace Brivell::testing;

namespace {

// A two-row paletted PNG whose width tells which version of a file was loaded.
std::vector<uint8_t> pngOfWidth(uint32_t width) { return palettedPng(sixteenColours(width, 2)); }

// A manager over one temporary search directory, with a clock the test moves.
struct Cache {
    TempDir dir;
    std::atomic<uint64_t> now {1000};
    // dir and now are declared first, so they are built before the manager whose clock reads now,
    // and destroyed after it.
    ResourceManager manager {[this] { return now.load(); }};

    Cache() { manager.addSearchDirectory(dir.path()); }

    Image* image(const char* name, bool queue = false)
    {
        return static_cast<Image*>(manager.acquire(HashedString(name), names().typeImage, queue));
    }
    int32_t widthOf(Image* image)
    {
        // Reads the width under the manager's mutex, since a queued image may be filled in by the
        // loader thread.
        std::lock_guard lock(manager.getMutex());
        return image->getWidth();
    }
    // Waits for state the loader thread sets; checked under the cache's lock.
    template <class Condition> bool waitFor(Condition condition)
    {
        // Up to 5000 polls of 1 ms, about five seconds. The lock is dropped between polls so the
        // loader can take it.
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard lock(manager.getMutex());
                if (condition())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TEST(ResourceManager, SharesOneObjectPerNameAndKeepsItWhileExpiring)
{
    Cache cache;
    cache.dir.write("a.png", pngOfWidth(4));
    Image* first = cache.image("a.png");
    Image* second = cache.image("a.png");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getReferences(), 2);
    EXPECT_EQ(first->getPath(), cache.dir.file("a.png"));
    // Asking for the same name as another type gives null while the image is held.
    EXPECT_EQ(cache.manager.acquire(HashedString("a.png"), names().typeAni, false), nullptr);

    cache.manager.release(first);
    cache.manager.release(second);
    cache.dir.write("a.png", pngOfWidth(8)); // not read again while cached
    // 9000 ms is short of the expiry delay, so the sweep keeps the entry and the rewritten 8-pixel
    // file is never read.
    cache.now += 9000;
    cache.manager.sweepExpired();
    Image* again = cache.image("a.png");
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->getWidth(), 4);
    // Acquiring the cached object again raises its count from zero to 1.
    EXPECT_EQ(again->getReferences(), 1);
    cache.manager.release(again);
}

TEST(ResourceManager, FreesAReleasedResourceBetween10And12SecondsLater)
{
    Cache cache;
    cache.dir.write("a.png", pngOfWidth(4));
    Image* image = cache.image("a.png");
    cache.manager.release(image);
    cache.dir.write("a.png", pngOfWidth(8));
    cache.now += ResourceManager::ExpiryDelay;
    cache.manager.sweepExpired(); // expiry is at least 10000 ms away: strictly later than now
    image = cache.image("a.png");
    EXPECT_EQ(image->getWidth(), 4);

    cache.manager.release(image);
    // Delay plus spread reaches past the latest expiry a release can get, so this sweep frees the
    // image.
    cache.now += ResourceManager::ExpiryDelay + ResourceManager::ExpirySpread;
    cache.manager.sweepExpired();
    image = cache.image("a.png");
    EXPECT_EQ(image->getWidth(), 8); // freed, so read anew
    cache.manager.release(image);
}

TEST(ResourceManager, MissingFilesGiveEmptyImagesAndSoundsAndNullOtherwise)
{
    Cache cache;
    // A missing image still yields an object with no surface and an empty path; a missing sound
    // likewise yields one without a chunk.
    Image* missing = cache.image("x.png");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getSurface(), nullptr);
    EXPECT_TRUE(missing->getPath().empty());
    auto* sound = static_cast<Sound*>(cache.manager.acquire(HashedString("x.wav"), names().typeSound, false));
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(sound->hasChunk());
    sound->play(); // plays nothing
    // Animations and tilesets return null when their file is missing.
    EXPECT_EQ(cache.manager.acquire(HashedString("x.qani"), names().typeAni, false), nullptr);
    EXPECT_EQ(cache.manager.acquire(HashedString("x.json"), names().typeTileset, false), nullptr);

    // Nothing was remembered as failed: once the files exist they are found.
    cache.dir.write("x.qani", "LOOP\n");
    Resource* ani = cache.manager.acquire(HashedString("x.qani"), names().typeAni, false);
    ASSERT_NE(ani, nullptr);
    EXPECT_TRUE(ani->isLoaded());
    cache.manager.release(missing);
    // Freeing the empty image lets the next acquire search for the file again and find it.
    cache.now += ResourceManager::ExpiryDelay + ResourceManager::ExpirySpread;
    cache.manager.sweepExpired();
    cache.dir.write("x.png", pngOfWidth(4));
    Image* found = cache.image("x.png");
    EXPECT_EQ(found->getWidth(), 4);
    cache.manager.release(found);
    cache.manager.release(ani);
    cache.manager.release(sound);
}

TEST(ResourceManager, AFileThatCannotBeMadeIntoAResourceFailsForTheRestOfTheRun)
{
    Cache cache;
    cache.dir.write("bad.png", "not an image");
    cache.dir.write("x.wav", "RIFF....WAVE");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(cache.image("bad.png"), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("IMAGE ERROR: ", 0), 0u);
    // The good file written afterwards is ignored: the name stays failed for queued requests and
    // for other types too.
    cache.dir.write("bad.png", pngOfWidth(4));
    EXPECT_EQ(cache.image("bad.png"), nullptr);
    EXPECT_EQ(cache.image("bad.png", true), nullptr);
    EXPECT_EQ(cache.manager.acquire(HashedString("bad.png"), names().typeAni, false), nullptr);

    // The server opens no audio device, so every existing sound fails.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(cache.manager.acquire(HashedString("x.wav"), names().typeSound, false), nullptr);
}

TEST(ResourceManager, TilesetsLoadAtOnceEvenWhenQueueingIsAllowed)
{
    Cache cache;
    cache.dir.write("pics.json", R"({"hcount": 2})");
    // Acquired with queueing allowed, yet getHCount is ready on return.
    auto* tileset
        = static_cast<Tileset*>(cache.manager.acquire(HashedString("pics.json"), names().typeTileset, true));
    ASSERT_NE(tileset, nullptr);
    EXPECT_EQ(tileset->getHCount(), 2);
    cache.manager.release(tileset);
}

TEST(ResourceManager, QueuedImagesAreReturnedAtOnceAndFilledByTheLoader)
{
    Cache cache;
    cache.dir.write("b.png", pngOfWidth(4));
    Image* queued = nullptr;
    Image* missing = nullptr;
    {
        // Holding the lock keeps the loader from running before the checks.
        std::lock_guard lock(cache.manager.getMutex());
        ::testing::internal::CaptureStdout();
        queued = cache.image("b.png", true);
        missing = cache.image("m.png", true);
        ASSERT_NE(queued, nullptr);
        EXPECT_FALSE(queued->isLoaded());
        EXPECT_EQ(queued->getSurface(), nullptr);
        EXPECT_EQ(queued->getReferences(), 2); // the caller's and the queue's
    }
    // Each count falls to 1 when the queue gives its reference back, the sign that the loader has
    // finished with both.
    ASSERT_TRUE(cache.waitFor([&] { return queued->getReferences() == 1 && missing->getReferences() == 1; }));
    // Only the found file prints the replace notice. The missing one prints nothing and keeps an
    // empty path.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "REPLACING FILE: " + cache.dir.file("b.png") + "\n");
    EXPECT_TRUE(queued->isLoaded());
    EXPECT_EQ(cache.widthOf(queued), 4);
    EXPECT_EQ(queued->getPath(), cache.dir.file("b.png"));
    EXPECT_FALSE(missing->isLoaded());
    EXPECT_TRUE(missing->getPath().empty());
    cache.manager.release(queued);
    cache.manager.release(missing);
}

TEST(ResourceManager, AResourceReleasedBeforeItsLoadIsFreedAfterTheLoaderGivesItBack)
{
    Cache cache;
    cache.dir.write("c.qani", "SPRITE 0 SPRITES 0 0 32 32\nDEFAULTHEAD head.png\n");
    cache.dir.write("head.png", pngOfWidth(4));
    Resource* ani = nullptr;
    {
        std::lock_guard lock(cache.manager.getMutex());
        ani = cache.manager.acquire(HashedString("c.qani"), names().typeAni, true);
        // After the caller's release, the one reference left is the queue's.
        cache.manager.release(ani);
        EXPECT_EQ(ani->getReferences(), 1);
    }
    // A count of 0 means the loader has given its reference back, which starts the expiry.
    ASSERT_TRUE(cache.waitFor([&] { return ani->getReferences() == 0; }));
    cache.now += ResourceManager::ExpiryDelay + ResourceManager::ExpirySpread;
    cache.manager.sweepExpired(); // frees the animation, which releases its default image
    cache.now += ResourceManager::ExpiryDelay + ResourceManager::ExpirySpread;
    // This second sweep frees the default image, whose expiry began only when the first sweep
    // released it.
    cache.manager.sweepExpired();
    // Reacquiring after both are freed loads the animation anew and succeeds.
    Resource* again = cache.manager.acquire(HashedString("c.qani"), names().typeAni, false);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isLoaded());
    cache.manager.release(again);
}

TEST(ResourceManager, QueuedSoundsStayEmptyAndAreNeverFreed)
{
    Cache cache;
    cache.dir.write("s.wav", "RIFF....WAVE");
    auto* sound = static_cast<Sound*>(cache.manager.acquire(HashedString("s.wav"), names().typeSound, true));
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(cache.waitFor([&] { return sound->getReferences() == 2; })); // the queue's is back
    EXPECT_FALSE(sound->hasChunk());
    cache.manager.release(sound);
    cache.now += ResourceManager::ExpiryDelay + ResourceManager::ExpirySpread;
    cache.manager.sweepExpired();
    // After a release and a full expiry sweep the same pointer comes back, so the failed queued
    // sound was not freed.
    EXPECT_EQ(cache.manager.acquire(HashedString("s.wav"), names().typeSound, true), sound);
    cache.manager.release(sound);
}

// Faults mended: a resource of another type waiting under the same name used to be lost when a
// second one expired (now the older one is freed; the sanitizer build checks for the leak), and
// taking the waiting one back used to displace the active one.
TEST(ResourceManager, TwoTypesUnderOneNameNeitherLeakNorDisplaceEachOther)
{
    Cache cache;
    cache.dir.write("x.dat", "LOOP\n");
    // The animation, once released, waits to expire under "x.dat" while an image is requested
    // under the same name.
    Resource* ani = cache.manager.acquire(HashedString("x.dat"), names().typeAni, false);
    cache.manager.release(ani);
    Image* image = cache.image("x.dat", true);
    ASSERT_NE(image, nullptr);
    // While the image holds the name, an animation request returns null rather than taking back
    // the waiting one.
    EXPECT_EQ(cache.manager.acquire(HashedString("x.dat"), names().typeAni, false), nullptr);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(cache.waitFor([&] { return image->getReferences() == 1; }));
    ::testing::internal::GetCapturedStdout();
    cache.manager.release(image);
    // After its release the image is still cached and comes back as the same object.
    EXPECT_EQ(cache.image("x.dat"), image);
    cache.manager.release(image);
}

TEST(ResourceManager, FindFileSearchesDirectoriesInOrderAndStaysInsideThem)
{
    Cache cache;
    TempDir second;
    cache.manager.addSearchDirectory(second.path());
    second.write("both.txt", "2");
    second.write("sub/only.txt", "2");
    cache.dir.write("both.txt", "1");
    std::filesystem::create_directory(cache.dir.file("folder"));

    std::string path;
    // both.txt exists in both directories, and the first directory added wins.
    ASSERT_TRUE(cache.manager.findFile("both.txt", &path));
    // Returned paths are built from the canonical directory, so symlinks in the temporary path are
    // resolved.
    EXPECT_EQ(path, std::filesystem::canonical(cache.dir.path()).string() + "/both.txt");
    ASSERT_TRUE(cache.manager.findFile("sub/only.txt", &path));
    EXPECT_EQ(path, std::filesystem::canonical(second.path()).string() + "/sub/only.txt");

    // Refused: empty, absolute and parent-escaping names, a backslash, a drive prefix, control
    // characters, a directory and a missing file.
    const char* refused[] = {"", "/etc/passwd", "../both.txt", "sub/../../both.txt", "..", "sub\\only.txt",
        "c:both.txt", "both.txt\n", "bo\x01th.txt", "folder", "missing.txt"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(cache.manager.findFile(name));
    }
    // The view is 10 bytes and ends in a zero byte and "x", so a name that would read as
    // "both.txt" if cut at the zero must still be refused.
    EXPECT_FALSE(cache.manager.findFile(std::string_view("both.txt\0x", 10)));
}

TEST(ResourceManager, SearchDirectoriesAreCanonicalAndListedOnce)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("world/a/b"));
    std::filesystem::create_directories(dir.file("outside"));
    std::filesystem::create_directory_symlink(dir.file("outside"), dir.file("world/link"));
    const std::string world = std::filesystem::canonical(dir.file("world")).string();

    ResourceManager manager;
    manager.addSearchDirectory(dir.file("world"));
    // "a/.." and the path back through the link both resolve to world itself, so the list keeps
    // one entry. The missing path and the plain file are not added.
    manager.addSearchDirectory(dir.file("world/a/.."));
    manager.addSearchDirectory(dir.file("world/link/../../world"));
    manager.addSearchDirectory(dir.file("nowhere"));
    dir.write("world/a/file.txt", "not a directory");
    manager.addSearchDirectory(dir.file("world/a/file.txt"));
    EXPECT_EQ(manager.getSearchDirectories(), std::vector<std::string> {world + "/"});

    // The tree walk adds each subdirectory with a trailing slash, giving world/, then a/, then
    // a/b/.
    manager.addSearchDirectoryTree(dir.file("world"));
    const std::vector<std::string> expected {world + "/", world + "/a/", world + "/a/b/"};
    EXPECT_EQ(manager.getSearchDirectories(), expected); // the link is neither followed nor added
}

} // namespace
