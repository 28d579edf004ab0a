/*
 * Tests readLine on a memory stream and on a file stream against the same expectations. It covers
 * MemoryStream reads of whole items, overwriting writes that extend the data, and clear, and
 * FileStream size, position and double close. The last tests cover splitString, which appends
 * trimmed, non-empty pieces, and readLines, which appends a file's lines and on failure leaves the
 * vector untouched.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/DataStream.h"
#include "core/TextHelpers.h"

using namespace Brivell;

namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Calls readLine a fixed number of times and records "<null>" whenever it returns null, so the end
// of the data is checked explicitly. The buffer is one byte larger than the size passed.
std::vector<std::string> lineResults(IDataStream& stream, uint32_t bufferSize, int calls)
{
    std::vector<std::string> out;
    std::vector<char> buffer(bufferSize + 1);
    for (int i = 0; i < calls; ++i) {
        const char* line = stream.readLine(buffer.data(), bufferSize);
        out.push_back(line ? line : "<null>");
    }
    return out;
}

// Runs the same readLine expectations over a memory stream and over a file stream.
void expectLines(std::string_view contents, uint32_t bufferSize, const std::vector<std::string>& expected)
{
    MemoryStream memory(bytes(contents));
    EXPECT_EQ(lineResults(memory, bufferSize, int(expected.size())), expected) << "memory";

    // The bytes are written to an unnamed temporary file and rewound, so the FileStream starts
    // reading at the first byte.
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    fwrite(contents.data(), 1, contents.size(), file);
    rewind(file);
    FileStream stream(file);
    EXPECT_EQ(lineResults(stream, bufferSize, int(expected.size())), expected) << "file";
}

} // namespace

TEST(DataStream, ReadLineAgreesForFilesAndMemory)
{
    // CRLF and LF both end a line, while a lone CR stays inside the line. With size 5 a line comes
    // back in pieces of 4 characters, and the line feed left after them gives an empty line. Empty
    // contents return null at once.
    expectLines("abc\r\ndef", 100, {"abc", "def", "<null>"});
    expectLines("\nx\rz\n", 100, {"", "x\rz", "<null>"});
    expectLines("abcdefgh\n", 5, {"abcd", "efgh", "", "<null>"});
    expectLines("", 100, {"<null>"});
}

TEST(DataStream, MemoryStreamReadsWholeItemsAndOverwritesThenAppends)
{
    MemoryStream stream(bytes("0123456789"));
    char out[12] = {};
    // Ten bytes hold only 2 whole items of 4 bytes. The partial third item is not consumed, so the
    // next byte-wise read still gets the last 2 bytes, and then 0.
    EXPECT_EQ(stream.read(out, 4, 3), 2u);
    EXPECT_EQ(std::string(out, 8), "01234567");
    EXPECT_EQ(stream.read(out, 1, 10), 2u);
    EXPECT_EQ(stream.read(out, 1, 1), 0u);
    EXPECT_TRUE(stream.atEnd());

    MemoryStream w(bytes("abcd"));
    w.seek(2, 0);
    // Starting at offset 2, the write overwrites "cd" and extends the data, so the size becomes 7
    // and the position sits at the end.
    EXPECT_EQ(w.write("VWXYZ", 1, 5), 5u);
    EXPECT_EQ(w.getSize(), 7u);
    EXPECT_EQ(std::string(w.contents().begin(), w.contents().end()), "abVWXYZ");
    EXPECT_EQ(w.tell(), 7);
    w.clear();
    EXPECT_EQ(w.getSize(), 0u);
    EXPECT_EQ(w.tell(), 0);
}

TEST(DataStream, FileStreamSizeKeepsThePosition)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    fputs("hello world", file);
    FileStream stream(file);
    stream.seek(3, 0);
    // Getting the size leaves the position at 3. A file stream exposes no data pointer, and after
    // close a read returns 0.
    EXPECT_EQ(stream.getSize(), 11u);
    EXPECT_EQ(stream.tell(), 3);
    EXPECT_EQ(stream.getData(), nullptr);
    stream.close();
    stream.close(); // closing twice does nothing
    EXPECT_EQ(stream.read(nullptr, 1, 1), 0u);
}

TEST(TextHelpers, SplitStringDropsEmptyPiecesAndTrailingSpace)
{
    struct Case {
        std::string text, delimiter;
        std::vector<std::string> pieces;
    };
    // Leading and trailing white space of the text is dropped, and trailing space of each piece is
    // trimmed, but " b" keeps its leading space. Empty pieces are skipped, and each call appends
    // after the existing "kept" and returns only the count it added.
    const Case cases[] = {
        {"  a b  ", " ", {"a", "b"}},
        {"a, b ,c ", ",", {"a", " b", "c"}},
        {"", " ", {}},
        {"x\xA0", " ", {"x\xA0"}}, // bytes from 0x80 up are not white space
        {"one,,two", ",", {"one", "two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> pieces {"kept"};
        EXPECT_EQ(splitString(c.text, c.delimiter, pieces), c.pieces.size());
        std::vector<std::string> expected {"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(pieces, expected);
    }
}

TEST(TextHelpers, ReadLinesAppendsWholeLines)
{
    // The process id in the directory name keeps concurrent test runs apart.
    const auto dir = std::filesystem::temp_directory_path() / ("readlines-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "f.txt").string();
    const std::string longLine(100000, 'q'); // longer than any line buffer: stays one line
    // The file holds a CRLF line, a 100000-byte line, an empty line, and a line with a zero byte
    // that readLines cuts at the zero. The last line has no line feed.
    std::ofstream(path, std::ios::binary) << "first\r\n"
                                          << longLine << "\n\n"
                                          << std::string("cut\0away\r\n", 10) << "last";

    std::vector<std::string> lines {"before"};
    ASSERT_TRUE(readLines(path, lines));
    EXPECT_EQ(lines, (std::vector<std::string> {"before", "first", longLine, "", "cut", "last"}));

    std::vector<std::string> untouched {"x"};
    // A missing path and a directory both return false and add nothing. An empty file returns true
    // with no lines added.
    EXPECT_FALSE(readLines((dir / "missing").string(), untouched));
    EXPECT_FALSE(readLines(dir.string(), untouched)); // a directory is not a file
    EXPECT_EQ(untouched, std::vector<std::string> {"x"});

    std::ofstream((dir / "empty").string());
    EXPECT_TRUE(readLines((dir / "empty").string(), untouched));
    EXPECT_EQ(untouched.size(), 1u);
    std::filesystem::remove_all(dir);
}
