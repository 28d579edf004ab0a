// File requests that could make the file server hold what it should not: a big zip member asked
// for by many clients at once, and a named pipe in the world folder.
#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

#include "tests/e2e/EndToEnd.h"

namespace {

// Resident memory of a process in MiB.
size_t residentMiB(pid_t pid) { return size_t(residentKib(pid)) / 1024; }

// A connection from the given local address that sends one frame and reads whatever comes.
int openSender(const std::string& from, uint16_t port, const Bytes& bytes)
{
    const int s = connectFrom(from, port);
    if (s >= 0)
        (void)send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return s;
}

} // namespace

// 32 clients from 4 addresses ask for one 64 MiB member of a 64 KB archive and read it as fast
// as they can: the server's memory stays far below one inflated member per client.
TEST(FileServerAttacks, ABigZipMemberForManyClientsKeepsMemoryBounded)
{
    std::optional<SmallQuarantine> quarantine(
        std::in_place, ":quarantine_size_mb=4:thread_local_quarantine_size_kb=64");
    auto server = ServerProcess::startInTempDir(SampleWorld, [](const fs::path& dir) {
        zipFile zip = zipOpen((dir / "world" / "bomb.zip").c_str(), APPEND_STATUS_CREATE);
        zip_fileinfo info {};
        zipOpenNewFileInZip(zip, "zeros.bin", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9);
        const std::vector<char> zeros(1 << 20);
        for (int i = 0; i < 64; ++i)
            zipWriteInFileInZip(zip, zeros.data(), unsigned(zeros.size()));
        zipCloseFileInZip(zip);
        zipClose(zip, nullptr);
    });
    quarantine.reset();
    ASSERT_TRUE(server->isReady()) << server->console().output();
    const pid_t pid = server->console().pid();
    const size_t before = residentMiB(pid);

    std::vector<int> clients;
    std::vector<size_t> received(32);
    for (int i = 0; i < 32; ++i)
        clients.push_back(openSender(
            "127.0.9." + std::to_string(1 + i / 8), FilePort, frame({fileRequest("bomb.zip@zeros.bin")})));
    size_t peak = 0;
    const Clock::time_point end = Clock::now() + milliseconds(4000);
    while (Clock::now() < end) {
        std::vector<pollfd> polls;
        for (int s : clients)
            polls.push_back({s, POLLIN, 0});
        poll(polls.data(), polls.size(), 20);
        uint8_t scratch[65536];
        for (size_t i = 0; i < clients.size(); ++i)
            if (polls[i].revents & POLLIN) {
                const ssize_t n = recv(clients[i], scratch, sizeof scratch, MSG_DONTWAIT);
                received[i] += n > 0 ? size_t(n) : 0;
            }
        (void)drained(server->console());
        peak = std::max(peak, residentMiB(pid));
    }
    for (int s : clients)
        close(s);
    for (size_t i = 0; i < received.size(); ++i)
        EXPECT_GT(received[i], 0u) << i; // every one of them was being served
    // Whole members would take 64 MiB each; sanitizers' shadow memory adds to a bounded server.
    EXPECT_LT(peak, before + 120) << "before " << before;

    TestClient newcomer(FilePort, false, "127.0.9.9");
    newcomer.sendMessages({fileRequest("level13.nw")});
    const auto reply = newcomer.receive(milliseconds(5000));
    ASSERT_TRUE(reply);
    EXPECT_EQ(typeOf(*reply), FILE_REPLY_WHOLE);
}

// The answer to one request of a client from address, retried while that address's one place is
// still held (such a client is closed unanswered); none when it is not free within five seconds.
std::optional<Bytes> answerWithPlace(const char* address, const std::string& name)
{
    const auto deadline = Clock::now() + milliseconds(5000);
    do {
        TestClient client(FilePort, false, address);
        client.sendMessages({fileRequest(name)});
        if (auto reply = client.receive(milliseconds(5000)))
            return reply;
    } while (Clock::now() < deadline);
    return std::nullopt;
}

// A named pipe in the world folder is not a file: it is answered as missing at once, and the
// client's place is free again once it leaves.
TEST(FileServerAttacks, ANamedPipeIsAnsweredAsMissingAndHoldsNoPlace)
{
    auto server = ServerProcess::startInTempDir(SampleWorld, [](const fs::path& dir) {
        ASSERT_EQ(mkfifo((dir / "world" / "pipe.nw").c_str(), 0600), 0);
        writeConfig(dir, R"("maxFileClientsPerAddress": 1)");
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    for (int i = 0; i < 3; ++i) {
        const auto reply = answerWithPlace("127.0.10.1", "pipe.nw");
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(typeOf(*reply), FILE_REPLY_NOT_FOUND);
    }
    const auto reply = answerWithPlace("127.0.10.1", "level13.nw");
    ASSERT_TRUE(reply);
    EXPECT_EQ(typeOf(*reply), FILE_REPLY_WHOLE);
}
