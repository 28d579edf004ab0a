// What every game script finds in the global namespace besides the script types and libraries.
#pragma once

#include "sgs/sgscript.h"

namespace Brivell {

// Game event ids; scripts see them as the GAME_EVENT_ constants.
enum GameEvent : uint32_t {
    GAME_EVENT_LEVEL_INIT = 0, // the level
    GAME_EVENT_PLAYER_CHATS = 1, // player, chat text
    GAME_EVENT_PLAYER_DIES = 2, // player
    GAME_EVENT_PLAYER_RESPAWN = 3, // player
    GAME_EVENT_PLAYER_INIT = 4, // player
    GAME_EVENT_PLAYER_DISCONNECT = 5, // player
    GAME_EVENT_PLAYER_TIMER = 6, // player, timer name
    GAME_EVENT_DRAW_END = 7, // not fired by the server
    GAME_EVENT_SYSTEM_EVENT = 8, // not fired by the server
    GAME_EVENT_SHOW_SIGN = 9, // not fired by the server
    GAME_EVENT_PLAYER_DROP_ITEM = 10, // player, text
    GAME_EVENT_PLAYER_DROP_INVENTORY = 11, // player, text
};

// GAME_DELTA (0.0 until the first tick) and the integer constants of the game.
void registerScriptConstants(sgs_Context* C);
// The global functions, each as a global and as a named symbol.
void registerScriptGlobalFunctions(sgs_Context* C);

} // namespace Brivell
