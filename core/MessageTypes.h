// Every message type of the game protocol, both directions (each direction numbers its own).
// id = u24 network id; text8/16/24 = a u8/u16/u24 length and that many bytes; BE = big-endian.
#pragma once

#include <cstdint>

namespace Brivell {

enum ServerPacket : uint8_t {
    SERVER_PACKET_HELLO = 0, // text8 server name, u32 BE CRC-32 of the compiled client script
    SERVER_PACKET_CLIENT_SCRIPT = 1, // the compiled client script (rest)
    SERVER_PACKET_SELF_PROPERTIES = 3, // id, properties 20, 1, 2, changed-property records
    SERVER_PACKET_LEVEL = 4, // a level's contents
    SERVER_PACKET_PLAYER_UPDATE = 6, // id, properties 1, 2, 6, 7, 19; may go by UDP
    SERVER_PACKET_PROPERTIES = 7, // id, then (u8 property id, value) pairs
    SERVER_PACKET_LIFT = 8, // id, a property value
    SERVER_PACKET_PELT = 9, // see the pelt writer
    SERVER_PACKET_THROW = 10, // id, u24 x, u24 y, u8
    SERVER_PACKET_LEVEL_CHANGE = 11, // id, text8 level name, u8 flag, u24 x, u24 y
    SERVER_PACKET_NPC_CLASS
    = 14, // text8 class, u8 image-part flag [4 x u16], text24 code; or 0, id, u8 dir, u24 x, u24 y
    SERVER_PACKET_ENTITY_CREATE = 16, // an entity's creation data
    SERVER_PACKET_ENTITY_REFRESH = 17, // id, properties changed since the client last saw the entity
    SERVER_PACKET_WEAPON_ADDED = 18, // a weapon added to the player
    SERVER_PACKET_TRIGGER
    = 20, // u8 0 + id or u8 1 + u16 weapon; text8 event; u8 count; args last first, text24 each
    SERVER_PACKET_JOIN = 21, // id, u24 UDP key, u24 server UDP port
    SERVER_PACKET_UDP_REPLY = 22, // nothing more; always by UDP
    SERVER_PACKET_ENTITY_REMOVED = 23, // id
    SERVER_PACKET_PLAY_SOUND = 29, // id, text8 sound name; may go by UDP
    SERVER_PACKET_EXPLOSION = 30, // text8 name, u8, u24 x, u24 y, u8; may go by UDP
    SERVER_PACKET_LEAPS = 31, // text8 name, u24 x, u24 y, u8; may go by UDP
    SERVER_PACKET_CLIENT_TABLE = 34, // id, text8 key, serialised value
    SERVER_PACKET_PLAYER_TABLE = 35, // id, text8 key, serialised value
    SERVER_PACKET_FLAG = 36, // u8 1 set / 0 unset, text16 flag name
    SERVER_PACKET_SERVER_TABLE = 37, // text8 key, serialised value (rest)
    SERVER_PACKET_PLAYER_DATA = 38, // id of the sending player, text24 bytes
    SERVER_PACKET_PLAYER_ADDED = 39, // id, u8 0, text16 nickname, text8 head image
    SERVER_PACKET_PLAYER_LEFT = 40, // id
    SERVER_PACKET_HEAD = 41, // a player's head image changed
    SERVER_PACKET_SIGN = 42, // u16 sign index
    SERVER_PACKET_SIGN_TEXT = 43, // text16 sign text
    SERVER_PACKET_ERROR = 44, // error text (rest, no length)
    SERVER_PACKET_USER = 150, // first type meant for script-defined messages
};

enum ClientPacket : uint8_t {
    CLIENT_PACKET_LOGIN = 0, // before login: text16 account, text16 token, text16 nickname
    CLIENT_PACKET_GET_CLIENT_SCRIPT = 1, // before login: nothing more
    CLIENT_PACKET_CACHE_CHECK = 2, // u32 BE checksum
    CLIENT_PACKET_MOVE = 4, // u8 force counter, properties 1, 2, 6, 7, 19
    CLIENT_PACKET_MOVE_RESUME = 5, // nothing more
    CLIENT_PACKET_ENTER_LEVEL = 6, // text8 level name
    CLIENT_PACKET_PROPERTIES = 7, // u8 force counter, (u8 property id, value) pairs to the end
    CLIENT_PACKET_WEAPON_FIRED = 9, // u8 direction, u16 value
    CLIENT_PACKET_SLAY = 10, // nothing more
    CLIENT_PACKET_OBJECT_EVENT = 11, // u8 kind, id or u16 weapon, text8 event, [u8 count, text24 values]
    CLIENT_PACKET_LIFT = 12, // id
    CLIENT_PACKET_THROW = 13, // s24 x, s24 y, u8
    CLIENT_PACKET_PUSH = 14, // u8 0, id, u8 direction, s24 x, s24 y
    CLIENT_PACKET_UDP_PORT = 15, // u24 port
    CLIENT_PACKET_UDP_ENABLE = 16, // u8 on (non-zero) or off
    CLIENT_PACKET_UDP_PROBE = 17, // nothing more
    CLIENT_PACKET_PLAYER_DATA = 18, // id of a player, text24 bytes
    CLIENT_PACKET_DROP_ITEM = 19, // u8 direction, text8
    CLIENT_PACKET_DROP_INVENTORY = 20, // u8 direction, text8
    CLIENT_PACKET_USER = 150, // first type meant for script-defined messages
};

// File-server requests and replies travel in the same framing on the file port.
enum FileRequest : uint8_t {
    FILE_REQUEST_GET = 0, // text8 name
    FILE_REQUEST_IF_MODIFIED = 1, // text8 name, u64 BE modification time of the client's copy
};

enum FileReply : uint8_t {
    FILE_REPLY_WHOLE = 0, // text8 name, u64 BE modification time, the bytes (rest)
    FILE_REPLY_FIRST_CHUNK = 1, // text8 name, the first bytes (rest)
    FILE_REPLY_NEXT_CHUNK = 2, // text8 name, the next bytes (rest)
    FILE_REPLY_LAST_CHUNK = 3, // text8 name, u64 BE modification time, the last bytes (rest)
    FILE_REPLY_NOT_FOUND = 4, // text8 name
    FILE_REPLY_NOT_MODIFIED = 5, // text8 name
};

} // namespace Brivell
