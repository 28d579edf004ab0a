#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/Console.h"

using namespace Brivell;

namespace {

using Clock = Console::Clock;

// Who a piece of text is charged to.
enum class Who {
    Nobody,
    Spent, // a share that printed its twenty lines already
    Fresh, // a share that printed nothing
    ChargedSpent, // whoever the thread's charge names: the spent share
    ChargedNested, // the spent share's charge with the fresh share's inside it
};

struct Piece {
    int thread;
    Who who;
    ConsoleStream stream;
    std::string text;
};

struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::string out; // with several threads, the lines in any order between threads
    std::string err;
    uint64_t spentLeftOut; // said in the last line of out, when not 0
};

// A console writing to two unlinked temporary files, read back whole.
class CapturedConsole {
public:
    CapturedConsole()
        : out_(std::tmpfile())
        , err_(std::tmpfile())
        , console_(fileno(out_), fileno(err_))
    {
    }
    ~CapturedConsole()
    {
        std::fclose(out_);
        std::fclose(err_);
    }
    Console& console() { return console_; }
    std::string out() const { return readAll(out_); }
    std::string err() const { return readAll(err_); }

private:
    static std::string readAll(FILE* file)
    {
        std::string text;
        char buffer[65536];
        off_t at = 0;
        for (ssize_t n; (n = pread(fileno(file), buffer, sizeof buffer, at)) > 0; at += n)
            text.append(buffer, size_t(n));
        return text;
    }

