// Clients from a few addresses that hold every place of a port and reconnect the moment one is
// closed: a newcomer from another address still gets in, on the game port and the file port.
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/EndToEnd.h"

namespace {

// Connections from the given addresses, several each, that say their opening words on connect,
// repeat the words every repeatEvery when set, and reconnect at once whenever the server closes
// them. They run on a thread of their own until destroyed.
class Reconnectors {
public:
    Reconnectors(uint16_t port, std::vector<std::string> addresses, int perAddress, Bytes opening,
        milliseconds repeatEvery = milliseconds(0))
        : port_(port)
        , opening_(std::move(opening))
        , repeatEvery_(repeatEvery)
    {
        for (const std::string& address : addresses)
            for (int i = 0; i < perAddress; ++i)
                holders_.push_back({address, -1});
        for (Holder& holder : holders_)
            open(holder);
        thread_ = std::thread([this] { run(); });
    }
    ~Reconnectors()
    {
        stop_ = true;
        thread_.join();
        for (Holder& holder : holders_)
            ::close(holder.socket);
    }
    // How many times the server closed one of them.
    size_t reconnects() const { return reconnects_; }

private:
    struct Holder {
        std::string address;
        int socket;
    };

    void open(Holder& holder)
    {
        holder.socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source {}, server {};
        source.sin_family = server.sin_family = AF_INET;
        inet_pton(AF_INET, holder.address.c_str(), &source.sin_addr);
        server.sin_port = htons(port_);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(holder.socket, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0
            && connect(holder.socket, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0)
            say(holder);
    }
    void say(Holder& holder) { (void)send(holder.socket, opening_.data(), opening_.size(), MSG_NOSIGNAL); }

    void run()
    {
        Clock::time_point lastRepeat = Clock::now();
        std::vector<pollfd> polls(holders_.size());
        while (!stop_) {
            for (size_t i = 0; i < holders_.size(); ++i)
                polls[i] = {holders_[i].socket, POLLIN, 0};
            poll(polls.data(), polls.size(), 10);
            for (size_t i = 0; i < holders_.size(); ++i) {
                if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                uint8_t scratch[65536];
                if (recv(holders_[i].socket, scratch, sizeof scratch, MSG_DONTWAIT) > 0)
                    continue; // what the server says is of no interest
                ::close(holders_[i].socket);
                open(holders_[i]);
                ++reconnects_;
            }
            if (repeatEvery_.count() > 0 && Clock::now() - lastRepeat >= repeatEvery_) {
                lastRepeat = Clock::now();
                for (Holder& holder : holders_)
                    say(holder);
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
    }

    uint16_t port_;
    Bytes opening_;
    milliseconds repeatEvery_;
    std::vector<Holder> holders_;
    std::atomic<bool> stop_ {false};
    std::atomic<size_t> reconnects_ {0};
    std::thread thread_;
};

// Reads the server's console while an attack runs, so that the server never waits to print.
class ConsoleReader {
public:
    explicit ConsoleReader(ChildProcess& console)
        : thread_([this, &console] {
            while (!stop_)
                (void)console.readLine(milliseconds(20));
        })
    {
    }
    ~ConsoleReader()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

std::vector<std::string> addresses(const std::string& prefix, int count)
{
    std::vector<std::string> list;
    for (int i = 1; i <= count; ++i)
        list.push_back(prefix + std::to_string(i));
    return list;
}

// Of tries made by a fresh client from its own address, how many succeeded in time.
template <typename Try> int successes(int tries, Try attempt)
{
    int succeeded = 0;
    for (int i = 0; i < tries; ++i) {
        succeeded += attempt();
        std::this_thread::sleep_for(milliseconds(100));
    }
    return succeeded;
}

} // namespace

// 10 addresses x 8 connections that reconnect at once hold the 70 waiting places; a fresh client
// from an 11th address is greeted all the same, each time it tries.
TEST(ReconnectLockout, GamePortNewcomerIsGreeted)
{
    auto server = ServerProcess::startInTempDir(SampleWorld);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    ConsoleReader reader(server->console());

    Reconnectors attackers(GamePort, addresses("127.0.5.", 10), 8, frame({bytesOf("MORVA00003")}));
    std::this_thread::sleep_for(milliseconds(1000));
    const int greeted = successes(20, [] {
        TestClient fresh(GamePort, false, "127.0.6.1");
        const auto hello = greet(fresh);
        return hello && typeOf(*hello) == SERVER_PACKET_HELLO;
    });
    EXPECT_GE(greeted, 19);
    EXPECT_GT(attackers.reconnects(), 0u); // the attack was on: places changed hands
}

// 64 addresses x 8 connections that ask for a missing file every second and reconnect at once
// hold every place of the file port; a fresh client from another address is served each time.
TEST(ReconnectLockout, FilePortNewcomerIsServed)
{
    auto server = ServerProcess::startInTempDir(SampleWorld);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    ConsoleReader reader(server->console());

    Reconnectors attackers(
        FilePort, addresses("127.0.7.", 64), 8, frame({fileRequest("missing.nw")}), milliseconds(1000));
    std::this_thread::sleep_for(milliseconds(1500));
    const int served = successes(20, [] {
        TestClient fresh(FilePort, false, "127.0.8.1");
        fresh.sendMessages({fileRequest("level13.nw")});
        const auto reply = fresh.receive(milliseconds(5000));
        return reply && typeOf(*reply) == FILE_REPLY_WHOLE;
    });
    EXPECT_GE(served, 19);
    EXPECT_GT(attackers.reconnects(), 0u);
}
