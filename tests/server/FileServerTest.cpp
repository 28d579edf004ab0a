/*
 * Exercises a file server over real sockets. One temporary tree is built once per process, holding
 * plain files, nested directories, a directory and a zip archive, and a FileServer is started on
 * it. TestClient connections send requests built by request() and decode the replies with parse().
 * A request is a kind byte, a one-byte name length, the name and, for conditional requests, an
 * 8-byte big-endian time. A reply echoes kind and name, and only whole and last-chunk replies
 * carry a time before the data.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <zip.h>

#include "core/MessageTypes.h"
#include "server/FileServer.h"
#include "tests/support/TestClient.h"

using namespace Brivell;
using namespace Brivell::Testing;
namespace fs = std::filesystem;

namespace {

// Parent directories are created first, so nested paths such as levels/deep/only-deep.txt can be
// written in one call.
void writeFile(const fs::path& path, const std::string& contents)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// Deterministic filler whose letter depends on the index, so a chunk that lands in the wrong place
// changes the compared string; e.g. i = 14 gives (98 + 1) % 26 = 21, the letter 'v'.
std::string pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = char('a' + (i * 7 + i / 13) % 26);
    return s;
}

// One world and one server for the whole suite: the server lives as long as the process.
struct World {
    // Named by the process id, so separate test processes running at once each get their own tree.
    fs::path root;
    // Left null when start() fails, which is why each test asserts it first; it is never deleted,
    // so the server runs until the process ends.
    FileServer* server = nullptr;

    // The sizes are chosen for three cases: 50000 comes back whole, 100000 comes back in three
    // chunks, and 51200 fills exactly one first chunk. Both.txt at two depths shows which
    // directory is searched first, and adir shows that directories are refused.
    World()
    {
        root = fs::temp_directory_path() / ("fileserver-" + std::to_string(getpid()));
        // Clears anything left by an earlier run that had the same process id.
        fs::remove_all(root);
        writeFile(root / "small.nw", pattern(50000));
        writeFile(root / "big.png", pattern(100000));
        writeFile(root / "exact.bin", pattern(51200));
        writeFile(root / "both.txt", "top");
        writeFile(root / "levels" / "both.txt", "below");
        writeFile(root / "levels" / "deep" / "only-deep.txt", "deep");
        fs::create_directories(root / "adir");
        zipFile zip = zipOpen((root / "pack.zip").c_str(), APPEND_STATUS_CREATE);
        zip_fileinfo info {};
        zipOpenNewFileInZip(zip, "inside.txt", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6);
        zipWriteInFileInZip(zip, "zipped", 6);
        zipCloseFileInZip(zip);
        zipClose(zip, nullptr);
        // Tests connect through server->port(), not through the 0 passed here; the root ends in a
        // slash, like every search directory checked below.
        server = new FileServer(0, root.string() + "/");
        if (!server->start())
            server = nullptr;
    }
    ~World() { fs::remove_all(root); }
    // Modification time in whole seconds, which reply time fields are compared against.
    uint64_t mtime(const std::string& name) const
    {
        struct stat st;
        stat((root / name).c_str(), &st);
        return uint64_t(st.st_mtime);
    }
};

// A function-local static is built on first use by any test and then shared by all of them.
World& world()
{
    static World w;
    return w;
}

// The name length is a single byte, and the time, when given, goes out as eight bytes with the
// most significant first; e.g. time 1 becomes seven zero bytes followed by 1.
Bytes request(uint8_t kind, const std::string& name, std::optional<uint64_t> time = std::nullopt)
{
    std::string m;
    m += char(kind);
    m += char(name.size());
    m += name;
    // The loop does not run at all when time is empty, so plain requests end right after the name.
    for (int i = 7; time && i >= 0; --i)
        m += char(*time >> (8 * i));
    return bytesOf(m);
}

struct Reply {
    // 255 marks a reply that never came, since next() returns a default Reply; the flood test
    // asserts against it.
    uint8_t kind = 255;
    std::string name;
    uint64_t time = 0;
    std::string data;
};

// at() throws on a body shorter than its header claims, so a malformed reply fails the test
// instead of reading past the end.
Reply parse(const Bytes& body)
{
    Reply r;
    r.kind = body.at(0);
    const size_t length = body.at(1);
    r.name.assign(body.begin() + 2, body.begin() + 2 + long(length));
    size_t at = 2 + length;
    // Only these two kinds carry a time; first and next chunks go straight from the name to the
    // data.
    if (r.kind == FILE_REPLY_WHOLE || r.kind == FILE_REPLY_LAST_CHUNK) {
        for (int i = 0; i < 8; ++i)
            r.time = r.time << 8 | body.at(at++);
    }
    r.data.assign(body.begin() + long(at), body.end());
    return r;
}

Reply next(TestClient& client)
{
    const auto body = client.receive();
    return body ? parse(*body) : Reply {};
}

} // namespace

TEST(FileServer, FileNameRule)
{
    for (const char* bad : {"", "/etc/passwd", "../x", "a/../b", "a\\b", "c:x", "levels/.."})
        EXPECT_FALSE(isAcceptableFileName(bad)) << bad;
    for (const char* good : {"level13.nw", "levels/a.nw", "pack.zip@inside.txt", ".hidden"})
        EXPECT_TRUE(isAcceptableFileName(good)) << good;
}

// Four entries: the root first, plus levels, levels/deep and adir, the only directories the World
// creates.
TEST(FileServer, SearchDirectoriesStartAtTheRootAndEndInSlashes)
{
    ASSERT_NE(world().server, nullptr);
    const auto& dirs = world().server->searchDirectories();
    ASSERT_EQ(dirs.size(), 4u);
    EXPECT_EQ(dirs[0], world().root.string() + "/");
    for (const std::string& d : dirs)
        EXPECT_EQ(d.back(), '/');
}

// Chunk sizes follow from 51200 for a first chunk and 30720 after it: 100000 − 51200 − 30720 =
// 18080 for the last chunk. Exact.bin fills its first chunk exactly, so an empty last chunk
// follows just to carry the time.
TEST(FileServer, SmallFilesComeWholeAndBigOnesInChunks)
{
    ASSERT_NE(world().server, nullptr);
    TestClient client(world().server->port());
    client.sendMessages({request(FILE_REQUEST_GET, "small.nw")});
    Reply whole = next(client);
    EXPECT_EQ(whole.kind, FILE_REPLY_WHOLE);
    EXPECT_EQ(whole.name, "small.nw");
    EXPECT_EQ(whole.time, world().mtime("small.nw"));
    EXPECT_EQ(whole.data, pattern(50000));

    client.sendMessages({request(FILE_REQUEST_GET, "big.png")});
    // Declarators initialize in order, so first, second and last are taken in arrival order.
    const Reply first = next(client), second = next(client), last = next(client);
    EXPECT_EQ(first.kind, FILE_REPLY_FIRST_CHUNK);
    EXPECT_EQ(first.data.size(), 51200u);
    EXPECT_EQ(second.kind, FILE_REPLY_NEXT_CHUNK);
    EXPECT_EQ(second.data.size(), 30720u);
    EXPECT_EQ(last.kind, FILE_REPLY_LAST_CHUNK);
    EXPECT_EQ(last.data.size(), 18080u);
    EXPECT_EQ(last.time, world().mtime("big.png"));
    EXPECT_EQ(first.data + second.data + last.data, pattern(100000));

    client.sendMessages({request(FILE_REQUEST_GET, "exact.bin")});
    EXPECT_EQ(next(client).data.size(), 51200u);
    const Reply empty = next(client);
    EXPECT_EQ(empty.kind, FILE_REPLY_LAST_CHUNK);
    EXPECT_TRUE(empty.data.empty());
    EXPECT_EQ(empty.time, world().mtime("exact.bin"));
}

TEST(FileServer, TwoBigFilesInterleave)
{
    ASSERT_NE(world().server, nullptr);
    TestClient client(world().server->port());
    // With both transfers running, each pass yields one chunk of each. Big.png's second chunk
    // therefore comes before exact.bin's empty last chunk, and big.png's last chunk comes after
    // it.
    client.sendMessages({request(FILE_REQUEST_GET, "big.png"), request(FILE_REQUEST_GET, "exact.bin")});
    std::vector<std::pair<uint8_t, std::string>> order;
    for (int i = 0; i < 5; ++i) {
        const Reply r = next(client);
        order.emplace_back(r.kind, r.name);
    }
    const std::vector<std::pair<uint8_t, std::string>> expected {
        {FILE_REPLY_FIRST_CHUNK, "big.png"},
        {FILE_REPLY_FIRST_CHUNK, "exact.bin"},
        {FILE_REPLY_NEXT_CHUNK, "big.png"},
        {FILE_REPLY_LAST_CHUNK, "exact.bin"},
        {FILE_REPLY_LAST_CHUNK, "big.png"},
    };
    EXPECT_EQ(order, expected);
}

TEST(FileServer, ConditionalRequestsMissingFilesDirectoriesAndMembers)
{
    ASSERT_NE(world().server, nullptr);
    TestClient client(world().server->port());
    const uint64_t time = world().mtime("small.nw");
    struct Case {
        Bytes request;
        uint8_t kind;
        std::string data;
    };
    // A matching time gives not modified, and time 1 gets the root's both.txt rather than the
    // deeper one. Only-deep.txt is found by its bare name, and escaping, absolute and directory
    // names all get not found. Archive members carry time 0, so an if-modified request with 0 is
    // answered not modified.
    const Case cases[] = {
        {request(FILE_REQUEST_IF_MODIFIED, "small.nw", time), FILE_REPLY_NOT_MODIFIED, ""},
        {request(FILE_REQUEST_IF_MODIFIED, "both.txt", 1), FILE_REPLY_WHOLE, "top"},
        {request(FILE_REQUEST_GET, "only-deep.txt"), FILE_REPLY_WHOLE, "deep"},
        {request(FILE_REQUEST_GET, "missing.nw"), FILE_REPLY_NOT_FOUND, ""},
        {request(FILE_REQUEST_GET, "../fileserver-x"), FILE_REPLY_NOT_FOUND, ""},
        {request(FILE_REQUEST_GET, "/etc/hostname"), FILE_REPLY_NOT_FOUND, ""},
        {request(FILE_REQUEST_GET, "adir"), FILE_REPLY_NOT_FOUND, ""},
        {request(FILE_REQUEST_GET, "pack.zip@inside.txt"), FILE_REPLY_WHOLE, "zipped"},
        {request(FILE_REQUEST_IF_MODIFIED, "pack.zip@inside.txt", 0), FILE_REPLY_NOT_MODIFIED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request.begin() + 2, c.request.end()));
        client.sendMessages({c.request});
        const Reply r = next(client);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.data, c.data);
        if (r.kind == FILE_REPLY_WHOLE && r.name.find('@') != std::string::npos) {
            EXPECT_EQ(r.time, 0u);
        }
    }
    // Unknown request kinds are ignored and the connection keeps serving.
    client.sendMessages({Bytes {7, 1, 'x'}, request(FILE_REQUEST_GET, "both.txt")});
    EXPECT_EQ(next(client).data, "top");
}

TEST(FileServer, ManyRequestsAtOnceAreAnsweredAPieceAtATime)
{
    ASSERT_NE(world().server, nullptr);
    TestClient client(world().server->port());
    constexpr int Files = 120; // 120 first pieces alone would be 6 MB in one frame
    client.sendMessages(std::vector<Bytes>(Files, request(FILE_REQUEST_GET, "big.png")));
    std::map<uint8_t, int> counts;
    size_t received = 0;
    // Each big.png request yields three replies, so 3 × Files replies are read.
    for (int i = 0; i < 3 * Files; ++i) {
        const Reply r = next(client);
        ASSERT_EQ(r.name, "big.png") << i;
        ++counts[r.kind];
        received += r.data.size();
    }
    EXPECT_EQ(counts[FILE_REPLY_FIRST_CHUNK], Files);
    EXPECT_EQ(counts[FILE_REPLY_NEXT_CHUNK], Files);
    EXPECT_EQ(counts[FILE_REPLY_LAST_CHUNK], Files);
    EXPECT_EQ(received, size_t(Files) * 100000);
    // Each frame holds what one pass queued: at most the limit plus the reply that crossed it.
    const size_t bound = FileServer::MaxUnsent + FileServer::FirstReadSize + 64;
    for (size_t size : client.frameSizes())
        EXPECT_LE(size, bound);
}

TEST(FileServer, AFrameBeyondTheInputLimitClosesTheClient)
{
    ASSERT_NE(world().server, nullptr);
    TestClient client(world().server->port());
    // The three 0xFF length bytes announce 16777215 bytes. The second client below shows the
    // server still answers new connections after the close.
    client.sendRaw({0xFF, 0xFF, 0xFF, 0, 'x', 'y', 'z'}); // promises 16 MiB
    EXPECT_TRUE(client.waitClosed(std::chrono::milliseconds(2000)));
    // This local named next shadows the helper, hence ::next on the following line.
    TestClient next(world().server->port());
    next.sendMessages({request(FILE_REQUEST_GET, "both.txt")});
    EXPECT_EQ(::next(next).data, "top");
}

TEST(FileServer, AFloodOfRequestsOpensSixteenFilesAtMostAndRunningTransfersKeepTheirShare)
{
    ASSERT_NE(world().server, nullptr);
    // Counts this process's descriptors whose link target starts with the world root, read from
    // Linux's /proc/self/fd. The error_code overload keeps a descriptor that closes during the
    // scan from throwing.
    auto openWorldFiles = [] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            count += fs::read_symlink(entry.path(), error).string().find(world().root.string()) == 0;
        }
        return count;
    };
    TestClient client(world().server->port());
    client.sendMessages({request(FILE_REQUEST_GET, "big.png")});
    EXPECT_EQ(next(client).kind, FILE_REPLY_FIRST_CHUNK);
    constexpr int Flood = 100;
    client.sendMessages(std::vector<Bytes>(Flood, request(FILE_REQUEST_GET, "exact.bin")));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the client reads nothing meanwhile
    EXPECT_LE(openWorldFiles(), int(FileServer::MaxTransfers));

    int bigDoneAt = -1;
    int exactDone = 0;
    // Each exact.bin request yields a first and an empty last chunk, and big.png still owes its
    // next and last chunks: 2 × 100 + 2 replies.
    for (int i = 0; i < 2 * Flood + 2; ++i) {
        const Reply r = next(client);
        ASSERT_NE(r.kind, 255) << i;
        if (r.name == "big.png" && r.kind == FILE_REPLY_LAST_CHUNK)
            bigDoneAt = i;
        exactDone += r.name == "exact.bin" && r.kind == FILE_REPLY_LAST_CHUNK;
    }
    EXPECT_EQ(exactDone, Flood);
    EXPECT_GE(bigDoneAt, 0);
    // Not held up behind the flood: a running transfer gets its chunk in every pass before new
    // requests are taken, so at most one pass of first chunks comes before its last one (when the
    // flood arrives before its second chunk has been queued; after that, none does).
    EXPECT_LE(bigDoneAt, 1 + int(FileServer::MaxUnsent / FileServer::FirstReadSize));
}