    FILE* out_;
    FILE* err_;
    Console console_;
};

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of text, sorted, so that outputs of several threads compare whatever their order.
std::vector<std::string> sortedLines(const std::string& text)
{
    std::vector<std::string> lines = linesOf(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

void write(
    Console& console, ConsoleShare& spent, ConsoleShare& fresh, const Piece& piece, Clock::time_point now)
{
    switch (piece.who) {
    case Who::Nobody: console.write(ConsoleSource::nobody(), piece.stream, piece.text, now); return;
    case Who::Spent: console.write(ConsoleSource(&spent), piece.stream, piece.text, now); return;
    case Who::Fresh: console.write(ConsoleSource(&fresh), piece.stream, piece.text, now); return;
    case Who::ChargedSpent: {
        const ConsoleCharge charge(&spent);
        console.write(ConsoleSource::charged(), piece.stream, piece.text, now);
        return;
    }
    case Who::ChargedNested: {
        const ConsoleCharge outer(&spent);
        {
            const ConsoleCharge inner(&fresh);
            console.write(ConsoleSource::charged(), piece.stream, piece.text, now);
        }
        console.write(ConsoleSource::charged(), piece.stream, piece.text, now);
        return;
    }
    }
}

const std::string Long(100000, 'x'); // far more than a pipe writes at once

} // namespace

// Each piece is judged once, whole, against its source; what goes out is written whole, with a
// line feed added when it has none, and nothing of one thread's line mixes with another's.
TEST(Console, EachPieceIsJudgedOnceAndWrittenWhole)
{
    using enum ConsoleStream;
    const std::vector<Case> cases = {
        {"nobody's lines go out, a line feed added",
            {{0, Who::Nobody, Out, "one\n"}, {0, Who::Nobody, Out, "two"}}, "one\ntwo\n", "", 0},
        {"a spent share's lines are counted, not written, on both streams",
            {{0, Who::Nobody, Out, "free\n"}, {0, Who::Spent, Out, "hidden\n"},
                {0, Who::Spent, Err, "hidden too"}, {0, Who::Fresh, Err, "fresh\n"}},
            "free\n", "fresh\n", 2},
        {"several lines in one piece are one decision",
            {{0, Who::Spent, Err, "- \"f\" in a.sgs, line 2\nError: x\n"},
                {0, Who::Fresh, Err, "- \"f\" in a.sgs, line 2\nError: x\n"}},
            "", "- \"f\" in a.sgs, line 2\nError: x\n", 1},
        {"the thread's charge, and a nested charge until it ends",
            {{0, Who::ChargedSpent, Out, "hidden\n"}, {0, Who::ChargedNested, Out, "once\n"},
                {0, Who::Nobody, Out, "free\n"}},
            "once\nfree\n", "", 2},
        {"another thread is charged to nobody by the first thread's charge",
            {{0, Who::ChargedSpent, Out, "hidden\n"}, {1, Who::Nobody, Out, "other thread\n"}},
            "other thread\n", "", 1},
        {"long lines of three threads stay whole",
            {{0, Who::Nobody, Out, "a" + Long}, {1, Who::Nobody, Out, "b" + Long},
                {2, Who::Nobody, Out, "c" + Long}, {0, Who::Nobody, Out, "a"}, {1, Who::Nobody, Out, "b"},
                {2, Who::Spent, Out, "c"}},
            "a" + Long + "\nb" + Long + "\nc" + Long + "\na\nb\n", "", 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CapturedConsole captured;
        Console& console = captured.console();
        const Clock::time_point now = Clock::now();
        ConsoleShare spent("player 7");
        ConsoleShare fresh("player 8");
        for (size_t i = 0; i < ConsoleShare::MaxLines; ++i)
            console.write(ConsoleSource(&spent), ConsoleStream::Out, "", now);
        const std::string before = captured.out();
        std::map<int, std::vector<const Piece*>> byThread;
        for (const Piece& piece : test.pieces)
            byThread[piece.thread].push_back(&piece);
        std::vector<std::thread> threads;
        for (const auto& [thread, pieces] : byThread)
            threads.emplace_back([&, pieces = pieces] {
                for (const Piece* piece : pieces)
                    write(console, spent, fresh, *piece, now);
            });
        for (std::thread& thread : threads)
            thread.join();
        console.reportLeftOut(spent, true, now);
        console.reportLeftOut(fresh, true, now); // nothing left out: no line

        std::string expected = test.out;
        if (test.spentLeftOut > 0)
            expected
                += "Left out " + std::to_string(test.spentLeftOut) + " console lines caused by player 7\n";
        const std::string out = captured.out().substr(before.size());
        if (byThread.size() == 1)
            EXPECT_EQ(out, expected);
        else
            EXPECT_EQ(sortedLines(out), sortedLines(expected));
        EXPECT_EQ(captured.err(), test.err);
    }
}

// A source that comes back under its key finds its share as it left it; shares that nobody holds
// and that are idle are forgotten; past MaxShares the newcomers share one.
TEST(Console, SharesAreKeptPerKeyAndBounded)
{
    CapturedConsole captured;
    Console& console = captured.console();
    const Clock::time_point start = Clock::now();
    const auto spend = [&](const std::shared_ptr<ConsoleShare>& share) {
        for (size_t i = 0; i < ConsoleShare::MaxLines; ++i)
            console.write(ConsoleSource(share.get()), ConsoleStream::Out, "line", start);
    };
    std::weak_ptr<ConsoleShare> first;
    {
        const std::shared_ptr<ConsoleShare> share = console.share("account hero", "account hero");
        first = share;
        spend(share);
        console.relabel(*share, "player 3");
    }
    console.reportLeftOut(start + std::chrono::seconds(5)); // busy: kept
    {
        const std::shared_ptr<ConsoleShare> again = console.share("account hero", "account hero");
        EXPECT_EQ(again, first.lock());
        console.write(
            ConsoleSource(again.get()), ConsoleStream::Out, "over", start + std::chrono::seconds(5));
        console.reportLeftOut(*again, true, start + std::chrono::seconds(5));
    }
    EXPECT_EQ(linesOf(captured.out()).back(), "Left out 1 console lines caused by player 3");
    {
        const std::shared_ptr<ConsoleShare> address = console.share("address ::1", "address ::1");
        spend(address);
        console.write(ConsoleSource(address.get()), ConsoleStream::Out, "over", start);
    }
    console.reportLeftOut(start + std::chrono::seconds(5)); // not due yet
    EXPECT_EQ(linesOf(captured.out()).back(), "line");
    console.reportAllLeftOut(); // the process ends: due or not
    EXPECT_EQ(linesOf(captured.out()).back(), "Left out 1 console lines caused by address ::1");
    console.reportLeftOut(start + std::chrono::seconds(10)); // idle and not held: forgotten
    EXPECT_TRUE(first.expired());

    std::vector<std::shared_ptr<ConsoleShare>> held;
    for (size_t i = 0; i < Console::MaxShares; ++i)
        held.push_back(console.share("address " + std::to_string(i), "address"));
    const std::shared_ptr<ConsoleShare> crowd = console.share("address new", "address new");
    EXPECT_EQ(console.share("address newer", "address newer"), crowd);
    EXPECT_TRUE(std::none_of(held.begin(), held.end(), [&](const auto& share) { return share == crowd; }));
    held.pop_back();
    EXPECT_NE(console.share("address newest", "address newest"), crowd); // an idle one was forgotten
}
