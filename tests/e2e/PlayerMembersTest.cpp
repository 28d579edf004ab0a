#include "tests/e2e/EndToEnd.h"

namespace {

// Each script message runs Player members on the player that sent it.
const char* const Script = R"(
registerServerPackage(151, function(type, p) { p.setFlag("gate open"); p.unsetFlag("gate open"); });
registerServerPackage(152, function(type, p) {
    println("weapon ", typeof(p.addWeapon("firerod")), " ", p.weaponCount, " ", p.addWeapon("nosuchclass"));
});
registerServerPackage(153, function(type, p) {
    p.setTile(30, 20, 1 << 20); // a blocking tile under the level's sign
    println("sign ", p.testForSigns(480, 320), " ", p.reading);
});
registerServerPackage(154, function(type, p) { p.x = 500; });
registerServerPackage(155, function(type, p) { p.action = 2; });
registerServerPackage(156, function(type, p) {
    p.visits = 1;
    p.visits += 1;
    println("visits ", p._U.visits, " ", p.visits, " ", p.missing);
});
)";

Bytes flagMessage(uint8_t set, const std::string& name)
{
    // Sized up front: g++ 12 at -O3 takes an insert after a four-byte list for an overflow.
    Bytes message(name.size() + 4);
    message[0] = FlagMessage;
    message[1] = set;
    message[2] = uint8_t(name.size());
    std::copy(name.begin(), name.end(), message.begin() + 4);
    return message;
}

// The first message of the type from now on; none when none comes in time.
std::optional<Bytes> nextOfType(TestClient& client, uint8_t type)
{
    const std::optional<std::vector<Bytes>> got = receiveUntil(client, type, milliseconds(3000));
    return got ? std::optional<Bytes>(got->back()) : std::nullopt;
}

// The force counter marked right after the property (id and value bytes) in the player's own
// property message; none when no such message comes in time.
std::optional<uint8_t> counterAfter(TestClient& client, uint32_t netId, Bytes property)
{
    property.push_back(55);
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(3000);
    while (auto m = client.receive(
               std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()))) {
        if (m->size() < 4 || (*m)[0] != Properties || u24At(*m, 1) != netId)
            continue;
        const auto at = std::search(m->begin() + 4, m->end(), property.begin(), property.end());
        if (at != m->end() && at + long(property.size()) < m->end())
            return *(at + long(property.size()));
    }
    return std::nullopt;
}

// Alice stands at (480, 512) in level13.nw, whose sign lies at (480, 320).
class PlayerMembers : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startWithAccounts(service, SampleWorld, [](const fs::path& dir) {
            std::ofstream(dir / "accounts" / "alice.json")
                << R"({"type": "playerProperties", "version": "1.0", "level": "level13.nw", "x": 480, "y": 512})";
            std::ofstream(dir / "serverscript.sgs", std::ios::trunc) << Script;
        });
        ASSERT_TRUE(server->isReady()) << server->console().output();
        alice = joinGame("alice", "Alice");
        ASSERT_TRUE(alice) << server->console().output();
        (void)receiveQuiet(*alice->client);
    }

    FakeAccountService service;
    std::unique_ptr<ServerProcess> server;
    std::optional<JoinedClient> alice;
};

} // namespace

TEST_F(PlayerMembers, FlagsReachTheirPlayer)
{
    alice->client->sendMessages({{151}});
    EXPECT_EQ(nextOfType(*alice->client, FlagMessage), flagMessage(1, "gate open"))
        << server->console().output();
    EXPECT_EQ(nextOfType(*alice->client, FlagMessage), flagMessage(0, "gate open"));
}

// The class comes before the weapon, which carries the index the player gave it and its name.
TEST_F(PlayerMembers, AddedWeaponFollowsItsClass)
{
    alice->client->sendMessages({{152}});
    const std::optional<std::vector<Bytes>> got
        = receiveUntil(*alice->client, WeaponAddedMessage, milliseconds(3000));
    ASSERT_TRUE(got) << server->console().output();
    EXPECT_FALSE(ofType(*got, ClassMessage).empty());
    const Bytes& weapon = got->back();
    const std::string name = "Fire Rod";
    ASSERT_GE(weapon.size(), 4 + name.size());
    EXPECT_EQ(Bytes(weapon.begin() + 1, weapon.begin() + 4), (Bytes {0, 0, uint8_t(name.size())}));
    EXPECT_EQ(std::string(weapon.begin() + 4, weapon.begin() + 4 + long(name.size())), name);
    EXPECT_TRUE(server->console().waitForOutput("weapon Npc 1 null"));
}

TEST_F(PlayerMembers, TestForSignsShowsTheSignsText)
{
    alice->client->sendMessages({{153}});
    const std::optional<Bytes> sign = nextOfType(*alice->client, SignText);
    ASSERT_TRUE(sign) << server->console().output();
    const std::string text = "Welcome to the sample world.";
    Bytes expected = {SignText, uint8_t(text.size()), 0};
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(*sign, expected);
    EXPECT_TRUE(server->console().waitForOutput("sign true true"));
}

// A script's writes reach the player's own client with the force counter raised each time, so
// that the client drops what it reported before.
TEST_F(PlayerMembers, ScriptWritesRaiseTheForceCounter)
{
    alice->client->sendMessages({{154}});
    const std::optional<uint8_t> first = counterAfter(*alice->client, alice->netId, {1, 0xF4, 0x01, 0});
    ASSERT_TRUE(first) << server->console().output();
    alice->client->sendMessages({{155}});
    const std::optional<uint8_t> second = counterAfter(*alice->client, alice->netId, {35, 2});
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first == 255 ? 1 : *first + 1);
}

TEST_F(PlayerMembers, OtherKeysAreKeptInThePlayersDict)
{
    alice->client->sendMessages({{156}});
    EXPECT_TRUE(server->console().waitForOutput("visits 2 2 null")) << server->console().output();
}
