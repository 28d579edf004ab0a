// The numbered properties through which clients learn an entity's visible state, and the one byte
// encoding of each, used by writers and readers alike. Ids are one byte; 0 to 60 are defined and
// the ids missing from the list have no encoding.
#pragma once

#include <array>
#include <cstdint>

namespace Brivell {

enum NetPropertyId : uint32_t {
    PROP_ID = 0,
    PROP_X = 1,
    PROP_Y = 2,
    PROP_Z = 3,
    PROP_LINEAR_MOVE = 4,
    PROP_HSPEED = 6,
    PROP_VSPEED = 7,
    PROP_DEPTH_OFFSET = 8,
    PROP_MOVEMENT_FLAGS = 9,
    PROP_CARRIED = 10,
    PROP_CARRIER = 11,
    PROP_RUPEES = 12,
    PROP_BOMBS = 13,
    PROP_ARROWS = 14,
    PROP_HEARTS = 17,
    PROP_FULL_HEARTS = 18,
    PROP_DIR = 19,
    PROP_LEVEL = 20,
    PROP_GLOVE_POWER = 21,
    PROP_SWORD_POWER = 22,
    PROP_SHIELD_POWER = 23,
    PROP_CARRY_POWER = 24,
    PROP_PUSH_POWER = 25,
    PROP_PULL_POWER = 26,
    PROP_HEAD = 28,
    PROP_BODY = 29,
    PROP_SWORD = 30,
    PROP_SHIELD = 31,
    PROP_NICKNAME = 34,
    PROP_ACTION = 35,
    PROP_ANI = 36,
    PROP_CHAT = 37,
    PROP_COLORS = 45,
    PROP_IMAGE = 47,
    PROP_IMAGE_PART = 48,
    PROP_HURT = 52,
    PROP_FORCE_COUNTER = 55,
    PROP_SIZE = 56,
    PROP_CLIENT_TABLE = 57,
    PROP_PLAYER_TABLE = 58,
    PROP_GRAVITY = 59,
    PROP_TERMINAL_VELOCITY = 60,
};

inline constexpr uint32_t PropertyIdMax = 60;
inline constexpr uint32_t PropertyIdCount = PropertyIdMax + 1;

// Bits of property 9.
enum MovementFlagBits : uint32_t {
    PROPERTY_BIT_VISIBLE = 0x1,
    PROPERTY_BIT_SOLID = 0x2,
    PROPERTY_BIT_LIGHT = 0x4,
    PROPERTY_MOVEMENT_FLAGS_SHIFT = 4, // movementFlags in bits 4 and 5
};

enum MovementFlags : uint8_t {
    MOVEMENT_FLAG_NO_BLOCKING = 1,
    MOVEMENT_FLAG_SLIDING = 2,
};

// Numbers: a little-endian integer of `width` bytes holding value x scale. Signed numbers are read
// with sign extension, unsigned ones (attribute counts) without. Texts: a length of `width` bytes
// and the bytes. Composite values have a reader and writer of their own.
enum class PropertyShape : uint8_t { None, Number, Text, Composite };

struct PropertyFormat {
    PropertyShape shape = PropertyShape::None;
    uint8_t width = 0;
    bool isSigned = false;
    uint16_t scale = 1;
};

inline constexpr std::array<PropertyFormat, PropertyIdCount> PropertyFormats = [] {
    using enum PropertyShape;
    std::array<PropertyFormat, PropertyIdCount> f {};
    const PropertyFormat position {Number, 3, true, 1};
    const PropertyFormat speed {Number, 2, true, 100};
    const PropertyFormat count24 {Number, 3, false, 1};
    const PropertyFormat count16 {Number, 2, false, 1};
    const PropertyFormat signedByte {Number, 1, true, 1};
    const PropertyFormat name {Text, 1};
    f[PROP_ID] = count24;
    f[PROP_X] = f[PROP_Y] = f[PROP_Z] = position;
    f[PROP_LINEAR_MOVE] = {Composite};
    f[PROP_HSPEED] = f[PROP_VSPEED] = speed;
    f[PROP_DEPTH_OFFSET] = {Number, 2, true, 1000};
    f[PROP_MOVEMENT_FLAGS] = count16;
    f[PROP_CARRIED] = f[PROP_CARRIER] = count24;
    f[PROP_RUPEES] = f[PROP_BOMBS] = f[PROP_ARROWS] = f[PROP_FULL_HEARTS] = count24;
    f[PROP_HEARTS] = {Number, 3, false, 10};
    f[PROP_DIR] = {Number, 1, false, 1};
    f[PROP_LEVEL] = name;
    f[PROP_GLOVE_POWER] = f[PROP_SWORD_POWER] = f[PROP_SHIELD_POWER] = count16;
    f[PROP_CARRY_POWER] = f[PROP_PUSH_POWER] = f[PROP_PULL_POWER] = signedByte;
    f[PROP_HEAD] = f[PROP_BODY] = f[PROP_SWORD] = f[PROP_SHIELD] = name;
    f[PROP_NICKNAME] = {Text, 2};
    f[PROP_ACTION] = signedByte;
    f[PROP_ANI] = name;
    f[PROP_CHAT] = {Text, 2};
    f[PROP_COLORS] = {Composite};
    f[PROP_IMAGE] = name;
    f[PROP_IMAGE_PART] = {Composite};
    f[PROP_HURT] = {Composite};
    f[PROP_FORCE_COUNTER] = {Composite}; // one byte for players, two for objects
    f[PROP_SIZE] = {Composite};
    f[PROP_CLIENT_TABLE] = f[PROP_PLAYER_TABLE] = {Composite};
    f[PROP_GRAVITY] = f[PROP_TERMINAL_VELOCITY] = speed;
    return f;
}();

// The ids whose value the server passes on to the other players after a client set it on its
// own player; the server writes its own value, so an id the client may not set goes out unchanged.
[[nodiscard]] constexpr bool isPassedOnToOthers(uint32_t id)
{
    constexpr uint64_t ids = 1ull << 0 | 1ull << 1 | 1ull << 2 | 1ull << 3 | 1ull << 6 | 1ull << 7 | 1ull << 8
        | 1ull << 9 | 1ull << 10 | 1ull << 11 | 1ull << 16 | 1ull << 17 | 1ull << 19 | 1ull << 28 | 1ull << 29
        | 1ull << 30 | 1ull << 31 | 1ull << 32 | 1ull << 34 | 1ull << 35 | 1ull << 36 | 1ull << 37
        | 1ull << 42 | 1ull << 44 | 1ull << 45 | 1ull << 46 | 1ull << 52 | 1ull << 57;
    return id <= PropertyIdMax && (ids >> id & 1) != 0;
}

} // namespace Brivell
