#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <type_traits>
#include <zip.h>

#include "core/FileAccess.h"

using namespace Brivell;
namespace fs = std::filesystem;

namespace {

struct Member {
    std::string name;
    std::string contents;
    int method = Z_DEFLATED;
};

void writeZip(const fs::path& path, const std::vector<Member>& members)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const Member& m : members) {
        zip_fileinfo info {};
        ASSERT_EQ(zipOpenNewFileInZip(zip, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, m.method,
                      m.method ? Z_DEFAULT_COMPRESSION : 0),
            ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, m.contents.data(), unsigned(m.contents.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FileAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("fileaccess-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        zipPath = (dir / "data.zip").string();
        writeZip(zipPath,
            {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}, {"big.bin", std::string(65535, 'z')},
                {"empty.txt", ""}});
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::string zipPath;
    FileAccess& files = FileAccess::getInstance();
};

} // namespace

TEST_F(FileAccessTest, ReadsMembersWithoutRegardToCaseAndKeepsTheArchiveOpen)
{
    EXPECT_EQ(files.readFile(zipPath + "@a.txt"), "alpha");
    // The archive stays open between requests: its file is no longer needed on disk.
    const std::string moved = (dir / "moved.zip").string();
    fs::rename(zipPath, moved);
    EXPECT_EQ(files.readFile(zipPath + "@A.TXT"), "alpha");
    EXPECT_EQ(files.readFile(zipPath + "@sub/B.txt"), "beta");
    fs::rename(moved, zipPath);
}

TEST_F(FileAccessTest, MemberPathForms)
{
    struct Case {
        std::string path;
        bool opens;
        std::string contents;
    };
    const Case cases[] = {
        {zipPath + "@a.txt#", true, "alpha"}, // empty password
        {zipPath + "@a.txt#x", false, ""}, // any password fails
        {zipPath + "@missing.txt", false, ""},
        {"@a.txt", false, ""},
        {(dir / "nothere.zip").string() + "@a.txt", false, ""},
        {zipPath + "@a.txt", true, "alpha"}, // works again after the failures above
        {zipPath + "@big.bin", true, std::string(65535, 'z')},
        {zipPath + "@empty.txt", true, ""},
        {(dir / "a.txt").string() + "@x", false, ""}, // not a zip file
        {zipPath + "@a.txt", true, "alpha"},
    };
    std::ofstream(dir / "a.txt") << "plain";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::unique_ptr<IDataStream> stream = files.open(c.path, "rb");
        ASSERT_EQ(stream != nullptr, c.opens);
        if (stream) {
            EXPECT_EQ(stream->tell(), 0);
            EXPECT_EQ(files.readFile(c.path), c.contents);
        }
    }
}

TEST_F(FileAccessTest, CorruptMemberIsAFailureNotAPartialRead)
{
    const std::string payload = "PAYLOAD-THAT-WILL-BE-DAMAGED";
    const fs::path bad = dir / "bad.zip";
    writeZip(bad, {{"bad.txt", payload, 0}}); // stored, so the bytes can be changed in place
    std::string zip = slurp(bad);
    const size_t at = zip.find(payload);
    ASSERT_NE(at, std::string::npos);
    zip[at + 3] ^= 0x20;
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << zip;

    EXPECT_EQ(files.open(bad.string() + "@bad.txt", "rb"), nullptr);
    EXPECT_EQ(files.readFile(bad.string() + "@bad.txt"), "");
}

