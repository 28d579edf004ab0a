/*
 * Tests how a logged-in player joins the engine: what it is sent on joining, how joined players
 * are introduced to each other, how network ids are reused, and the script functions that find or
 * join players. The fixture registers the server script functions on the engine's script context,
 * so scripts can be run through evaluate(). admitted() builds a player that is on its connection
 * but not yet joined. Each test then calls playerJoin, directly or from a script, and inspects the
 * engine's joined-player map and the messages drained from the seat with received().
 */
#include <gtest/gtest.h>

#include "core/Names.h"
#include "server/ServerScriptFunctions.h"
#include "tests/server/PlayerWorld.h"

using namespace Brivell;
using namespace Brivell::Testing;

namespace {

class PlayerJoinTest : public PlayerWorldTest {
protected:
    void SetUp() override
    {
        PlayerWorldTest::SetUp();
        C = engine->getScriptEngine();
        // Without this, the findPlayerByName and serverPlayerJoin calls made through evaluate()
        // would fail to evaluate.
        registerServerScriptFunctions(C);
    }

    // A logged-in player that has not joined: on its connection, but not yet in the engine.
    Seat& admitted(const std::string& account, const char* nickname = "Nick")
    {
        Seat& s = unlistedSeat(512, 512);
        s.player->setUsername(HashedString(account));
        s.player->setNickname(nickname);
        return s;
    }

    // What a script call gives back, as a script value (null when it returns nothing).
    sgs_Variable evaluate(const std::string& code)
    {
        const int32_t before = sgs_StackSize(C);
        EXPECT_TRUE(SGS_SUCCEEDED(sgs_EvalString(C, code.c_str()))) << code;
        // Any values the code pushed are popped back to the starting depth, so repeated
        // evaluations in one test do not pile up on the stack.
        sgs_Variable result = sgs_StackSize(C) > before ? sgs_StackItem(C, -1) : sgs_MakeNull();
        sgs_Pop(C, sgs_StackSize(C) - before);
        return result;
    }

    // The engine's script context, set in SetUp; the evaluations and table writes below all run on
    // it.
    sgs_Context* C = nullptr;
};

// Keeps the entries of all that are in wanted, in their original order and with repeats, so a test
// can check both how many times and in what order the chosen message types arrived.
std::vector<uint8_t> typesAmong(const std::vector<uint8_t>& all, const std::vector<uint8_t>& wanted)
{
    std::vector<uint8_t> found;
    for (uint8_t type : all)
        if (std::find(wanted.begin(), wanted.end(), type) != wanted.end())
            found.push_back(type);
    return found;
}

} // namespace

TEST_F(PlayerJoinTest, JoinsOnceWithLevelStateAndJoinData)
{
    Seat& s = admitted("alice");
    engine->playerJoin(*s.player);
    // The second join must change nothing: the expected list below holds 4, 3 and 21 once each, in
    // that order, and no 39, since no other player has joined.
    engine->playerJoin(*s.player);
    const std::vector<Bytes> got = received(s);
    EXPECT_EQ(typesAmong(types(got), {3, 4, 21, 39}), (std::vector<uint8_t> {4, 3, 21}));

    const uint32_t netId = s.player->getNetworkId();
    EXPECT_EQ(engine->getJoinedPlayers().at(netId), s.player);
    EXPECT_EQ(engine->findEntityByNetId(netId), s.player);
    EXPECT_EQ(s.player->getLevel()->getName().text(), "level13.nw");
    EXPECT_EQ(u24At(ofType(got, 3).at(0), 1), netId);
    const Bytes join = ofType(got, 21).at(0);
    // One type byte followed by three 24-bit fields: the network id at 1, the UDP key at 4 and
    // 1000 at 7.
    ASSERT_EQ(join.size(), 10u);
    EXPECT_EQ(u24At(join, 1), netId);
    EXPECT_EQ(u24At(join, 4), s.player->getUdpKey());
    EXPECT_EQ(u24At(join, 7), 1000u);
}

