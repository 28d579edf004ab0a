// The head the end-to-end tests share: what they include, the names they use, the message types
// they send and read under short names, and the helpers that several of them need.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "core/MessageTypes.h"
#include "tests/e2e/GameClient.h"
#include "tests/e2e/ServerProcess.h"
#include "tests/support/TestClient.h"

using namespace Brivell;
using namespace Brivell::Testing;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace Brivell::Testing {

constexpr uint8_t LevelMessage = SERVER_PACKET_LEVEL;
constexpr uint8_t Properties = SERVER_PACKET_PROPERTIES;
constexpr uint8_t LiftMessage = SERVER_PACKET_LIFT;
constexpr uint8_t ThrowRequest = SERVER_PACKET_PELT;
constexpr uint8_t ThrowMessage = SERVER_PACKET_THROW;
constexpr uint8_t LevelChange = SERVER_PACKET_LEVEL_CHANGE;
constexpr uint8_t ClassMessage = SERVER_PACKET_NPC_CLASS;
constexpr uint8_t CreateMessage = SERVER_PACKET_ENTITY_CREATE;
constexpr uint8_t WeaponAddedMessage = SERVER_PACKET_WEAPON_ADDED;
constexpr uint8_t TriggerMessage = SERVER_PACKET_TRIGGER;
constexpr uint8_t RemovedMessage = SERVER_PACKET_ENTITY_REMOVED;
constexpr uint8_t ExplosionMessage = SERVER_PACKET_EXPLOSION;
constexpr uint8_t LeapsMessage = SERVER_PACKET_LEAPS;
constexpr uint8_t ClientTable = SERVER_PACKET_CLIENT_TABLE;
constexpr uint8_t PlayerTable = SERVER_PACKET_PLAYER_TABLE;
constexpr uint8_t FlagMessage = SERVER_PACKET_FLAG;
constexpr uint8_t SignText = SERVER_PACKET_SIGN_TEXT;
constexpr uint8_t RelayedDataMessage = SERVER_PACKET_PLAYER_DATA;
constexpr uint8_t ClientLift = CLIENT_PACKET_LIFT;
constexpr uint8_t ClientThrow = CLIENT_PACKET_THROW;
constexpr uint8_t ClientProperties = CLIENT_PACKET_PROPERTIES;
constexpr uint8_t ClientPlayerData = CLIENT_PACKET_PLAYER_DATA;

inline const Bytes AuthenticationError = bytesOf("\x2C"
                                                 "Authentication error");

Bytes u24(uint32_t v);
Bytes cat(std::initializer_list<Bytes> parts);

// A message of the type alone, such as the scripts' own types.
inline Bytes message(uint8_t type) { return {type}; }

bool isPropertiesOf(const Bytes& message, uint32_t netId);

// Message 18: data for the player netId to relay.
Bytes relayTo(uint32_t netId, const Bytes& data);

// Bytes that do not compress, so that what the server holds is what it was given; the same for a seed.
Bytes noise(size_t size, uint32_t seed);

// The first message that passes the test; none when none comes in time.
template <typename Test>
std::optional<Bytes> waitFor(TestClient& client, Test test, milliseconds timeout = milliseconds(3000))
{
    const auto deadline = Clock::now() + timeout;
    while (auto m = client.receive(std::chrono::duration_cast<milliseconds>(deadline - Clock::now())))
        if (test(*m))
            return m;
    return std::nullopt;
}

// An account that starts in the level at (x, y); more adds JSON members (", \"hearts\": 3").
void writeAccount(const fs::path& dir, const std::string& name, const std::string& level, int x, int y,
    const std::string& more = {});

// The server in the square with the stand-in account service, the settings given (JSON members,
// each with a comma after it), every account named and, when given, a server script of its own.
std::unique_ptr<ServerProcess> startSquare(const FakeAccountService& service, const std::string& settings,
    const std::vector<std::string>& accounts, const std::string& serverScript = {});

// The resident memory of a process in KiB (0 when it cannot be read).
long residentKib(pid_t pid);

// Under AddressSanitizer a server keeps freed blocks in a quarantine (256 MiB by default), which
// would show in its resident memory as if the server held them: while this lives, the servers
// started get the sanitizer options given (such as ":quarantine_size_mb=4") to keep it small.
class SmallQuarantine {
public:
    explicit SmallQuarantine(const std::string& options);
    ~SmallQuarantine();
    SmallQuarantine(const SmallQuarantine&) = delete;
    SmallQuarantine& operator=(const SmallQuarantine&) = delete;

private:
    std::optional<std::string> saved_;
};

// A TCP socket bound to the local address from and connected to port on loopback, with a receive
// buffer of receiveBuffer bytes when given (set before connecting, so the window stays small);
// -1 when either fails.
int connectFrom(const std::string& from, uint16_t port, int receiveBuffer = 0);

} // namespace Brivell::Testing
