#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>

#include "core/ConsoleBudget.h"

using namespace Brivell;

namespace {

using Clock = ConsoleAllowance::Clock;
using std::chrono::seconds;

// Everything written to the write end of a pipe, read once the writer closed it.
std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    return text;
}

} // namespace

// Twenty lines in any ten seconds; the rest are counted and reported once, a minute after the first
// of them, or at once when the client leaves.
TEST(ConsoleBudget, TwentyLinesInTenSecondsThenCountedAndReportedOnce)
{
    const Clock::time_point start = Clock::now();
    using std::chrono::milliseconds;
    ConsoleAllowance allowance;
    for (size_t i = 0; i < ConsoleAllowance::MaxLines; ++i)
        EXPECT_TRUE(allowance.admitLine(start + milliseconds(200 * i)));
    EXPECT_EQ(allowance.takeLeftOut(start, true), 0u);
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE(allowance.admitLine(start + seconds(9)));
    // The first line printed is ten seconds old: one more may go, the next not yet.
    EXPECT_TRUE(allowance.admitLine(start + seconds(10)));
    EXPECT_FALSE(allowance.admitLine(start + seconds(10)));

    EXPECT_EQ(allowance.takeLeftOut(start + seconds(68), false), 0u);
    EXPECT_EQ(allowance.takeLeftOut(start + seconds(69), false), 31u);
    EXPECT_EQ(allowance.takeLeftOut(start + seconds(200), false), 0u);
    EXPECT_FALSE(allowance.admitLine(start + milliseconds(10100)));
    EXPECT_EQ(allowance.takeLeftOut(start + seconds(11), false), 0u);
    EXPECT_EQ(allowance.takeLeftOut(start + seconds(11), true), 1u);

    // Two lines a second, one every half second, never pass twenty in ten seconds.
    ConsoleAllowance steady;
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(steady.admitLine(start + std::chrono::milliseconds(500 * i + 1)));
}

// Lines of a spent charge are left out whole, however they are cut into writes; other threads'
// lines, lines outside a charge and the lines of another client's charge go out.
TEST(ConsoleBudget, ChargedStreamLeavesOutWholeLines)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    FILE* console = openChargedConsole(pipeEnds[1]);
    ASSERT_NE(console, nullptr);
    setvbuf(console, nullptr, _IONBF, 0);

    ConsoleAllowance spent;
    for (size_t i = 0; i < ConsoleAllowance::MaxLines; ++i)
        ASSERT_TRUE(spent.admitLine(Clock::now()));
    ConsoleAllowance fresh;
    std::fputs("free\n", console);
    {
        const ConsoleCharge charge(spent);
        std::fputs("hid", console);
        std::fputs("den\nhidden too\n", console);
        std::thread([console] { std::fputs("other thread\n", console); }).join();
        {
            const ConsoleCharge other(fresh);
            std::fputs("fresh\n", console);
        }
        std::fputs("hidden again\n", console);
    }
    std::fputs("free again\n", console);
    std::fclose(console);
    close(pipeEnds[1]);
    EXPECT_EQ(readAll(pipeEnds[0]), "free\nother thread\nfresh\nfree again\n");
    close(pipeEnds[0]);
    EXPECT_EQ(spent.takeLeftOut(Clock::now(), true), 3u);
}