TEST_F(PlayerJoinTest, RemovedPlayerDoesNotJoin)
{
    Seat& s = admitted("alice");
    // A player removed before it joins must gain no joined state, no entry in the joined map and
    // no messages.
    engine->removeEntity(s.player);
    engine->playerJoin(*s.player);
    EXPECT_FALSE(s.player->isJoined());
    EXPECT_TRUE(engine->getJoinedPlayers().empty());
    EXPECT_TRUE(received(s).empty());
}

// Network ids are given back at removal, so a join in the same tick may take a leaver's id; the
// leaver then leaves first rather than being dropped from the list unannounced.
TEST_F(PlayerJoinTest, JoinTakingALeaversIdLetsTheLeaverLeaveFirst)
{
    Seat& stays = admitted("carol");
    Seat& leaver = admitted("alice");
    engine->playerJoin(*stays.player);
    engine->playerJoin(*leaver.player);
    const uint32_t id = leaver.player->getNetworkId();
    (void)received(stays);
    engine->removeEntity(leaver.player);

    // Released ids are reused oldest first, and earlier tests released some: join until one
    // joiner is given the leaver's id.
    Seat* taker = nullptr;
    size_t joiners = 0;
    // The bound of 64 ends the loop if the id never comes back. joiners counts every joiner
    // admitted, so the joined map holds stays plus all of them.
    while (!taker && joiners < 64) {
        Seat& next = admitted("bob" + std::to_string(joiners++));
        engine->playerJoin(*next.player);
        if (next.player->getNetworkId() == id)
            taker = &next;
    }
    ASSERT_NE(taker, nullptr);
    EXPECT_EQ(engine->getJoinedPlayers().at(id), taker->player);
    EXPECT_EQ(engine->getJoinedPlayers().size(), 1 + joiners);
    // The other player hears the leaver leave before it hears of the player now holding its id.
    std::vector<std::pair<uint8_t, uint32_t>> heard;
    for (const Bytes& m : received(stays))
        if (m.size() >= 4 && (m[0] == 39 || m[0] == 40) && u24At(m, 1) == id)
            heard.emplace_back(m[0], u24At(m, 1));
    // Both messages carry the same id: type 40 for the leaver comes before type 39 for the joiner
    // that took its id.
    EXPECT_EQ(heard, (std::vector<std::pair<uint8_t, uint32_t>> {{40, id}, {39, id}}));
    EXPECT_TRUE(leaver.client->waitClosed());
}

TEST_F(PlayerJoinTest, PlayersAreIntroducedBothWaysWithNicknameAndHead)
{
    Seat& first = admitted("alice", "Alice");
    engine->playerJoin(*first.player);
    // The first player alone is introduced to nobody.
    EXPECT_TRUE(ofType(received(first), 39).empty());

    Seat& second = admitted("bob", "Bob");
    // An empty head attribute. It must reach the first player as an empty string (checked below)
    // and not as the default head.
    second.player->getAniInstance()->setAttribute(names().head, HashedString(""));
    engine->playerJoin(*second.player);

    const std::vector<Bytes> toSecond = ofType(received(second), 39);
    ASSERT_EQ(toSecond.size(), 1u);
    ByteBuffer aboutFirst(toSecond[0].data(), uint32_t(toSecond[0].size()));
    aboutFirst.readU8();
    EXPECT_EQ(aboutFirst.readU24(), first.player->getNetworkId());
    // After the type and the 24-bit id comes a byte that must be 0, then the nickname and the
    // head.
    EXPECT_EQ(aboutFirst.readU8(), 0u);
    EXPECT_EQ(aboutFirst.readString(2), "Alice");
    EXPECT_EQ(aboutFirst.readString(1), "head2.gif");

    const std::vector<Bytes> toFirst = ofType(received(first), 39);
    ASSERT_EQ(toFirst.size(), 1u);
    ByteBuffer aboutSecond(toFirst[0].data(), uint32_t(toFirst[0].size()));
    aboutSecond.readU8();
    EXPECT_EQ(aboutSecond.readU24(), second.player->getNetworkId());
    aboutSecond.readU8();
    EXPECT_EQ(aboutSecond.readString(2), "Bob");
    EXPECT_EQ(aboutSecond.readString(1), "");
    // The introduction ends right after the head, with nothing trailing.
    EXPECT_EQ(aboutSecond.bytesLeft(), 0u);
}