// A member whose data ends before its recorded size never reaches the checksum test, so the
// short read itself must count as a failure.
TEST_F(FileAccessTest, MemberShorterThanItsRecordedSizeIsAFailure)
{
    const fs::path shortZip = dir / "short.zip";
    const std::string stored = "12345";
    zipFile zip = zipOpen(shortZip.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    zip_fileinfo info {};
    ASSERT_EQ(
        zipOpenNewFileInZip2(zip, "short.txt", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, stored.data(), unsigned(stored.size())), ZIP_OK);
    ASSERT_EQ(
        zipCloseFileInZipRaw(zip, 10, crc32(0, reinterpret_cast<const Bytef*>("1234567890"), 10)), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);

    EXPECT_EQ(files.open(shortZip.string() + "@short.txt", "rb"), nullptr);
    EXPECT_EQ(files.readFile(shortZip.string() + "@short.txt"), "");
}

namespace {

// Everything a stream yields, read in pieces of pieceSize; failed tells whether it ended damaged.
std::string drain(IDataStream& stream, uint32_t pieceSize, bool& failed)
{
    std::string out;
    std::string piece(pieceSize, '\0');
    while (!stream.atEnd()) {
        const uint32_t n = stream.read(piece.data(), 1, pieceSize);
        out.append(piece, 0, n);
        if (n == 0)
            break;
    }
    failed = stream.failed();
    return out;
}

} // namespace

// Streamed members inflate piece by piece to the same bytes as a whole read, stored or deflated,
// empty or spanning many pieces; damaged ones end with failed() set, never as if whole.
TEST_F(FileAccessTest, StreamedMembersMatchWholeReadsAndReportDamage)
{
    std::string noise(300000, '\0');
    std::mt19937 random(3);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char(i % 3 ? random() % 16 : 'a'); // compresses, but not to nothing
    const fs::path mixed = dir / "mixed.zip";
    writeZip(mixed, {{"noise.bin", noise}, {"stored.bin", noise.substr(0, 70000), 0}, {"empty.txt", ""}});
    for (const char* member : {"noise.bin", "STORED.BIN", "empty.txt"}) {
        const std::string path = mixed.string() + "@" + member;
        for (uint32_t pieceSize : {1u, 30720u, 400000u}) {
            if (pieceSize == 1 && std::string(member) == "noise.bin")
                continue; // slow, and nothing the other sizes do not show
            auto stream = files.openStreamed(path);
            ASSERT_NE(stream, nullptr) << member;
            bool failed = true;
            EXPECT_EQ(drain(*stream, pieceSize, failed), files.readFile(path)) << member << " " << pieceSize;
            EXPECT_FALSE(failed);
        }
    }
    // Reading another archive meanwhile leaves a running stream unharmed.
    auto running = files.openStreamed(mixed.string() + "@noise.bin");
    ASSERT_NE(running, nullptr);
    std::string start(1000, '\0');
    ASSERT_EQ(running->read(start.data(), 1, 1000), 1000u);
    EXPECT_EQ(files.readFile(zipPath + "@a.txt"), "alpha");
    bool failed = true;
    EXPECT_EQ(start + drain(*running, 30720, failed), noise);
    EXPECT_FALSE(failed);

    EXPECT_EQ(files.openStreamed(mixed.string() + "@missing.bin"), nullptr);
    EXPECT_EQ(files.openStreamed(mixed.string() + "@noise.bin#x"), nullptr);

    // A changed byte of a stored member fails the checksum at the end.
    const fs::path bad = dir / "bad.zip";
    const std::string payload(100000, 'p');
    writeZip(bad, {{"bad.txt", payload, 0}});
    std::string zip = slurp(bad);
    zip[zip.find(payload) + 70000] ^= 0x20;
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << zip;
    auto damaged = files.openStreamed(bad.string() + "@bad.txt");
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(drain(*damaged, 30720, failed).size(), payload.size());
    EXPECT_TRUE(failed);

    // Deflated data cut short: the stream ends early, failed.
    const fs::path cut = dir / "cut.zip";
    writeZip(cut, {{"noise.bin", noise}});
    zip = slurp(cut);
    const size_t dataStart = zip.find("noise.bin") + 9;
    for (size_t i = dataStart + 2000; i < dataStart + 4000; ++i)
        zip[i] = '\0';
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << zip;
    auto broken = files.openStreamed(cut.string() + "@noise.bin");
    ASSERT_NE(broken, nullptr);
    EXPECT_LT(drain(*broken, 30720, failed).size(), noise.size());
    EXPECT_TRUE(failed);
}

// Threads of the file server may still read members while the process ends.
TEST(FileAccess, OneObjectThatIsNeverDestroyed)
{
    EXPECT_FALSE(std::is_destructible_v<FileAccess>);
    EXPECT_EQ(&FileAccess::getInstance(), &FileAccess::getInstance());
}

TEST_F(FileAccessTest, PlainFilesMustBeRegularFiles)
{
    const std::string plain = (dir / "plain.txt").string();
    std::ofstream(plain) << "text";
    EXPECT_EQ(files.readFile(plain), "text");
    EXPECT_EQ(files.open(dir.string(), "rb"), nullptr);
    EXPECT_EQ(files.readFile(dir.string()), "");
    EXPECT_EQ(files.readFile((dir / "missing").string()), "");
    // A named pipe without a writer would block an open that waits for one.
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(files.open(fifo, "rb"), nullptr);
    EXPECT_EQ(files.openStreamed(fifo), nullptr);
    EXPECT_EQ(files.open(fifo + "@a.txt", "rb"), nullptr);
    std::vector<std::string> lines;
    EXPECT_FALSE(files.readLines(fifo, lines));
    EXPECT_TRUE(files.readLines(plain, lines));
    EXPECT_EQ(lines, std::vector<std::string> {"text"});
}

TEST_F(FileAccessTest, WriteFileReplacesWholeOrReportsFailure)
{
    const std::string path = (dir / "account.json").string();
    std::ofstream(path) << "old contents that are longer";
    ASSERT_TRUE(files.writeFile(path, "new"));
    EXPECT_EQ(slurp(path), "new");
    EXPECT_TRUE(files.writeFile(path, ""));
    EXPECT_EQ(slurp(path), "");

    EXPECT_FALSE(files.writeFile((dir / "no-such-dir" / "x.json").string(), "x"));
    EXPECT_FALSE(files.writeFile(zipPath + "@a.txt", "x")); // members are read-only
    EXPECT_EQ(files.readFile(zipPath + "@a.txt"), "alpha");
    EXPECT_FALSE(files.writeFile(dir.string(), "x")); // a directory cannot be replaced
    EXPECT_TRUE(fs::is_directory(dir));
    const fs::path longest = dir / std::string(255, 'n'); // the longest name a file may have
    EXPECT_TRUE(files.writeFile(longest.string(), "x"));
    EXPECT_EQ(slurp(longest), "x");

    size_t leftovers = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        leftovers += entry.path().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(leftovers, 0u);
}

// A replaced file keeps the mode it had, whatever the process's defaults; a new file takes them.
TEST_F(FileAccessTest, WriteFileKeepsTheModeOfTheFileItReplaces)
{
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
             fs::perms::owner_read}) {
        SCOPED_TRACE(int(mode));
        const fs::path path = dir / "account.json";
        fs::remove(path);
        std::ofstream(path) << "{}";
        fs::permissions(path, mode);
        ASSERT_TRUE(files.writeFile(path.string(), "{\"hearts\": 3}"));
        EXPECT_EQ(fs::status(path).permissions(), mode);
        EXPECT_EQ(slurp(path), "{\"hearts\": 3}");
    }
    const fs::path fresh = dir / "new.json";
    const mode_t mask = umask(022);
    umask(mask);
    ASSERT_TRUE(files.writeFile(fresh.string(), "{}"));
    EXPECT_EQ(int(fs::status(fresh).permissions()), 0666 & ~int(mask));
}
