/*
 * Puts the integer constants of game scripts onto a context: action numbers, movement, tile and
 * explosion-piece flags, and game event and packet ids taken from the message type definitions, so
 * scripts and the engine use the same values. EXPLOSION_PIECE_ALL is 31, the sum 1 + 2 + 4 + 8 +
 * 16 of the five single pieces.
 */
#include "engine/ScriptGlobals.h"

#include <iterator>

#include "core/MessageTypes.h"

namespace Brivell {

namespace {

// Actions in alphabetical order of their names; the values follow the order of the actions.
const sgs_RegIntConst actionConstants[] = {
    {"ACTION_BED", 15},
    {"ACTION_CARRY", 10},
    {"ACTION_CARRYSTILL", 11},
    {"ACTION_DIE", 16},
    {"ACTION_GRAB", 7},
    {"ACTION_HURT", 12},
    {"ACTION_IDLE", 0},
    {"ACTION_JUMP", 5},
    {"ACTION_LIFT", 9},
    {"ACTION_PULL", 3},
    {"ACTION_PUSH", 4},
    {"ACTION_SHOOT", 13},
    {"ACTION_SIT", 8},
    {"ACTION_SLICE", 2},
    {"ACTION_SWIM", 6},
    {"ACTION_SWIM_LAVA", 14},
    {"ACTION_WALK", 1},
};

// Tile type n has the value 1 << n.
const sgs_RegIntConst otherConstants[] = {
    {"MOVEMENT_FLAG_NO_BLOCKING", 1},
    {"MOVEMENT_FLAG_SLIDING", 2},
    {"TILE_NON_BLOCKING", 1},
    {"TILE_BLOCKING", 2},
    {"TILE_THROW_THROUGH", 4},
    {"TILE_WATER", 8},
    {"TILE_CHAIR", 16},
    {"TILE_JUMP", 32},
    {"TILE_SWAMP", 64},
    {"TILE_SHALLOW_WATER", 128},
    {"TILE_LAVA", 256},
    {"TILE_SHALLOW_LAVA", 512},
    {"TILE_BED", 1024},
    {"TILE_BED_HEAD", 2048},
    {"EXPLOSION_PIECE_CENTER", 1},
    {"EXPLOSION_PIECE_LEFT", 2},
    {"EXPLOSION_PIECE_TOP", 4},
    {"EXPLOSION_PIECE_RIGHT", 8},
    {"EXPLOSION_PIECE_BOTTOM", 16},
    {"EXPLOSION_PIECE_ALL", 31},
    {"GAME_EVENT_LEVEL_INIT", GAME_EVENT_LEVEL_INIT},
    {"GAME_EVENT_PLAYER_CHATS", GAME_EVENT_PLAYER_CHATS},
    {"GAME_EVENT_PLAYER_DIES", GAME_EVENT_PLAYER_DIES},
    {"GAME_EVENT_PLAYER_RESPAWN", GAME_EVENT_PLAYER_RESPAWN},
    {"GAME_EVENT_PLAYER_INIT", GAME_EVENT_PLAYER_INIT},
    {"GAME_EVENT_PLAYER_DISCONNECT", GAME_EVENT_PLAYER_DISCONNECT},
    {"GAME_EVENT_PLAYER_TIMER", GAME_EVENT_PLAYER_TIMER},
    {"GAME_EVENT_DRAW_END", GAME_EVENT_DRAW_END},
    {"GAME_EVENT_SYSTEM_EVENT", GAME_EVENT_SYSTEM_EVENT},
    {"GAME_EVENT_SHOW_SIGN", GAME_EVENT_SHOW_SIGN},
    {"GAME_EVENT_PLAYER_DROP_ITEM", GAME_EVENT_PLAYER_DROP_ITEM},
    {"GAME_EVENT_PLAYER_DROP_INVENTORY", GAME_EVENT_PLAYER_DROP_INVENTORY},
    {"CLIENT_PACKET_USER", CLIENT_PACKET_USER},
    {"SERVER_PACKET_USER", SERVER_PACKET_USER},
};

} // namespace

void registerScriptConstants(sgs_Context* C)
{
    // GAME_DELTA is an ordinary global holding a real, so it goes through sgs_SetGlobalByName
    // rather than the integer tables; here it starts at 0.0.
    sgs_SetGlobalByName(C, "GAME_DELTA", sgs_MakeReal(0.0));
    // Each table is passed with its element count from std::size, so an entry added to either
    // table is registered with no other change.
    sgs_RegIntConsts(C, actionConstants, int(std::size(actionConstants)));
    sgs_RegIntConsts(C, otherConstants, int(std::size(otherConstants)));
}

} // namespace Brivell