// The entries go first, their keys cut at a zero byte.
TEST_F(PlayerJoinTest, ServerTableEntriesWithTextKeysComeFirst)
{
    UserTable& table = *engine->getServerTable();
    sgs_Variable fresh;
    sgs_CreateDict(C, &fresh, 0);
    // The server table is swapped for an empty dict, so the single entry written below is the only
    // one that can be sent.
    table.replaceDict(fresh);
    sgs_Release(C, &fresh);
    // A 9-byte key holding a zero byte at index 4. It should reach the client as the 4-byte key
    // "motd".
    table.set(C, std::string_view("motd\0tail", 9), sgs_MakeInt(7), true);

    Seat& s = admitted("alice");
    engine->playerJoin(*s.player);
    const std::vector<Bytes> got = received(s);
    sgs_CreateDict(C, &fresh, 0);
    // Resets the table to an empty dict again, so that later tests do not send this entry on join.
    table.replaceDict(fresh);
    sgs_Release(C, &fresh);

    ASSERT_FALSE(got.empty());
    ASSERT_EQ(ofType(got, 37).size(), 1u);
    // The entry must be the very first message, ahead of the level and join data.
    const Bytes& entry = got.front();
    ASSERT_EQ(entry[0], 37);
    // A length byte of 4 followed by "motd": the part of the key after the zero byte is not sent.
    EXPECT_EQ(std::string(entry.begin() + 1, entry.begin() + 6), "\x04motd");
    EXPECT_GT(entry.size(), 6u); // the serialised value
}

TEST_F(PlayerJoinTest, FindPlayerByNameTakesAnyCaseOfJoinedAccountsOnly)
{
    // Long names are hashed from every other byte: these two share a hash and differ.
    std::string longName(200, 'a');
    std::string twin = longName;
    twin[1] = 'b';
    ASSERT_EQ(HashedString(longName).hash(), HashedString(twin).hash());

    Seat& alice = admitted("AliCe");
    Seat& waiting = admitted("bob");
    Seat& longOne = admitted(longName);
    engine->playerJoin(*alice.player);
    engine->playerJoin(*longOne.player);

    struct Case {
        std::string name;
        PlayerServer* found;
    };
    const Case cases[] = {{"alice", alice.player}, {"ALICE", alice.player}, {"AliCe", alice.player},
        {"bob", nullptr}, {"nobody", nullptr}, {longName, longOne.player}, {twin, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 8));
        const sgs_Variable result = evaluate("return findPlayerByName(\"" + c.name + "\");");
        if (c.found) {
            ASSERT_EQ(result.type, SGS_VT_OBJECT);
            EXPECT_EQ(result.data.O, c.found->getScriptObject().data.O);
        } else {
            EXPECT_EQ(result.type, SGS_VT_NULL);
        }
    }
    EXPECT_FALSE(waiting.player->isJoined());
}

TEST_F(PlayerJoinTest, ServerPlayerJoinTakesOnlyPlayers)
{
    Seat& s = admitted("alice");
    sgs_SetGlobalByName(C, "joinMe", s.player->getScriptObject());
    // A number, a string and null are each ignored, so the player stays unjoined.
    evaluate("serverPlayerJoin(42); serverPlayerJoin(\"alice\"); serverPlayerJoin(null);");
    EXPECT_FALSE(s.player->isJoined());
    // Joining the same player twice from a script still sends the type-21 join data only once.
    evaluate("serverPlayerJoin(joinMe); serverPlayerJoin(joinMe);");
    EXPECT_TRUE(s.player->isJoined());
    EXPECT_EQ(ofType(received(s), 21).size(), 1u);
    // Clears the global so the script context no longer refers to this player once the test ends.
    sgs_SetGlobalByName(C, "joinMe", sgs_MakeNull());
}
